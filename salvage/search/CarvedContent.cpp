#include "search/CarvedContent.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <new>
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

int Load(carve::Store& store, const std::vector<TableSpec>& specs, const std::atomic<bool>* stop, StoreContent& out) {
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

  size_t carved = 0;
  const int rc = store.Carve(options, [&](const carve::DeletedRecord& record) {
    if (!record.table) return true;
    std::string key = *record.table;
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
    ++carved;
    return true;
  });
  if (rc != carve::kCarveOk) return rc;
  // Live rows matter only to tell and join deleted records, unless the
  // shaper delivers them: a store without any is then done.
  bool liveDelivered = false;
  for (const auto& entry : wanted) liveDelivered = liveDelivered || entry.second->liveDelivered;
  if (carved == 0 && !liveDelivered) return carve::kCarveOk;

  for (size_t i = 0; i < wanted.size(); ++i) {
    const Projection& projection = projections[i];
    TableContent& content = *projection.content;
    const int live = store.ReadLiveRows(
        wanted[i].first->name,
        [&](const carve::LiveRow& row) {
          Row kept;
          kept.rowid = row.rowid;
          kept.values = Values(row.values, projection.columns, projection.liveColumns);
          content.live.push_back(std::move(kept));
          return true;
        },
        stop);
    if (live == carve::kCarveStopped || live == carve::kCarveFailed) return live;
  }
  return carve::kCarveOk;
}

}  // namespace

int LoadStoreContent(carve::Store& store, const std::vector<TableSpec>& specs, const std::atomic<bool>* stop,
                     StoreContent& out) {
  try {
    return Load(store, specs, stop, out);
  } catch (const std::bad_alloc&) {
    return carve::kCarveFailed;
  }
}

}  // namespace salvage_search
