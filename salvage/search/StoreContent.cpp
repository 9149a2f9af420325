/*
 * Looks up tables, columns and rows of a store, and reduces its carved records to those that are
 * neither live nor repeats. A RowIndex first builds LiveRows, then passes it to DeletedRecords to
 * drop carved copies of live rows; RowsByKey in turn groups the live and remaining carved rows of
 * a RowIndex by an integer column. Rows are handed around as pointers into the table's own live
 * and carved vectors, so the table must outlive these indexes and keep those vectors unchanged.
 */
#include "search/StoreContent.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace salvage_search {

namespace {

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A record may hold fewer values than the table has columns; the absent ones read as null.
const Value& ValueAt(const Row& row, size_t i) {
  static const Value kNull;
  return i < row.values.size() ? row.values[i] : kNull;
}

}  // namespace

// The alias and the declared columns come before the built-in names, because in SQLite a declared
// column called rowid hides the real one.
Column TableContent::Find(const std::string& name) const {
  Column column;
  if (!rowidAlias.empty() && strcasecmp(rowidAlias.c_str(), name.c_str()) == 0) {
    column.index = Column::kRowid;
    return column;
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (strcasecmp(columns[i].c_str(), name.c_str()) == 0) {
      column.index = static_cast<int>(i);
      return column;
    }
  }
  if (SameName(name, "rowid") || SameName(name, "oid") || SameName(name, "_rowid_")) {
    column.index = Column::kRowid;
  }
  return column;
}

// Yields null for an unknown rowid, a column that was not found, or a row cut short before the
// column.
Value TableContent::Get(const Row& row, Column column) const {
  if (column.index == Column::kRowid) return row.rowidKnown ? Value::Integer(row.rowid) : Value();
  if (column.index < 0 || static_cast<size_t>(column.index) >= row.values.size()) return Value();
  return row.values[static_cast<size_t>(column.index)];
}

const TableContent* StoreContent::Table(const std::string& name) const {
  for (const TableContent& table : tables) {
    if (strcasecmp(table.name.c_str(), name.c_str()) == 0) return &table;
  }
  return nullptr;
}

LiveRows::LiveRows(const TableContent* table) {
  if (table == nullptr) return;
  rows_ = &table->live;
  // Equal neighbours still count as sorted. Rowids 3, 5, 7 need no map, while 3, 7, 5 stop the
  // scan at 5 and get one.
  for (size_t i = 1; i < rows_->size() && sorted_; ++i) sorted_ = (*rows_)[i - 1].rowid <= (*rows_)[i].rowid;
  if (sorted_) return;
  byRowid_.reserve(rows_->size());
  // emplace keeps the first row of a repeated rowid, the same one the binary search would return.
  for (const Row& row : *rows_) byRowid_.emplace(row.rowid, &row);
}

const Row* LiveRows::Find(int64_t rowid) const {
  if (rows_ == nullptr) return nullptr;
  if (!sorted_) {
    auto found = byRowid_.find(rowid);
    return found != byRowid_.end() ? found->second : nullptr;
  }
  auto found = std::lower_bound(rows_->begin(), rows_->end(), rowid,
                                [](const Row& row, int64_t id) { return row.rowid < id; });
  // lower_bound gives the first rowid not below the wanted one: seeking 6 in 3, 5, 7 lands on 7,
  // which must be rejected.
  return found != rows_->end() && found->rowid == rowid ? &*found : nullptr;
}

RowIndex::RowIndex(const TableContent* table) : table_(table) {
  if (table == nullptr) return;
  live_ = LiveRows(table);
  deleted_ = DeletedRecords(*table, live_);
  for (const Row* row : deleted_) {
    // Several differing records can share a rowid; the first in deleted_ answers for it.
    if (row->rowidKnown) carved_.emplace(row->rowid, row);
  }
}

const Row* RowIndex::Find(int64_t rowid) const {
  if (const Row* live = live_.Find(rowid)) return live;
  auto carved = carved_.find(rowid);
  return carved != carved_.end() ? carved->second : nullptr;
}

const Row* RowIndex::Live(int64_t rowid) const { return live_.Find(rowid); }

Value RowIndex::Get(const Row& row, const std::string& name) const {
  return table_ != nullptr ? table_->Get(row, table_->Find(name)) : Value();
}

RowsByKey::RowsByKey(const RowIndex& rows, const std::string& keyColumn) {
  const TableContent* table = rows.table();
  if (table == nullptr) return;
  const Column key = table->Find(keyColumn);
  if (!key.exists()) return;
  // (key, place in the order of the rows) sorts into the groups.
  std::vector<std::pair<int64_t, size_t>> order;
  std::vector<const Row*> all;
  auto add = [&](const Row& row) {
    const Value v = table->Get(row, key);
    // Rows with a null or non-integer key belong to no group.
    if (v.kind != Value::kInteger) return;
    order.emplace_back(v.integer, all.size());
    all.push_back(&row);
  };
  for (const Row& row : table->live) add(row);
  for (const Row* row : rows.deleted()) add(*row);
  // The place breaks ties, so live rows precede carved ones within a key. Keys 7, 3, 7 sort to
  // (3,1), (7,0), (7,2), and key 7 yields rows 0 and 2.
  std::sort(order.begin(), order.end());
  keys_.reserve(order.size());
  rows_.reserve(order.size());
  for (const auto& entry : order) {
    keys_.push_back(entry.first);
    rows_.push_back(all[entry.second]);
  }
}

RowRange RowsByKey::Of(int64_t key) const {
  // keys_ and rows_ run in parallel, so offsets in one are valid in the other; an unknown key
  // gives an empty range.
  auto range = std::equal_range(keys_.begin(), keys_.end(), key);
  const Row* const* base = rows_.data();
  return RowRange(base + (range.first - keys_.begin()), base + (range.second - keys_.begin()));
}

// One-sided: only the values `carved` has are compared. A carved (5, "a") matches (5, "a", "b"),
// but not the other way round.
bool SameRecord(const TableContent& /*table*/, const Row& carved, const Row& other) {
  if (carved.rowidKnown != other.rowidKnown || (carved.rowidKnown && carved.rowid != other.rowid)) return false;
  for (size_t i = 0; i < carved.values.size(); ++i) {
    if (ValueAt(carved, i) != ValueAt(other, i)) return false;
  }
  return true;
}

namespace {

// A hash of a record's values, to find equal rowid-less records quickly.
size_t ValuesHash(const Row& row) {
  size_t h = row.values.size();
  for (const Value& v : row.values) {
    size_t part = static_cast<size_t>(v.kind);
    switch (v.kind) {
      case Value::kInteger: part ^= std::hash<int64_t>()(v.integer); break;
      case Value::kReal: part ^= std::hash<double>()(v.real); break;
      case Value::kText:
      case Value::kBlob: part ^= std::hash<std::string>()(v.bytes); break;
      default: break;
    }
    h = h * 1000003u ^ part;
  }
  return h;
}

}  // namespace

std::vector<const Row*> DeletedRecords(const TableContent& table) { return DeletedRecords(table, LiveRows(&table)); }

std::vector<const Row*> DeletedRecords(const TableContent& table, const LiveRows& live) {
  // Kept records by rowid, as positions into `kept`.
  std::vector<const Row*> kept;
  std::unordered_map<int64_t, std::vector<size_t>> keptByRowid;
  // Records without a rowid repeat one another only with equal values.
  std::unordered_map<size_t, std::vector<size_t>> keptByValues;
  for (const Row& row : table.carved) {
    if (!row.rowidKnown) {
      std::vector<size_t>& same = keptByValues[ValuesHash(row)];
      bool repeat = false;
      for (size_t position : same) repeat = repeat || kept[position]->values == row.values;
      if (repeat) continue;
      same.push_back(kept.size());
      kept.push_back(&row);
      continue;
    }
    const Row* same = live.Find(row.rowid);
    // A carved record that differs from the live row of its rowid is kept, as another version of
    // that row.
    if (same != nullptr && SameRecord(table, row, *same)) continue;
    std::vector<size_t>& earlier = keptByRowid[row.rowid];
    bool repeat = false;
    for (size_t position : earlier) {
      // A reference to the slot, so the assignment below swaps in the fuller record at the earlier
      // one's place and the stored positions stay valid.
      const Row*& other = kept[position];
      if (SameRecord(table, row, *other)) {
        repeat = true;
        break;
      }
      if (SameRecord(table, *other, row)) {  // the earlier one is a part of this one
        other = &row;
        repeat = true;
        break;
      }
    }
    if (repeat) continue;
    earlier.push_back(kept.size());
    kept.push_back(&row);
  }
  return kept;
}

}  // namespace salvage_search
