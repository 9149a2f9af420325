#include "search/ShapeCommon.h"

#include <unordered_map>
#include <unordered_set>

namespace salvage_search {

namespace {

// How much of a record survived: its non-NULL values, a whole record
// counting above a partial one.
size_t Completeness(const Row& row) {
  size_t held = 0;
  for (const Value& v : row.values) held += IsNull(v) ? 0 : 1;
  return held * 2 + (row.partial ? 0 : 1);
}

}  // namespace

std::vector<const Row*> PickDeleted(const RowIndex& rows, const std::string& identity, ValueForms& forms) {
  const TableContent* table = rows.table();
  if (table == nullptr) return {};
  // A carved record that holds a live row's rowid but no identity of its
  // own is an older version of that row, cut short: the tables shaped by
  // identity never give a rowid out twice (AUTOINCREMENT, or Core Data's
  // Z_PK).
  auto olderLive = [&rows](const Row& row) { return row.rowidKnown && rows.Live(row.rowid) != nullptr; };
  const Column column = table->Find(identity);
  if (!column.exists()) {
    std::vector<const Row*> picked;
    for (const Row* row : rows.deleted()) {
      if (!olderLive(*row)) picked.push_back(row);
    }
    return picked;
  }

  std::unordered_set<std::string> live;
  for (const Row& row : table->live) {
    std::string id = forms.Text(table->Get(row, column));
    if (!id.empty()) live.insert(std::move(id));
  }
  std::vector<const Row*> picked;
  std::unordered_map<std::string, size_t> position;
  for (const Row* row : rows.deleted()) {
    std::string id = forms.Text(table->Get(*row, column));
    if (id.empty()) {
      if (!olderLive(*row)) picked.push_back(row);
      continue;
    }
    if (live.count(id) != 0) continue;
    auto found = position.find(id);
    if (found == position.end()) {
      position.emplace(std::move(id), picked.size());
      picked.push_back(row);
    } else if (Completeness(*row) > Completeness(*picked[found->second])) {
      picked[found->second] = row;
    }
  }
  return picked;
}

void Append(Json::Value& out, Json::Value item) {
  if (!out.isArray()) out = Json::Value(Json::arrayValue);
  out.append(std::move(item));
}

Json::Value Member(const std::string& key, const std::string& value) {
  Json::Value object(Json::objectValue);
  object[key] = value;
  return object;
}

}  // namespace salvage_search
