/*
 * Builds a temporary database from SQL text and copies its tables into the content structures the
 * search works on, with rows marked live or carved. ReadTable chooses the columns and reads the
 * rows. LiveContent does so once; ContentAfter does so before and after a delete and takes the
 * rows that vanished or changed as carved. Live rows are shortened last, because that comparison
 * needs them whole.
 */
#include "kit/StoreContentKit.h"

#include <sqlite3.h>
#include <strings.h>

#include "kit/TestKit.h"

namespace kit {

using salvage_search::Row;
using salvage_search::StoreContent;
using salvage_search::TableContent;
using salvage_search::TableSpec;
using salvage_search::Value;

Value I(int64_t v) { return Value::Integer(v); }
Value R(double v) { return Value::Real(v); }
Value S(const std::string& v) { return Value::Text(v); }
Value B(const std::string& bytes) { return Value::Blob(bytes); }
Value N() { return Value(); }

namespace {

Value ColumnValue(sqlite3_stmt* stmt, int i) {
  // Asked before any value is fetched, since a conversion by SQLite would make the reported type
  // meaningless. Text and blob lengths come from the byte count, so zero bytes inside them are
  // kept.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return I(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return R(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return S(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      // SQLite returns a null pointer for a blob of length zero; it stays an empty blob here and
      // does not become a null value.
      return B(bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string());
    }
    default: return N();
  }
}

// The table of `spec` with the columns it asks for, as the search's loader
// projects them, and every row as a live row.
bool ReadTable(sqlite3* db, const TableSpec& spec, TableContent& table) {
  table.name = spec.name;
  sqlite3_stmt* stmt = nullptr;
  const std::string info = "PRAGMA table_info(\"" + spec.name + "\")";
  if (sqlite3_prepare_v2(db, info.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  std::vector<std::string> columns;
  int keys = 0;
  int keyColumn = -1;
  bool integerKey = false;
  // Of each table_info row, column 1 is the name, 2 the declared type and 5 the position in the
  // primary key, which is 0 outside the key.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    if (sqlite3_column_int(stmt, 5) > 0) {
      ++keys;
      keyColumn = static_cast<int>(columns.size()) - 1;
      integerKey = type != nullptr && strcasecmp(type, "INTEGER") == 0;
    }
  }
  sqlite3_finalize(stmt);
  if (columns.empty()) return false;
  // A single key column declared INTEGER is another name for the rowid. With "id INTEGER PRIMARY
  // KEY, name TEXT", `id` becomes the alias and is skipped below, leaving only `name` as a column.
  // A key over two columns, or one declared INT, sets no alias and stays among the columns.
  if (keys == 1 && integerKey) table.rowidAlias = columns[static_cast<size_t>(keyColumn)];

  std::vector<int> picked;  // store column of each projected column
  for (size_t i = 0; i < columns.size(); ++i) {
    if (static_cast<int>(i) == keyColumn && !table.rowidAlias.empty()) continue;
    bool wanted = spec.columns.empty();
    for (const std::string& name : spec.columns) wanted = wanted || strcasecmp(name.c_str(), columns[i].c_str()) == 0;
    if (!wanted) continue;
    picked.push_back(static_cast<int>(i));
  }
  // In the order the TableSpec names them.
  std::vector<int> ordered;
  if (spec.columns.empty()) {
    ordered = picked;
  } else {
    // For store columns a, b, c and a request for c, a, `picked` is 0, 2 and `ordered` becomes 2,
    // 0. A name the table lacks adds nothing.
    for (const std::string& name : spec.columns) {
      for (int i : picked) {
        if (strcasecmp(name.c_str(), columns[static_cast<size_t>(i)].c_str()) == 0) ordered.push_back(i);
      }
    }
  }
  for (int i : ordered) table.columns.push_back(columns[static_cast<size_t>(i)]);

  const std::string rows = "SELECT rowid, * FROM \"" + spec.name + "\"";
  if (sqlite3_prepare_v2(db, rows.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row row;
    row.rowid = sqlite3_column_int64(stmt, 0);
    // The rowid selected first shifts each store column by one.
    for (int i : ordered) row.values.push_back(ColumnValue(stmt, i + 1));
    table.live.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return true;
}

void TrimLiveRows(StoreContent& store, const std::vector<TableSpec>& specs) {
  for (TableContent& table : store.tables) {
    for (const TableSpec& spec : specs) {
      if (spec.name != table.name) continue;
      for (Row& row : table.live) {
        // Only ever shortens: with liveColumns 2, a row of five values keeps its first two and a
        // row of one stays as it is. Carved rows and the column names are untouched.
        if (row.values.size() > spec.liveColumns) row.values.resize(spec.liveColumns);
      }
    }
  }
}

}  // namespace

std::vector<TableSpec> AllColumns(const std::vector<std::string>& tables) {
  std::vector<TableSpec> specs;
  for (const std::string& name : tables) specs.push_back({name, {}});
  return specs;
}

StoreContent LiveContent(const std::string& sql, const std::vector<TableSpec>& tables, std::string& error) {
  TempStore store(sql);
  error = store.error();
  StoreContent content;
  content.path = store.path();
  for (const TableSpec& spec : tables) {
    TableContent table;
    if (ReadTable(store.db(), spec, table)) content.tables.push_back(std::move(table));
  }
  TrimLiveRows(content, tables);
  return content;
}

StoreContent ContentAfter(const std::string& sql, const std::string& deleteSql, const std::vector<TableSpec>& tables,
                          std::string& error) {
  TempStore store(sql);
  error = store.error();
  StoreContent before;
  StoreContent after;
  after.path = store.path();
  for (const TableSpec& spec : tables) {
    TableContent table;
    if (ReadTable(store.db(), spec, table)) before.tables.push_back(std::move(table));
  }
  char* message = nullptr;
  // Runs only on a store that built without error, so the first error is the one reported.
  if (error.empty() && sqlite3_exec(store.db(), deleteSql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? message : "delete failed";
  }
  sqlite3_free(message);
  for (const TableSpec& spec : tables) {
    TableContent table;
    if (ReadTable(store.db(), spec, table)) after.tables.push_back(std::move(table));
  }
  for (TableContent& table : after.tables) {
    const TableContent* old = before.Table(table.name);
    if (old == nullptr) continue;
    for (const Row& row : old->live) {
      bool kept = false;
      // A row counts as kept only if its rowid and all its values match. If row 2 is deleted and
      // row 3 updated, the carved rows are 2 and the old version of 3, while the new 3 is live.
      for (const Row& now : table.live) kept = kept || (now.rowid == row.rowid && now.values == row.values);
      if (!kept) table.carved.push_back(row);
    }
  }
  TrimLiveRows(after, tables);
  return after;
}

// Adds to the first table with exactly this name; without one, nothing changes and the result is
// false.
bool AddCarved(StoreContent& store, const std::string& table, int64_t rowid, std::vector<Value> values,
               bool partial) {
  for (TableContent& t : store.tables) {
    if (t.name != table) continue;
    Row row;
    row.rowid = rowid;
    row.values = std::move(values);
    row.partial = partial;
    t.carved.push_back(std::move(row));
    return true;
  }
  return false;
}

}  // namespace kit
