#include "carve/SchemaReader.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

#include "carve/Btree.h"
#include "carve/Record.h"

namespace carve {
namespace {

// Statements the parser runs are tiny; a statement that runs long loops.
constexpr int kProgressSteps = 10000;
// Together about 100 * 10000, or a million, virtual machine steps for one ParseTable call.
constexpr int kMaxProgressCalls = 100;

bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Comments count as space, as they do in SQL. An unclosed one runs to the end of the text, so the
// result can be s.size() and callers must check it.
size_t SkipSpace(const std::string& s, size_t i) {
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      size_t nl = s.find('\n', i);
      i = nl == std::string::npos ? s.size() : nl + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t close = s.find("*/", i + 2);
      i = close == std::string::npos ? s.size() : close + 2;
    } else {
      break;
    }
  }
  return i;
}

// Moves *i only on success, so a caller can try one keyword after another from the same place. kw
// must be in capitals.
bool TakeKeyword(const std::string& s, size_t* i, const char* kw) {
  size_t at = SkipSpace(s, *i);
  const size_t n = std::strlen(kw);
  if (at + n > s.size()) return false;
  for (size_t k = 0; k < n; ++k) {
    if (std::toupper(static_cast<unsigned char>(s[at + k])) != kw[k]) return false;
  }
  // The word must end here, or TABLE would match the start of TABLES.
  if (at + n < s.size() && IsIdentChar(static_cast<unsigned char>(s[at + n]))) return false;
  *i = at + n;
  return true;
}

// Skips one name: "..." (doubled quotes inside), `...`, [...], '...', or a
// bare identifier.
bool TakeName(const std::string& s, size_t* i) {
  size_t at = SkipSpace(s, *i);
  if (at >= s.size()) return false;
  const char open = s[at];
  if (open == '"' || open == '`' || open == '\'' || open == '[') {
    const char close = open == '[' ? ']' : open;
    size_t k = at + 1;
    while (k < s.size()) {
      if (s[k] == close) {
        // A bracketed name has no doubled form: it ends at the first closing bracket.
        if (close != ']' && k + 1 < s.size() && s[k + 1] == close) {
          k += 2;
          continue;
        }
        *i = k + 1;
        return true;
      }
      ++k;
    }
    return false;
  }
  size_t k = at;
  while (k < s.size() && IsIdentChar(static_cast<unsigned char>(s[k]))) ++k;
  if (k == at) return false;
  *i = k;
  return true;
}

// Splits "CREATE [TEMP] [VIRTUAL] TABLE [IF NOT EXISTS] [schema.]name rest".
bool SplitCreateTable(const std::string& sql, bool* isVirtual, std::string* rest) {
  // The rest starts right after the name: CREATE TABLE IF NOT EXISTS main."a b"(x INT) leaves (x
  // INT).
  size_t i = 0;
  if (!TakeKeyword(sql, &i, "CREATE")) return false;
  if (!TakeKeyword(sql, &i, "TEMPORARY")) TakeKeyword(sql, &i, "TEMP");
  *isVirtual = TakeKeyword(sql, &i, "VIRTUAL");
  if (!TakeKeyword(sql, &i, "TABLE")) return false;
  // A table may itself be called "if"; when the three words do not all follow, go back and read it
  // as the name.
  size_t save = i;
  if (!(TakeKeyword(sql, &i, "IF") && TakeKeyword(sql, &i, "NOT") && TakeKeyword(sql, &i, "EXISTS"))) {
    i = save;
  }
  if (!TakeName(sql, &i)) return false;
  size_t dot = SkipSpace(sql, i);
  if (dot < sql.size() && sql[dot] == '.') {
    i = dot + 1;
    // The name before the dot was the schema's; the table's own name follows it.
    if (!TakeName(sql, &i)) return false;
  }
  *rest = sql.substr(i);
  return true;
}

int BinaryCollation(void*, int n1, const void* a, int n2, const void* b) {
  // Compare the common length first; on a tie the shorter sorts first, so "ab" against "abc" gives
  // 2 - 3 = -1.
  int c = std::memcmp(a, b, static_cast<size_t>(n1 < n2 ? n1 : n2));
  return c != 0 ? c : n1 - n2;
}

// Stores declare collations SQLite here does not know; compare bytes.
void CollationNeeded(void*, sqlite3* db, int, const char* name) {
  // Without this, a column with an unknown COLLATE would make the whole CREATE TABLE fail.
  sqlite3_create_collation(db, name, SQLITE_UTF8, nullptr, &BinaryCollation);
}

int Progress(void* calls) {
  int* n = static_cast<int*>(calls);
  // A non-zero result makes SQLite interrupt the running statement. The count belongs to one
  // ParseTable call, so its statements share the allowance.
  return ++*n > kMaxProgressCalls ? 1 : 0;
}

Value ColumnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return Value::Integer(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return Value::Real(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      // Ask for the text before its length: the text call may convert the value, and the length
      // must be that of the result.
      const unsigned char* t = sqlite3_column_text(st, i);
      return Value::Text(t ? std::string(reinterpret_cast<const char*>(t),
                                         static_cast<size_t>(sqlite3_column_bytes(st, i)))
                           : std::string());
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for a blob of length zero; that is still a blob, not a null
      // value.
      const void* b = sqlite3_column_blob(st, i);
      return Value::Blob(b ? std::string(static_cast<const char*>(b),
                                         static_cast<size_t>(sqlite3_column_bytes(st, i)))
                           : std::string());
    }
    default:
      return Value::Null();
  }
}

std::string ColumnText(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// sqlite3_prepare_v2 compiles one statement and points tail behind it. Anything left but space,
// comments and semicolons means a second statement, and the callers then refuse the text.
bool OnlyBlanks(const char* tail) {
  if (tail == nullptr) return true;
  std::string rest(tail);
  size_t i = 0;
  while (true) {
    i = SkipSpace(rest, i);
    if (i < rest.size() && rest[i] == ';') {
      ++i;
      continue;
    }
    break;
  }
  return i >= rest.size();
}

}  // namespace

bool SchemaRowFromValues(const std::vector<Value>& v, SchemaRow* out) {
  // The columns are type, name, tbl_name, rootpage and sql. Without a readable type and name the
  // row is of no use; the other three may be missing. *out is left alone on failure.
  if (v.size() < 5 || v[0].kind != Value::kText || v[1].kind != Value::kText) return false;
  SchemaRow r;
  r.type = v[0].bytes;
  r.name = v[1].bytes;
  r.tableName = v[2].kind == Value::kText ? v[2].bytes : std::string();
  // The range check comes before the cast, which would turn 0x100000001 into page 1.
  if (v[3].kind == Value::kInteger && v[3].integer > 0 && v[3].integer <= 0xffffffffLL) {
    r.rootPage = static_cast<uint32_t>(v[3].integer);
  }
  r.sql = v[4].kind == Value::kText ? v[4].bytes : std::string();
  *out = std::move(r);
  return true;
}

std::vector<SchemaRow> ReadSchemaRows(const PageView& view) {
  std::vector<SchemaRow> rows;
  const int encoding = static_cast<int>(view.header().encoding);
  // The schema table's root is page 1 in every SQLite database.
  WalkTable(view, 1, nullptr, [&](int64_t, const std::string& payload, bool) {
    std::vector<Value> values;
    bool cut = false;
    // The cut flag is not looked at: if the cut falls in the sql, that value is null, becomes an
    // empty string, and ParseTable turns the row down.
    if (DecodeRecord(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), encoding, 64,
                     &values, &cut)) {
      SchemaRow r;
      if (SchemaRowFromValues(values, &r)) rows.push_back(std::move(r));
    }
    return true;
  });
  return rows;
}

SchemaParser::SchemaParser() {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails, and it has to be closed. With db_
    // null, ParseTable still describes virtual tables but fails for ordinary ones.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Set before any stored text runs. No string or blob may pass 1 MiB, so a default that builds a
  // huge value fails instead of taking the memory.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, 1 << 22);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_collation_needed(db_, nullptr, &CollationNeeded);
}

SchemaParser::~SchemaParser() { sqlite3_close(db_); }

bool SchemaParser::ParseTable(const std::string& name, const std::string& sql, uint32_t rootPage, Table* out) {
  bool isVirtual = false;
  std::string rest;
  if (!SplitCreateTable(sql, &isVirtual, &rest)) return false;
  Table t;
  t.name = name;
  t.rootPage = rootPage;
  t.sql = sql;
  // A virtual table is reported without columns, and its statement is not run, since that would
  // need its module.
  if (isVirtual) {
    t.isVirtual = true;
    *out = std::move(t);
    return true;
  }
  // Only a column list: "CREATE TABLE x AS SELECT" never reaches the schema
  // that way, and would run a query.
  size_t open = SkipSpace(rest, 0);
  if (db_ == nullptr || open >= rest.size() || rest[open] != '(') return false;

  int calls = 0;
  // The handler holds a pointer to the local calls, so it must be removed on each way out from
  // here on, or a later statement would write to a dead stack slot.
  sqlite3_progress_handler(db_, kProgressSteps, &Progress, &calls);
  sqlite3_exec(db_, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
  const std::string create = "CREATE TABLE t" + rest;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // The order matters: the statement is stepped only once it has compiled and nothing else follows
  // it.
  bool ok = sqlite3_prepare_v2(db_, create.c_str(), static_cast<int>(create.size()), &st, &tail) == SQLITE_OK &&
            st != nullptr && OnlyBlanks(tail) && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  if (!ok) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return false;
  }

  int pkColumns = 0;
  int pkIndex = -1;
  if (sqlite3_prepare_v2(db_, "PRAGMA table_xinfo(t)", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const int hidden = sqlite3_column_int(st, 6);
      if (hidden == 1) continue;  // hidden columns of virtual tables
      Column c;
      c.name = ColumnText(st, 1);
      c.declaredType = ColumnText(st, 2);
      c.affinity = AffinityOf(c.declaredType);
      c.notNull = sqlite3_column_int(st, 3) != 0;
      // Stored generated columns (3) do have a value in the record, so only 2 is left out.
      c.inRecord = hidden != 2;  // 2: VIRTUAL generated, never stored
      if (sqlite3_column_type(st, 4) != SQLITE_NULL) {
        const std::string expr = ColumnText(st, 4);
        sqlite3_stmt* dv = nullptr;
        const std::string q = "SELECT " + expr;
        if (sqlite3_prepare_v2(db_, q.c_str(), static_cast<int>(q.size()), &dv, &tail) == SQLITE_OK &&
            dv != nullptr && OnlyBlanks(tail) && sqlite3_step(dv) == SQLITE_ROW) {
          c.defaultValue = ColumnValue(dv, 0);
        }
        sqlite3_finalize(dv);
      }
      // This field is the column's place in the primary key, from 1, or 0 outside it. pkIndex ends
      // up at the last key column, so it is used only when there is just one.
      if (sqlite3_column_int(st, 5) > 0) {
        ++pkColumns;
        pkIndex = static_cast<int>(t.columns.size());
      }
      t.columns.push_back(std::move(c));
    }
  }
  // A failed prepare sets st to null, which finalize accepts, so no check is needed.
  sqlite3_finalize(st);

  if (sqlite3_prepare_v2(db_, "SELECT wr FROM pragma_table_list WHERE schema='main' AND name='t'", -1, &st,
                         nullptr) == SQLITE_OK) {
    if (sqlite3_step(st) == SQLITE_ROW) t.withoutRowid = sqlite3_column_int(st, 0) != 0;
  } else {
    // Older SQLite: a WITHOUT ROWID table has no rowid column to describe.
    t.withoutRowid = sqlite3_table_column_metadata(db_, "main", "t", "rowid", nullptr, nullptr, nullptr,
                                                   nullptr, nullptr) != SQLITE_OK;
  }
  sqlite3_finalize(st);

  // A lone INTEGER PRIMARY KEY aliases the rowid, unless SQLite made an
  // index for it (INTEGER PRIMARY KEY DESC is an ordinary key).
  if (!t.withoutRowid && pkColumns == 1) {
    std::string type = t.columns[pkIndex].declaredType;
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool pkIndexExists = false;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_index_list('t') WHERE origin='pk'", -1, &st, nullptr) ==
        SQLITE_OK) {
      pkIndexExists = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    // The declared type must be exactly INTEGER. INT PRIMARY KEY has the same affinity but is an
    // ordinary column with its own index, so the affinity cannot be used here.
    if (type == "INTEGER" && !pkIndexExists) t.rowidAlias = pkIndex;
  }
  // The statements on t are finalized by now; SQLite refuses to drop a table that one is still
  // reading.
  sqlite3_exec(db_, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  if (t.columns.empty()) return false;
  *out = std::move(t);
  return true;
}

// A table whose statement does not parse is left out and the rest go on. Index rows are taken as
// they are, without reading their sql, and other types, such as views and triggers, are passed
// over.
Schema BuildSchema(const std::vector<SchemaRow>& rows) {
  Schema schema;
  SchemaParser parser;
  for (const SchemaRow& r : rows) {
    if (r.type == "table") {
      Table t;
      if (parser.ParseTable(r.name, r.sql, r.rootPage, &t)) schema.tables.push_back(std::move(t));
    } else if (r.type == "index") {
      Index ix;
      ix.name = r.name;
      ix.table = r.tableName;
      ix.rootPage = r.rootPage;
      schema.indexes.push_back(std::move(ix));
    }
  }
  return schema;
}

// SQLite's table names ignore case, so Users finds users. The pointer is into tables and goes
// stale when that vector changes.
const Table* Schema::FindTable(const std::string& name) const {
  for (const Table& t : tables) {
    if (t.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(t.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return &t;
  }
  return nullptr;
}

}  // namespace carve
