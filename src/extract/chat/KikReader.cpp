/*
 * Reads a chat store in a fixed order: the link tables are looked up in the schema, the chats are
 * walked with their members and messages read inside the loop, and last come the messages that no
 * existing chat claims. Each row becomes a map of column names to text, and message rows are then
 * rewritten in place to the result's values. The link table names found at the start are shared by
 * all later queries. The exported single-step functions repeat that look-up and run one of the
 * same internal readers.
 */
#include "extract/chat/KikReader.h"

#include <cctype>
#include <exception>
#include <unordered_map>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kKikDomain[] = "AppDomainGroup-group.com.kik.chat";
// Kik gives group chats addresses in this domain (…_g@groups.kik.com).
constexpr char kGroupAddressSuffix[] = "@groups.kik.com";

// The left join keeps a chat whose user row is gone; its session_name is then empty.
constexpr char kChatQuery[] =
    "SELECT ZKIKCHAT.Z_PK AS chat_pk, ZDISPLAYNAME AS session_name, ZJID AS session_id, ZUSER "
    "FROM ZKIKCHAT LEFT JOIN ZKIKUSER ON ZKIKCHAT.ZUSER = ZKIKUSER.Z_PK";

// The columns of a message row; the unlinked pass adds the sender key.
constexpr char kMessageColumns[] =
    "SELECT MSG.Z_PK, MSG.ZTYPE AS is_from_me, MSG.ZTIMESTAMP AS send_date, ZBODY AS text, "
    "ZBODY AS display, ZCONTENT, USER.ZDISPLAYNAME AS from_id, MSG.ZSTATE AS send_state, "
    "ATCH.ZTYPE AS type";
// Left joins keep messages without an attachment or a known sender. For those, type or from_id
// reads as an empty string.
constexpr char kMessageJoins[] =
    " FROM ZKIKMESSAGE AS MSG LEFT JOIN ZKIKATTACHMENT AS ATCH ON MSG.Z_PK = ATCH.ZMESSAGE "
    "LEFT JOIN ZKIKUSER AS USER ON MSG.ZUSER = USER.Z_PK";

// For account "abc" and rest "/attachments/x" the relative path is
// "cores/private/abc/attachments/x". It is turned into a backup name together with the domain, so
// `rest` has to bring its own leading slash.
std::string AccountFilePath(const std::string& backupRoot, const std::string& accountId,
                            const std::string& rest) {
  const std::string relative = "cores/private/" + accountId + rest;
  return GetBackupFilePath(backupRoot, DeviceFileName2BackupName(kKikDomain, relative));
}

// Every column of the current row under its result name.
KikRecord RowRecord(sqlite3_stmt* stmt) {
  KikRecord record;
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) record.emplace(GetSqliteColumnName(stmt, i), GetSqliteColumnText(stmt, i));
  return record;
}

// Uses find because indexing a map would insert the missing key, which a const record does not
// allow.
std::string ValueOf(const KikRecord& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

// The message's ZTYPE (read as "is_from_me") is its kind: 1 received,
// 2 sent; other kinds are system lines.
void NormaliseMessage(KikRecord& message, const std::string& accountId, const std::string& backupRoot) {
  // Copied before the key is overwritten on the next line, because the type rules below still need
  // the original kind.
  const std::string kind = ValueOf(message, "is_from_me");
  message["is_from_me"] = kind == "1" ? "0" : "1";
  // Indexing creates the key if it is absent. The reference stays valid while further keys are
  // added, since a map does not move its elements.
  std::string& type = message["type"];
  if (kind == "1" || kind == "2") {
    if (type.empty()) {
      type = "0";
    } else if (type == "6") {
      type = "1";
    } else if (type == "7") {
      type = "3";
    }
  } else {
    type = "13";
  }
  std::string& state = message["send_state"];
  state = state == "2" ? "1" : "0";
  const std::string content = ValueOf(message, "ZCONTENT");
  if (!content.empty()) message.emplace("media_backup", AccountFilePath(backupRoot, accountId, "/attachments/" + content));
}

// "Z_" and one or more digits, then exactly `rest`; with `restIsPrefix`
// anything may follow `rest`.
bool IsEntityName(const std::string& name, const std::string& rest, bool restIsPrefix = false) {
  if (name.compare(0, 2, "Z_") != 0) return false;
  size_t i = 2;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  // "Z_CHAT" has no digit, so i is still 2 and the name is refused. "Z_4CHAT" stops at i = 3 and
  // leaves the tail "CHAT".
  if (i == 2) return false;
  const std::string tail = name.substr(i);
  // The exact comparison keeps "Z_9MEMBERSINVERSE" from passing as "MEMBERS", which a prefix
  // comparison would allow.
  return restIsPrefix ? tail.compare(0, rest.size(), rest) == 0 : tail == rest;
}

// Names of the tables that GLOB `pattern`, by name. 0, 3, 6.
int TablesLike(sqlite3* db, const char* pattern, std::vector<std::string>& names) {
  StoreQuery query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB ?1 ORDER BY name",
                   "kik link tables");
  query.BindText(1, pattern);
  return WalkRows(query, [&] {
    names.push_back(GetSqliteColumnText(query.get(), 0));
    return kResultOk;
  });
}

int ColumnsOf(sqlite3* db, const std::string& table, std::vector<std::string>& columns) {
  StoreQuery query(db, "SELECT name FROM pragma_table_info(?1)", "kik link table columns");
  query.BindText(1, table);
  return WalkRows(query, [&] {
    columns.push_back(GetSqliteColumnText(query.get(), 0));
    return kResultOk;
  });
}

// Among the tables that GLOB `pattern` and are entity-named with
// `tableRest`, the first with a column matching each of the two tests.
template <typename FirstTest, typename SecondTest>
int FindLinkTable(sqlite3* db, const char* pattern, const char* tableRest, FirstTest first, SecondTest second,
                  std::string& table, std::string& firstColumn, std::string& secondColumn) {
  std::vector<std::string> tables;
  int rc = TablesLike(db, pattern, tables);
  if (rc != kResultOk) return rc;
  for (const std::string& name : tables) {
    // The GLOB pattern is only a coarse filter: "Z_[0-9]*MESSAGES" also lets "Z_4OLDMESSAGES"
    // through, and this check drops it.
    if (!IsEntityName(name, tableRest)) continue;
    std::vector<std::string> columns;
    rc = ColumnsOf(db, name, columns);
    if (rc != kResultOk) return rc;
    std::string a, b;
    // A column fills at most one role. With Z_4CHAT and Z_6MESSAGES, the first goes to `a` and the
    // second to `b`, whichever order the schema lists them in.
    for (const std::string& column : columns) {
      if (a.empty() && first(column)) {
        a = column;
      } else if (b.empty() && second(column)) {
        b = column;
      }
    }
    // The names are handed out only as a complete set, so a non-empty table name guarantees that
    // both of its columns are known.
    if (!a.empty() && !b.empty()) {
      table = name;
      firstColumn = a;
      secondColumn = b;
      return kResultOk;
    }
  }
  // Finding no table is not a failure here. The names stay empty, and each reader checks for that
  // before it builds its query.
  return kResultOk;
}

// The key is the chat's ZUSER, which points to the group's own row in ZKIKUSER, and not the chat's
// Z_PK.
int ReadMembers(sqlite3* db, const KikLinkTables& links, const std::string& groupUserKey,
                std::vector<KikRecord>& members) {
  if (links.members.empty()) return kResultPrepareFailed;
  // SQL parameters can stand for values but not for table or column names, so the names are quoted
  // into the text and only the key is bound.
  const std::string t = QuoteSqlIdentifier(links.members);
  const std::string sql = "SELECT ZKIKUSER.ZDISPLAYNAME AS member_name FROM " + t + " LEFT JOIN ZKIKUSER ON " + t +
                          "." + QuoteSqlIdentifier(links.memberUser) + " = ZKIKUSER.Z_PK WHERE " + t + "." +
                          QuoteSqlIdentifier(links.memberGroup) + " = ?1";
  StoreQuery query(db, sql, "kik group members");
  if (!query) return query.PrepareCode();
  if (query.BindText(1, groupUserKey) != kResultOk) return kResultBindFailed;
  return WalkRows(query, [&] {
    members.push_back(RowRecord(query.get()));
    return kResultOk;
  });
}

int ReadChatMessages(sqlite3* db, const KikLinkTables& links, const std::string& accountId,
                     const std::string& chatKey, const std::string& backupRoot, std::vector<KikRecord>& messages) {
  if (links.messages.empty()) return kResultPrepareFailed;
  // The inner join restricts the rows to linked messages, and the filter to this chat. There is no
  // ORDER BY, so the order is whatever SQLite delivers.
  const std::string sql = std::string(kMessageColumns) + kMessageJoins + " JOIN " +
                          QuoteSqlIdentifier(links.messages) + " AS LINK ON LINK." +
                          QuoteSqlIdentifier(links.messageMessage) + " = MSG.Z_PK WHERE LINK." +
                          QuoteSqlIdentifier(links.messageChat) + " = ?1";
  StoreQuery query(db, sql, "kik messages");
  if (!query) return query.PrepareCode();
  if (query.BindText(1, chatKey) != kResultOk) return kResultBindFailed;
  return WalkRows(query, [&] {
    KikRecord message = RowRecord(query.get());
    NormaliseMessage(message, accountId, backupRoot);
    messages.push_back(std::move(message));
    return kResultOk;
  });
}

int ReadUnlinkedMessages(sqlite3* db, const KikLinkTables& links, const std::string& accountId,
                         const std::string& backupRoot, std::vector<KikChatSessionInfo>& sessions) {
  if (links.messages.empty()) return kResultPrepareFailed;
  // NOT EXISTS, not NOT IN: one NULL in the link column would make NOT IN
  // false for every message. A link to a chat row that is gone links to
  // no chat the chat loop reads.
  const std::string link = QuoteSqlIdentifier(links.messages);
  // If message 7 is linked only to chat 3 and ZKIKCHAT has no row 3, the inner join is empty and
  // the message is selected. One link to an existing chat is enough to exclude it. ZUSER is added
  // for the grouping below.
  const std::string sql = std::string(kMessageColumns) + ", MSG.ZUSER" + kMessageJoins +
                          " WHERE NOT EXISTS (SELECT 1 FROM " + link + " AS LINK JOIN ZKIKCHAT ON ZKIKCHAT.Z_PK = LINK." +
                          QuoteSqlIdentifier(links.messageChat) + " WHERE LINK." +
                          QuoteSqlIdentifier(links.messageMessage) + " = MSG.Z_PK)";
  StoreQuery query(db, sql, "kik unlinked messages");
  if (!query) return query.PrepareCode();

  std::vector<KikChatSessionInfo> chats;  // in order of each sender's first message
  // Holds positions and not pointers, because `chats` may move its elements as it grows.
  std::unordered_map<std::string, size_t> chatOfSender;
  while (query.Next()) {
    KikRecord message = RowRecord(query.get());
    NormaliseMessage(message, accountId, backupRoot);
    message["tag"] = "deleted";
    // Grouping goes by key and not by display name, so two senders with the same name stay apart.
    // Messages without a sender share the empty key and end up in one pseudo-chat.
    const std::string sender = ValueOf(message, "ZUSER");
    auto found = chatOfSender.find(sender);
    if (found == chatOfSender.end()) {
      found = chatOfSender.emplace(sender, chats.size()).first;
      chats.emplace_back();
      // Must be read before the message is moved away below.
      chats.back().session["session_name"] = ValueOf(message, "from_id");
    }
    chats[found->second].messages.push_back(std::move(message));
  }
  // Runs after a failed step too, so the messages read up to then are kept while the code returned
  // tells of the failure.
  for (KikChatSessionInfo& chat : chats) sessions.push_back(std::move(chat));
  return query.code();
}

// The handle's error text describes its most recent call, so this has to run before another
// statement does. Without a link table no query was tried, and the handle's text would belong to
// something unrelated.
void LogChatFailure(int rc, const char* what, const std::string& chatKey, sqlite3* db, bool haveLinkTable) {
  Log(3, "ERROR CODE : %d, fail to search kik %s of chat %s, error msg : %s\n", rc, what, chatKey.c_str(),
      haveLinkTable ? sqlite3_errmsg(db) : "no link table");
}

int ReadChats(sqlite3* db, const std::string& accountId, const std::string& backupRoot,
              std::vector<KikChatSessionInfo>& sessions) {
  KikLinkTables links;
  // One look-up serves all chats and the unlinked pass. If the schema cannot be read, nothing is
  // appended.
  int rc = FindKikLinkTables(db, links);
  if (rc != kResultOk) return rc;
  StoreQuery query(db, kChatQuery, "kik chats");
  if (!query) return query.PrepareCode();

  // A stop ends the chat loop; the unlinked messages are read all the same.
  int first = kResultOk;
  while (query.Next()) {
    // Checked before a chat is begun, so a stop seen here never leaves a chat half read in the
    // result.
    if (StopRequested()) {
      KeepFirstFailure(first, kResultStopped);
      break;
    }
    KikChatSessionInfo chat;
    chat.session = RowRecord(query.get());
    const std::string address = ValueOf(chat.session, "session_id");
    const bool group = address.find(kGroupAddressSuffix) != std::string::npos;
    chat.session["is_group"] = group ? "1" : "0";
    const std::string chatKey = ValueOf(chat.session, "chat_pk");
    // Members or messages that cannot be read cost only themselves: the
    // chat keeps what was read.
    if (group) {
      int mrc = ReadMembers(db, links, ValueOf(chat.session, "ZUSER"), chat.members);
      if (mrc != kResultOk) {
        LogChatFailure(mrc, "group member", chatKey, db, !links.members.empty());
        KeepFirstFailure(first, mrc);
      }
    }
    int mrc = ReadChatMessages(db, links, accountId, chatKey, backupRoot, chat.messages);
    if (mrc != kResultOk) {
      LogChatFailure(mrc, "message", chatKey, db, !links.messages.empty());
      KeepFirstFailure(first, mrc);
    }
    // Both values name the same thumbnail: thumb_path is relative to the domain, thumb_file is its
    // place in the backup.
    const std::string thumb = "/profpix/thumb_" + address;
    chat.session["thumb_path"] = "cores/private/" + accountId + thumb;
    chat.session["thumb_file"] = AccountFilePath(backupRoot, accountId, thumb);
    sessions.push_back(std::move(chat));
  }
  // The loop ends alike after the last row and after a failed step; only the code tells them
  // apart. An earlier failure or stop keeps precedence.
  KeepFirstFailure(first, query.code());
  // Lets go of the chat statement before the next pass. Its code has to be taken first, as the
  // line above does.
  query = StoreQuery();

  KeepFirstFailure(first, ReadUnlinkedMessages(db, links, accountId, backupRoot, sessions));
  return first;
}

}  // namespace

int FindKikLinkTables(sqlite3* db, KikLinkTables& links) {
  try {
    // Clears names left from an earlier call, so a table this store lacks cannot appear to be
    // found.
    links = KikLinkTables();
    int rc = FindLinkTable(
        db, "Z_[0-9]*MESSAGES", "MESSAGES", [](const std::string& c) { return IsEntityName(c, "CHAT", true); },
        [](const std::string& c) { return IsEntityName(c, "MESSAGES"); }, links.messages, links.messageChat,
        links.messageMessage);
    if (rc != kResultOk) return rc;
    // The user column must match "MEMBERS" exactly; as a prefix it would also accept the inverse
    // column, and the two roles could be swapped. This search is not reached when the one for
    // messages fails.
    return FindLinkTable(
        db, "Z_[0-9]*MEMBERS", "MEMBERS", [](const std::string& c) { return IsEntityName(c, "MEMBERS"); },
        [](const std::string& c) { return IsEntityName(c, "MEMBERSINVERSE"); }, links.members, links.memberUser,
        links.memberGroup);
  } catch (...) {
    return kResultStepFailed;
  }
}

// Stops every exception at this boundary. Chats appended before it was thrown stay in `sessions`,
// although the code returned is the general step failure.
int SearchKikChatSessionDataExtend(sqlite3* db, sqlite3*, const std::string& accountId,
                                   const std::string& backupRoot, std::vector<KikChatSessionInfo>& sessions) {
  try {
    return ReadChats(db, accountId, backupRoot, sessions);
  } catch (const std::exception& e) {
    Log(3, "SearchKikChatSessionDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchKikChatSessionDataExtend: unknown exception\n");
  }
  return kResultStepFailed;
}

// Searches the schema on each call, which the chat loop avoids by calling ReadMembers with the
// names it already has.
int SearchGroupMember(sqlite3* db, const std::string& groupUserKey, std::vector<KikRecord>& members) {
  try {
    KikLinkTables links;
    int rc = FindKikLinkTables(db, links);
    return rc != kResultOk ? rc : ReadMembers(db, links, groupUserKey, members);
  } catch (...) {
    return kResultStepFailed;
  }
}

// Gives one chat's messages exactly as the full read does, since both go through ReadChatMessages.
int SearchKikMessageDataExtend(sqlite3* db, sqlite3*, const std::string& accountId, const std::string& chatKey,
                               const std::string& backupRoot, std::vector<KikRecord>& messages) {
  try {
    KikLinkTables links;
    int rc = FindKikLinkTables(db, links);
    return rc != kResultOk ? rc : ReadChatMessages(db, links, accountId, chatKey, backupRoot, messages);
  } catch (...) {
    return kResultStepFailed;
  }
}

// Runs the last pass of the full read by itself. Calling it on a list that
// SearchKikChatSessionDataExtend has already filled would append the same pseudo-chats a second
// time.
int SearchKikDeleteMessageDataExtend(sqlite3* db, const std::string& accountId, const std::string& backupRoot,
                                     std::vector<KikChatSessionInfo>& sessions) {
  try {
    KikLinkTables links;
    int rc = FindKikLinkTables(db, links);
    return rc != kResultOk ? rc : ReadUnlinkedMessages(db, links, accountId, backupRoot, sessions);
  } catch (...) {
    return kResultStepFailed;
  }
}
