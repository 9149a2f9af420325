/*
 * Runs one deleted-record search and gives its result as the text of a JSON array.
 * SearchDeletedRecords turns exceptions into kSearchFailed around Run, which picks the stores: the
 * one at the root for kScanWeChat, otherwise those found through the configured locations. Each
 * store goes through Search::Shape, which opens it, loads its tables and lets a shaper add items.
 * One Search serves the whole run, so items from several stores gather in the same out_. The stop
 * flag is looked at between these steps, and a stopped or failed run leaves the caller's string
 * empty.
 */
#include "search/DeletedSearch.h"

#include <json/json.h>

#include <functional>
#include <memory>
#include <new>
#include <sstream>

#include "search/CarvedContent.h"
#include "search/DocumentText.h"
#include "search/Shapers.h"
#include "search/StoreFinder.h"

namespace salvage_search {

namespace {

// File types of the configuration database (the classification's).
constexpr int kCallHistoryStore = 10;
constexpr int kBookmarkStore = 11;
constexpr int kContactStore = 14;
constexpr int kMessageStore = 16;
constexpr int kNoteStore = 17;
constexpr int kCalendarStore = 18;
constexpr int kHistoryStore = 19;
constexpr int kReminderStore = 36;

using ShapeFn = std::function<int(const StoreContent&, ShapeContext&, DocumentItems&)>;
using TreeShapeFn = std::function<int(const StoreContent&, ShapeContext&, Json::Value&)>;

// A shaper of JSON objects, its objects then written as text.
ShapeFn Tree(TreeShapeFn shape) {
  // The shaper is captured by value because the returned function outlives this call. Objects are
  // appended before the code is returned, even when the shaper stopped early.
  return [shape](const StoreContent& store, ShapeContext& context, DocumentItems& out) {
    Json::Value objects;
    const int rc = shape(store, context, objects);
    for (const Json::Value& object : objects) out.Append(object);
    return rc;
  };
}

// What one kind of store gives a search.
struct StoreKind {
  // Both the code asked for in the configuration and the one a found store must carry to be shaped
  // by this entry.
  int typeCode;
  // Not owned: the list has to outlive the search.
  const std::vector<TableSpec>* tables;
  ShapeFn shape;
};

// Gives the store kinds to search for a type, or an empty list, which Run treats as failure.
// kScanWeChat has no entry because Run handles it before asking.
std::vector<StoreKind> KindsOf(ScanDataType type) {
  switch (type) {
    case kScanMessages: return {{kMessageStore, &MessageTables(), ShapeMessages}};
    case kScanContacts: return {{kContactStore, &ContactTables(), Tree(ShapeContacts)}};
    case kScanCallHistory: return {{kCallHistoryStore, &CallTables(), Tree(ShapeCalls)}};
    case kScanNotes: return {{kNoteStore, &NoteTables(), Tree(ShapeNotes)}};
    case kScanCalendar:
      return {{kCalendarStore, &CalendarTables(), Tree([](const StoreContent& s, ShapeContext& c, Json::Value& o) {
                 return ShapeCalendarItems(s, false, c, o);
               })}};
    case kScanReminders:
      // Uses the same store type and tables as kScanCalendar; only the flag passed to
      // ShapeCalendarItems differs. Reminders are also taken from a second store type, so this
      // search has two kinds.
      return {{kCalendarStore, &CalendarTables(), Tree([](const StoreContent& s, ShapeContext& c, Json::Value& o) {
                 return ShapeCalendarItems(s, true, c, o);
               })},
              {kReminderStore, &ReminderStoreTables(), Tree(ShapeReminderStore)}};
    case kScanSafari: return {{kBookmarkStore, &BookmarkTables(), Tree(ShapeBookmarks)}};
    case kScanSafariHistory: return {{kHistoryStore, &HistoryTables(), Tree(ShapeHistory)}};
    default: return {};
  }
}

// Used only to label log lines.
const char* NameOf(ScanDataType type) {
  switch (type) {
    case kScanMessages: return "SearchSmsDeleteData";
    case kScanContacts: return "SearchContactDeleteData";
    case kScanCallHistory: return "SearchCallHistoryDeleteData";
    case kScanNotes: return "SearchNotesDeleteData";
    case kScanCalendar: return "SearchCalendarDeleteData";
    case kScanReminders: return "SearchReminderDeleteData";
    case kScanSafari: return "SearchSafariDeleteData";
    case kScanSafariHistory: return "SearchSafariHisDeleteData";
    case kScanWeChat: return "SearchWeChatDeleteData";
    default: return "deleted-record search";
  }
}

// Without a stop flag a search cannot be stopped.
bool Stopped(const SearchEnvironment& environment) {
  return environment.stop != nullptr && environment.stop->load();
}

class Search {
 public:
  // never_ takes the place of a missing stop flag, so the context is built the same way in both
  // cases.
  Search(ScanDataType type, const SearchEnvironment& environment)
      : type_(type), environment_(environment), context_{forms_, environment.stop ? *environment.stop : never_} {}

  // Carves `store` and writes what `shape` makes of it into out_.
  int Shape(const FoundStore& store, const std::function<std::vector<TableSpec>(const carve::Schema&)>& tables,
            const ShapeFn& shape) {
    const carve::StoreFiles files{store.path, store.companions.wal, store.companions.journal};
    std::unique_ptr<carve::Store> carved;
    const int open = carve::Store::Open(files, &carved);
    // A store that cannot be opened is logged and passed over as kSearchOk, so the remaining
    // stores are still searched. Only kCarveFailed ends the run.
    if (open != carve::kCarveOk) {
      Log(3, "ERROR CODE : %d, fail to carve %s\n", open, store.path.c_str());
      return open == carve::kCarveFailed ? kSearchFailed : kSearchOk;
    }
    StoreContent content;
    content.path = store.path;
    // The specs are asked for only now because `tables` may need the schema, which is known once
    // the store is open.
    const int load = LoadStoreContent(*carved, &files, tables(carved->schema()), environment_.stop, content);
    // Tested before the load errors, so a stop that arrives during loading is reported as a stop
    // and not as a failure.
    if (load == carve::kCarveStopped || Stopped(environment_)) return kSearchStopped;
    if (load != carve::kCarveOk) {
      Log(3, "ERROR CODE : %d, fail to carve %s\n", load, store.path.c_str());
      return load == carve::kCarveFailed ? kSearchFailed : kSearchOk;
    }
    // out_ already holds the items of earlier stores; the difference gives this store's share for
    // the log.
    const size_t before = out_.count;
    if (shape(content, context_, out_) == kShapeStopped) return kSearchStopped;
    Log(1, "%s: %zu deleted records from %s\n", NameOf(type_), out_.count - before, store.path.c_str());
    return kSearchOk;
  }

  void Progress(CallbackType state, int current, int total) {
    if (environment_.progress != nullptr) environment_.progress(type_, state, current, total);
  }

  std::string Json() const { return out_.Array(); }

 private:
  ScanDataType type_;
  // Held by reference: the environment must outlive this object.
  const SearchEnvironment& environment_;
  // Members are initialised in the order they are declared, so never_ and forms_ have to stay
  // above context_, which is built from them.
  const std::atomic<bool> never_{false};
  ValueForms forms_;
  ShapeContext context_;
  DocumentItems out_;
};

int Run(ScanDataType type, const std::string& versionWord, const std::string& backupRoot,
        const SearchEnvironment& environment, std::string& json) {
  Search search(type, environment);
  // Sent before the type is checked, so a caller can see kSearchBegin without a later kSearchEnd
  // when the run fails or is stopped.
  search.Progress(kSearchBegin, 0, 0);

  if (type == kScanWeChat) {
    // The root names the account's search store itself; its message tables
    // are numbered, so they are taken from its schema.
    const FoundStore store = StoreAt(backupRoot);
    // With no store at the root the run still succeeds, with nothing added to the result.
    if (!store.path.empty()) {
      auto tables = [](const carve::Schema& schema) {
        std::vector<std::string> names;
        for (const carve::Table& table : schema.tables) names.push_back(table.name);
        return WeChatTables(names);
      };
      const int rc = search.Shape(store, tables, Tree(ShapeWeChat));
      if (rc != kSearchOk) return rc;
    }
  } else {
    const std::vector<StoreKind> kinds = KindsOf(type);
    if (kinds.empty()) return kSearchFailed;
    std::vector<int> codes;
    for (const StoreKind& kind : kinds) codes.push_back(kind.typeCode);
    std::vector<StoreLocation> locations;
    // Not fatal: the failure is logged and FindStores runs with whatever `locations` holds.
    if (!ReadStoreLocations(environment.configFolder, codes, locations)) {
      Log(3, "%s: no store locations in the configuration folder \"%s\"\n", NameOf(type),
          environment.configFolder.c_str());
    }
    const std::vector<FoundStore> stores = FindStores(backupRoot, versionWord, locations);
    int done = 0;
    for (const FoundStore& store : stores) {
      if (Stopped(environment)) return kSearchStopped;
      for (const StoreKind& kind : kinds) {
        // With two kinds, as for reminders, each store is shaped only by the kind whose code it
        // carries.
        if (kind.typeCode != store.typeCode) continue;
        const std::vector<TableSpec>& specs = *kind.tables;
        // These table lists are fixed, so the schema is ignored. Capturing `specs` by reference is
        // enough because Shape uses the function only during the call.
        const int rc = search.Shape(store, [&specs](const carve::Schema&) { return specs; }, kind.shape);
        if (rc != kSearchOk) return rc;
      }
      // Counts stores, not records: three stores report 1, 2 and 3 of 3. A store that was skipped
      // as unreadable counts too.
      search.Progress(kSearchProgress, ++done, static_cast<int>(stores.size()));
    }
  }
  // Catches a stop set after the last store was shaped; the items gathered so far are then not
  // delivered.
  if (Stopped(environment)) return kSearchStopped;
  json = search.Json();
  search.Progress(kSearchEnd, 0, 0);
  return kSearchOk;
}

}  // namespace

int SearchDeletedRecords(ScanDataType type, const std::string& versionWord, const std::string& backupRoot,
                         const SearchEnvironment& environment, std::string& json) {
  // Cleared first so that nothing the caller left in the string can pass for a result.
  json.clear();
  try {
    const int rc = Run(type, versionWord, backupRoot, environment, json);
    if (rc != kSearchOk) json.clear();
    return rc;
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", NameOf(type), e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", NameOf(type));
  }
  // Run fills `json` before its last progress call, so an exception thrown from there would
  // otherwise leave a full result beside kSearchFailed.
  json.clear();
  return kSearchFailed;
}

}  // namespace salvage_search
