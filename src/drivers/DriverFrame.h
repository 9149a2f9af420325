// The one frame every search driver follows, so that a driver is a table
// row plus its extractor:
//
//   1. Log(1, "%s Begin:\n", name)
//   2. parse the input document (ParseStringToJson); on failure log
//      "ERROR CODE : %d, fail to parse input param, at line : %d\n" with
//      the parse code and `parseLine`, log the End line, return the code
//   3. walk the array under `rootKey` (missing or not an array: nothing)
//   4. per element: read each field's path as text ("" when missing or not
//      a string). An element whose required path is empty is skipped
//      without error (SQLite would open "" as a private temporary database
//      and every query would then fail). Open each database field through
//      the store opener (common/StoreOpener.h: read-only and immutable, or
//      a private copy when the document names companions for the path; the
//      backup is never written, and no journal mode is set); on failure log
//      "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n"
//      with 2, the path, the field's `openLine` and the reason, release
//      what is open, result 2, the walk ends (a `lendsOnly` field instead
//      stays null and the element goes on). A store that opens but is cut
//      inside its last page (StoreMissingBytes) is read as it is, logged,
//      and makes the driver's result 6 when nothing else failed
//   5. the backup root is GetBackupPath of the first non-empty path among
//      `backupRootFrom`
//   6. `extract` (extractor and packager); on a non-zero code log
//      `searchLineFormat` (code, search line) and each database field's
//      `dbLine` with SQLite's message of its handle, release, result =
//      code, the walk ends. Except: a failure after which `extract` still
//      packaged a document (the records read before the damage, or beside
//      it) keeps that document and goes on with steps 7 to 10; the result
//      is then that failure's code. A stop (1) never keeps one.
//   7. release the databases, append the document to the result list
//   8. with a `deletedSearch`: call it with the version word ("12" with
//      has_subdirectory, "9" without, or `versionWord`), the backup root
//      and `status`; non-zero: result 6, the walk ends (the document stays).
//      With a backup root the call starts on a thread of its own before
//      step 6 and is joined here; when step 6 ends the element, it is
//      joined there and its answer dropped
//   9. parse its buffer, release it with FreeRetDatas; on failure log
//      "ERROR CODE : %d, fail to parse deleted json, at line : %d\n",
//      result = parse code, the walk ends
//  10. `filter(first document, deleted)`; non-zero ends the walk
//  11. when the list is not empty: wait while the stop word is 1; at 2 no
//      report; else, when IsScanWanted(scanType): `postStep(first)`, then
//      the callback with `messageCode` and JsonToString of the first
//      document. With `postStepAfterReport` the post-step instead runs
//      after that, whether or not the type is wanted (never when stopped).
//      A document too long for the callback's int length is not sent and
//      the result becomes 9 (kResultDocumentTooLarge).
//  12. Log(1, "%s End.", name) and return the result (0 or the first
//      failure's code, or 9 from step 11).
//
// A driver that departs in steps 4 to 10 sets `handleElement` and uses the
// building blocks below (OpenFrameDatabase, RunDeletedSearch...) itself.
//
// Store companions: besides its root key, an input document may hold
//   "store_companions": {"<store path>": {"wal": "<path>", "journal": "<path>"}}
// for the stores the dispatch found a write-ahead log or a hot journal for
// (pipeline/DriverDocuments.h). While the frame runs, every
// OpenFrameDatabase on this thread opens a path with the companions listed
// for it.
#ifndef BRINDLE_DRIVERS_DRIVER_FRAME_H
#define BRINDLE_DRIVERS_DRIVER_FRAME_H

#include <json/json.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageTypes.h"
#include "common/JsonStrings.h"
#include "common/JsonTextWriter.h"
#include "common/ResultCodes.h"
#include "common/StoreOpener.h"

// The progress function handed to every deleted-record search: returns 0.
int status(ScanDataType type, CallbackType state, int current, int total);

// True when an extractor's `rc` leaves records worth packaging: 0, or 6
// (a step failed part way; the rows read before it are kept).
inline bool FrameKeepsRecords(int rc) { return rc == kResultOk || rc == kResultStepFailed; }

// The same for an extractor whose nested walks go on past a failure: also
// any other failure after which `recordsRead` records were read (a chat
// whose member table is missing costs only its members). Never after a
// stop.
inline bool FrameKeepsRecords(int rc, size_t recordsRead) {
  return rc != kResultStopped && (FrameKeepsRecords(rc) || recordsRead > 0);
}

// One role of an input element.
struct FrameField {
  const char* name;               // key in the element, e.g. "sms_db"
  int openLine = 0;               // line number written into the open error
  const char* dbLine = nullptr;   // e.g. "sms db : %s\n"; null: not logged
  bool optional = false;          // empty path: not opened, no error
  bool isDatabase = true;         // false: a plain file path, never opened
  // A store that only lends fields to the records of the others (an
  // address book): when it does not open, the open line is logged but the
  // element goes on with a null handle for it.
  bool lendsOnly = false;
};

// What the extractor sees of one element. Handles are owned by the frame
// (closed after `extract` returns); indices follow `fields`.
struct FrameElement {
  const Json::Value* element = nullptr;  // the raw element (may not be an object)
  std::vector<std::string> paths;         // "" when missing
  std::vector<sqlite3*> dbs;              // null when not opened
  std::string backupRoot;
  // Strings a large document may borrow (JsonStrings.h): the store lives
  // until the frame's documents are reported and freed.
  JsonStringStore* strings = nullptr;
};

// Runs the extractor and packager into `document`. `searchLine` holds the
// row's search line number and may be changed (a driver with two
// extractors logs two lines). Returns 0 or the extractor's code; on a
// failure it packages what the extractor kept (see FrameKeepsRecords).
using FrameExtractFn = std::function<int(FrameElement& element, Json::Value& document, int& searchLine)>;
// In place of FrameExtractFn, for a driver without filter and post-step:
// writes the document's text into `text` as it reads (the tree is never
// whole) and sets `written` when the text is a document to keep; the
// first element's text is the one reported.
using FrameTextFn = std::function<int(FrameElement& element, JsonTextBuffer& text, bool& written, int& searchLine)>;
using FrameFilterFn = std::function<int(Json::Value& firstDocument, Json::Value& deleted)>;
using FramePostStepFn = std::function<void(Json::Value& firstDocument)>;
// Replaces steps 4 to 10 for one element: appends documents to `results`;
// a non-zero result becomes the driver's result and ends the walk.
using FrameElementFn = std::function<int(const Json::Value& element, std::vector<Json::Value>& results)>;
// Sees the parsed input before the walk (e.g. a top-level manifest path).
using FrameInputFn = std::function<void(const Json::Value& root)>;
using DeletedSearchFn = int (*)(char* versionWord, char* backupRoot, char** buffer, int* bufferLength,
                                SalvageProgressFn progress);

// One driver as a row of the frame table.
struct DriverFrame {
  const char* name;                       // the driver's function name
  const char* rootKey;                    // e.g. "sms_backup_dbs"
  std::vector<FrameField> fields;
  std::vector<size_t> backupRootFrom{0};  // field indices, first non-empty wins
  FrameExtractFn extract;                 // steps 6-7 (unused with handleElement)
  FrameTextFn extractText;                // replaces `extract`; no filter, no post-step
  const char* searchLineFormat = nullptr; // "ERROR CODE : %d, fail to ..., at line : %d\n"
  int searchLine = 0;
  DeletedSearchFn deletedSearch = nullptr;
  const char* versionWord = nullptr;      // null: "12" or "9" by has_subdirectory
  FrameFilterFn filter;                   // null: no merge
  FramePostStepFn postStep;               // null: none
  bool postStepAfterReport = false;
  ScanType scanType = kScanTypeAll;
  CallbackTypeExtend messageCode = kMsgError;
  int parseLine = 0;
  int deletedParseLine = 0;
  FrameElementFn handleElement;           // null: the standard steps 4-10
  FrameInputFn onInput;                   // null: nothing
};

// The extractor of a one-store row: `search` reads the first database into
// records and, when they are kept (FrameKeepsRecords with the records
// read), `package` (flag 0) makes the document.
template <typename Record>
FrameExtractFn ReadFirstDatabase(int (*search)(sqlite3*, std::vector<Record>&),
                                 Json::Value (*package)(const std::vector<Record>&, int)) {
  return [search, package](FrameElement& element, Json::Value& document, int&) {
    std::vector<Record> records;
    const int rc = search(element.dbs[0], records);
    if (FrameKeepsRecords(rc, records.size())) document = package(records, 0);
    return rc;
  };
}

// Runs `frame` on the input text. Returns the driver's result as above.
// Never throws: an exception inside is logged at level 3 and ends the run
// with 6 (the End line is still logged). `callback` may be null.
int RunDriverFrame(const DriverFrame& frame, const char* json, int length, HostCallback callback) noexcept;

// --- Building blocks for drivers that depart from steps 4 to 10 ---------

// `key` of `element` as text: a string as is, anything else "".
std::string FramePathOf(const Json::Value& element, const char* key);

// Step 4 for one path: opens it through the store opener with the
// companions the running frame's document lists for it (never created,
// never written). On failure logs the open line with 2, `path`, `openLine`
// and the reason, leaves `db` null and returns 2; else 0. Close `db` with
// FreeSqlite, which also removes a private copy.
int OpenFrameDatabase(const std::string& path, int openLine, sqlite3*& db);

// The same without the log line: 0, or 2 with the reason in `error`.
int OpenFrameStore(const std::string& path, sqlite3*& db, std::string& error);

// The companions the running frame's document lists for `path` (none
// outside a frame or for a path it does not list).
StoreCompanions FrameCompanionsOf(const std::string& path);

// "store_companions" of an input document as a map from store path to its
// companions; malformed members are skipped.
std::map<std::string, StoreCompanions> ReadStoreCompanions(const Json::Value& root);

// "12" when has_subdirectory is set, else "9".
const char* DefaultVersionWord();

// Steps 8 and 9: runs `search` with `versionWord` and `backupRoot` and
// parses its buffer into `deleted` (the buffer is always released). Returns
// 0; 6 when the search fails; the parse code (after logging the deleted
// parse line with `deletedParseLine`) when the buffer is not JSON.
int RunDeletedSearch(DeletedSearchFn search, const char* versionWord, const std::string& backupRoot,
                     int deletedParseLine, Json::Value& deleted);

// Step 11: waits while the stop word is 1 and returns 1 at 2 (nothing
// sent). Otherwise, when `scanType` (or 0) is wanted, runs `postStep` on
// `document` (when given), sends JsonToString(document) with `code`
// (callback may be null, SendHostDocument) and returns 0, or 9 when the
// text is too long for the callback's length (nothing sent); returns 0
// without sending when the type is not wanted. With `release` the document
// is freed part by part as its text is written (null afterwards when it was
// sent).
int ReportDocument(Json::Value& document, ScanType scanType, CallbackTypeExtend code,
                   HostCallback callback, const FramePostStepFn& postStep = nullptr, bool release = false);

// Step 11 for a document written as text: as ReportDocument.
int ReportDocumentText(JsonTextBuffer& text, ScanType scanType, CallbackTypeExtend code,
                       HostCallback callback);

#endif  // BRINDLE_DRIVERS_DRIVER_FRAME_H
