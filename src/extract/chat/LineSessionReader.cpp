#include "extract/chat/LineSessionReader.h"

#include "DeviceSalvage.h"
#include "common/StoreQuery.h"
#include "common/ResultCodes.h"
#include "extract/chat/LineMessageReader.h"
#include "pipeline/KoDealControl.h"

namespace {

// The membership table and its two columns, quoted for use in SQL.
struct Membership {
  std::string table;
  std::string chat;
  std::string user;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

int FindMembership(sqlite3* db, Membership& out) {
  std::string table, chat, user;
  int rc = SearchChatUserTableName(db, table, chat, user);
  if (rc != kResultOk) return rc;
  // Without the join table no query below can be written; a search that
  // only met passed-over tables leaves the last of them behind.
  if (table.empty() || chat.empty() || user.empty() || StartsWith(chat, "CHATS") || StartsWith(chat, "MEMBERS")) {
    return kResultPrepareFailed;
  }
  out.table = QuoteSqlIdentifier(table);
  out.chat = QuoteSqlIdentifier(chat);
  out.user = QuoteSqlIdentifier(user);
  return kResultOk;
}

// A one-to-one chat has one membership row per member; it is read once,
// with the member of the lowest key, and its id is the chat's own key (so
// a chat without members keeps its id and its messages).
std::string OneToOneQuery(const Membership& m) {
  return "SELECT ZCHAT.Z_PK AS chat_id, ZUSER.ZADDRESSBOOKNAME AS contact_name, ZUSER.ZNAME AS session_name, "
         "ZUSER.ZPICTUREURL AS session_picture_url, ZUSER.ZMID AS mid, ZUSER.ZCREATEDTIME, "
         "ZUSER.ZSTATUSUPDATEDAT, ZCHAT.ZALERT, ZCHAT.ZE2EECONTENTTYPES, ZENABLE, ZLASTRECEIVEDMESSAGEID, "
         "ZLIVE, ZREADUPTOMESSAGEID, ZREADUPTOMESSAGEIDSYNCED, ZSESSIONID, ZSORTORDER, ZTYPE, ZUNREAD, "
         "ZMETADATA, ZEXPIREINTERVAL, ZLASTUPDATED, ZINPUTTEXT, ZINVITERMID, ZLASTMESSAGE, ZSKIN, ZBLOCKING, "
         "ZCAPABILITIES, ZCONTACTTYPE, ZFAVORITEORDER, ZFRIENDREQUESTSTATUS, ZISFRIEND, ZISHIDDEN, "
         "ZISINADDRESSBOOK, ZISRECOMMENDED, ZISREMOVED, ZISUNREGISTERED, ZISVIEWED, ZMYHOMECAPABLE, "
         "ZUSERTYPE, ZVIDEOCALLCAPABLE, ZVOICECALLCAPABLE, ZCREATEDTIME, ZCOUNTRY, ZCUSTOMNAME, "
         "ZPICTURESTATUS, ZPROFILEIMAGE, ZRECOMMENDPARAMS, ZSORTABLENAME, ZSTATUSMESSAGE, "
         "ZE2EEPUBLICKEYCHAIN, ZPUBLICKEYCHAIN, ZCHAT.Z_ENT AS chat_ent, ZCHAT.Z_OPT AS chat_opt, "
         "ZUSER.Z_ENT AS user_ent, ZUSER.Z_OPT AS user_opt FROM ZCHAT LEFT JOIN ZUSER ON ZUSER.Z_PK = "
         "(SELECT MIN(M." + m.user + ") FROM " + m.table + " AS M WHERE M." + m.chat + " = ZCHAT.Z_PK) "
         "WHERE ZCHAT.ZTYPE = 0";
}

const char kGroupQuery[] =
    "SELECT ZCHAT.Z_PK AS chat_id, ZGROUP.ZNAME AS session_name, ZCHAT.ZMID AS mid, ZGROUP.ZCREATEDTIME, "
    "ZCHAT.ZALERT, ZCHAT.ZE2EECONTENTTYPES, ZCHAT.ZENABLE, ZLASTRECEIVEDMESSAGEID, ZLIVE, ZREADUPTOMESSAGEID, "
    "ZREADUPTOMESSAGEIDSYNCED, ZSESSIONID, ZSORTORDER, ZTYPE, ZUNREAD, ZMETADATA, ZEXPIREINTERVAL, "
    "ZLASTUPDATED, ZINPUTTEXT, ZINVITERMID, ZLASTMESSAGE, ZSKIN, ZFAVORITEORDER, ZISACCEPTED, "
    "ZISPREVENTLINKINVITATION, ZISVIEWED, ZCREATOR, ZPICTURESTATUS, ZLINKINVITATION, ZCHAT.Z_ENT AS chat_ent, "
    "ZCHAT.Z_OPT AS chat_opt, ZGROUP.Z_ENT AS group_ent, ZGROUP.Z_OPT AS group_opt FROM ZGROUP "
    "LEFT JOIN ZCHAT ON ZGROUP.ZID = ZCHAT.ZMID WHERE mid NOT NULL";

const char kRoomQuery[] = "SELECT ZCHAT.Z_PK AS chat_id, ZCHAT.ZMID AS mid FROM ZCHAT WHERE ZCHAT.ZTYPE = 1";

enum class Pass { kOneToOne, kGroup, kRoom };

// One chat row: its record, room name, messages. The chat is appended with
// what was read; returns 0 or the first failure of its room-member or
// message read.
int ReadChat(sqlite3* db, sqlite3_stmt* st, Pass pass, const std::string& accountId,
             const std::string& backupRoot, std::vector<LineChatSessionInfo>& sessions) {
  LineChatSessionInfo chat;
  const int columns = sqlite3_column_count(st);
  for (int i = 0; i < columns; ++i) GetSqliteColumnValue(st, i, chat.session);
  const bool group = pass != Pass::kOneToOne;
  chat.session.InsertNameProp("is_group", group ? 1LL : 0LL);

  auto id = chat.session.integers.find("chat_id");
  const std::string chatId = id == chat.session.integers.end() ? "" : std::to_string(id->second);
  auto mid = chat.session.texts.find("mid");
  const std::string chatMid = mid == chat.session.texts.end() ? "" : mid->second;

  int first = kResultOk;
  if (pass == Pass::kRoom) {
    // A member list that fails part way names the room by those read.
    std::vector<std::string> names;
    const int rc = SearchChatUserByChatId(db, chatId, names);
    if (rc == kResultStopped) return rc;
    KeepFirstFailure(first, rc);
    std::string roomName;
    for (const std::string& name : names) roomName += name + ";";
    chat.session.InsertNameProp("session_name", roomName);
  }

  KeepFirstFailure(first,
            SearchLineMessageDataExtend(db, nullptr, chatId, accountId, chatMid, group, backupRoot, chat.messages));
  sessions.push_back(std::move(chat));
  return first;
}

// Reads the rows of one pass; a chat that fails costs only what of it
// could not be read. Returns 0, 1 when stopped, or the first failure.
int RunPass(sqlite3* db, StoreQuery& query, Pass pass, const std::string& accountId, const std::string& backupRoot,
            std::vector<LineChatSessionInfo>& sessions) {
  return WalkRows(query, [&] {
    if (StopRequested()) return kResultStopped;
    return ReadChat(db, query.get(), pass, accountId, backupRoot, sessions);
  });
}

}  // namespace

int SearchChatUserColumnField(sqlite3* db, const std::string& table, std::string& chatColumn,
                              std::string& userColumn) {
  StoreQuery query(db, "SELECT * FROM " + QuoteSqlIdentifier(table), "line membership columns");
  if (!query) return query.PrepareCode();
  query.Next();
  if (query.code() != kResultOk) {
    chatColumn.clear();
    userColumn.clear();
    return query.code();
  }
  // A prepared query names its columns whether or not a row came back.
  sqlite3_stmt* st = query.get();
  std::string first = sqlite3_column_count(st) > 0 ? GetSqliteColumnName(st, 0) : "";
  std::string second = sqlite3_column_count(st) > 1 ? GetSqliteColumnName(st, 1) : "";
  if (second.find("CHAT") == std::string::npos && StartsWith(first, "MEMBERS")) return kResultOk;
  chatColumn = first;
  userColumn = second;
  return kResultOk;
}

int SearchChatUserTableName(sqlite3* db, std::string& table, std::string& chatColumn, std::string& userColumn) {
  StoreQuery query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Z_%MEMBERS'",
                   "line membership table");
  if (!query) return query.PrepareCode();
  while (query.Next()) {
    table = GetSqliteColumnText(query.get(), 0);
    int rc = SearchChatUserColumnField(db, table, chatColumn, userColumn);
    if (rc != kResultOk) return rc;
    // Tables keyed by chats first hold another relation: look further.
    if (StartsWith(chatColumn, "CHATS") || StartsWith(chatColumn, "MEMBERS")) continue;
    return kResultOk;
  }
  return query.code();
}

int SearchChatUserByChatId(sqlite3* db, const std::string& chatId, std::vector<std::string>& names) {
  Membership m;
  int rc = FindMembership(db, m);
  if (rc != kResultOk) return rc;
  StoreQuery query(db,
                   "SELECT ZUSER.ZNAME FROM ZCHAT LEFT JOIN " + m.table + " ON ZCHAT.Z_PK = " + m.table + "." +
                       m.chat + " LEFT JOIN ZUSER ON " + m.table + "." + m.user + " = ZUSER.Z_PK WHERE ZCHAT.Z_PK = ?",
                   "line room members");
  if (!query) return query.PrepareCode();
  if (query.BindText(1, chatId) != kResultOk) return kResultBindFailed;
  return WalkRows(query, [&] {
    if (StopRequested()) return kResultStopped;
    names.push_back(GetSqliteColumnText(query.get(), 0));
    return kResultOk;
  });
}

int SearchLineChatSessionDataExtend(sqlite3* db, sqlite3* /*otherDb*/, const std::string& accountId,
                                    const std::string& backupRoot, std::vector<LineChatSessionInfo>& sessions) {
  Membership m;
  int rc = FindMembership(db, m);
  if (rc != kResultOk) return rc;
  int result = kResultOk;
  {
    StoreQuery oneToOne(db, OneToOneQuery(m), "line one-to-one chats");
    if (!oneToOne) return oneToOne.PrepareCode();
    // The first failure is the one reported; later passes still run, also
    // after a pass whose query does not prepare.
    result = RunPass(db, oneToOne, Pass::kOneToOne, accountId, backupRoot, sessions);
  }
  const std::pair<const char*, Pass> later[] = {{kGroupQuery, Pass::kGroup}, {kRoomQuery, Pass::kRoom}};
  for (const auto& pass : later) {
    if (result == kResultStopped) break;
    StoreQuery query(db, pass.first, pass.second == Pass::kGroup ? "line groups" : "line rooms");
    if (!query) {
      Log(1, "%s\n", sqlite3_errmsg(db));
      KeepFirstFailure(result, kResultPrepareFailed);
      continue;
    }
    rc = RunPass(db, query, pass.second, accountId, backupRoot, sessions);
    if (rc == kResultStopped) return rc;
    KeepFirstFailure(result, rc);
  }
  return result;
}

int SearchLineUserData(sqlite3* db, std::vector<TableColumnInfo>& users) {
  Membership m;
  int rc = FindMembership(db, m);
  if (rc != kResultOk) return rc;
  // NOT IN over a list holding NULL is never true: leave the NULLs out.
  StoreQuery query(db,
                   "SELECT * FROM ZUSER WHERE Z_PK NOT IN (SELECT " + m.user + " FROM " + m.table + " WHERE " +
                       m.user + " IS NOT NULL)",
                   "line users");
  return WalkRows(query, [&] {
    TableColumnInfo user;
    const int columns = sqlite3_column_count(query.get());
    for (int i = 0; i < columns; ++i) GetSqliteColumnValue(query.get(), i, user);
    users.push_back(std::move(user));
    return kResultOk;
  });
}
