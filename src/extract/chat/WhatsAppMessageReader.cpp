#include "extract/chat/WhatsAppMessageReader.h"

#include <exception>

#include "DeviceSalvage.h"
#include "common/ConfigDatabase.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppReader.h"
#include "common/StoreQuery.h"
#include "extract/chat/ChatLookup.h"

namespace {

// The message's own columns come from ZWAMESSAGE, the media columns from
// ZWAMEDIAITEM; each is qualified so that a column a store version adds to
// the other table cannot make it ambiguous.
constexpr char kMessageQuery[] =
    "SELECT ZWAMESSAGE.Z_PK, ZWAMESSAGE.Z_ENT, ZWAMESSAGE.Z_OPT, "
    "ZWAMESSAGE.ZCHILDMESSAGESDELIVEREDCOUNT, ZWAMESSAGE.ZCHILDMESSAGESPLAYEDCOUNT, "
    "ZWAMESSAGE.ZCHILDMESSAGESREADCOUNT, ZWAMESSAGE.ZDATAITEMVERSION, ZWAMESSAGE.ZDOCID, "
    "ZWAMESSAGE.ZENCRETRYCOUNT, ZWAMESSAGE.ZFILTEREDRECIPIENTCOUNT, ZWAMESSAGE.ZFLAGS, "
    "ZWAMESSAGE.ZGROUPEVENTTYPE, ZWAMESSAGE.ZISFROMME, ZWAMESSAGE.ZMESSAGEERRORSTATUS, "
    "ZWAMESSAGE.ZMESSAGESTATUS, ZWAMESSAGE.ZMESSAGETYPE, ZWAMESSAGE.ZSORT, "
    "ZWAMESSAGE.ZSPOTLIGHTSTATUS, ZWAMESSAGE.ZSTARRED, ZWAMESSAGE.ZCHATSESSION, "
    "ZWAMESSAGE.ZGROUPMEMBER, ZWAMESSAGE.ZLASTSESSION, ZWAMESSAGE.ZMEDIAITEM, "
    "ZWAMESSAGE.ZMESSAGEINFO, ZWAMESSAGE.ZPARENTMESSAGE, ZWAMEDIAITEM.ZMOVIEDURATION AS duration, "
    "ZWAMEDIAITEM.Z_ENT AS media_ent, ZWAMEDIAITEM.Z_OPT AS media_opt, ZWAMEDIAITEM.ZCLOUDSTATUS, "
    "ZWAMEDIAITEM.ZFILESIZE, ZWAMEDIAITEM.ZMEDIAORIGIN, ZWAMEDIAITEM.ZASPECTRATIO, "
    "ZWAMEDIAITEM.ZHACCURACY, ZWAMEDIAITEM.ZLATITUDE, ZWAMEDIAITEM.ZLONGITUDE, "
    "ZWAMEDIAITEM.ZMEDIAURLDATE, ZWAMESSAGE.ZSENTDATE AS send_date, ZWAMESSAGE.ZFROMJID AS from_id, "
    "ZWAMESSAGE.ZMEDIASECTIONID, ZWAMESSAGE.ZTOJID AS to_id, ZWAMESSAGE.ZPHASH, "
    "ZWAMESSAGE.ZPUSHNAME AS send_name, ZWAMESSAGE.ZTEXT AS text, ZWAMESSAGE.ZMESSAGEDATE, "
    "ZWAMESSAGE.ZSTANZAID, ZWAMEDIAITEM.ZMEDIALOCALPATH, ZWAMEDIAITEM.ZXMPPTHUMBPATH, "
    "ZWAMEDIAITEM.ZVCARDSTRING, ZWAMEDIAITEM.ZAUTHORNAME, ZWAMEDIAITEM.ZVCARDNAME, "
    "ZWAMEDIAITEM.ZCOLLECTIONNAME, ZWAMEDIAITEM.ZMEDIAURL, ZWAMEDIAITEM.ZTHUMBNAILLOCALPATH, "
    "ZWAMEDIAITEM.ZTITLE, ZWAMEDIAITEM.ZMEDIAKEY, ZWAMEDIAITEM.ZMETADATA "
    "FROM ZWAMESSAGE LEFT JOIN ZWAMEDIAITEM ON ZWAMEDIAITEM.Z_PK = ZWAMESSAGE.ZMEDIAITEM "
    "WHERE ZWAMESSAGE.ZCHATSESSION = ?";

// Column layout of kMessageQuery.
constexpr int kPkColumn = 0;
constexpr int kFirstInteger = 1;
constexpr int kFirstReal = 31;
constexpr int kFirstText = 36;
constexpr int kFirstBlob = 54;
constexpr int kGroupEventColumn = 11;
constexpr int kMessageTypeColumn = 15;
constexpr int kChatSessionColumn = 19;
constexpr int kGroupMemberColumn = 20;
constexpr int kMediaItemColumn = 22;
constexpr int kPushNameColumn = 41;
constexpr int kLocalPathColumn = 45;
constexpr int kThumbPathColumn = 46;
constexpr int kAuthorNameColumn = 48;

constexpr int kContactCardType = 8;
constexpr int kDocumentType = 4;

constexpr char kVCardQuery[] =
    "SELECT Z_ENT AS vcard_ent, Z_OPT AS vcard_opt, ZISFROMME AS vcard_is_from_me, "
    "ZTRUSTEDWHENINDEXED, ZDATE, ZSENDERJID, ZWHATSAPPID FROM ZWAVCARDMENTION WHERE ZMEDIAITEM = ?";
constexpr char kMemberAddressQuery[] =
    "SELECT ZMEMBERJID FROM ZWAGROUPMEMBER WHERE ZCHATSESSION = ? AND Z_PK = ?";
constexpr char kReceiptQuery[] =
    "SELECT Z_ENT AS info_ent, Z_OPT AS info_opt, ZRECEIPTINFO FROM ZWAMESSAGEINFO WHERE ZMESSAGE = ?";

// The contact card, member address and receipt look-ups go by indexed
// columns; push names are an unindexed text, read once into an index.
struct MessageLookups {
  MessageLookups(sqlite3* db, FirstValueIndex& names)
      : db(db), vcard(db, kVCardQuery, "whatsapp contact card"),
        memberAddress(db, kMemberAddressQuery, "whatsapp sender address"),
        receipt(db, kReceiptQuery, "whatsapp receipt"), pushNames(names) {}
  sqlite3* db;
  ChatLookup vcard, memberAddress, receipt;
  FirstValueIndex& pushNames;
};

void AppendMediaPaths(sqlite3_stmt* row, const char* backupDir, TableBasic& message) {
  const std::string local = GetSqliteColumnText(row, kLocalPathColumn);
  const std::string thumb = GetSqliteColumnText(row, kThumbPathColumn);
  std::string path, backup, thumbPath, thumbBackup;
  // Media lie under Message/ in the shared container; the stored text is
  // only hashed into a backup name.
  if (backupDir != nullptr && !local.empty()) {
    path = "Message/" + local;
    backup = WhatsAppBackupPath(backupDir, path);
  }
  if (backupDir != nullptr && !thumb.empty()) {
    thumbPath = "Message/" + thumb;
    thumbBackup = WhatsAppBackupPath(backupDir, thumbPath);
  }
  SetMediaPath(path, thumbPath, backup, thumbBackup, local, thumb, message);
}

// Each look-up adds nothing without its row, and after a failed step (6).
int AppendContactCard(ChatLookup& lookup, int64_t mediaItem, TableBasic& message) {
  int rc = kResultOk;
  sqlite3_stmt* stmt = lookup.First(static_cast<long long>(mediaItem), rc);
  if (stmt == nullptr) return rc;
  message.integers.emplace_back("is_vcard", 1);
  for (int i = 0; i < 4; ++i) {
    message.integers.emplace_back(GetSqliteColumnName(stmt, i), sqlite3_column_int64(stmt, i));
  }
  message.reals.emplace_back(GetSqliteColumnName(stmt, 4), sqlite3_column_double(stmt, 4));
  for (int i = 5; i < 7; ++i) {
    message.texts.emplace_back(GetSqliteColumnName(stmt, i), GetSqliteColumnText(stmt, i));
  }
  return kResultOk;
}

// "name_id": the address of the push name the message carries, else of the
// group member that sent it.
int AppendSender(MessageLookups& lookups, sqlite3_stmt* row, TableBasic& message) {
  const std::string pushName = GetSqliteColumnText(row, kPushNameColumn);
  if (!pushName.empty()) {
    // A failed step while reading the names leaves those after it unknown;
    // the names read still serve, and the failure is the walk's (the load
    // tells it once).
    const int loaded = lookups.pushNames.Load(lookups.db);
    if (loaded == kResultPrepareFailed) return kResultPrepareFailed;
    const std::string* jid = lookups.pushNames.Find(pushName);
    if (jid != nullptr) message.texts.emplace_back("name_id", *jid);
    return loaded;
  }
  StoreQuery* query = lookups.memberAddress.Get();
  if (query == nullptr) return kResultPrepareFailed;
  if (query->BindInt(1, sqlite3_column_int64(row, kChatSessionColumn)) != kResultOk ||
      query->BindInt(2, sqlite3_column_int64(row, kGroupMemberColumn)) != kResultOk) {
    return kResultBindFailed;
  }
  if (!query->Next()) return query->code();
  message.texts.emplace_back("name_id", GetSqliteColumnText(query->get(), 0));
  return kResultOk;
}

int AppendReceipt(ChatLookup& lookup, int64_t messagePk, TableBasic& message) {
  int rc = kResultOk;
  sqlite3_stmt* stmt = lookup.First(static_cast<long long>(messagePk), rc);
  if (stmt == nullptr) return rc;
  message.integers.emplace_back("has_msg_info", 1);
  message.integers.emplace_back(GetSqliteColumnName(stmt, 0), sqlite3_column_int64(stmt, 0));
  message.integers.emplace_back(GetSqliteColumnName(stmt, 1), sqlite3_column_int64(stmt, 1));
  message.blobs.emplace_back(GetSqliteColumnName(stmt, 2), GetSqliteColumnBlob(stmt, 2));
  return kResultOk;
}

// One message row: its columns, kind and media paths, then the look-ups. A
// look-up that fails costs only its own fields; the first failure is
// returned with the message complete otherwise.
int ReadMessage(sqlite3_stmt* row, const std::vector<std::string>& names, const char* backupDir,
                MessageLookups& lookups, TableBasic& message) {
  // Room for the look-ups' fields too: a message is read a million times.
  message.integers.reserve(kFirstReal - kFirstInteger + 8);
  message.reals.reserve(kFirstText - kFirstReal + 1);
  message.texts.reserve(kFirstBlob - kFirstText + 12);
  message.blobs.reserve(3);
  for (int i = kFirstInteger; i < kFirstReal; ++i) {
    message.integers.emplace_back(names[i], sqlite3_column_int64(row, i));
  }
  for (int i = kFirstReal; i < kFirstText; ++i) {
    message.reals.emplace_back(names[i], sqlite3_column_double(row, i));
  }
  for (int i = kFirstText; i < kFirstBlob; ++i) {
    message.texts.emplace_back(names[i], GetSqliteColumnText(row, i));
  }
  for (int i = kFirstBlob; i < kFirstBlob + 2; ++i) {
    message.blobs.emplace_back(names[i], GetSqliteColumnBlob(row, i));
  }

  const int64_t mediaItem = sqlite3_column_int64(row, kMediaItemColumn);
  const int64_t messageType = sqlite3_column_int64(row, kMessageTypeColumn);
  int type;
  if (mediaItem <= 0) {
    type = WhatsAppGroupEventType(sqlite3_column_int64(row, kGroupEventColumn), messageType);
  } else {
    AppendMediaPaths(row, backupDir, message);
    type = WhatsAppMediaType(messageType);
    if (type == kDocumentType) {
      message.texts.emplace_back(
          "media_type",
          std::to_string(WhatsAppDocumentMediaType(GetSqliteColumnText(row, kAuthorNameColumn))));
    }
  }
  message.texts.emplace_back("type", std::to_string(type));

  int first = kResultOk;
  if (type == kContactCardType) KeepFirstFailure(first, AppendContactCard(lookups.vcard, mediaItem, message));
  KeepFirstFailure(first, AppendSender(lookups, row, message));
  KeepFirstFailure(first, AppendReceipt(lookups.receipt, sqlite3_column_int64(row, kPkColumn), message));
  return first;
}

int ReadMessages(sqlite3* chatDb, const char* backupDir, int64_t sessionPk,
                 FirstValueIndex& pushNames, std::vector<TableBasic>& messages) {
  StoreQuery query(chatDb, kMessageQuery, "whatsapp messages");
  query.BindInt(1, sessionPk);
  MessageLookups lookups(chatDb, pushNames);
  // The result names, read once for all rows (the same for the run
  // without indexes).
  std::vector<std::string> names;
  for (int i = 0; i < sqlite3_column_count(query.get()); ++i) names.push_back(GetSqliteColumnName(query.get(), i));
  return WalkRows(query, [&] {
    TableBasic message;
    const int rc = ReadMessage(query.get(), names, backupDir, lookups, message);
    messages.push_back(std::move(message));
    return rc;
  });
}

}  // namespace

int WhatsAppGroupEventType(int64_t groupEventType, int64_t messageType) {
  // Group events are stored as ZMESSAGETYPE 6 (a system note) or 10 (a
  // change of the group's state) with the event in ZGROUPEVENTTYPE.
  struct Event {
    int64_t groupEvent;
    int asNote;
    int asChange;
  };
  static const Event kEvents[] = {{1, 20, 0}, {2, 21, 13}, {3, 23, 0}, {4, 29, 10},
                                  {8, 24, 0}, {12, 25, 0}, {17, 28, 0}};
  for (const Event& e : kEvents) {
    if (e.groupEvent != groupEventType) continue;
    if (messageType == 6) return e.asNote;
    if (messageType == 10) return e.asChange;
    return 0;
  }
  return 0;
}

int WhatsAppMediaType(int64_t messageType) {
  switch (messageType) {
    case 0: case 10: return 0;
    case 1: case 15: return 1;
    case 2: case 11: return 3;
    case 3: return 2;
    case 4: return kContactCardType;
    case 5: return 7;
    case 8: return kDocumentType;
    default: return -1;
  }
}

int WhatsAppDocumentMediaType(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return -1;
  int kind = GetBackupFileType(fileName.substr(dot), kMatchFileSuffix);
  return kind >= 1 && kind <= 4 ? kind : -1;
}

int SearchWhatsAppMessageDataExtend(sqlite3* /*otherDb*/, sqlite3* chatDb, const char* backupDir,
                                    int64_t sessionPk, std::vector<TableBasic>& messages) {
  FirstValueIndex pushNames(kWhatsAppPushNameQuery, "whatsapp push names");
  return SearchWhatsAppMessageDataExtend(chatDb, backupDir, sessionPk, pushNames, messages);
}

int SearchWhatsAppMessageDataExtend(sqlite3* chatDb, const char* backupDir, int64_t sessionPk,
                                    FirstValueIndex& pushNames, std::vector<TableBasic>& messages) {
  return WhatsAppGuarded("SearchWhatsAppMessageDataExtend", [&] {
    return ReadMessages(chatDb, backupDir, sessionPk, pushNames, messages);
  });
}
