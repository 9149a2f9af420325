#include "extract/chat/WeChatSessionReader.h"

#include <exception>

#include "DeviceSalvage.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "extract/chat/WeChatContacts.h"
#include "extract/chat/WeChatMessageReader.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSessionSql[] = "SELECT UsrName AS id, ConStrRes1 FROM SessionAbstract";

// One account's walk over its sessions.
struct SessionWalk {
  sqlite3* chatDb;
  sqlite3* contactDb;  // null once the contact store proved unreadable
  const std::string& backupDir;
  const std::string& userMd5;
  const std::string& ownId;
  const std::string& ownName;
  bool contactFailureLogged = false;
};

// The contact store only lends names: one that cannot be read (or a row of
// it) costs the names, never a session. A store that does not prepare at
// all is left out of the rest of the walk.
void ContactLookupFailed(SessionWalk& walk, int rc) {
  if (!walk.contactFailureLogged) {
    walk.contactFailureLogged = true;
    Log(3, "ERROR CODE : %d, fail to read wechat contact db, error msg : %s\n", rc, sqlite3_errmsg(walk.contactDb));
  }
  if (rc == kResultPrepareFailed) walk.contactDb = nullptr;
}

// One session row; 0, or the failure of its message read (the session is
// then appended with the messages read before it).
int ReadSession(SessionWalk& walk, sqlite3_stmt* stmt, std::vector<WeChatInfoExtend>& sessions) {
  WeChatInfoExtend session;
  const std::string id = GetSqliteColumnText(stmt, 0);
  // Group user names ("12345678@chatroom") start with a digit.
  const bool isGroup = !id.empty() && id[0] >= '0' && id[0] <= '9';
  session.fields.emplace_back(GetSqliteColumnName(stmt, 0), id);
  session.fields.emplace_back("is_group", isGroup ? "1" : "0");

  std::string chatHash;
  if (!WeChatChatHash(GetSqliteColumnText(stmt, 1), chatHash)) return kResultOk;

  bool found = false;
  int rc = SearchWeChatBasicInfo(walk.contactDb, walk.backupDir, walk.userMd5, chatHash, id, true, session.fields,
                                 found);
  if (rc != kResultOk && walk.contactDb != nullptr) ContactLookupFailed(walk, rc);
  if (id == walk.ownId) session.fields.emplace_back("name", walk.ownName);
  if (!found) return kResultOk;  // an official or system account

  rc = SearchWeChatContentInfo(nullptr, walk.chatDb, walk.contactDb, walk.backupDir, walk.userMd5, chatHash, isGroup,
                               session.messages);
  sessions.push_back(std::move(session));
  return rc;
}

int ReadSessions(sqlite3* sessionDb, SessionWalk& walk, std::vector<WeChatInfoExtend>& sessions) {
  StoreQuery query(sessionDb, kSessionSql, "wechat sessions");
  return WalkRows(query, [&] {
    if (StopRequested()) return kResultStopped;
    return ReadSession(walk, query.get(), sessions);
  });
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
    SessionWalk walk{chatDb, contactDb, backupDir, userMd5, ownId, ownName};
    return ReadSessions(sessionDb, walk, sessions);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
