/*
 * Reads the chat sessions of the WhatsApp store into records with group info, active members,
 * messages and profile picture paths. A SessionWalk holds what the sessions share: the pictures,
 * the name indexes and the group look-up. ReadSessions loads the pictures, which must happen
 * before ProfilesOf is asked, then builds one record per session row and matching picture row
 * through ReadSession and hands it to a sink. The group suffix is process-wide state behind a
 * mutex, and WhatsAppBackupPath and SetMediaPath also serve the message reader.
 */
#include "extract/chat/WhatsAppReader.h"

#include <exception>
#include <mutex>

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "common/ResultCodes.h"
#include "extract/chat/ChatLookup.h"
#include "extract/chat/WhatsAppLookups.h"
#include "extract/chat/WhatsAppMessageReader.h"
#include "common/PreparedStatement.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

// The profile picture (ZWAPROFILEPICTUREITEM by ZJID) is joined in code,
// so its ZREQUESTDATE, ZPATH and ZPICTUREID stand for the session's.
constexpr char kSessionQuery[] =
    "SELECT Z_PK, Z_ENT, Z_OPT, ZARCHIVED, ZCONTACTABID, ZFLAGS, ZHIDDEN, "
    "ZIDENTITYVERIFICATIONEPOCH, ZIDENTITYVERIFICATIONSTATE, ZMESSAGECOUNTER, ZREMOVED, "
    "ZSESSIONTYPE, ZSPOTLIGHTSTATUS, ZUNREADCOUNT, ZGROUPINFO, ZLASTMESSAGE, ZPROPERTIES, "
    "ZLASTMESSAGEDATE, ZLOCATIONSHARINGENDDATE, ZCONTACTJID AS contact_id, ZPARTNERNAME AS name, "
    "ZCONTACTIDENTIFIER AS contact_identifier, ZETAG, ZLASTMESSAGETEXT, ZSAVEDINPUT "
    "FROM ZWACHATSESSION";
// Columns 0-16 integers, 17-18 dates (reals), 19 on texts.
constexpr int kSessionFirstReal = 17;
constexpr int kSessionFirstText = 19;
// ZCONTACTJID is the first text column, hence the same index. These constants go by position, so a
// column inserted ahead of them in kSessionQuery has to move them too.
constexpr int kSessionContactColumn = 19;

constexpr char kGroupInfoQuery[] =
    "SELECT Z_ENT AS group_info_ent, Z_OPT AS group_info_opt, ZSTATE, ZLASTMESSAGEOWNER, "
    "ZCREATIONDATE, ZSUBJECTTIMESTAMP, ZCREATORJID, ZOWNERJID, ZPICTUREID AS group_picture_id, "
    "ZPICTUREPATH, ZSOURCEJID, ZSUBJECTOWNERJID FROM ZWAGROUPINFO WHERE ZCHATSESSION = ?";

constexpr char kMemberQuery[] =
    "SELECT ZMEMBERJID AS member_id, ZCONTACTIDENTIFIER, ZCONTACTNAME, ZFIRSTNAME, Z_ENT, Z_OPT, "
    "ZCONTACTABID, ZISACTIVE, ZISADMIN, ZSENDERKEYSENT, ZRECENTGROUPCHAT FROM ZWAGROUPMEMBER "
    "WHERE ZCHATSESSION = ? AND ZISACTIVE = 1";
// Columns 0-3 texts, 4 on integers.
constexpr int kMemberFirstInteger = 4;
// Holds in two places: as the column in kMemberQuery and as the position in member.texts, because
// ReadMembers files columns 0 to 3 before any other text.
constexpr int kMemberIdentifierColumn = 1;

constexpr char kMemberNameQuery[] =
    "SELECT ZHIGHLIGHTEDNAME AS member_name FROM ZWAADDRESSBOOKCONTACT WHERE ZIDENTIFIER = ?";
// The walk's counterpart of kMemberNameQuery: the table is read into an index keyed by
// ZIDENTIFIER, in place of a query per member.
constexpr char kAddressBookQuery[] = "SELECT ZIDENTIFIER, ZHIGHLIGHTEDNAME FROM ZWAADDRESSBOOKCONTACT";


std::mutex& SuffixMutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference is to the shared string itself, so callers hold SuffixMutex while they use it. As
// a local static it is built on the first call, whatever the order in which other files are
// initialised.
std::string& SuffixValue() {
  static std::string suffix = kDefaultWhatsAppGroupSuffix;
  return suffix;
}

// A profile picture lies beside its ZPATH as ".jpg" and ".thumb"; the
// restore texts keep ZPATH itself.
void AppendProfilePicture(const std::string& zpath, const char* backupDir, TableBasic& record) {
  // Without a backup directory or a ZPATH these four stay "", yet all six names are still filed. A
  // ZPATH of "p/a" gives "p/a.jpg" and "p/a.thumb".
  std::string path, thumb, backup, thumbBackup;
  if (backupDir != nullptr && !zpath.empty()) {
    path = zpath + ".jpg";
    thumb = zpath + ".thumb";
    backup = WhatsAppBackupPath(backupDir, path);
    thumbBackup = WhatsAppBackupPath(backupDir, thumb);
  }
  SetMediaPath(path, thumb, backup, thumbBackup, zpath, zpath, record);
}

// Files "member_name" from the name query: "" without a row, nothing
// after a failed step (6).
int AppendMemberName(StoreQuery& query, const std::string& identifier, TableBasic& member) {
  if (query.BindText(1, identifier) != kResultOk) return kResultBindFailed;
  if (query.Next()) {
    member.texts.emplace_back("member_name", GetSqliteColumnText(query.get(), 0));
    return kResultOk;
  }
  // Next() is false both when there is no row and when the step failed; the code tells them apart,
  // so that a failure is not filed as an empty name.
  if (query.code() != kResultOk) return query.code();
  member.texts.emplace_back("member_name", "");
  return kResultOk;
}

// The group's ZWAGROUPINFO row, typed as stored; a missing row leaves
// `info` empty. 0; 3 when the query cannot be prepared; 6 when its step
// fails.
int ReadGroupInfo(ChatLookup& lookup, int64_t sessionPk, TableColumnInfo& info) {
  int rc = kResultOk;
  if (sqlite3_stmt* row = lookup.First(static_cast<long long>(sessionPk), rc)) {
    const int columns = sqlite3_column_count(row);
    for (int i = 0; i < columns; ++i) GetSqliteColumnValue(row, i, info);
  }
  return rc;
}

// What a walk reads once and shares between its sessions.
struct SessionWalk {
  SessionWalk(sqlite3* chat, sqlite3* contacts, const char* backup)
      : chatDb(chat), contactDb(contacts), backupDir(backup) {}
  sqlite3* chatDb;
  sqlite3* contactDb;  // null: no address book
  const char* backupDir;
  WhatsAppProfilePictures profiles;
  FirstValueIndex names{kAddressBookQuery, "whatsapp address book"};
  FirstValueIndex pushNames{kWhatsAppPushNameQuery, "whatsapp push names"};
  // Built from chatDb, so it has to stay declared below it: members are initialised in declaration
  // order.
  ChatLookup groupInfo{chatDb, kGroupInfoQuery, "whatsapp group info"};
  // AppendWalkMemberName asks for the address book for every member; this flag keeps a failure to
  // one log line per walk.
  bool addressBookLogged = false;
};

// The key of a JID column as the join compares it; NULL joins nothing.
const std::vector<WhatsAppProfilePicture>& ProfilesOf(const SessionWalk& walk, sqlite3_stmt* stmt,
                                                      int column) {
  // One blank picture, not an empty list: callers loop over the pictures, so an empty list would
  // drop the session or member itself. It is static because a reference to it is returned.
  static const std::vector<WhatsAppProfilePicture> none{WhatsAppProfilePicture()};
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return none;
  return walk.profiles.Of(RawColumnText(stmt, column));
}

// The address book is a store of its own and only lends names: one that
// cannot be read (or only in part) costs the names it would have given,
// never a chat.
void AppendWalkMemberName(SessionWalk& walk, const std::string& identifier, TableBasic& member) {
  if (walk.contactDb == nullptr) {
    member.texts.emplace_back("member_name", "");
    return;
  }
  const int rc = walk.names.Load(walk.contactDb);
  if (rc != kResultOk && !walk.addressBookLogged) {
    walk.addressBookLogged = true;
    Log(3, "ERROR CODE : %d, fail to read whatsapp address book, error msg : %s\n", rc,
        sqlite3_errmsg(walk.contactDb));
  }
  // `identifier` can refer into member.texts, as it does in ReadMembers, so it is used up before
  // the emplace_back below, which may move the elements.
  const std::string* name = walk.names.Find(identifier);
  member.texts.emplace_back("member_name", name ? *name : "");
}

// One member row per profile picture row of its JID, as the join of the
// member table with the pictures gives.
int ReadMembers(SessionWalk& walk, int64_t sessionPk, std::vector<TableBasic>& members) {
  StoreQuery query(walk.chatDb, kMemberQuery, "whatsapp group members");
  query.BindInt(1, sessionPk);
  return WalkRows(query, [&] {
    sqlite3_stmt* row = query.get();
    const int columns = sqlite3_column_count(row);
    // A JID with two picture rows gives two members that differ only in their picture fields.
    for (const WhatsAppProfilePicture& picture : ProfilesOf(walk, row, 0)) {
      TableBasic member;
      for (int i = 0; i < kMemberFirstInteger; ++i) {
        member.texts.emplace_back(GetSqliteColumnName(row, i), GetSqliteColumnText(row, i));
      }
      member.texts.emplace_back("ZPATH", picture.path);
      member.texts.emplace_back("ZPICTUREID", picture.pictureId);
      member.integers.emplace_back("ZREQUESTDATE", picture.requestDate);
      for (int i = kMemberFirstInteger; i < columns; ++i) {
        member.integers.emplace_back(GetSqliteColumnName(row, i), sqlite3_column_int64(row, i));
      }
      member.integers.emplace_back("profile_ent", picture.ent);
      member.integers.emplace_back("profile_opt", picture.opt);
      AppendProfilePicture(picture.path, walk.backupDir, member);
      AppendWalkMemberName(walk, member.texts[kMemberIdentifierColumn].second, member);
      members.push_back(std::move(member));
    }
    return kResultOk;
  });
}

// One session row joined with one profile picture row: integers, whole-second
// dates, texts, in the order of the session's fields.
ChatSessionInfoExtend ReadSessionRow(sqlite3_stmt* stmt, const WhatsAppProfilePicture& picture) {
  ChatSessionInfoExtend record;
  const int columns = sqlite3_column_count(stmt);
  TableBasic& session = record.session;
  // Z_PK is column 0 and thus integers[0], where ReadSession picks up the session key. A NULL
  // reads as 0 here, so its field is still present.
  for (int i = 0; i < kSessionFirstReal; ++i) {
    session.integers.emplace_back(GetSqliteColumnName(stmt, i), sqlite3_column_int64(stmt, i));
  }
  session.integers.emplace_back("profile_ent", picture.ent);
  session.integers.emplace_back("profile_opt", picture.opt);
  // Reference-time dates keep whole seconds only: the integer conversion
  // truncates toward zero.
  session.reals.emplace_back("ZREQUESTDATE", static_cast<double>(picture.requestDate));
  for (int i = kSessionFirstReal; i < kSessionFirstText; ++i) {
    session.reals.emplace_back(GetSqliteColumnName(stmt, i),
                               static_cast<double>(sqlite3_column_int64(stmt, i)));
  }
  session.texts.emplace_back("ZPATH", picture.path);
  for (int i = kSessionFirstText; i < columns; ++i) {
    session.texts.emplace_back(GetSqliteColumnName(stmt, i), GetSqliteColumnText(stmt, i));
  }
  session.texts.emplace_back("ZPICTUREID", picture.pictureId);
  return record;
}

// The session's own walks (group info, members, messages) each keep what
// they read; one that fails costs only its remaining rows. Returns the
// first failure.
int ReadSession(SessionWalk& walk, sqlite3_stmt* stmt, const WhatsAppProfilePicture& picture,
                ChatSessionInfoExtend& record) {
  // Comes first because it replaces the whole record; the later steps add to it.
  record = ReadSessionRow(stmt, picture);
  const int64_t sessionPk = record.session.integers[0].second;
  // Decided by the end of the address, not by ZGROUPINFO, although that column is in the row too.
  // For other chats the group info and members stay empty.
  const bool group = IsWhatsAppGroupAddress(GetSqliteColumnText(stmt, kSessionContactColumn));
  int first = kResultOk;
  if (group) KeepFirstFailure(first, ReadGroupInfo(walk.groupInfo, sessionPk, record.groupInfo));
  record.session.texts.emplace_back("is_group", group ? "1" : "0");
  AppendProfilePicture(picture.path, walk.backupDir, record.session);
  if (group) KeepFirstFailure(first, ReadMembers(walk, sessionPk, record.members));
  KeepFirstFailure(first, SearchWhatsAppMessageDataExtend(walk.chatDb, walk.backupDir, sessionPk,
                                                          walk.pushNames, record.messages));
  return first;
}

int ReadSessions(SessionWalk& walk, const WhatsAppSessionSink& take) {
  StoreQuery query(walk.chatDb, kSessionQuery, "whatsapp chat sessions");
  if (!query) return query.PrepareCode();
  // Pictures that cannot be read leave the sessions without them.
  int first = walk.profiles.Load(walk.chatDb);
  const int rc = WalkRows(query, [&] {
    int sessionRc = kResultOk;
    for (const WhatsAppProfilePicture& picture : ProfilesOf(walk, query.get(), kSessionContactColumn)) {
      // Checked before each record, so one already begun still reaches the sink and no other is
      // started. The stop code takes the place of a failure already noted in sessionRc.
      if (StopRequested()) return kResultStopped;
      ChatSessionInfoExtend record;
      KeepFirstFailure(sessionRc, ReadSession(walk, query.get(), picture, record));
      // The record goes out even when parts of it failed; the failure is only kept in sessionRc.
      // It is built anew in each pass, so the sink may move from it.
      take(record);
    }
    return sessionRc;
  });
  // A stop outranks a failure to load the pictures. Otherwise the pictures' failure comes first:
  // with 3 from them and 6 from the walk, 3 is returned.
  if (rc == kResultStopped) return rc;
  KeepFirstFailure(first, rc);
  return first;
}

}  // namespace

std::string WhatsAppGroupSuffix() {
  // The lock covers the copy, so a caller gets its own string and not a reference that
  // SetWhatsAppGroupSuffix could change.
  std::lock_guard<std::mutex> lock(SuffixMutex());
  return SuffixValue();
}

bool SetWhatsAppGroupSuffix(const std::string& suffix) {
  // IsWhatsAppGroupAddress compares from the "@" on, so a suffix that does not start with one
  // could never match. A lone "@" is refused as well, and a refused suffix leaves the old value in
  // place.
  if (suffix.size() < 2 || suffix[0] != '@') return false;
  std::lock_guard<std::mutex> lock(SuffixMutex());
  SuffixValue() = suffix;
  return true;
}

bool IsWhatsAppGroupAddress(const std::string& contactId) {
  size_t at = contactId.find('@');
  return at != std::string::npos && contactId.compare(at, std::string::npos, WhatsAppGroupSuffix()) == 0;
}

// The backup name is derived from the domain and the relative path together, so `relativePath` has
// to be spelled exactly as it was on the device.
std::string WhatsAppBackupPath(const std::string& backupDir, const std::string& relativePath) {
  return GetBackupFilePath(backupDir, DeviceFileName2BackupName(kWhatsAppSharedDomain, relativePath));
}

void SetMediaPath(const std::string& path, const std::string& thumbPath,
                  const std::string& backupPath, const std::string& thumbBackupPath,
                  const std::string& restorePath, const std::string& thumbRestorePath,
                  TableBasic& record) {
  // Appended without a look for existing names, so a second call on the same record would file all
  // six twice.
  record.texts.emplace_back("media_path", path);
  record.texts.emplace_back("media_path_thumb", thumbPath);
  record.texts.emplace_back("media_backup", backupPath);
  record.texts.emplace_back("media_thumb_backup", thumbBackupPath);
  record.texts.emplace_back("media_restore", restorePath);
  record.texts.emplace_back("media_thumb_restore", thumbRestorePath);
}

int SearchWhatsAppChatSessionDataExtend(sqlite3* /*otherDb*/, sqlite3* chatDb, sqlite3* contactDb,
                                        const char* backupDir,
                                        std::vector<ChatSessionInfoExtend>& sessions) {
  return WhatsAppGuarded("SearchWhatsAppChatSessionDataExtend", [&] {
    SessionWalk walk(chatDb, contactDb, backupDir);
    return ReadSessions(walk, [&sessions](ChatSessionInfoExtend& session) { sessions.push_back(std::move(session)); });
  });
}

// Keeps one session at a time in memory, where the vector variant collects the whole store. `take`
// runs inside the guard, so an exception from it also ends the walk.
int ReadWhatsAppChatSessions(sqlite3* chatDb, sqlite3* contactDb, const char* backupDir,
                             const WhatsAppSessionSink& take) {
  return WhatsAppGuarded("SearchWhatsAppChatSessionDataExtend", [&] {
    SessionWalk walk(chatDb, contactDb, backupDir);
    return ReadSessions(walk, take);
  });
}

int SearchWhatsAppMemberDataExtend(sqlite3* /*otherDb*/, sqlite3* chatDb, sqlite3* contactDb,
                                   const char* backupDir, int64_t sessionPk,
                                   std::vector<TableBasic>& members) {
  return WhatsAppGuarded("SearchWhatsAppMemberDataExtend", [&] {
    SessionWalk walk(chatDb, contactDb, backupDir);
    // ReadMembers takes its pictures from the walk, so they have to be loaded here. Each call
    // builds its own walk and reads them again, which ReadSessions avoids by sharing one between
    // sessions.
    int first = walk.profiles.Load(chatDb);
    KeepFirstFailure(first, ReadMembers(walk, sessionPk, members));
    return first;
  });
}

int SearchMemberNameDataExtend(sqlite3* contactDb, const std::string& identifier,
                               TableBasic& member) {
  return WhatsAppGuarded("SearchMemberNameDataExtend", [&] {
    if (contactDb == nullptr) {
      member.texts.emplace_back("member_name", "");
      return kResultOk;
    }
    StoreQuery query(contactDb, kMemberNameQuery, "whatsapp member name");
    // Here a failure is returned and no "member_name" is filed, whereas AppendWalkMemberName files
    // a name or "" and goes on.
    if (!query) return query.PrepareCode();
    return AppendMemberName(query, identifier, member);
  });
}

int GetMediaFilePathExtend(sqlite3* manifestDb, const std::string& relativePath,
                           const std::string& backupDir, std::string& out) {
  return WhatsAppGuarded("GetMediaFilePathExtend", [&] {
    std::string fileId;
    // Asks the manifest for the file id, where WhatsAppBackupPath derives the name from the path.
    // `out` is changed only after the look-up has succeeded.
    const int rc = FindManifestFileId(manifestDb, relativePath, fileId);
    if (rc == kResultPrepareFailed) return kResultBindFailed;
    if (rc != kResultOk) return rc;
    out += fileId;
    out = GetBackupFilePath(backupDir, out);
    return kResultOk;
  });
}
