#include "drivers/DriverFrame.h"

#include <exception>
#include <thread>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoDealControl.h"

int status(ScanDataType, CallbackType, int, int) { return 0; }

std::string FramePathOf(const Json::Value& element, const char* key) {
  if (!element.isObject()) return "";
  const Json::Value& value = element[key];
  return value.isString() ? value.asString() : "";
}

namespace {

// The companions of the document the frame on this thread runs; null
// outside a frame.
thread_local const std::map<std::string, StoreCompanions>* t_frame_companions = nullptr;

// Whether a store the frame on this thread opened was cut short; null
// outside a frame.
thread_local bool* t_frame_cut_store = nullptr;

class FrameCutStoreScope {
 public:
  FrameCutStoreScope() : previous_(t_frame_cut_store) { t_frame_cut_store = &cut_; }
  ~FrameCutStoreScope() { t_frame_cut_store = previous_; }
  FrameCutStoreScope(const FrameCutStoreScope&) = delete;
  FrameCutStoreScope& operator=(const FrameCutStoreScope&) = delete;
  bool cut() const { return cut_; }

 private:
  bool cut_ = false;
  bool* previous_;
};

// Installs a document's companions for the length of one frame run.
class FrameCompanionsScope {
 public:
  explicit FrameCompanionsScope(const Json::Value& root)
      : companions_(ReadStoreCompanions(root)), previous_(t_frame_companions) {
    t_frame_companions = &companions_;
  }
  ~FrameCompanionsScope() { t_frame_companions = previous_; }
  FrameCompanionsScope(const FrameCompanionsScope&) = delete;
  FrameCompanionsScope& operator=(const FrameCompanionsScope&) = delete;

 private:
  std::map<std::string, StoreCompanions> companions_;
  const std::map<std::string, StoreCompanions>* previous_;
};

}  // namespace

std::map<std::string, StoreCompanions> ReadStoreCompanions(const Json::Value& root) {
  std::map<std::string, StoreCompanions> companions;
  if (!root.isObject()) return companions;
  const Json::Value& listed = root["store_companions"];
  if (!listed.isObject()) return companions;
  for (const std::string& store : listed.getMemberNames()) {
    const Json::Value& entry = listed[store];
    if (!entry.isObject()) continue;
    StoreCompanions found;
    found.wal = FramePathOf(entry, "wal");
    found.journal = FramePathOf(entry, "journal");
    if (!found.empty()) companions[store] = std::move(found);
  }
  return companions;
}

StoreCompanions FrameCompanionsOf(const std::string& path) {
  if (t_frame_companions == nullptr) return StoreCompanions();
  auto found = t_frame_companions->find(path);
  return found != t_frame_companions->end() ? found->second : StoreCompanions();
}

int OpenFrameStore(const std::string& path, sqlite3*& db, std::string& error) {
  const int rc = OpenBackupStore(path, FrameCompanionsOf(path), db, error);
  if (rc == kResultOk) {
    // What the store still gives is read; the driver's result tells the
    // host that some of it may be missing or empty.
    const long long missing = StoreMissingBytes(path);
    if (missing > 0) {
      Log(3, "ERROR CODE : %d, %s is cut short, its last page lacks %lld bytes\n", kResultStepFailed, path.c_str(),
          missing);
      if (t_frame_cut_store != nullptr) *t_frame_cut_store = true;
    }
  }
  return rc;
}

int OpenFrameDatabase(const std::string& path, int openLine, sqlite3*& db) {
  std::string error;
  if (OpenFrameStore(path, db, error) == kResultOk) return kResultOk;
  Log(3, "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n", kResultOpenFailed, path.c_str(),
      openLine, error.c_str());
  return kResultOpenFailed;
}

const char* DefaultVersionWord() { return has_subdirectory.load() ? "12" : "9"; }

namespace {

// What one deleted-record search gave: its records, or the code.
struct DeletedAnswer {
  int rc = kResultOk;
  bool parseFailed = false;  // the buffer was not JSON; the line is not logged yet
  Json::Value deleted;
};

void SearchAndParse(DeletedSearchFn search, std::string word, std::string root, DeletedAnswer& answer) {
  char* buffer = nullptr;
  int bufferLength = 0;
  if (search(&word[0], &root[0], &buffer, &bufferLength, &status) != 0) {
    answer.rc = kResultStepFailed;
    return;
  }
  answer.rc = ParseStringToJson(buffer, bufferLength, answer.deleted);
  FreeRetDatas(buffer);
  answer.parseFailed = answer.rc != kResultOk;
}

int TakeAnswer(DeletedAnswer& answer, int deletedParseLine, Json::Value& deleted) {
  if (answer.parseFailed) {
    Log(3, "ERROR CODE : %d, fail to parse deleted json, at line : %d\n", answer.rc, deletedParseLine);
  }
  deleted = std::move(answer.deleted);
  return answer.rc;
}

}  // namespace

int RunDeletedSearch(DeletedSearchFn search, const char* versionWord, const std::string& backupRoot,
                     int deletedParseLine, Json::Value& deleted) {
  DeletedAnswer answer;
  SearchAndParse(search, versionWord ? versionWord : DefaultVersionWord(), backupRoot, answer);
  return TakeAnswer(answer, deletedParseLine, deleted);
}

int ReportDocument(Json::Value& document, ScanType scanType, CallbackTypeExtend code, HostCallback callback,
                   const FramePostStepFn& postStep, bool release) {
  if (StopRequested()) return kResultStopped;
  if (!IsScanWanted(scanType)) return kResultOk;
  if (postStep) postStep(document);
  JsonTextBuffer text;
  if (release) {
    AppendJsonTextReleasing(document, text);
  } else {
    AppendJsonText(document, text);
  }
  return SendHostDocument(callback, code, text.c_str(), text.size());
}

int ReportDocumentText(JsonTextBuffer& text, ScanType scanType, CallbackTypeExtend code,
                       HostCallback callback) {
  if (StopRequested()) return kResultStopped;
  if (!IsScanWanted(scanType)) return kResultOk;
  return SendHostDocument(callback, code, text.c_str(), text.size());
}

namespace {

// A frame's deleted-record search run beside its extractor: it reads the
// backup's original files, the extractor the opened stores, so neither
// waits for the other. Joined on every path out of the element; without a
// thread (not asked for, or none could start) the search runs at Take, in
// place.
class SearchBeside {
 public:
  SearchBeside(const DriverFrame& frame, const std::string& backupRoot, bool start)
      : search_(frame.deletedSearch),
        word_(frame.versionWord ? frame.versionWord : DefaultVersionWord()),
        root_(backupRoot),
        parseLine_(frame.deletedParseLine) {
    if (!start) return;
    try {
      thread_ = std::thread([this] {
        try {
          SearchAndParse(search_, word_, root_, answer_);
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (...) {
      // No thread: Take runs the search itself.
    }
  }
  ~SearchBeside() {
    if (thread_.joinable()) thread_.join();
  }
  SearchBeside(const SearchBeside&) = delete;
  SearchBeside& operator=(const SearchBeside&) = delete;

  // The search's answer as RunDeletedSearch gives it; what the thread
  // threw is thrown here, where the search used to run.
  int Take(Json::Value& deleted) {
    if (thread_.joinable()) {
      thread_.join();
      if (failure_) std::rethrow_exception(failure_);
    } else {
      SearchAndParse(search_, word_, root_, answer_);
    }
    return TakeAnswer(answer_, parseLine_, deleted);
  }

 private:
  DeletedSearchFn search_;
  std::string word_;
  std::string root_;
  int parseLine_;
  DeletedAnswer answer_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once the members it reads are set
};

void ReleaseAll(std::vector<sqlite3*>& dbs) {
  for (sqlite3*& db : dbs) {
    FreeSqlite(db, nullptr);
    db = nullptr;
  }
}

// Closes whatever is still open when the element is left, on every path.
struct OpenDatabases {
  std::vector<sqlite3*>& dbs;
  ~OpenDatabases() { ReleaseAll(dbs); }
};

// What one run of a frame keeps: the documents, the strings they borrow
// (declared first, so freed after them) and, for a driver that writes its
// text while reading, the first document's text.
struct FrameRun {
  JsonStringStore strings;
  std::vector<Json::Value> results;
  JsonTextBuffer firstText;
  size_t texts = 0;  // documents written as text
};

// Runs the extractor of `frame` on `element`: the tree into `document`,
// or with extractText the text (kept for the first element only). `kept`
// tells whether a document came out.
int Extract(const DriverFrame& frame, FrameElement& element, FrameRun& run, Json::Value& document, int& searchLine,
            bool& kept) {
  if (!frame.extractText) {
    int rc = frame.extract ? frame.extract(element, document, searchLine) : kResultOk;
    kept = !document.isNull();
    return rc;
  }
  JsonTextBuffer text;
  bool written = false;
  int rc = frame.extractText(element, text, written, searchLine);
  kept = written;
  if (written && run.texts++ == 0) run.firstText = std::move(text);
  return rc;
}

// Steps 4 to 10 for one element. Returns the code that becomes the
// driver's result; non-zero ends the walk.
int HandleElement(const DriverFrame& frame, const Json::Value& raw, FrameRun& run) {
  std::vector<Json::Value>& results = run.results;
  FrameElement element;
  element.element = &raw;
  element.strings = &run.strings;
  for (const FrameField& field : frame.fields) element.paths.push_back(FramePathOf(raw, field.name));
  for (size_t i = 0; i < frame.fields.size(); ++i) {
    if (element.paths[i].empty() && frame.fields[i].isDatabase && !frame.fields[i].optional) return kResultOk;
  }

  element.dbs.assign(frame.fields.size(), nullptr);
  OpenDatabases guard{element.dbs};
  for (size_t i = 0; i < frame.fields.size(); ++i) {
    const FrameField& field = frame.fields[i];
    if (!field.isDatabase || element.paths[i].empty()) continue;
    if (OpenFrameDatabase(element.paths[i], field.openLine, element.dbs[i]) != kResultOk) {
      if (field.lendsOnly) continue;
      ReleaseAll(element.dbs);
      return kResultOpenFailed;
    }
  }
  for (size_t i : frame.backupRootFrom) {
    if (i < element.paths.size() && !element.paths[i].empty()) {
      element.backupRoot = GetBackupPath(element.paths[i]);
      break;
    }
  }

  // Joined before the element is left; a failed extraction discards it.
  SearchBeside beside(frame, element.backupRoot,
                      frame.deletedSearch && !frame.extractText && !element.backupRoot.empty());

  Json::Value document;
  int searchLine = frame.searchLine;
  bool kept = false;
  int rc = Extract(frame, element, run, document, searchLine, kept);
  // A store that breaks part way (a damaged page) still hands over what was
  // read: the document goes on, and the failure is the result.
  const int extracted = rc;
  const bool partial = rc != kResultOk && rc != kResultStopped && kept;
  if (rc != kResultOk) {
    if (frame.searchLineFormat) Log(3, frame.searchLineFormat, rc, searchLine);
    for (size_t i = 0; i < frame.fields.size(); ++i) {
      if (element.dbs[i] && frame.fields[i].dbLine) Log(3, frame.fields[i].dbLine, sqlite3_errmsg(element.dbs[i]));
    }
    if (!partial) {
      ReleaseAll(element.dbs);
      return rc;
    }
  }
  ReleaseAll(element.dbs);
  if (frame.extractText) return partial ? extracted : kResultOk;
  results.push_back(std::move(document));

  if (frame.deletedSearch) {
    Json::Value deleted;
    rc = beside.Take(deleted);
    if (rc == kResultOk && frame.filter) rc = frame.filter(results.front(), deleted);
  } else {
    rc = kResultOk;
  }
  return partial ? extracted : rc;
}

int RunFrame(const DriverFrame& frame, const char* json, int length, HostCallback callback) {
  Json::Value root;
  int rc = ParseStringToJson(json, length, root);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to parse input param, at line : %d\n", rc, frame.parseLine);
    return rc;
  }
  FrameCompanionsScope companions(root);
  FrameCutStoreScope cutStore;
  if (frame.onInput) frame.onInput(root);

  int result = kResultOk;
  FrameRun run;
  const Json::Value none;
  const Json::Value& elements = root.isObject() ? root[frame.rootKey] : none;
  if (elements.isArray()) {
    for (const Json::Value& element : elements) {
      result = frame.handleElement ? frame.handleElement(element, run.results) : HandleElement(frame, element, run);
      if (result != kResultOk) break;
    }
  }

  int reported = kResultOk;
  if (run.texts > 0) {
    reported = ReportDocumentText(run.firstText, frame.scanType, frame.messageCode, callback);
  } else if (!run.results.empty()) {
    Json::Value& first = run.results.front();
    // Nothing reads the document after its report, unless a post-step
    // comes after it: its tree goes as its text is written.
    reported = ReportDocument(first, frame.scanType, frame.messageCode, callback,
                              frame.postStepAfterReport ? FramePostStepFn() : frame.postStep,
                              !frame.postStepAfterReport);
    if (reported != kResultStopped && frame.postStepAfterReport && frame.postStep) frame.postStep(first);
  }
  // A document the host never got is the driver's failure, whatever else
  // went wrong before.
  if (reported == kResultDocumentTooLarge) result = reported;
  if (cutStore.cut() && result == kResultOk) result = kResultStepFailed;
  return result;
}

}  // namespace

int RunDriverFrame(const DriverFrame& frame, const char* json, int length, HostCallback callback) noexcept {
  const char* name = frame.name ? frame.name : "";
  int result = kResultStepFailed;
  try {
    Log(1, "%s Begin:\n", name);
    result = RunFrame(frame, json, length, callback);
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  Log(1, "%s End.", name);
  return result;
}
