// What a deleted-record search shapes from: per table of one store, the
// live rows as the phone last wrote them (the log applied) and the records
// carved from the store's free space, its log and its journal. Values stand
// in the columns of the live schema.
#ifndef SALVAGE_SEARCH_STORE_CONTENT_H
#define SALVAGE_SEARCH_STORE_CONTENT_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace salvage_search {

// One value as SQLite stores it.
struct Value {
  enum Kind { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text (not yet cleaned) or blob

  static Value Integer(int64_t v);
  static Value Real(double v);
  static Value Text(std::string v);
  static Value Blob(std::string v);
  bool IsNull() const { return kind == kNull; }
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
};

// One row of a table: its rowid and its values in column order. A carved
// record may hold fewer values than the table has columns (the rest read as
// NULL); `partial` says its bytes were cut short.
struct Row {
  int64_t rowid = 0;
  std::vector<Value> values;
  bool partial = false;
};

// Where a column stands: an index into Row::values, the rowid itself (the
// table's INTEGER PRIMARY KEY, or ROWID), or nowhere (the store's version
// has no such column).
struct Column {
  static constexpr int kMissing = -1;
  static constexpr int kRowid = -2;
  int index = kMissing;
  bool exists() const { return index != kMissing; }
};

struct TableContent {
  std::string name;
  std::vector<std::string> columns;  // live schema order
  // The column that aliases the rowid (INTEGER PRIMARY KEY), -1 for none:
  // a record stores NULL there and the value is its rowid.
  int rowidColumn = -1;
  std::vector<Row> live;
  std::vector<Row> carved;

  // The column named `name` (ASCII case ignored, as SQLite does); "rowid",
  // "oid" and "_rowid_" name the rowid unless a column has that name.
  Column Find(const std::string& name) const;
  // The value of `column` in `row` (NULL past the row's values).
  Value Get(const Row& row, Column column) const;
};

// The tables of one store that a search asked for; a table the store lacks
// is absent.
struct StoreContent {
  std::string path;  // the store, for log lines
  std::vector<TableContent> tables;

  const TableContent* Table(const std::string& name) const;
};

// One table's rows by rowid: the live rows and the deleted records (see
// DeletedRecords, computed once). A join takes the related record from the
// live rows first, else from a deleted one. An index of a table the store
// lacks is empty.
class RowIndex {
 public:
  RowIndex() = default;
  explicit RowIndex(const TableContent* table);
  const TableContent* table() const { return table_; }
  const std::vector<const Row*>& deleted() const { return deleted_; }
  // The live row of `rowid`, else the first deleted record of it; null for
  // none.
  const Row* Find(int64_t rowid) const;
  // The live row of `rowid` or null.
  const Row* Live(int64_t rowid) const;
  // The value of column `name` in `row` (NULL without the table or column).
  Value Get(const Row& row, const std::string& name) const;

 private:
  const TableContent* table_ = nullptr;
  std::vector<const Row*> deleted_;
  std::unordered_map<int64_t, const Row*> live_;
  std::unordered_map<int64_t, const Row*> carved_;
};

// Rows of one table grouped by the integer value of one column (a foreign
// key): live rows first, then deleted records, each in table order.
class RowsByKey {
 public:
  RowsByKey() = default;
  RowsByKey(const RowIndex& rows, const std::string& keyColumn);
  const std::vector<const Row*>& Of(int64_t key) const;

 private:
  std::unordered_map<int64_t, std::vector<const Row*>> rows_;
};

// True when `carved` repeats `other`: the same rowid and, for every value
// the carved record holds, the same value (a partial record is compared
// over what it holds). The rowid column compares as the rowid.
bool SameRecord(const TableContent& table, const Row& carved, const Row& other);

// The carved records of `table` that are no live row and no repeat of
// another carved record, in carved order: a record is left out when a live
// row has its rowid and its values, or when another carved record holds
// the same (of a partial record and a complete one that agree, the complete
// one stays).
std::vector<const Row*> DeletedRecords(const TableContent& table);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_STORE_CONTENT_H
