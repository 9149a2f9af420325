#include <exception>
#include <string>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"
#include "drivers/CalendarDrivers.h"
#include "drivers/DriverFrame.h"
#include "extract/system/CalendarDocuments.h"
#include "extract/system/CalendarReader.h"
#include "extract/system/ReminderReader.h"
#include "filter/CalendarFilter.h"
#include "filter/DeletedRecordRead.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSearchReminderLine[] = "ERROR CODE : %d, fail to search reminder, at line : %d\n";

// Line numbers written into the combined driver's error lines.
constexpr int kCombineParseLine = 2064;
constexpr int kIos13OpenLine = 2104;
constexpr int kIos13SearchLine = 2114;
constexpr int kOlderOpenLine = 2141;
constexpr int kOlderSearchLine = 2153;
constexpr int kCombineDeletedParseLine = 2202;

// ... and into the older drivers'.
constexpr int kOlderParseLine = 1820;
constexpr int kOlderDriverOpenLine = 1844;
constexpr int kOlderDriverSearchLine = 1856;
constexpr int kOlderDeletedParseLine = 1899;
constexpr int kIos13ParseLine = 1928;
constexpr int kIos13DriverOpenLine = 1956;
constexpr int kIos13DeletedParseLine = 2008;

// "is_ios13" of an inner element; missing or of another kind reads false.
bool IsIos13Element(const Json::Value& element) {
  const Json::Value& flag = DeletedMember(element, "is_ios13");
  if (flag.isBool()) return flag.asBool();
  return flag.isNumeric() && flag.asDouble() != 0;
}

// The texts of the list under `key` ("" for elements that are not texts).
std::vector<std::string> PathsOf(const Json::Value& element, const char* key) {
  std::vector<std::string> paths;
  const Json::Value& list = DeletedMember(element, key);
  if (!list.isArray()) return paths;
  for (const Json::Value& path : list) paths.push_back(path.isString() ? path.asString() : "");
  return paths;
}

// Reads the reminders of the iOS 13 stores in `paths`, each on its own: a
// store that does not open or breaks part way is logged, keeps the
// reminders read from it, and the next store is read. Returns 0 or the
// first failure's code (1 when stopped, which ends the list).
int ReadIos13Stores(const std::vector<std::string>& paths, std::vector<ReminderItemInfo>& out,
                    std::string& lastPath) {
  int first = kResultOk;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    lastPath = path;
    sqlite3* db = nullptr;
    if (OpenFrameDatabase(path, kIos13OpenLine, db) != kResultOk) {
      KeepFirstFailure(first, kResultOpenFailed);
      continue;
    }
    int rc = SearchReminderInfo(db, GetBackupPath(path), out);
    if (rc != kResultOk) {
      Log(3, kSearchReminderLine, rc, kIos13SearchLine);
      Log(3, "reminder db : %s\n", sqlite3_errmsg(db));
    }
    FreeSqlite(db, nullptr);
    if (rc == kResultStopped) return rc;
    KeepFirstFailure(first, rc);
  }
  return first;
}

// Reads the reminders kept in an older calendar store into a document.
// Returns 0; 2 when the store does not open; the reader's code (logged
// with `searchLine`). A store that breaks part way still gives the
// reminders read before the damage in `document`.
int ReadOlderStore(const std::string& path, int openLine, int searchLine, Json::Value& document) {
  sqlite3* db = nullptr;
  if (OpenFrameDatabase(path, openLine, db) != kResultOk) return kResultOpenFailed;
  std::vector<CalendarInfoExtend> items;
  int rc = SearchCalendarItemInfo(db, nullptr, "", kScanReminders, items);
  if (rc != kResultOk) {
    Log(3, kSearchReminderLine, rc, searchLine);
    Log(3, "calendar db : %s\n", sqlite3_errmsg(db));
  }
  FreeSqlite(db, nullptr);
  if (FrameKeepsRecords(rc, items.size())) document = PackageCalendarDataToJsonExtend(items, kScanReminders, 0);
  return rc;
}

// One outer element of the combined driver: a list of iOS 13 and older
// elements. A store that fails costs only what it cannot read: it is
// logged, what was read goes on, every other store is read, and its code
// is the result unless the deleted-record search, its parse or the merge
// fail (their code then). `merged` counts the documents already folded
// into the first one.
int HandleCombinedElement(const Json::Value& outer, std::vector<Json::Value>& results,
                          size_t& merged) {
  std::string lastPath;
  bool ios13Read = false;
  int storeFailure = kResultOk;
  if (outer.isArray()) {
    for (const Json::Value& inner : outer) {
      if (IsIos13Element(inner)) {
        std::vector<ReminderItemInfo> reminders;
        std::string ios13Path;
        const int rc = ReadIos13Stores(PathsOf(inner, "reminder_dbs"), reminders, ios13Path);
        if (rc == kResultStopped) return rc;
        KeepFirstFailure(storeFailure, rc);
        if (!ios13Path.empty()) {
          lastPath = ios13Path;
          ios13Read = true;
        }
        results.push_back(PackageReminderDataToJsonExtend(reminders));
      }
      std::string path = FramePathOf(inner, "reminder_db");
      if (path.empty()) continue;
      lastPath = path;
      Json::Value document;
      const int rc = ReadOlderStore(path, kOlderOpenLine, kOlderSearchLine, document);
      if (rc == kResultStopped) return rc;
      KeepFirstFailure(storeFailure, rc);
      if (!document.isNull()) results.push_back(std::move(document));
    }
  }

  // Reminders of the later documents that the first lacks, before the
  // search, so that they are reported even when it fails.
  if (merged == 0 && !results.empty()) merged = 1;
  for (; merged < results.size(); ++merged) FilterReminderExistData(results[0], results[merged]);

  // Nothing read: nothing to search for or merge into.
  if (results.empty() || lastPath.empty()) return storeFailure;
  const char* word = !has_subdirectory.load() ? "9" : (ios13Read ? "13" : "12");
  Json::Value deleted;
  int rc = RunDeletedSearch(&SearchReminderDeleteData, word, GetBackupPath(lastPath),
                            kCombineDeletedParseLine, deleted);
  if (rc == kResultOk) rc = FilterCalendarData(results[0], deleted, kScanReminders);
  return rc != kResultOk ? rc : storeFailure;
}

int RunCombinedDriver(const char* json, int length, HostCallback callback) {
  size_t merged = 0;
  DriverFrame frame;
  frame.name = "SearchReminderDataExtendCombine";
  frame.rootKey = "reminder_backup_dbs";
  frame.handleElement = [&merged](const Json::Value& outer, std::vector<Json::Value>& results) {
    return HandleCombinedElement(outer, results, merged);
  };
  frame.scanType = kScanTypeReminders;
  frame.messageCode = kMsgReminders;
  frame.parseLine = kCombineParseLine;
  return RunDriverFrame(frame, json, length, callback);
}

// The older reminders driver reports each merged element itself, whatever
// types are wanted.
int HandleOlderElement(const Json::Value& element, std::vector<Json::Value>& results,
                       HostCallback callback) {
  std::string path = FramePathOf(element, "calendar_db");
  if (path.empty()) return kResultOk;
  Json::Value document;
  const int storeRc = ReadOlderStore(path, kOlderDriverOpenLine, kOlderDriverSearchLine, document);
  if (document.isNull()) return storeRc;
  results.push_back(std::move(document));

  Json::Value deleted;
  int rc = RunDeletedSearch(&SearchReminderDeleteData, nullptr, GetBackupPath(path),
                            kOlderDeletedParseLine, deleted);
  if (rc == kResultOk) rc = FilterCalendarData(results[0], deleted, kScanReminders);
  // A failed search leaves the reminders read unmerged; they still go out.
  if (rc != kResultStopped && !StopRequested()) {
    if (SendHostDocument(callback, kMsgReminders, JsonToString(results[0])) == kResultDocumentTooLarge) {
      rc = kResultDocumentTooLarge;
    }
  }
  return rc != kResultOk ? rc : storeRc;
}

int RunOlderDriver(const char* json, int length, HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchReminderDataExtend";
  frame.rootKey = "calendar_backup_dbs";
  std::vector<Json::Value> documents;  // reported here, not by the frame
  frame.handleElement = [&documents, callback](const Json::Value& element,
                                               std::vector<Json::Value>&) {
    return HandleOlderElement(element, documents, callback);
  };
  frame.parseLine = kOlderParseLine;
  return RunDriverFrame(frame, json, length, callback);
}

// Only prepares the first store of each element and runs the search.
int HandleIos13Element(const Json::Value& element, std::vector<Json::Value>&) {
  std::vector<std::string> paths = PathsOf(element, "reminder_dbs");
  if (paths.empty() || paths[0].empty()) return kResultOk;  // no store to search
  sqlite3* db = nullptr;
  if (OpenFrameDatabase(paths[0], kIos13DriverOpenLine, db) == kResultOk) FreeSqlite(db, nullptr);
  Json::Value deleted;
  return RunDeletedSearch(&SearchReminderDeleteData, has_subdirectory.load() ? "13" : "",
                          GetBackupPath(paths[0]), kIos13DeletedParseLine, deleted);
}

int RunIos13Driver(const char* json, int length, HostCallback callback) {
  DriverFrame frame;
  frame.name = "SearchReminderDataExtendIOS13";
  frame.rootKey = "reminder_backup_dbs";
  frame.handleElement = &HandleIos13Element;
  frame.parseLine = kIos13ParseLine;
  return RunDriverFrame(frame, json, length, callback);
}

// Nothing thrown below gets past a driver.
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

int SearchReminderDataExtendCombine(const char* json, int length, HostCallback callback) {
  return Guarded("SearchReminderDataExtendCombine",
                 [&] { return RunCombinedDriver(json, length, callback); });
}

int SearchReminderDataExtend(const char* json, int length, HostCallback callback) {
  return Guarded("SearchReminderDataExtend", [&] { return RunOlderDriver(json, length, callback); });
}

int SearchReminderDataExtendIOS13(const char* json, int length, HostCallback callback) {
  return Guarded("SearchReminderDataExtendIOS13",
                 [&] { return RunIos13Driver(json, length, callback); });
}
