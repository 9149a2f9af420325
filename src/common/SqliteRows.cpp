/*
 * Turns the columns of a stepped SQLite statement into plain C++ values and shuts database handles
 * down. GetSqliteColumnValue is the meeting point of the row path: it asks for the storage class,
 * fetches the value through the text and blob readers, and files it with the matching
 * InsertNameProp overload. The one-shot queries bypass those records and hand back a bare number,
 * two of them through StepOnce and one through sqlite3_exec. A caller steps its statement first,
 * reads the columns, and calls FreeSqlite last, which also clears away the private copy
 * StoreOpener may have made for the handle.
 */
#include "common/SqliteRows.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "DeviceSalvage.h"
#include "common/PreparedStatement.h"
#include "common/StoreOpener.h"
#include "common/Utf8.h"

void TableColumnInfo::InsertNameProp(const std::string& name, const std::string& value) {
  // emplace leaves an existing entry alone, where operator[] would overwrite it; the rule that the
  // first value stays rests on this.
  texts.emplace(name, value);
}

void TableColumnInfo::InsertNameProp(const std::string& name, long long value) {
  integers.emplace(name, value);
}

void TableColumnInfo::InsertNameProp(const std::string& name, double value) {
  reals.emplace(name, value);
}

void TableColumnInfo::InsertNameProp(const std::string& name,
                                     const std::vector<unsigned char>& value) {
  blobs.emplace(name, value);
}

void FreeSqlite(sqlite3* database, sqlite3_stmt* statement) {
  // Comes before the close, since a statement still open would make sqlite3_close report busy. It
  // also runs when there is no database to close.
  if (statement != nullptr) sqlite3_finalize(statement);
  if (database == nullptr) return;
  // Taken out of the book while the handle still lives, so that a handle
  // opened meanwhile at the same address is never mistaken for it.
  const std::string copy = TakeStoreCopy(database);
  // sqlite3_close (not _v2) reports busy instead of leaving a zombie
  // connection that keeps the file open.
  if (sqlite3_close(database) == SQLITE_BUSY) {
    while (sqlite3_stmt* open = sqlite3_next_stmt(database, nullptr)) sqlite3_finalize(open);
    // The loop above asked for the first remaining statement until none was left, so pointers to
    // those statements held elsewhere are now dangling.
    if (sqlite3_close(database) != SQLITE_OK) Log(3, "sqlite close error !");
  }
  // Only after the close, as SQLite works on the files in that folder until then. For a handle
  // that has no copy the path is empty and nothing is removed.
  RemoveStoreCopyFolder(copy);
}

std::string GetSqliteColumnText(sqlite3_stmt* statement, int column) {
  if (statement == nullptr) return std::string();
  const unsigned char* raw = sqlite3_column_text(statement, column);
  if (raw == nullptr) return std::string();
  const size_t length = std::strlen(reinterpret_cast<const char*>(raw));
  // The filter takes its length as an int, so a longer text would not survive the cast below.
  if (length >= static_cast<size_t>(INT_MAX)) return std::string();
  std::string text(reinterpret_cast<const char*>(raw), length);
  if (text.empty()) return text;
  int removed = 0;
  garbledFilter(&text[0], static_cast<int>(length), removed);
  // The filter works in place and reports how many bytes it dropped: 10 bytes with 3 removed leave
  // the first 7.
  text.resize(length - static_cast<size_t>(removed));
  return text;
}

std::string GetSqliteColumnName(sqlite3_stmt* statement, int column) {
  if (statement == nullptr) return std::string();
  const char* name = sqlite3_column_name(statement, column);
  return name != nullptr ? std::string(name) : std::string();
}

std::vector<unsigned char> GetSqliteColumnBlob(sqlite3_stmt* statement, int column) {
  if (statement == nullptr) return {};
  const unsigned char* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
  if (bytes == nullptr) return {};
  // Asked after sqlite3_column_blob, so the count belongs to the form of the value that `bytes`
  // points to.
  const int count = sqlite3_column_bytes(statement, column);
  if (count <= 0) return {};
  return std::vector<unsigned char>(bytes, bytes + count);
}

void GetSqliteColumnInts(sqlite3_stmt* statement, std::vector<int>& out, int first, int last) {
  // `last` is exclusive: first 2 and last 5 append columns 2, 3 and 4. A NULL column still appends
  // 0, so positions in `out` stay aligned with the columns.
  for (int i = first; i < last; ++i) out.push_back(sqlite3_column_int(statement, i));
}

void GetSqliteColumnValue(sqlite3_stmt* statement, int column, TableColumnInfo& row) {
  if (statement == nullptr) return;
  // The storage class first: a later accessor may convert the value.
  const int type = sqlite3_column_type(statement, column);
  const std::string name = GetSqliteColumnName(statement, column);
  switch (type) {
    case SQLITE_INTEGER:
      row.InsertNameProp(name, static_cast<long long>(sqlite3_column_int64(statement, column)));
      break;
    case SQLITE_FLOAT:
      row.InsertNameProp(name, sqlite3_column_double(statement, column));
      break;
    case SQLITE_TEXT:
      row.InsertNameProp(name, GetSqliteColumnText(statement, column));
      break;
    case SQLITE_BLOB:
      row.InsertNameProp(name, GetSqliteColumnBlob(statement, column));
      break;
    default:
      break;  // NULL: the name stays absent
  }
}

int result_count_callback(void* context, int columnCount, char** values, char** names) {
  (void)names;
  if (context == nullptr) return 0;
  int* out = static_cast<int*>(context);
  *out = (columnCount > 0 && values != nullptr && values[0] != nullptr) ? std::atoi(values[0]) : 0;
  // A nonzero return would make sqlite3_exec abort. Going on lets later rows overwrite the value,
  // so rows 3 and 7 end as 7.
  return 0;
}

int GetSearchResRowCount(sqlite3* database, const std::string& sql) {
  int count = 0;
  if (database == nullptr) return 0;
  sqlite3_exec(database, sql.c_str(), result_count_callback, &count, nullptr);
  return count;
}

namespace {

// Prepares `sql`, steps once; 0 with `onRow` called on a row, 3 or 6.
template <typename ReadRow>
int StepOnce(sqlite3* database, const std::string& sql, ReadRow onRow) {
  PreparedStatement stmt = PrepareStatement(database, sql.c_str());
  if (!stmt) return 3;
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    // `onRow` must take its value here, while the statement still stands on the row.
    onRow(stmt.get());
    return 0;
  }
  // -1 means the query ran but gave no row; both callers turn it into success with a value of 0.
  return rc == SQLITE_DONE ? -1 : 6;
}

}  // namespace

int IsItemExist(sqlite3* database, const std::string& sql, int& out) {
  const int rc = StepOnce(database, sql, [&](sqlite3_stmt* s) { out = sqlite3_column_int(s, 0); });
  if (rc == -1) {
    out = 0;
    return 0;
  }
  return rc;
}

int GetTableCount(sqlite3* database, const std::string& sql, unsigned long long& out) {
  const int rc = StepOnce(database, sql, [&](sqlite3_stmt* s) {
    out = static_cast<unsigned long long>(sqlite3_column_int64(s, 0));
  });
  if (rc == -1) {
    out = 0;
    return 0;
  }
  return rc;
}

std::string QuoteSqlIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // Doubling an embedded quote keeps it from ending the identifier early.
    if (c == '"') out += '"';
  }
  return out + "\"";
}

const char* SqlAffinityOf(const char* declared) {
  std::string type = declared != nullptr ? declared : "";
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
  // The order of these tests decides: "FLOATING POINT" contains INT and so gives INTEGER, though
  // FLOA would match further down. "DECIMAL(10,5)" matches nothing and falls through to NUMERIC.
  if (has("INT")) return "INTEGER";
  if (has("CHAR") || has("CLOB") || has("TEXT")) return "TEXT";
  if (type.empty() || has("BLOB")) return "BLOB";
  if (has("REAL") || has("FLOA") || has("DOUB")) return "REAL";
  return "NUMERIC";
}
