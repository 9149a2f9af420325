#include "kit/StoreContentKit.h"

#include <sqlite3.h>

#include "kit/TestKit.h"

namespace kit {

using salvage_search::Row;
using salvage_search::StoreContent;
using salvage_search::TableContent;
using salvage_search::Value;

Value I(int64_t v) { return Value::Integer(v); }
Value R(double v) { return Value::Real(v); }
Value S(const std::string& v) { return Value::Text(v); }
Value B(const std::string& bytes) { return Value::Blob(bytes); }
Value N() { return Value(); }

namespace {

Value ColumnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return I(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return R(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return S(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return B(bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string());
    }
    default: return N();
  }
}

bool ReadTable(sqlite3* db, const std::string& name, TableContent& table) {
  table.name = name;
  sqlite3_stmt* stmt = nullptr;
  const std::string info = "PRAGMA table_info(\"" + name + "\")";
  if (sqlite3_prepare_v2(db, info.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  int keys = 0;
  int keyColumn = -1;
  bool integerKey = false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int index = static_cast<int>(table.columns.size());
    table.columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    if (sqlite3_column_int(stmt, 5) > 0) {
      ++keys;
      keyColumn = index;
      integerKey = type != nullptr && sqlite3_stricmp(type, "INTEGER") == 0;
    }
  }
  sqlite3_finalize(stmt);
  if (table.columns.empty()) return false;
  if (keys == 1 && integerKey) table.rowidColumn = keyColumn;

  const std::string rows = "SELECT rowid, * FROM \"" + name + "\"";
  if (sqlite3_prepare_v2(db, rows.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row row;
    row.rowid = sqlite3_column_int64(stmt, 0);
    for (int i = 1; i < sqlite3_column_count(stmt); ++i) {
      // A record keeps NULL where the rowid alias stands.
      row.values.push_back(i - 1 == table.rowidColumn ? N() : ColumnValue(stmt, i));
    }
    table.live.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return true;
}

}  // namespace

StoreContent LiveContent(const std::string& sql, const std::vector<std::string>& tables, std::string& error) {
  TempStore store(sql);
  error = store.error();
  StoreContent content;
  content.path = store.path();
  for (const std::string& name : tables) {
    TableContent table;
    if (ReadTable(store.db(), name, table)) content.tables.push_back(std::move(table));
  }
  return content;
}

StoreContent ContentAfter(const std::string& sql, const std::string& deleteSql,
                          const std::vector<std::string>& tables, std::string& error) {
  TempStore store(sql);
  error = store.error();
  StoreContent before;
  StoreContent after;
  after.path = store.path();
  for (const std::string& name : tables) {
    TableContent table;
    if (ReadTable(store.db(), name, table)) before.tables.push_back(std::move(table));
  }
  char* message = nullptr;
  if (error.empty() && sqlite3_exec(store.db(), deleteSql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? message : "delete failed";
  }
  sqlite3_free(message);
  for (const std::string& name : tables) {
    TableContent table;
    if (ReadTable(store.db(), name, table)) after.tables.push_back(std::move(table));
  }
  for (TableContent& table : after.tables) {
    const TableContent* old = before.Table(table.name);
    if (old == nullptr) continue;
    for (const Row& row : old->live) {
      bool kept = false;
      for (const Row& now : table.live) kept = kept || (now.rowid == row.rowid && now.values == row.values);
      if (!kept) table.carved.push_back(row);
    }
  }
  return after;
}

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
