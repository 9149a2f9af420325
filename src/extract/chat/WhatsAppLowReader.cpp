/*
 * Turns the chat sessions of a WhatsApp store into records in memory and then into one JSON
 * document. ReadSessions walks the session rows and, for each, runs the member query (groups only)
 * and the message query, both bound to the session's Z_PK. FileRow files each row by column name,
 * and later steps look those names up again to add picture paths, media paths and a message type.
 * The exported search functions wrap these walks in WhatsAppGuarded; PackageLowWhatsAppToJson runs
 * afterwards on the filled vector.
 */
#include "extract/chat/WhatsAppLowReader.h"

#include <exception>
#include <utility>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppLookups.h"
#include "extract/chat/WhatsAppMessageReader.h"
#include "extract/chat/WhatsAppReader.h"
#include "common/StoreQuery.h"

namespace {

// The result names become the keys of the record, and the code depends on them: ReadSessions looks
// up Z_PK and ZGROUPINFO, and AddProfilePicture is given "contact_id".
constexpr char kSessionQuery[] =
    "SELECT Z_PK, ZCONTACTJID AS contact_id, ZPARTNERNAME AS name, ZGROUPINFO FROM ZWACHATSESSION";

// A member whose ZISACTIVE is NULL is left out too, because NULL = 1 is not true in SQL.
constexpr char kMemberQuery[] =
    "SELECT ZCONTACTNAME AS member_name, ZMEMBERJID AS member_id FROM ZWAGROUPMEMBER "
    "WHERE ZCHATSESSION = ? AND ZISACTIVE = 1";

// Qualified like the current store's statement: the media columns belong
// to ZWAMEDIAITEM, the rest to ZWAMESSAGE.
constexpr char kMessageQuery[] =
    "SELECT ZWAMESSAGE.ZGROUPEVENTTYPE, ZWAMESSAGE.ZMEDIAITEM, ZWAMEDIAITEM.ZMEDIALOCALPATH, "
    "ZWAMEDIAITEM.ZXMPPTHUMBPATH, ZWAMESSAGE.ZMESSAGETYPE, ZWAMESSAGE.ZISFROMME, "
    "ZWAMESSAGE.ZMESSAGESTATUS, ZWAMEDIAITEM.ZAUTHORNAME, ZWAMESSAGE.ZTEXT AS text, "
    "ZWAMESSAGE.ZMESSAGEDATE, ZWAMESSAGE.ZPUSHNAME AS send_name, ZWAMESSAGE.ZFROMJID AS from_id, "
    "ZWAMESSAGE.ZTOJID AS to_id, ZWAMEDIAITEM.ZVCARDSTRING, ZWAMEDIAITEM.ZVCARDNAME "
    "FROM ZWAMESSAGE LEFT JOIN ZWAMEDIAITEM ON ZWAMESSAGE.ZMEDIAITEM = ZWAMEDIAITEM.Z_PK "
    "WHERE ZWAMESSAGE.ZCHATSESSION = ?";

// Compared with the result of WhatsAppMediaType, not with the stored ZMESSAGETYPE: a stored 8
// becomes 4, while a stored 4 becomes 8.
constexpr int kDocumentType = 4;

void FileRow(sqlite3_stmt* stmt, TableColumnInfo& record) {
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) GetSqliteColumnValue(stmt, i, record);
}

// Null when the column was NULL and also when its value was stored with another type, since values
// are filed by their stored type. The pointer refers into `record`.
const std::string* TextOf(const TableColumnInfo& record, const char* name) {
  auto it = record.texts.find(name);
  return it == record.texts.end() ? nullptr : &it->second;
}

const long long* IntegerOf(const TableColumnInfo& record, const char* name) {
  auto it = record.integers.find(name);
  return it == record.integers.end() ? nullptr : &it->second;
}

// Profile pictures of this store lie under Media/Profile/, named by the
// address without its server part (before the last "@").
void AddProfilePicture(const TableColumnInfo& source, const char* addressKey,
                       const std::string& backupDir, TableColumnInfo& record) {
  // `source` and `record` are the same object in both calls here. The address is copied into
  // `base` before SetLowMediaItem adds to the record, so the pointer is not read after the
  // insertions.
  const std::string* address = TextOf(source, addressKey);
  if (address == nullptr) return;
  // An address "abc@x" gives "Media/Profile/abc.jpg" and "Media/Profile/abc.thumb". Without an "@"
  // the record gets none of the four path names, rather than empty ones.
  size_t at = address->rfind('@');
  if (at == std::string::npos) return;
  const std::string base = "Media/Profile/" + address->substr(0, at);
  const std::string path = base + ".jpg";
  const std::string thumb = base + ".thumb";
  SetLowMediaItem(path, thumb, WhatsAppBackupPath(backupDir, path),
                  WhatsAppBackupPath(backupDir, thumb), record);
}

// "Library/" + the stored path and its backup path; "" for both without one.
void LibraryPath(const TableColumnInfo& message, const char* column, const std::string& backupDir,
                 std::string& path, std::string& backup) {
  const std::string* stored = TextOf(message, column);
  if (stored == nullptr || stored->empty()) return;
  path = "Library/" + *stored;
  backup = WhatsAppBackupPath(backupDir, path);
}

void ClassifyMessage(const std::string& backupDir, TableColumnInfo& message) {
  const long long* mediaItem = IntegerOf(message, "ZMEDIAITEM");
  const long long* messageType = IntegerOf(message, "ZMESSAGETYPE");
  if (mediaItem != nullptr && *mediaItem != 0) {
    std::string path, backup, thumb, thumbBackup;
    LibraryPath(message, "ZMEDIALOCALPATH", backupDir, path, backup);
    LibraryPath(message, "ZXMPPTHUMBPATH", backupDir, thumb, thumbBackup);
    // A media item gets all four names, with "" for a path the store does not have. They go to the
    // record's texts, so the `messageType` pointer into its integers still holds.
    SetLowMediaItem(path, thumb, backup, thumbBackup, message);
    if (messageType == nullptr) return;
    const int type = WhatsAppMediaType(*messageType);
    const std::string* author = TextOf(message, "ZAUTHORNAME");
    // ZAUTHORNAME serves as the file name: a name without a dot gives "-1", and a document without
    // ZAUTHORNAME gets no "media_type" at all.
    if (type == kDocumentType && author != nullptr) {
      message.InsertNameProp("media_type", std::to_string(WhatsAppDocumentMediaType(*author)));
    }
    message.InsertNameProp("type", std::to_string(type));
    return;
  }
  const long long* groupEvent = IntegerOf(message, "ZGROUPEVENTTYPE");
  if (groupEvent == nullptr) return;
  // Event 2 with ZMESSAGETYPE 6 gives "21", with 10 it gives "13", and with another type "0".
  // Event 0 gives "0" without a look-up, while a NULL event leaves "type" out.
  int type = 0;
  if (*groupEvent != 0 && messageType != nullptr) {
    type = WhatsAppGroupEventType(*groupEvent, *messageType);
  }
  message.InsertNameProp("type", std::to_string(type));
}

// The rows `query` gives for the session `sessionPk`, each filed and then
// completed by `complete`.
template <typename Complete>
int ReadSessionRows(sqlite3* chatDb, const char* sql, const char* what, int64_t sessionPk,
                    std::vector<TableColumnInfo>& rows, Complete complete) {
  StoreQuery query(chatDb, sql, what);
  query.BindInt(1, sessionPk);
  return WalkRows(query, [&] {
    TableColumnInfo row;
    FileRow(query.get(), row);
    complete(row);
    // Appended as soon as it is completed, so a step that fails later leaves the earlier rows in
    // `rows`.
    rows.push_back(std::move(row));
    return kResultOk;
  });
}

int ReadMembers(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                std::vector<TableColumnInfo>& members) {
  return ReadSessionRows(chatDb, kMemberQuery, "whatsapp group members", sessionPk, members,
                         [&backupDir](TableColumnInfo& member) {
                           AddProfilePicture(member, "member_id", backupDir, member);
                         });
}

int ReadMessages(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                 std::vector<TableColumnInfo>& messages) {
  return ReadSessionRows(chatDb, kMessageQuery, "whatsapp messages", sessionPk, messages,
                         [&backupDir](TableColumnInfo& message) { ClassifyMessage(backupDir, message); });
}

int ReadSessions(sqlite3* chatDb, const std::string& backupDir,
                 std::vector<WhatsAppLowVersionInfo>& sessions) {
  StoreQuery query(chatDb, kSessionQuery, "whatsapp chat sessions");
  return WalkRows(query, [&] {
    // Covers this session only: WalkRows receives it as the row's result, goes on with the next
    // session and hands back the first failure of the walk.
    int first = kResultOk;
    WhatsAppLowVersionInfo record;
    FileRow(query.get(), record.session);
    const long long* pk = IntegerOf(record.session, "Z_PK");
    const int64_t sessionPk = pk ? *pk : 0;
    // This store links a group chat to its ZWAGROUPINFO row; a one-to-one
    // chat has none (NULL or 0).
    const long long* groupInfo = IntegerOf(record.session, "ZGROUPINFO");
    const bool group = groupInfo != nullptr && *groupInfo != 0;
    record.session.InsertNameProp("is_group", std::string(group ? "1" : "0"));
    // A member or message walk that fails keeps what it read; the session
    // and the later ones still go out.
    if (group) KeepFirstFailure(first, ReadMembers(chatDb, backupDir, sessionPk, record.members));
    AddProfilePicture(record.session, "contact_id", backupDir, record.session);
    KeepFirstFailure(first, ReadMessages(chatDb, backupDir, sessionPk, record.messages));
    sessions.push_back(std::move(record));
    return first;
  });
}

}  // namespace

void SetLowMediaItem(const std::string& path, const std::string& thumbPath,
                     const std::string& backupPath, const std::string& thumbBackupPath,
                     TableColumnInfo& record) {
  record.InsertNameProp("media_path", path);
  record.InsertNameProp("media_path_thumb", thumbPath);
  record.InsertNameProp("media_backup", backupPath);
  record.InsertNameProp("media_thumb_backup", thumbBackupPath);
}

int SearchwhatsAppLowVersion(sqlite3* chatDb, const std::string& backupDir,
                             std::vector<WhatsAppLowVersionInfo>& sessions) {
  return WhatsAppGuarded("SearchwhatsAppLowVersion",
                 [&] { return ReadSessions(chatDb, backupDir, sessions); });
}

// Gives the same records as the session walk, because both go through ReadMembers. Whether the
// session is a group is not checked here; one without member rows adds nothing.
int SearchWhatsAppLowMember(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                            std::vector<TableColumnInfo>& members) {
  return WhatsAppGuarded("SearchWhatsAppLowMember",
                 [&] { return ReadMembers(chatDb, backupDir, sessionPk, members); });
}

int SearchWhatsAppLowMessage(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                             std::vector<TableColumnInfo>& messages) {
  return WhatsAppGuarded("SearchWhatsAppLowMessage",
                 [&] { return ReadMessages(chatDb, backupDir, sessionPk, messages); });
}

Json::Value PackageLowWhatsAppToJson(std::vector<WhatsAppLowVersionInfo>& sessions) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(sessions.size());
  for (const WhatsAppLowVersionInfo& record : sessions) {
    // Created as an object so that a record without columns is still written as {} and not as
    // null.
    Json::Value session(Json::objectValue);
    TableColumnInfoToJson(record.session, session);
    for (const TableColumnInfo& member : record.members) {
      Json::Value item(Json::objectValue);
      TableColumnInfoToJson(member, item);
      // The key comes into being with the first append, which is why a session without members has
      // no "group_members".
      session["group_members"].append(std::move(item));
    }
    for (const TableColumnInfo& message : record.messages) {
      Json::Value item(Json::objectValue);
      TableColumnInfoToJson(message, item);
      session["messages"].append(std::move(item));
    }
    root["whatsapp_chatsessions"].append(std::move(session));
  }
  return root;
}
