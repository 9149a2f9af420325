#include "search/ShapeCommon.h"

#include <climits>
#include <string_view>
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

// The text forms.Text gives the value of `column` in `row`, without a copy
// when the stored bytes are already clean (printable ASCII and the blanks
// cleaning keeps); else made in `scratch`.
std::string_view IdentityText(const TableContent& table, const Row& row, Column column, ValueForms& forms,
                              std::string& scratch) {
  if (column.index >= 0 && static_cast<size_t>(column.index) < row.values.size()) {
    const Value& value = row.values[static_cast<size_t>(column.index)];
    if (value.kind == Value::kText || value.kind == Value::kBlob) {
      const std::string& bytes = value.bytes;
      bool plain = !bytes.empty() && bytes.size() < static_cast<size_t>(INT_MAX);
      for (size_t i = 0; plain && i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        plain = (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D);
      }
      if (plain) return bytes;
    }
  }
  scratch = forms.Text(table.Get(row, column));
  return scratch;
}

}  // namespace

std::vector<const Row*> PickDeleted(const RowIndex& rows, const std::string& identity, ValueForms& forms) {
  const TableContent* table = rows.table();
  if (table == nullptr) return {};
  const Column column = table->Find(identity);
  // The deleted records' identities first: the live rows then only need
  // to be looked up among them.
  const std::vector<const Row*>& deleted = rows.deleted();
  std::vector<std::string> ids(deleted.size());
  std::unordered_set<std::string_view> wanted;
  if (column.exists()) {
    for (size_t i = 0; i < deleted.size(); ++i) {
      ids[i] = forms.Text(table->Get(*deleted[i], column));
      if (!ids[i].empty()) wanted.insert(ids[i]);
    }
  }
  std::unordered_set<std::string_view> live;
  if (!wanted.empty()) {
    std::string scratch;
    for (const Row& row : table->live) {
      const std::string_view id = IdentityText(*table, row, column, forms, scratch);
      if (id.empty()) continue;
      auto found = wanted.find(id);
      if (found != wanted.end()) live.insert(*found);
    }
  }
  std::vector<const Row*> picked;
  std::unordered_map<std::string_view, size_t> byIdentity;
  // The tables shaped by identity never give a rowid out twice
  // (AUTOINCREMENT, or Core Data's Z_PK): records without an identity of
  // their own that share a rowid are versions of one row, and those with a
  // live row's rowid are older versions of that row.
  std::unordered_map<int64_t, size_t> byRowid;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const Row* row = deleted[i];
    const std::string_view id = ids[i];
    if (!id.empty()) {
      if (live.count(id) == 0) KeepMostComplete(byIdentity, id, row, picked);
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
