#include "drivers/LineDriver.h"

#include <exception>
#include <vector>

#include "common/Common.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/LineDocument.h"
#include "extract/chat/LineSessionReader.h"

namespace {

// Line numbers written into the driver's error lines.
constexpr int kParseLine = 3556;
constexpr int kOpenLine = 3610;
constexpr int kSearchLine = 3624;

// Reads one account into `account`; returns 0 or its first failure, with
// `account` holding what was read. The user list is a walk of its own: a
// failing chat does not cost it.
int ReadAccount(const std::string& path, LineAccountInfo& account) {
  sqlite3* db = nullptr;
  int rc = OpenFrameDatabase(path, kOpenLine, db);
  if (rc != kResultOk) return rc;
  const std::string backupRoot = GetBackupPath(path);
  rc = SearchLineChatSessionDataExtend(db, nullptr, account.account_id, backupRoot, account.sessions);
  if (rc != kResultStopped) {
    const int usersRc = SearchLineUserData(db, account.users);
    if (rc == kResultOk) rc = usersRc;
  }
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search line, at line : %d\n", rc, kSearchLine);
    Log(3, "line contact db : %s\n", sqlite3_errmsg(db));
  }
  FreeSqlite(db, nullptr);
  return rc;
}

// The account walk of one element: an account that fails costs only what
// of it could not be read (it joins the document with what was read) and
// the walk goes on with the next; a stop ends it. Returns 0, 1 or the
// first failure.
int HandleElement(const Json::Value& element, std::vector<Json::Value>& results) {
  std::vector<LineAccountInfo> accounts;
  int first = kResultOk;
  const Json::Value none;
  const Json::Value& list = element.isObject() ? element["line_dbs"] : none;
  if (list.isArray()) {
    for (const Json::Value& entry : list) {
      const std::string path = FramePathOf(entry, "line_contact_db");
      // SQLite would open "" as an empty private database: nothing to read.
      if (path.empty()) continue;
      LineAccountInfo account;
      account.account_id = FramePathOf(entry, "account_id");
      const int rc = ReadAccount(path, account);
      if (rc == kResultStopped) {
        first = rc;
        break;
      }
      if (first == kResultOk) first = rc;
      if (FrameKeepsRecords(rc, account.sessions.size() + account.users.size())) {
        accounts.push_back(std::move(account));
      }
    }
  }
  results.push_back(PackageLineStructsToJsonExtend(accounts, 0));
  return first;
}

int RunLineDriver(const char* json, int length, HostCallback callback) {
  // A failure ends only its element's walk; the first one is the result.
  int firstFailure = kResultOk;
  DriverFrame frame;
  frame.name = "SearchLineDataExtend";
  frame.rootKey = "line_backup_dbs";
  frame.handleElement = [&firstFailure](const Json::Value& element, std::vector<Json::Value>& results) {
    int rc = HandleElement(element, results);
    if (firstFailure == kResultOk) firstFailure = rc;
    return kResultOk;
  };
  frame.scanType = kScanTypeLine;
  frame.messageCode = kMsgLine;
  frame.parseLine = kParseLine;
  int rc = RunDriverFrame(frame, json, length, callback);
  return rc != kResultOk ? rc : firstFailure;
}

}  // namespace

int SearchLineDataExtend(const char* json, int length, HostCallback callback) {
  try {
    return RunLineDriver(json, length, callback);
  } catch (const std::exception& e) {
    Log(3, "SearchLineDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchLineDataExtend: unknown exception\n");
  }
  return kResultStepFailed;
}
