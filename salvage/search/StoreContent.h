// What a deleted-record search shapes from: per table of one store, the
// live rows as the phone last wrote them (the log applied) and the records
// carved from the store's free space, its log and its journal. Values stand
// in the columns of the live schema.
#ifndef SALVAGE_SEARCH_STORE_CONTENT_H
#define SALVAGE_SEARCH_STORE_CONTENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "carve/Carver.h"

namespace salvage_search {

// One value as SQLite stores it, as the carver gives it.
using Value = carve::Value;
inline bool IsNull(const Value& value) { return value.kind == Value::kNull; }

// One row of a table: its rowid and its values in column order. A carved
// record may hold fewer values than the table has columns (the rest read as
// NULL); `partial` says its bytes were cut short; a record whose rowid did
// not survive has `rowidKnown` false and joins nothing by it.
struct Row {
  int64_t rowid = 0;
  bool rowidKnown = true;
  std::vector<Value> values;
  bool partial = false;
};

// What a shaper asks of one table: the columns it reads (any the store's
// version lacks are left out; none named: every column), of which live rows
// need only the first `liveColumns` (an identity, a join key: a large
// table's live rows then cost little).
constexpr size_t kAllColumns = static_cast<size_t>(-1);
struct TableSpec {
  std::string name;
  std::vector<std::string> columns;
  size_t liveColumns = kAllColumns;
  // The shaper delivers the table's live rows too: they are read also when
  // nothing was carved.
  bool liveDelivered = false;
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
  std::vector<std::string> columns;  // the order of Row::values
  // The name of the column that aliases the rowid (INTEGER PRIMARY KEY), ""
  // for none: it reads as the row's rowid.
  std::string rowidAlias;
  std::vector<Row> live;
  std::vector<Row> carved;

  // The column named `name` (ASCII case ignored, as SQLite does); the
  // rowid alias, and "rowid", "oid" and "_rowid_" unless a column has that
  // name, name the rowid.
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

// The live rows of one table by rowid. Live rows come in rowid order, so
// a look-up is a binary search; a table whose rows do not (a damaged
// b-tree) is indexed by a hash map instead.
class LiveRows {
 public:
  LiveRows() = default;
  explicit LiveRows(const TableContent* table);
  // The first live row of `rowid` or null.
  const Row* Find(int64_t rowid) const;

 private:
  const std::vector<Row>* rows_ = nullptr;
  bool sorted_ = true;
  std::unordered_map<int64_t, const Row*> byRowid_;  // when not sorted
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
  LiveRows live_;
  std::unordered_map<int64_t, const Row*> carved_;
};

// Some rows of one table, in order: what RowsByKey gives for one key.
class RowRange {
 public:
  RowRange() = default;
  RowRange(const Row* const* begin, const Row* const* end) : begin_(begin), end_(end) {}
  explicit RowRange(const std::vector<const Row*>& rows) : begin_(rows.data()), end_(rows.data() + rows.size()) {}
  const Row* const* begin() const { return begin_; }
  const Row* const* end() const { return end_; }
  bool empty() const { return begin_ == end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  const Row* front() const { return *begin_; }

 private:
  const Row* const* begin_ = nullptr;
  const Row* const* end_ = nullptr;
};

// Rows of one table grouped by the integer value of one column (a foreign
// key): live rows first, then deleted records, each in table order.
class RowsByKey {
 public:
  RowsByKey() = default;
  RowsByKey(const RowIndex& rows, const std::string& keyColumn);
  RowRange Of(int64_t key) const;

 private:
  // Sorted by key, the rows of one key in the order above.
  std::vector<int64_t> keys_;
  std::vector<const Row*> rows_;
};

// True when `carved` repeats `other`: the same rowid (or both unknown) and,
// for every value the carved record holds, the same value (a partial record
// is compared over what it holds).
bool SameRecord(const TableContent& table, const Row& carved, const Row& other);

// The carved records of `table` that are no live row and no repeat of
// another carved record, in carved order: a record is left out when a live
// row has its rowid and its values, or when another carved record holds
// the same (of a partial record and a complete one that agree, the complete
// one stays; records without a rowid repeat one another only with all
// values equal).
std::vector<const Row*> DeletedRecords(const TableContent& table);
// The same with the table's live rows already indexed.
std::vector<const Row*> DeletedRecords(const TableContent& table, const LiveRows& live);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_STORE_CONTENT_H
