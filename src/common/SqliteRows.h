// SQLite access shared by every reader: handle release, column readers that
// clean text on the way out, the row records `TableColumnInfo` and
// `TableBasic`, and three one-shot queries.
#ifndef BRINDLE_COMMON_SQLITE_ROWS_H
#define BRINDLE_COMMON_SQLITE_ROWS_H

#include <sqlite3.h>

#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// One row (or a record filled by hand) as four name-keyed maps. A name is
// held once per map and the first value filed under it stays; the same name
// may stand in several maps.
struct TableColumnInfo {
  std::map<std::string, std::string> texts;
  std::map<std::string, long long> integers;
  std::map<std::string, double> reals;
  std::map<std::string, std::vector<unsigned char>> blobs;

  // Each files (name, value) into the map of the value's kind unless that
  // map already holds the name.
  void InsertNameProp(const std::string& name, const std::string& value);
  void InsertNameProp(const std::string& name, long long value);
  void InsertNameProp(const std::string& name, double value);
  void InsertNameProp(const std::string& name, const std::vector<unsigned char>& value);
  // Any other integer type (int, int64_t...) is filed as 64-bit, without
  // the ambiguity between the long long and double forms.
  template <typename Int, typename = std::enable_if_t<std::is_integral<Int>::value>>
  void InsertNameProp(const std::string& name, Int value) {
    InsertNameProp(name, static_cast<long long>(value));
  }
};

// One row as four ordered lists of (name, value); duplicates allowed, the
// order of appending stays.
struct TableBasic {
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, long long>> integers;
  std::vector<std::pair<std::string, double>> reals;
  std::vector<std::pair<std::string, std::vector<unsigned char>>> blobs;
};

// Finalises `statement` (may be null), then closes `database` (may be
// null). A database that still has open statements has them finalised and
// is closed again, so the file is really released; "sqlite close error !"
// is logged (level 3) only when that second close fails.
void FreeSqlite(sqlite3* database, sqlite3_stmt* statement);

// Column readers; the statement must stand on a row, columns count from 0.
// The text of the column (up to any NUL in it) cleaned by garbledFilter;
// "" for NULL, for a statement not on a row and for a text of 2^31-1 bytes
// or more.
std::string GetSqliteColumnText(sqlite3_stmt* statement, int column);
// The column's result name (alias or bare name); "" when SQLite gives none.
std::string GetSqliteColumnName(sqlite3_stmt* statement, int column);
// A copy of the column's bytes; empty for NULL and a zero-length blob.
std::vector<unsigned char> GetSqliteColumnBlob(sqlite3_stmt* statement, int column);
// Appends sqlite3_column_int of columns first .. last-1.
void GetSqliteColumnInts(sqlite3_stmt* statement, std::vector<int>& out, int first, int last);
// Files the column under its result name by storage class: INTEGER
// (64-bit) into `integers`, FLOAT into `reals`, TEXT (cleaned) into
// `texts`, BLOB into `blobs`; NULL files nothing. A name already in that
// map keeps its first value (of two equal names the leftmost wins).
void GetSqliteColumnValue(sqlite3_stmt* statement, int column, TableColumnInfo& row);

// Row callback of GetSearchResRowCount: stores atoi of the first value
// (NULL counts as 0) into the int `context` points to; returns 0.
int result_count_callback(void* context, int columnCount, char** values, char** names);

// Runs `sql` with sqlite3_exec and returns the integer value of the first
// column of the last row it yields; 0 without a row. Errors are ignored:
// the result is the last row delivered before them, or 0.
int GetSearchResRowCount(sqlite3* database, const std::string& sql);

// Prepare `sql`, step once and read column 0 (as int, respectively
// 64-bit). Returns 0 with the value (0 when there is no row), 3 when it
// cannot be prepared, 6 when the step fails; the output is untouched on 3
// and 6. The statement is always finalised.
int IsItemExist(sqlite3* database, const std::string& sql, int& out);
int GetTableCount(sqlite3* database, const std::string& sql, unsigned long long& out);

// `name` as a quoted SQL identifier ("a""b" for a"b), for table and column
// names found in sqlite_master, which cannot be bound.
std::string QuoteSqlIdentifier(const std::string& name);

// The affinity SQLite gives a column of declared type `declared` ("" or
// null: none, which reads as "BLOB"): "INTEGER", "TEXT", "BLOB", "REAL" or
// "NUMERIC", by SQLite's own rules in their order.
const char* SqlAffinityOf(const char* declared);

#endif  // BRINDLE_COMMON_SQLITE_ROWS_H
