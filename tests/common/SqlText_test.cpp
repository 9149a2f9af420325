#include <gtest/gtest.h>

#include <string>

#include "common/SqlText.h"

namespace {

TEST(SqlText, TokensSkipQuotesAndComments) {
  const std::string sql = "SELECT 'a b', \"x\"\"y\", [z w] -- note\n FROM /* c */ t WHERE v >= ?1";
  std::vector<SqlToken> tokens = TokenizeSql(sql);
  ASSERT_EQ(12u, tokens.size());
  EXPECT_EQ(SqlTokenKind::kLiteral, tokens[1].kind);
  EXPECT_EQ("'a b'", sql.substr(tokens[1].begin, tokens[1].length));
  EXPECT_EQ(SqlTokenKind::kQuotedName, tokens[3].kind);
  EXPECT_EQ("x\"y", tokens[3].name);
  EXPECT_EQ("z w", tokens[5].name);
  EXPECT_EQ("FROM", tokens[6].name);
  EXPECT_EQ(">=", sql.substr(tokens[10].begin, tokens[10].length));
  EXPECT_EQ(SqlTokenKind::kParameter, tokens[11].kind);
}

TEST(SqlText, TablesOfTheFromClauses) {
  const std::string sql =
      "SELECT C.ROWID FROM chat_handle_join AS CH LEFT JOIN handle H ON CH.handle_id = H.ROWID, main.chat "
      "WHERE C.ROWID NOT IN (SELECT message_id FROM chat_message_join) AND x IN (SELECT name FROM "
      "pragma_table_info(?1)) ORDER BY a, b";
  std::vector<SqlTableReference> tables = SqlTableReferences(sql);
  ASSERT_EQ(4u, tables.size());
  EXPECT_EQ("chat_handle_join", tables[0].table);
  EXPECT_EQ("CH", tables[0].alias);
  EXPECT_EQ("handle", tables[1].table);
  EXPECT_EQ("H", tables[1].alias);
  EXPECT_EQ("main", tables[2].schema);
  EXPECT_EQ("chat", tables[2].table);
  EXPECT_EQ("", tables[2].alias);
  EXPECT_EQ("chat_message_join", tables[3].table);
}

TEST(SqlText, MissingColumnReadsAsNull) {
  struct Case {
    const char* what;
    const char* sql;
    const char* reference;
    int offset;
    const char* expected;
  };
  const Case cases[] = {
      {"a whole result column keeps its name", "SELECT M.a, M.gone FROM t AS M", "M.gone", 12,
       "SELECT M.a, NULL AS \"gone\" FROM t AS M"},
      {"an aliased column keeps its alias", "SELECT M.gone AS g, a FROM t AS M", "M.gone", 7,
       "SELECT NULL AS g, a FROM t AS M"},
      {"inside an expression", "SELECT strftime('%s', gone + 1) AS d FROM t", "gone", 22,
       "SELECT strftime('%s', NULL + 1) AS d FROM t"},
      {"a column as the last result of a subquery", "SELECT a, (SELECT gone FROM u) AS g FROM t", "gone", 18,
       "SELECT a, (SELECT NULL AS \"gone\" FROM u) AS g FROM t"},
      {"a filter of a subquery that gives a field", "SELECT a, (SELECT b FROM u WHERE u.gone = t.a) FROM t", "u.gone",
       33, "SELECT a, (SELECT b FROM u WHERE NULL = t.a) FROM t"},
      {"every reference without an offset", "SELECT a FROM t LEFT JOIN u ON u.gone = t.a AND u.gone > 0", "u.gone",
       -1, "SELECT a FROM t LEFT JOIN u ON NULL = t.a AND NULL > 0"},
      {"only the reference at the offset", "SELECT gone, a FROM t ORDER BY gone", "gone", 31,
       "SELECT gone, a FROM t ORDER BY NULL"},
      {"the ON of a LEFT JOIN whose table no filter reads",
       "SELECT t.a, v.b FROM t LEFT JOIN u ON u.gone = t.a LEFT JOIN v ON v.k = u.k WHERE t.a > 0", "u.gone", -1,
       "SELECT t.a, v.b FROM t LEFT JOIN u ON NULL = t.a LEFT JOIN v ON v.k = u.k WHERE t.a > 0"},
      {"a literal and an alias of that name stay", "SELECT 'gone' AS gone, x.gone FROM t x", "x.gone", 23,
       "SELECT 'gone' AS gone, NULL AS \"gone\" FROM t x"},
      {"a function call of that name stays", "SELECT gone(a), gone FROM t", "gone", -1,
       "SELECT gone(a), NULL AS \"gone\" FROM t"},
      {"a table of that name stays", "SELECT gone FROM gone", "gone", -1, "SELECT NULL AS \"gone\" FROM gone"},
      {"schema-qualified", "SELECT main.t.gone FROM t", "main.t.gone", 7, "SELECT NULL AS \"gone\" FROM t"},
      {"not in the text", "SELECT a FROM t", "gone", -1, "SELECT a FROM t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, SqlWithNullColumn(c.sql, c.reference, c.offset));
  }
}

// NULL there would decide which rows come (a "flag = 1" filter keeps none,
// an inner join joins nothing) instead of leaving a field empty: the text
// stays, so the statement fails as it did before.
TEST(SqlText, AColumnThatPicksTheRowsIsNotReadAsNull) {
  struct Case {
    const char* what;
    const char* sql;
    const char* reference;
    int offset;
  };
  const Case cases[] = {
      {"a filter", "SELECT a FROM t WHERE gone = 1", "gone", 22},
      {"a filter without an offset", "SELECT gone FROM t WHERE gone IS NOT NULL", "gone", -1},
      {"a filter's subquery", "SELECT a FROM t WHERE a IN (SELECT gone FROM u)", "gone", 35},
      {"a schema-qualified filter", "SELECT a FROM t WHERE main.t.gone = 2", "main.t.gone", 22},
      {"an inner join", "SELECT t.a FROM t JOIN u ON u.gone = t.a", "u.gone", -1},
      {"grouping", "SELECT count(*) FROM t GROUP BY gone", "gone", 32},
      {"a table built in the FROM clause", "SELECT s.a FROM (SELECT a FROM t WHERE gone = 1) AS s", "gone", 39},
      {"a LEFT JOIN whose table the filter reads",
       "SELECT b2.title FROM b AS b1 LEFT JOIN b AS b2 ON b2.parent = b1.gone WHERE b2.type = 0", "b1.gone", -1},
      {"a LEFT JOIN whose table a later inner join needs",
       "SELECT v.a FROM t LEFT JOIN u ON u.k = t.gone JOIN v ON v.k = u.k", "t.gone", -1},
      {"a LEFT JOIN joined on by one the filter reads",
       "SELECT t.a FROM t LEFT JOIN u ON u.k = t.gone LEFT JOIN v ON v.k = u.k WHERE v.x = 1", "t.gone", -1},
      {"a LEFT JOIN and a filter on a column of no named table",
       "SELECT u.mid AS mid FROM t LEFT JOIN u ON t.gone = u.id WHERE mid NOT NULL", "t.gone", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sql, SqlWithNullColumn(c.sql, c.reference, c.offset));
  }
}

TEST(SqlText, EveryTableReadWithoutItsIndexes) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE k = ?1", "SELECT a FROM t NOT INDEXED WHERE k = ?1"},
      {"SELECT C.a FROM chat_handle_join AS CH LEFT JOIN handle AS H ON CH.h = H.ROWID JOIN chat C ON 1",
       "SELECT C.a FROM chat_handle_join AS CH NOT INDEXED LEFT JOIN handle AS H NOT INDEXED ON CH.h = H.ROWID "
       "JOIN chat C NOT INDEXED ON 1"},
      {"SELECT a FROM t, u WHERE a NOT IN (SELECT b FROM v WHERE b IS NOT NULL) ORDER BY a, b",
       "SELECT a FROM t NOT INDEXED, u NOT INDEXED WHERE a NOT IN (SELECT b FROM v NOT INDEXED WHERE b IS NOT "
       "NULL) ORDER BY a, b"},
      {"SELECT DISTINCT x FROM main.t AS T INDEXED BY i WHERE 1", "SELECT DISTINCT x FROM main.t AS T INDEXED BY i WHERE 1"},
      {"SELECT name FROM pragma_table_info(?1)", "SELECT name FROM pragma_table_info(?1)"},
      {"SELECT a FROM (SELECT a FROM t) AS s", "SELECT a FROM (SELECT a FROM t NOT INDEXED) AS s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(c.expected, SqlWithoutIndexes(c.sql));
  }
}

}  // namespace
