// The library's own statement texts read as SQLite tokens, and the two
// rewrites the store statements need on another app version or a damaged
// store: a column the store lacks read as NULL, and every table read
// without its indexes. Only fixed statement texts of the readers go
// through here; nothing of a store is ever spliced into SQL.
#ifndef BRINDLE_COMMON_SQL_TEXT_H
#define BRINDLE_COMMON_SQL_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

enum class SqlTokenKind {
  kWord,        // a bare name or keyword (SELECT, M, ZTITLE)
  kQuotedName,  // "name", [name] or `name`: always a name, never a keyword
  kLiteral,     // 'text', a number, X'blob'
  kParameter,   // ?, ?1, :name, @name, $name
  kSymbol,      // punctuation and operators: ( ) , . = || ...
};

struct SqlToken {
  SqlTokenKind kind;
  size_t begin = 0;   // byte offset in the text
  size_t length = 0;  // bytes of the token as written
  std::string name;   // kWord and kQuotedName: the name without its quotes
};

// The tokens of `sql`, comments and blanks left out. An unterminated
// quote or comment runs to the end of the text.
std::vector<SqlToken> TokenizeSql(const std::string& sql);

// One table of a FROM clause (of any select of the statement).
struct SqlTableReference {
  std::string schema;  // "" when not qualified
  std::string table;
  std::string alias;   // "" when none
};

// The tables named after FROM, JOIN or a comma of a FROM clause, in text
// order; subqueries in parentheses and table-valued functions are not
// tables.
std::vector<SqlTableReference> SqlTableReferences(const std::string& sql);

// `sql` with the column reference `reference` (as SQLite's "no such
// column: <reference>" writes it: col, alias.col or schema.table.col) read
// as NULL. With `offset` (sqlite3_error_offset, -1 when unknown) naming the
// start of one reference, only that one is replaced; otherwise every
// reference written that way. A reference that stands alone as a result
// column becomes NULL AS "col", so the result keeps its name. Returns
// `sql` unchanged when no such reference is found, and when a reference
// stands where NULL would decide which rows come rather than empty a field
// (WHERE, GROUP BY, HAVING, the ON of an inner join, a table built in the
// FROM clause, or the ON of a LEFT JOIN whose table such a clause reads):
// that statement then fails to prepare, as it did before.
std::string SqlWithNullColumn(const std::string& sql, const std::string& reference, int offset);

// `sql` with NOT INDEXED after every table of its FROM clauses (rowid
// look-ups still work), so the rows come from the tables themselves.
// Tables that already carry INDEXED BY or NOT INDEXED are left alone.
std::string SqlWithoutIndexes(const std::string& sql);

#endif  // BRINDLE_COMMON_SQL_TEXT_H
