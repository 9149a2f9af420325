#include "extract/chat/ViberSessionReader.h"

#include <exception>
#include <map>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "common/ResultCodes.h"
#include "extract/chat/ViberMessageReader.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kShareDomain[] = "AppDomainGroup-group.viber.share.container";

const std::string* TextOf(const TableColumnInfo& row, const char* name) {
  auto it = row.texts.find(name);
  return it == row.texts.end() ? nullptr : &it->second;
}

std::string SharedFilePath(const std::string& backupRoot, const std::string& relative) {
  return GetBackupFilePath(backupRoot, DeviceFileName2BackupName(kShareDomain, relative));
}

// The icon's relative path, its backup path and the backup path of its
// "spotlight" copy ("<icon>spotlight.jpg", no separator).
void AddIcon(const std::string& stem, const std::string& backupRoot, TableColumnInfo& record) {
  const std::string relative = stem + ".jpg";
  record.InsertNameProp("media_path", relative);
  record.InsertNameProp("media_backup", SharedFilePath(backupRoot, relative));
  record.InsertNameProp("other_media_backup", SharedFilePath(backupRoot, stem + "spotlight.jpg"));
}

void AddMemberIcon(const TableColumnInfo& row, const std::string& backupRoot, TableColumnInfo& record) {
  if (const std::string* icon = TextOf(row, "member_icon_id")) {
    AddIcon("com.viber/ViberIcons/" + *icon, backupRoot, record);
  }
}

// Join rows by conversation number.
using JoinRows = std::map<long long, std::vector<TableColumnInfo>>;

int ReadJoinRows(sqlite3* db, const std::string& table, const std::string& conversation, const std::string& member,
                 JoinRows& rows) {
  const std::string t = QuoteSqlIdentifier(table);
  const std::string c = t + "." + QuoteSqlIdentifier(conversation);
  const std::string m = t + "." + QuoteSqlIdentifier(member);
  const std::string sql = "SELECT " + c +
                          " AS session_id, ZMEMBER.ZDISPLAYFULLNAME AS member_name, ZCONVERSATION.ZGROUPID AS group_id, "
                          "ZCONVERSATION.ZICONID AS group_icon_id, ZMEMBER.ZICONID AS member_icon_id FROM " +
                          t + " LEFT JOIN ZMEMBER ON " + m + " = ZMEMBER.Z_PK LEFT JOIN ZCONVERSATION ON " + c +
                          " = ZCONVERSATION.Z_PK";
  StoreQuery query(db, sql, "viber conversations");
  if (!query) {
    Log(1, "in function %s, at line %d, error message : %s", "SearchViberChatSessionDataExtend", 810,
        sqlite3_errmsg(db));
    return kResultPrepareFailed;
  }
  return WalkRows(query, [&] {
    TableColumnInfo row;
    for (int i = 0; i < 5; ++i) GetSqliteColumnValue(query.get(), i, row);
    rows[sqlite3_column_int64(query.get(), 0)].push_back(std::move(row));
    return kResultOk;
  });
}

int ReadSessions(sqlite3* db, const std::string& backupRoot, const PhotoPathMap& photoPaths,
                 std::vector<ViberChatSessionInfoEx>& sessions) {
  std::string table, conversationColumn, memberColumn;
  int rc = SearchConversationPhoneTableName(db, table);
  if (rc != kResultOk) return rc;
  rc = SearchConversationPhoneFieldName(db, table, conversationColumn, memberColumn);
  if (rc != kResultOk) return rc;
  // Join rows read before a failed step still make their conversations.
  JoinRows joinRows;
  rc = ReadJoinRows(db, table, conversationColumn, memberColumn, joinRows);
  if (rc == kResultPrepareFailed) return rc;
  int result = rc;

  for (const auto& [number, rows] : joinRows) {
    if (StopRequested()) return kResultStopped;
    const std::string id = std::to_string(number);
    const TableColumnInfo& first = rows.front();
    ViberChatSessionInfoEx conversation;
    std::string name;
    if (rows.size() < 2) {
      conversation.session.InsertNameProp("is_group", 0LL);
      if (const std::string* member = TextOf(first, "member_name")) {
        name = *member;
        conversation.session.InsertNameProp("member_name", *member);
      }
      AddMemberIcon(first, backupRoot, conversation.session);
    } else {
      conversation.session.InsertNameProp("is_group", 1LL);
      KeepFirstFailure(result, SearchGroupName(db, id, name));
      for (const TableColumnInfo& row : rows) {
        TableColumnInfo member;
        if (const std::string* memberName = TextOf(row, "member_name")) member.InsertNameProp("member_name", *memberName);
        AddMemberIcon(row, backupRoot, member);
        conversation.members.push_back(std::move(member));
      }
      const std::string* group = TextOf(first, "group_id");
      const std::string* icon = TextOf(first, "group_icon_id");
      if (group && icon) AddIcon("com.viber/Groups/" + *group + "/Icons/" + *icon, backupRoot, conversation.session);
    }
    conversation.session.InsertNameProp("session_name", name);
    // Messages read before a failure stay with their conversation.
    KeepFirstFailure(result,
                     SearchViberMessageDataExtend(db, nullptr, id, backupRoot, photoPaths, conversation.messages));
    sessions.push_back(std::move(conversation));
  }
  return result;
}

}  // namespace

int SearchViberChatSessionDataExtend(sqlite3* db, sqlite3*, const std::string& backupRoot,
                                     const PhotoPathMap& photoPaths, std::vector<ViberChatSessionInfoEx>& sessions) {
  try {
    return ReadSessions(db, backupRoot, photoPaths, sessions);
  } catch (const std::exception& e) {
    Log(3, "SearchViberChatSessionDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchViberChatSessionDataExtend: unknown exception\n");
  }
  return kResultStepFailed;
}

int SearchConversationPhoneTableName(sqlite3* db, std::string& tableName) {
  try {
    tableName.clear();
    StoreQuery query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%PHONENUMINDEXES%'",
                     "viber join table");
    if (!query) return query.PrepareCode();
    if (query.Next()) tableName = GetSqliteColumnText(query.get(), 0);
    return query.code();
  } catch (...) {
    return kResultStepFailed;
  }
}

int SearchConversationPhoneFieldName(sqlite3* db, const std::string& tableName, std::string& conversationColumn,
                                     std::string& memberColumn) {
  try {
    StoreQuery query(db, "SELECT * FROM " + QuoteSqlIdentifier(tableName), "viber join table columns");
    if (!query) return query.PrepareCode();
    query.Next();
    if (query.code() != kResultOk) return query.code();
    // Names come from the prepared statement, in declared column order.
    const int count = sqlite3_column_count(query.get());
    conversationColumn = count > 0 ? GetSqliteColumnName(query.get(), 0) : std::string();
    memberColumn = count > 1 ? GetSqliteColumnName(query.get(), 1) : std::string();
    return kResultOk;
  } catch (...) {
    return kResultStepFailed;
  }
}

int SearchGroupName(sqlite3* db, const std::string& conversationId, std::string& groupName) {
  try {
    groupName.clear();
    StoreQuery query(db, "SELECT ZNAME AS group_name FROM ZCONVERSATION WHERE Z_PK = ?1", "viber group name");
    if (!query) return query.PrepareCode();
    if (query.BindText(1, conversationId) != kResultOk) return kResultBindFailed;
    if (query.Next()) groupName = GetSqliteColumnText(query.get(), 0);
    return query.code();
  } catch (...) {
    return kResultStepFailed;
  }
}
