// Values of deleted records in the forms the SDK's readers give the same
// columns, so that a deleted record's texts, dates and identity keys equal
// those of the live documents. The readers let SQLite convert (column text,
// strftime, replace); so does this, on a private in-memory connection.
#ifndef SALVAGE_SEARCH_VALUE_FORMS_H
#define SALVAGE_SEARCH_VALUE_FORMS_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "search/StoreContent.h"

namespace salvage_search {

// Not thread-safe: one per search.
class ValueForms {
 public:
  ValueForms();
  ~ValueForms();
  ValueForms(const ValueForms&) = delete;
  ValueForms& operator=(const ValueForms&) = delete;

  // False when the in-memory connection could not be made; every form is
  // then "" (or 0).
  bool ok() const { return db_ != nullptr; }

  // The column text a reader gets: SQLite's text of the value (a number in
  // SQLite's decimal form, "" for NULL), cut at a NUL and cleaned of
  // malformed UTF-8 and control characters.
  std::string Text(const Value& value);

  // Apple reference-time seconds (2001-01-01 UTC) as local
  // "%m-%d-%Y %H:%M:%S", the readers' `strftime(..., v + 0978307200,
  // 'unixepoch', 'localtime')`; "" for NULL or what SQLite cannot date.
  std::string ReferenceDate(const Value& value);

  // The Messages date: the first nine characters of the stored number
  // taken as reference-time seconds (`substr(v,1,9) + 0978307200`), since
  // later stores count nanoseconds.
  std::string MessageDate(const Value& value);

  // Unix seconds as local "%m-%d-%Y %H:%M:%S".
  std::string UnixDate(const Value& value);

  // The call-history address: the value's text with every blank, '-', '('
  // and ')' removed, cleaned like Text.
  std::string CallAddress(const Value& value);

  // The value read as a 32-bit integer, as sqlite3_column_int reads it.
  int Int32(const Value& value);
  // The value read as a 64-bit integer, as sqlite3_column_int64 reads it.
  int64_t Int64(const Value& value);

 private:
  struct Statement;
  std::string Run(Statement& statement, const Value& value);

  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> text_, reference_, message_, unix_, address_;
};

// Binds `value` as parameter `index` of `statement`.
int BindValue(sqlite3_stmt* statement, int index, const Value& value);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_VALUE_FORMS_H
