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
// The same for the tables at `positions` (indexes into SqlFromTables).
std::string SqlWithoutIndexesOn(const std::string& sql, const std::vector<size_t>& positions);

// SqlTableReferences with where each table stands.
struct SqlFromTable {
  SqlTableReference reference;
  std::string name;         // as the statement calls it: its alias, else its table
  bool outermost = false;   // in the statement's own select, not a subquery
  bool leftJoined = false;  // outermost, brought by LEFT JOIN ... ON
};
std::vector<SqlFromTable> SqlFromTables(const std::string& sql);

// `sql` with the table at `position` (an index into SqlFromTables) read
// from `schema`.`table` instead, under the name the statement gives it.
std::string SqlReadingTableFrom(const std::string& sql, size_t position, const std::string& schema,
                                const std::string& table);

// `sql` without the LEFT JOINs of the tables at `positions` (indexes into
// SqlFromTables), and without every LEFT JOIN whose ON reads one of them;
// their columns in the result and ORDER BY read as NULL, so each row of
// the rest comes once, with those fields empty. "" when that would change
// which rows come: one of them is not LEFT JOINed, a WHERE, GROUP BY,
// HAVING or inner join reads it, or the select folds or cuts rows
// (DISTINCT, aggregates, LIMIT, a compound select). A column named without
// its table is not seen here: preparing the result tells.
std::string SqlWithoutJoins(const std::string& sql, const std::vector<size_t>& positions);

// `sql` with the rowids of the tables it calls `names` added after its
// result columns, in that order; "" when its outermost FROM clause holds
// other than named tables or it is a compound select.
std::string SqlWithRowidsOf(const std::string& sql, const std::vector<std::string>& names);

#endif  // BRINDLE_COMMON_SQL_TEXT_H
