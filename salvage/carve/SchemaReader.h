// The live schema: the rows of sqlite_schema read from page 1's b-tree, and
// the tables and indexes they describe. SQLite parses each CREATE TABLE in
// a private in-memory database; nothing of the store is handed to it but
// the statement's text.
#ifndef SALVAGE_CARVE_SCHEMA_READER_H
#define SALVAGE_CARVE_SCHEMA_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "carve/Carver.h"
#include "carve/PageView.h"

struct sqlite3;

namespace carve {

struct SchemaRow {
  std::string type;  // "table", "index", "view", "trigger"
  std::string name;
  std::string tableName;
  uint32_t rootPage = 0;
  std::string sql;
};

// Decodes one sqlite_schema record (5 values). False when it is not one.
bool SchemaRowFromValues(const std::vector<Value>& values, SchemaRow* out);

// The rows of sqlite_schema in the live view.
std::vector<SchemaRow> ReadSchemaRows(const PageView& view);

// Parses CREATE statements into tables. One parser serves many statements.
class SchemaParser {
 public:
  SchemaParser();
  ~SchemaParser();
  SchemaParser(const SchemaParser&) = delete;
  SchemaParser& operator=(const SchemaParser&) = delete;

  // The table `name` that `sql` (a CREATE TABLE or CREATE VIRTUAL TABLE)
  // creates, with its root page. False when SQLite does not accept it.
  bool ParseTable(const std::string& name, const std::string& sql, uint32_t rootPage, Table* out);

 private:
  ::sqlite3* db_ = nullptr;
};

// The schema the rows describe. Tables SQLite cannot parse are left out.
Schema BuildSchema(const std::vector<SchemaRow>& rows);

}  // namespace carve

#endif  // SALVAGE_CARVE_SCHEMA_READER_H
