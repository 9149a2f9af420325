#include "drivers/KikDrivers.h"

#include <exception>
#include <map>
#include <vector>

#include "common/Common.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/KikDocument.h"
#include "extract/chat/KikMediaPlist.h"
#include "extract/chat/KikReader.h"

namespace {

// Line numbers written into the Kik drivers' error lines.
constexpr int kKikParseLine = 3285;
constexpr int kKikOpenLine = 3339;
constexpr int kKikSearchLine = 3352;
constexpr int kMediaParseLine = 3387;
constexpr int kMediaSearchLine = 3407;

// One account: open, read, close. The account joins `accounts` when its
// store opened, also when the read failed part way (its chats read stay).
int ReadAccount(const Json::Value& entry, std::vector<KikAccountInfo>& accounts) {
  const std::string accountId = FramePathOf(entry, "account_id");
  const std::string path = FramePathOf(entry, "kik_contact_db");
  // SQLite would open "" as an empty private database.
  if (path.empty()) return kResultOk;
  sqlite3* db = nullptr;
  int rc = OpenFrameDatabase(path, kKikOpenLine, db);
  if (rc != kResultOk) return rc;

  KikAccountInfo account;
  account.account_id = accountId;
  rc = SearchKikChatSessionDataExtend(db, nullptr, accountId, GetBackupPath(path), account.sessions);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search kik, at line : %d\n", rc, kKikSearchLine);
    Log(3, "kik contact db : %s\n", sqlite3_errmsg(db));
  }
  FreeSqlite(db, nullptr);
  accounts.push_back(std::move(account));
  return rc;
}

// The account walk of one element; its document is appended whatever the
// walk's end. An account that fails costs only what of it could not be
// read and the walk goes on with the next; a stop ends it. Returns 0, 1 or
// the first failure.
int HandleKikElement(const Json::Value& element, std::vector<Json::Value>& results) {
  std::vector<KikAccountInfo> accounts;
  int first = kResultOk;
  const Json::Value none;
  const Json::Value& list = element.isObject() ? element["kik_dbs"] : none;
  if (list.isArray()) {
    for (const Json::Value& entry : list) {
      const int rc = ReadAccount(entry, accounts);
      if (rc == kResultStopped) {
        first = rc;
        break;
      }
      if (first == kResultOk) first = rc;
    }
  }
  results.push_back(PackageKikStructsToJsonExtend(accounts, 0));
  return first;
}

int RunKikDriver(const char* json, int length, HostCallback callback) {
  int firstFailure = kResultOk;
  DriverFrame frame;
  frame.name = "SearchKikDataExtend";
  frame.rootKey = "kik_backup_dbs";
  // A failure costs only what it leaves unread; the first is the result.
  frame.handleElement = [&firstFailure](const Json::Value& element, std::vector<Json::Value>& results) {
    const int rc = HandleKikElement(element, results);
    if (firstFailure == kResultOk) firstFailure = rc;
    return kResultOk;
  };
  frame.scanType = kScanTypeKik;
  frame.messageCode = kMsgKik;
  frame.parseLine = kKikParseLine;
  int rc = RunDriverFrame(frame, json, length, callback);
  return rc != kResultOk ? rc : firstFailure;
}

// Media items by account id, ids in ascending byte order.
using MediaGroups = std::map<std::string, Json::Value>;

void ReadMediaEntry(const Json::Value& entry, MediaGroups& groups, int& result) {
  const std::string path = FramePathOf(entry, "file_path");
  Json::Value item(Json::objectValue);
  item["plist_id"] = FramePathOf(entry, "plist_id");
  int rc = ParseKikMediaPlist(path.c_str(), item);
  if (rc != kResultOk) {
    // One unusable attachment costs only its own item.
    Log(3, "ERROR CODE : %d, fail to search kik media, at line : %d\n", rc, kMediaSearchLine);
    Log(3, "kik media plist : %s\n", path.c_str());
    result = rc;
    return;
  }
  groups[FramePathOf(entry, "account_id")].append(std::move(item));
}

// 0, 1 when stopped, 9 when a group's document was too long to send.
int ReportMediaGroups(MediaGroups& groups, HostCallback callback) {
  int result = kResultOk;
  for (auto& [accountId, items] : groups) {
    Json::Value document(Json::objectValue);
    document["account_id"] = accountId;
    document["media_datas"] = std::move(items);
    const int rc = ReportDocument(document, kScanTypeKik, kMsgKikMedia, callback);
    if (rc == kResultStopped) return rc;
    if (rc != kResultOk) result = rc;
  }
  return result;
}

int RunKikMediaDriver(const char* json, int length, HostCallback callback) {
  MediaGroups groups;
  int result = kResultOk;
  Json::ArrayIndex entries = 0, seen = 0;
  DriverFrame frame;
  frame.name = "SearchKikMediaDataExtend";
  frame.rootKey = "media_file_info";
  frame.onInput = [&entries](const Json::Value& root) {
    const Json::Value none;
    const Json::Value& list = root.isObject() ? root["media_file_info"] : none;
    entries = list.isArray() ? list.size() : 0;
  };
  // Each entry is an element of the frame; the groups go out after the
  // last one, before the frame's End line.
  frame.handleElement = [&](const Json::Value& entry, std::vector<Json::Value>&) {
    ReadMediaEntry(entry, groups, result);
    if (++seen == entries) {
      const int reported = ReportMediaGroups(groups, callback);
      if (reported == kResultDocumentTooLarge) result = reported;
    }
    return kResultOk;
  };
  frame.parseLine = kMediaParseLine;
  int rc = RunDriverFrame(frame, json, length, callback);
  return rc != kResultOk ? rc : result;
}

template <typename Fn>
int Guarded(const char* name, Fn run) {
  try {
    return run();
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  return kResultStepFailed;
}

}  // namespace

int SearchKikDataExtend(const char* json, int length, const PhotoPathMap&, HostCallback callback) {
  return Guarded("SearchKikDataExtend", [&] { return RunKikDriver(json, length, callback); });
}

int SearchKikMediaDataExtend(const char* json, int length, HostCallback callback) {
  return Guarded("SearchKikMediaDataExtend", [&] { return RunKikMediaDriver(json, length, callback); });
}
