#include "search/CarvedContent.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>

namespace salvage_search {

namespace {

// One table being loaded: where each asked-for column stands in the
// table's records.
struct Projection {
  TableContent* content = nullptr;
  std::vector<size_t> columns;  // record position of each projected column
  size_t liveColumns = 0;
  int rowidAlias = -1;
};

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

Projection Project(const carve::Table& table, const TableSpec& spec, TableContent& content) {
  Projection projection;
  projection.content = &content;
  projection.rowidAlias = table.rowidAlias;
  content.name = table.name;
  if (table.rowidAlias >= 0) content.rowidAlias = table.columns[static_cast<size_t>(table.rowidAlias)].name;
  auto add = [&](size_t i) {
    projection.columns.push_back(i);
    content.columns.push_back(table.columns[i].name);
  };
  if (spec.columns.empty()) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (static_cast<int>(i) != table.rowidAlias) add(i);
    }
  } else {
    for (const std::string& name : spec.columns) {
      for (size_t i = 0; i < table.columns.size(); ++i) {
        if (static_cast<int>(i) != table.rowidAlias && SameName(name, table.columns[i].name)) add(i);
      }
    }
  }
  projection.liveColumns = std::min(spec.liveColumns, projection.columns.size());
  return projection;
}

std::vector<Value> Values(const std::vector<Value>& record, const std::vector<size_t>& columns, size_t count) {
  std::vector<Value> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = columns[i];
    values.push_back(at < record.size() ? record[at] : Value());
  }
  return values;
}

// What the live rows of one table are read for: the table's name, the
// columns to decode (those live rows keep) and where they go.
struct LiveTable {
  std::string name;
  std::vector<bool> decode;
  const Projection* projection = nullptr;
};

// Reads the live rows of `tables`. Returns kCarveOk, or the first
// kCarveStopped / kCarveFailed of a table. Reads nothing of the carving
// side: `tables` and the projections are not changed while it runs.
int ReadLive(carve::Store& store, const std::vector<LiveTable>& tables, const std::atomic<bool>* stop,
             const std::atomic<bool>* end) {
  for (const LiveTable& table : tables) {
    const Projection& projection = *table.projection;
    TableContent& content = *projection.content;
    const int live = store.ReadLiveRows(
        table.name,
        [&](const carve::LiveRow& row) {
          if (end != nullptr && end->load()) return false;
          Row kept;
          kept.rowid = row.rowid;
          kept.values = Values(row.values, projection.columns, projection.liveColumns);
          content.live.push_back(std::move(kept));
          return true;
        },
        stop, table.decode);
    if (live == carve::kCarveStopped || live == carve::kCarveFailed) return live;
  }
  return carve::kCarveOk;
}

// The live rows read on a second view of the store's files, on a thread of
// their own, while the carve runs: the carve and the walk of the live
// tables each take a good part of a search.
class LiveReader {
 public:
  LiveReader(const carve::StoreFiles& files, const std::vector<LiveTable>& tables, const std::atomic<bool>* stop)
      : files_(files), tables_(tables), stop_(stop) {}
  ~LiveReader() { Finish(true); }
  LiveReader(const LiveReader&) = delete;
  LiveReader& operator=(const LiveReader&) = delete;

  // Starts the read; false when no thread could be made (read on the
  // caller's thread then).
  bool Start() {
    if (thread_.joinable()) return true;
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (...) {
      return false;
    }
  }
  bool started() const { return thread_.joinable(); }

  // Waits for the read (ended early with `abandon`). Returns its code;
  // kCarveUnreadable when the second view could not be opened.
  int Finish(bool abandon) {
    if (abandon) end_.store(true);
    if (thread_.joinable()) thread_.join();
    return rc_;
  }

 private:
  void Run() noexcept {
    try {
      std::unique_ptr<carve::Store> store;
      if (carve::Store::Open(files_, &store) != carve::kCarveOk) {
        rc_ = carve::kCarveUnreadable;
        return;
      }
      rc_ = ReadLive(*store, tables_, stop_, &end_);
    } catch (...) {
      rc_ = carve::kCarveFailed;
    }
  }

  const carve::StoreFiles files_;
  const std::vector<LiveTable>& tables_;
  const std::atomic<bool>* stop_;
  std::atomic<bool> end_{false};
  int rc_ = carve::kCarveOk;
  std::thread thread_;
};

int Load(carve::Store& store, const carve::StoreFiles* files, const std::vector<TableSpec>& specs,
         const std::atomic<bool>* stop, StoreContent& out) {
  const carve::Schema& schema = store.schema();
  // Reserve first: projections point into the table list.
  std::vector<std::pair<const carve::Table*, const TableSpec*>> wanted;
  for (const TableSpec& spec : specs) {
    const carve::Table* table = schema.FindTable(spec.name);
    if (table == nullptr || table->isVirtual || table->withoutRowid) continue;
    wanted.emplace_back(table, &spec);
  }
  out.tables.reserve(out.tables.size() + wanted.size());
  std::unordered_map<std::string, Projection> byName;  // lower-case name
  std::vector<Projection> projections;
  carve::CarveOptions options;
  options.stop = stop;
  for (const auto& entry : wanted) {
    out.tables.emplace_back();
    projections.push_back(Project(*entry.first, *entry.second, out.tables.back()));
    std::string key = entry.first->name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    byName.emplace(std::move(key), projections.back());
    options.tables.push_back(entry.first->name);
  }
  if (options.tables.empty()) return carve::kCarveOk;

  // Live rows matter only to tell and join deleted records, unless the
  // shaper delivers them. So they are read once the carve has found a
  // record (or from the start when delivered), beside it.
  bool liveDelivered = false;
  std::vector<LiveTable> live(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    liveDelivered = liveDelivered || wanted[i].second->liveDelivered;
    live[i].name = wanted[i].first->name;
    live[i].projection = &projections[i];
    // Only the columns kept are decoded.
    live[i].decode.assign(wanted[i].first->columns.size(), false);
    for (size_t c = 0; c < projections[i].liveColumns; ++c) live[i].decode[projections[i].columns[c]] = true;
  }
  std::unique_ptr<LiveReader> reader;
  if (files != nullptr) reader.reset(new LiveReader(*files, live, stop));
  if (reader && liveDelivered) reader->Start();

  size_t carved = 0;
  std::string key;  // reused: no allocation per record
  const int rc = store.Carve(options, [&](const carve::DeletedRecord& record) {
    if (!record.table) return true;
    key.assign(*record.table);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = byName.find(key);
    if (found == byName.end()) return true;
    const Projection& projection = found->second;
    Row row;
    row.values = Values(record.values, projection.columns, projection.columns.size());
    row.partial = record.partial;
    if (record.rowid) {
      row.rowid = *record.rowid;
    } else if (projection.rowidAlias >= 0 && static_cast<size_t>(projection.rowidAlias) < record.values.size() &&
               record.values[static_cast<size_t>(projection.rowidAlias)].kind == Value::kInteger) {
      row.rowid = record.values[static_cast<size_t>(projection.rowidAlias)].integer;
    } else {
      row.rowidKnown = false;
    }
    projection.content->carved.push_back(std::move(row));
    if (carved++ == 0 && reader) reader->Start();
    return true;
  });
  if (rc != carve::kCarveOk) return rc;  // the reader ends with `reader`
  if (carved == 0 && !liveDelivered) return carve::kCarveOk;

  if (reader && reader->started()) {
    const int read = reader->Finish(false);
    if (read != carve::kCarveUnreadable) return read;
    // The second view failed: read on this one, from the start.
    for (const Projection& projection : projections) projection.content->live.clear();
  }
  return ReadLive(store, live, stop, nullptr);
}

}  // namespace

int LoadStoreContent(carve::Store& store, const carve::StoreFiles* files, const std::vector<TableSpec>& specs,
                     const std::atomic<bool>* stop, StoreContent& out) {
  try {
    return Load(store, files, specs, stop, out);
  } catch (const std::bad_alloc&) {
    return carve::kCarveFailed;
  }
}

}  // namespace salvage_search
