// A prepared statement that finalises itself on every path.
#ifndef BRINDLE_COMMON_PREPARED_STATEMENT_H
#define BRINDLE_COMMON_PREPARED_STATEMENT_H

#include <sqlite3.h>

#include <memory>

using PreparedStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// `sql` prepared on `db`; holds null when `db` is null or the text does not
// prepare (a store without the table or column).
inline PreparedStatement PrepareStatement(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (!db || sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    raw = nullptr;
  }
  return PreparedStatement(raw, &sqlite3_finalize);
}

#endif  // BRINDLE_COMMON_PREPARED_STATEMENT_H
