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

// Keeps `row` as the record of `key`: in the place of the first record of
// the key, the most complete one.
template <typename Key>
void KeepMostComplete(std::unordered_map<Key, size_t>& position, Key key, const Row* row,
                      std::vector<const Row*>& picked) {
  auto found = position.find(key);
  if (found == position.end()) {
    position.emplace(std::move(key), picked.size());
    picked.push_back(row);
  } else if (Completeness(*row) > Completeness(*picked[found->second])) {
    picked[found->second] = row;
  }
}

}  // namespace

std::vector<const Row*> PickDeleted(const RowIndex& rows, const std::string& identity, ValueForms& forms) {
  const TableContent* table = rows.table();
  if (table == nullptr) return {};
  const Column column = table->Find(identity);
  std::unordered_set<std::string> live;
  if (column.exists()) {
    for (const Row& row : table->live) {
      std::string id = forms.Text(table->Get(row, column));
      if (!id.empty()) live.insert(std::move(id));
    }
  }
  std::vector<const Row*> picked;
  std::unordered_map<std::string, size_t> byIdentity;
  // The tables shaped by identity never give a rowid out twice
  // (AUTOINCREMENT, or Core Data's Z_PK): records without an identity of
  // their own that share a rowid are versions of one row, and those with a
  // live row's rowid are older versions of that row.
  std::unordered_map<int64_t, size_t> byRowid;
  for (const Row* row : rows.deleted()) {
    std::string id = column.exists() ? forms.Text(table->Get(*row, column)) : std::string();
    if (!id.empty()) {
      if (live.count(id) == 0) KeepMostComplete(byIdentity, std::move(id), row, picked);
    } else if (!row->rowidKnown) {
      picked.push_back(row);
    } else if (rows.Live(row->rowid) == nullptr) {
      KeepMostComplete(byRowid, row->rowid, row, picked);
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
