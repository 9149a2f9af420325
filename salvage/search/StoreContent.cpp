#include "search/StoreContent.h"

#include <strings.h>

#include <cstdint>
#include <functional>

namespace salvage_search {

namespace {

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

const Value& ValueAt(const Row& row, size_t i) {
  static const Value kNull;
  return i < row.values.size() ? row.values[i] : kNull;
}

}  // namespace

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

RowIndex::RowIndex(const TableContent* table) : table_(table) {
  if (table == nullptr) return;
  for (const Row& row : table->live) live_.emplace(row.rowid, &row);
  deleted_ = DeletedRecords(*table);
  for (const Row* row : deleted_) {
    if (row->rowidKnown) carved_.emplace(row->rowid, row);
  }
}

const Row* RowIndex::Find(int64_t rowid) const {
  auto live = live_.find(rowid);
  if (live != live_.end()) return live->second;
  auto carved = carved_.find(rowid);
  return carved != carved_.end() ? carved->second : nullptr;
}

const Row* RowIndex::Live(int64_t rowid) const {
  auto live = live_.find(rowid);
  return live != live_.end() ? live->second : nullptr;
}

Value RowIndex::Get(const Row& row, const std::string& name) const {
  return table_ != nullptr ? table_->Get(row, table_->Find(name)) : Value();
}

RowsByKey::RowsByKey(const RowIndex& rows, const std::string& keyColumn) {
  const TableContent* table = rows.table();
  if (table == nullptr) return;
  const Column key = table->Find(keyColumn);
  if (!key.exists()) return;
  auto add = [&](const Row& row) {
    const Value v = table->Get(row, key);
    if (v.kind == Value::kInteger) rows_[v.integer].push_back(&row);
  };
  for (const Row& row : table->live) add(row);
  for (const Row* row : rows.deleted()) add(*row);
}

const std::vector<const Row*>& RowsByKey::Of(int64_t key) const {
  static const std::vector<const Row*> kNone;
  auto found = rows_.find(key);
  return found != rows_.end() ? found->second : kNone;
}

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

std::vector<const Row*> DeletedRecords(const TableContent& table) {
  std::unordered_map<int64_t, const Row*> live;
  for (const Row& row : table.live) live.emplace(row.rowid, &row);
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
    auto same = live.find(row.rowid);
    if (same != live.end() && SameRecord(table, row, *same->second)) continue;
    std::vector<size_t>& earlier = keptByRowid[row.rowid];
    bool repeat = false;
    for (size_t position : earlier) {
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
