/*
 * Sets up the calendar run as a DriverFrame and hands it to RunDriverFrame, so the steps here are
 * callbacks and not a straight sequence. The input hook opens the manifest named beside the list,
 * and the extract step gives that one handle to the reader for each element it is called with. The
 * exported function wraps the run and turns an exception into a log line and kResultStepFailed.
 */
#include "drivers/CalendarDrivers.h"

#include <exception>
#include <vector>

#include "common/Common.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "extract/system/CalendarDocuments.h"
#include "extract/system/CalendarReader.h"
#include "filter/CalendarFilter.h"

namespace {

// Line numbers written into the calendar driver's error lines.
constexpr int kParseLine = 1635;
constexpr int kManifestOpenLine = 1653;
constexpr int kOpenLine = 1672;
constexpr int kSearchLine = 1685;
constexpr int kDeletedParseLine = 1731;

// The manifest handle of one call, closed when the call ends.
struct ManifestHandle {
  sqlite3* db = nullptr;
  ~ManifestHandle() { FreeSqlite(db, nullptr); }
};

int RunCalendarDriver(const char* json, int length, HostCallback callback) {
  // Declared before the frame and so destroyed after it: the frame's callbacks hold a reference to
  // this handle, which is also closed when an exception ends the call.
  ManifestHandle manifest;
  DriverFrame frame;
  frame.name = "SearchCalendarDataExtend";
  frame.rootKey = "calendar_backup_dbs";
  frame.fields = {{"calendar_db", kOpenLine, "calendar db : %s\n"}};
  // The manifest path stands beside the list. Its journal mode is left as
  // it is, and without it the items simply carry no attachment files.
  frame.onInput = [&manifest](const Json::Value& root) {
    std::string path = FramePathOf(root, "manifest_db");
    if (!path.empty()) OpenFrameDatabase(path, kManifestOpenLine, manifest.db);
  };
  frame.extract = [&manifest](FrameElement& element, Json::Value& document, int&) {
    std::vector<CalendarInfoExtend> items;
    int rc = SearchCalendarItemInfo(element.dbs[0], manifest.db, element.backupRoot,
                                    kScanCalendar, items);
    // Without records to keep, the document stays as it was handed in; the reader's code is
    // returned either way.
    if (!FrameKeepsRecords(rc, items.size())) return rc;
    document = PackageCalendarDataToJsonExtend(items, kScanCalendar, 0);
    return rc;
  };
  frame.searchLineFormat = "ERROR CODE : %d, fail to search calendar, at line : %d\n";
  frame.searchLine = kSearchLine;
  frame.deletedSearch = &SearchCalendarDeleteData;
  frame.filter = [](Json::Value& first, Json::Value& deleted) {
    return FilterCalendarData(first, deleted, kScanCalendar);
  };
  frame.scanType = kScanTypeCalendar;
  frame.messageCode = kMsgCalendar;
  frame.parseLine = kParseLine;
  frame.deletedParseLine = kDeletedParseLine;
  return RunDriverFrame(frame, json, length, callback);
}

}  // namespace

int SearchCalendarDataExtend(const char* json, int length, HostCallback callback) {
  try {
    return RunCalendarDriver(json, length, callback);
  } catch (const std::exception& e) {
    Log(3, "SearchCalendarDataExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchCalendarDataExtend: unknown exception\n");
  }
  // Reached only from the two handlers, as the try block returns.
  return kResultStepFailed;
}
