#include "extract/chat/WeChatSessionReader.h"

#include <exception>

#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "extract/chat/WeChatContacts.h"
#include "extract/chat/WeChatMessageReader.h"
#include "common/PreparedStatement.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSessionSql[] = "SELECT UsrName AS id, ConStrRes1 FROM SessionAbstract";

// One session row; 0, or the code that ends the walk.
int ReadSession(sqlite3_stmt* stmt, sqlite3* chatDb, sqlite3* contactDb, const std::string& backupDir,
                const std::string& userMd5, const std::string& ownId, const std::string& ownName,
                std::vector<WeChatInfoExtend>& sessions) {
  WeChatInfoExtend session;
  const std::string id = GetSqliteColumnText(stmt, 0);
  // Group user names ("12345678@chatroom") start with a digit.
  const bool isGroup = !id.empty() && id[0] >= '0' && id[0] <= '9';
  session.fields.emplace_back(GetSqliteColumnName(stmt, 0), id);
  session.fields.emplace_back("is_group", isGroup ? "1" : "0");

  std::string chatHash;
  if (!WeChatChatHash(GetSqliteColumnText(stmt, 1), chatHash)) return kResultOk;

  bool found = false;
  int rc = SearchWeChatBasicInfo(contactDb, backupDir, userMd5, chatHash, id, true, session.fields, found);
  if (rc != kResultOk) return rc;
  if (id == ownId) session.fields.emplace_back("name", ownName);
  if (!found) return kResultOk;  // an official or system account

  rc = SearchWeChatContentInfo(nullptr, chatDb, contactDb, backupDir, userMd5, chatHash, isGroup, session.messages);
  // A chat table that breaks part way keeps the messages read before it.
  if (rc == kResultOk || rc == kResultStepFailed) sessions.push_back(std::move(session));
  return rc;
}

int ReadSessions(sqlite3* sessionDb, sqlite3* chatDb, sqlite3* contactDb, const std::string& backupDir,
                 const std::string& userMd5, const std::string& ownId, const std::string& ownName,
                 std::vector<WeChatInfoExtend>& sessions) {
  PreparedStatement stmt = PrepareStatement(sessionDb, kSessionSql);
  if (!stmt) return kResultPrepareFailed;
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (StopRequested()) return kResultStopped;
    int rc = ReadSession(stmt.get(), chatDb, contactDb, backupDir, userMd5, ownId, ownName, sessions);
    if (rc != kResultOk) return rc;
  }
  return step == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

}  // namespace

bool WeChatChatHash(const std::string& conStrRes1, std::string& chatHash) {
  const size_t slash = conStrRes1.rfind('/');
  if (slash == std::string::npos || slash < 2) return false;
  chatHash = conStrRes1.substr(slash - 2, 2) + conStrRes1.substr(slash + 1);
  return true;
}

int SearchWeChatSessionInfo(sqlite3* sessionDb, sqlite3* chatDb, sqlite3* contactDb, sqlite3*,
                            const std::string& backupDir, const std::string& userMd5, const std::string& ownId,
                            const std::string& ownName, std::vector<WeChatInfoExtend>& sessions) {
  try {
    return ReadSessions(sessionDb, chatDb, contactDb, backupDir, userMd5, ownId, ownName, sessions);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
