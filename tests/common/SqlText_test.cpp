/*
 * Checks the functions that read SQL statements as text and rewrite them so that they can still
 * run when a column, an index or a table cannot be used. Each test pairs a statement with the
 * exact text expected, so spacing and quoting count. The rewrites share one rule: fields may turn
 * into NULL, but the set of rows must stay the same, and a rewrite that would break this is
 * refused. Refusal shows as the unchanged statement or as an empty string, depending on the
 * function. Tables are addressed by their position in the statement, those in subqueries included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SqlText.h"

namespace {

TEST(SqlText, TokensSkipQuotesAndComments) {
  const std::string sql = "SELECT 'a b', \"x\"\"y\", [z w] -- note\n FROM /* c */ t WHERE v >= ?1";
  std::vector<SqlToken> tokens = TokenizeSql(sql);
  ASSERT_EQ(12u, tokens.size());
  EXPECT_EQ(SqlTokenKind::kLiteral, tokens[1].kind);
  // begin and length cover the raw text with its quotes, whereas name holds the bare name, with a
  // doubled quote read as one.
  EXPECT_EQ("'a b'", sql.substr(tokens[1].begin, tokens[1].length));
  EXPECT_EQ(SqlTokenKind::kQuotedName, tokens[3].kind);
  EXPECT_EQ("x\"y", tokens[3].name);
  EXPECT_EQ("z w", tokens[5].name);
  EXPECT_EQ("FROM", tokens[6].name);
  // An operator of two characters is one token.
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

// The offset is the byte where the reference starts, or -1 for all references. In the first case
// "SELECT " takes 7 bytes and "M.a, " 5 more, so M.gone starts at 12. A bare result column gets
// its old name as an alias, since the field would otherwise lose it; one with an alias, or within
// an expression, becomes plain NULL.
TEST(SqlText, MissingColumnReadsAsNull) {
  struct Case {
    const char* what;
    const char* sql;
    const char* reference;
    int offset;
    const char* expected;
  };
  // NULL is allowed where it cannot change which rows come: in results, in sorting, in a subquery
  // that yields a field, and in the ON of a LEFT JOIN. There the condition matches nothing, but
  // each left row still comes, with empty fields. Literals, aliases, function names and table
  // names spelled the same are not column references and stay.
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
  // With no offset it is all or nothing: in the second case the result column could be replaced,
  // but the filter on the same column could not, so both stay. A LEFT JOIN is refused when its
  // empty fields would reach a filter or inner join, directly or through another join: without u.k
  // no v matches, and v.x = 1 then drops the row. In the last case mid names no table, so it may
  // come from the joined one.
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
    // Refusal gives back the very text that went in.
    EXPECT_EQ(c.sql, SqlWithNullColumn(c.sql, c.reference, c.offset));
  }
}

TEST(SqlText, EveryTableReadWithoutItsIndexes) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // NOT INDEXED goes after the table's alias and before a comma, ON or WHERE, in subqueries too,
  // and keeps SQLite from using an index on that table. A table that already has an INDEXED BY
  // clause keeps it, a table function gets nothing, and of a table built in the FROM clause only
  // the tables inside are marked.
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

// A damaged table that is only LEFT JOINed for fields is left out: its
// fields read as NULL and every row of the rest comes once.
TEST(SqlText, ALeftJoinedTableLeftOut) {
  struct Case {
    const char* what;
    const char* sql;
    // In the case with a count over v in the results, v is 0, t is 1 and u is 2, so leaving out u
    // takes position 2.
    std::vector<size_t> positions;  // into SqlFromTables: subqueries' tables count
    const char* expected;           // "" when it cannot be left out
  };
  // The join goes with its whole ON, subqueries included, and so does a later LEFT JOIN that
  // depends on it: o2 is joined on o1.f, so leaving out o1 drops both, while o3 hangs on n and
  // stays. Remaining references become NULL, keeping their field names in the results. The refused
  // cases matter because a join can repeat rows: a row of t with three matches in u comes three
  // times, but once without u, which would change a count or what a LIMIT lets through.
  const Case cases[] = {
      {"an alias, its columns in the result", "SELECT M.a, H.id, H.service AS s FROM m AS M LEFT JOIN h AS H ON H.k = M.h",
       {1}, "SELECT M.a, NULL AS \"id\", NULL AS s FROM m AS M "},
      {"a table without alias, followed by a filter",
       "SELECT t.a, u.b FROM t LEFT JOIN u ON u.k = t.k WHERE t.a > 0 ORDER BY u.b, t.a", {1},
       "SELECT t.a, NULL AS \"b\" FROM t WHERE t.a > 0 ORDER BY NULL, t.a"},
      {"one of several, the others kept",
       "SELECT M.a, H.id, MA.x FROM cm AS CM JOIN m AS M ON CM.m = M.ROWID LEFT JOIN h AS H ON H.ROWID = "
       "(CASE WHEN M.h = 0 THEN M.o ELSE M.h END) LEFT JOIN ma AS MA ON MA.m = M.ROWID WHERE CM.c = ?1",
       {2},
       "SELECT M.a, NULL AS \"id\", MA.x FROM cm AS CM JOIN m AS M ON CM.m = M.ROWID LEFT JOIN ma AS MA ON MA.m = "
       "M.ROWID WHERE CM.c = ?1"},
      {"a LEFT JOIN on the one left out goes with it",
       "SELECT n.id, o1.title, o2.name, o3.name FROM n LEFT JOIN o AS o1 ON n.k = o1.rowid LEFT JOIN o AS o2 ON "
       "o1.f = o2.rowid LEFT JOIN p AS o3 ON n.acc = o3.rowid WHERE n.d IS NOT NULL",
       {1},
       "SELECT n.id, NULL AS \"title\", NULL AS \"name\", o3.name FROM n LEFT JOIN p AS o3 ON n.acc = o3.rowid "
       "WHERE n.d IS NOT NULL"},
      {"self-joins of the main table",
       "SELECT I.t, A.d, L.t AS list FROM r AS I LEFT JOIN r AS A ON I.pk = A.rem LEFT JOIN r AS L ON I.list = L.pk "
       "WHERE I.t IS NOT NULL",
       {1, 2}, "SELECT I.t, NULL AS \"d\", NULL AS list FROM r AS I WHERE I.t IS NOT NULL"},
      {"inside an expression and a result subquery",
       "SELECT strftime('%s', u.d + 1) AS d, (SELECT count(*) FROM v WHERE v.k = u.k) AS n FROM t LEFT JOIN u ON "
       "u.k = t.k",
       {2}, "SELECT strftime('%s', NULL + 1) AS d, (SELECT count(*) FROM v WHERE v.k = NULL) AS n FROM t "},
      {"a subquery in the ON goes with its join",
       "SELECT c.id, u.name FROM c LEFT JOIN u ON u.pk = (SELECT MIN(m.u) FROM m WHERE m.c = c.pk) WHERE c.t = 0",
       {1}, "SELECT c.id, NULL AS \"name\" FROM c WHERE c.t = 0"},
      {"schema-qualified column", "SELECT t.a, main.u.b FROM t LEFT JOIN u ON u.k = t.k", {1},
       "SELECT t.a, NULL AS \"b\" FROM t "},
      {"quoted names", "SELECT \"T\".a, \"U x\".b FROM t AS \"T\" LEFT OUTER JOIN u AS \"U x\" ON \"U x\".k = \"T\".k",
       {1}, "SELECT \"T\".a, NULL AS \"b\" FROM t AS \"T\" "},
      // What leaving it out would change the rows of.
      {"an inner join", "SELECT t.a, u.b FROM t JOIN u ON u.k = t.k", {1}, ""},
      {"the first table", "SELECT t.a, u.b FROM t LEFT JOIN u ON u.k = t.k", {0}, ""},
      {"a filter reads it", "SELECT b2.t FROM b AS b1 LEFT JOIN b AS b2 ON b2.p = b1.id WHERE b2.type = 0", {1}, ""},
      {"an inner join on it", "SELECT v.a FROM t LEFT JOIN u ON u.k = t.k JOIN v ON v.k = u.k", {1}, ""},
      {"grouped", "SELECT t.a, u.b FROM t LEFT JOIN u ON u.k = t.k GROUP BY t.a", {1}, ""},
      {"counted", "SELECT t.a, count(u.b) FROM t LEFT JOIN u ON u.k = t.k", {1}, ""},
      {"distinct", "SELECT DISTINCT t.a, u.b FROM t LEFT JOIN u ON u.k = t.k", {1}, ""},
      {"limited", "SELECT t.a, u.b FROM t LEFT JOIN u ON u.k = t.k LIMIT 3", {1}, ""},
      {"a compound select", "SELECT t.a FROM t LEFT JOIN u ON u.k = t.k UNION SELECT a FROM v", {1}, ""},
      {"all of its columns", "SELECT t.a, u.* FROM t LEFT JOIN u ON u.k = t.k", {1}, ""},
      {"joined by USING", "SELECT t.a, u.b FROM t LEFT JOIN u USING (k)", {1}, ""},
      {"a table built in the FROM clause", "SELECT s.a, u.b FROM (SELECT a, k FROM t) AS s LEFT JOIN u ON u.k = s.k",
       {0}, ""},
      {"a subquery names its own table so", "SELECT t.a, (SELECT u.c FROM w AS u) FROM t LEFT JOIN u ON u.k = t.k",
       {2}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected text keeps the blank that stood before the removed join, hence the trailing
    // space in some cases.
    EXPECT_EQ(c.expected, SqlWithoutJoins(c.sql, c.positions));
  }
}

TEST(SqlText, TablesReadFromElsewhereKeepTheirNames) {
  struct Case {
    const char* sql;
    size_t position;
    const char* expected;
  };
  // The replaced table keeps the name the rest of the statement uses: its alias if it has one,
  // otherwise its own name is added as an alias. So chat_message_join.m still resolves although
  // the rows come from the copy. An old schema such as main is dropped, and NOT INDEXED stays
  // behind the alias. Position 3 in a statement with one table changes nothing.
  const Case cases[] = {
      {"SELECT CM.a FROM chat_message_join AS CM WHERE CM.c = ?1", 0,
       "SELECT CM.a FROM \"temp\".\"copy\" AS CM WHERE CM.c = ?1"},
      {"SELECT a FROM m WHERE m.r NOT IN (SELECT chat_message_join.m FROM chat_message_join)", 1,
       "SELECT a FROM m WHERE m.r NOT IN (SELECT chat_message_join.m FROM \"temp\".\"copy\" AS chat_message_join)"},
      {"SELECT a FROM main.\"t\" NOT INDEXED", 0, "SELECT a FROM \"temp\".\"copy\" AS \"t\" NOT INDEXED"},
      {"SELECT a FROM t", 3, "SELECT a FROM t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(c.expected, SqlReadingTableFrom(c.sql, c.position, "temp", "copy"));
  }
}

TEST(SqlText, RowidsOfTheTablesKept) {
  // The rowids go after the existing results, in the order the names are given, so the earlier
  // columns keep their numbers: M.a is 0, H.b is 1, and the rowids of CM and M are 2 and 3.
  EXPECT_EQ("SELECT M.a, H.b , \"CM\".rowid, \"M\".rowid FROM cm AS CM JOIN m AS M ON 1 LEFT JOIN h AS H ON 1",
            SqlWithRowidsOf("SELECT M.a, H.b FROM cm AS CM JOIN m AS M ON 1 LEFT JOIN h AS H ON 1", {"CM", "M"}));
  // No rowid can be added for a table hidden inside a built one, nor to a compound select; both
  // give an empty string.
  EXPECT_EQ("", SqlWithRowidsOf("SELECT a FROM (SELECT a FROM t)", {"t"}));
  EXPECT_EQ("", SqlWithRowidsOf("SELECT a FROM t UNION SELECT a FROM u", {"t"}));

  const std::vector<SqlFromTable> tables = SqlFromTables(
      "SELECT (SELECT 1 FROM v) AS x, a FROM t AS T LEFT JOIN u ON u.k = T.k JOIN w ON w.k = T.k WHERE a IN "
      "(SELECT b FROM z)");
  // In text order the five are v, t, u, w and z. The subquery in the results comes first, so the
  // outermost tables do not start at 0.
  ASSERT_EQ(5u, tables.size());
  EXPECT_FALSE(tables[0].outermost);
  // The name is the alias where there is one, otherwise the table's own name, as for u.
  EXPECT_EQ("T", tables[1].name);
  EXPECT_TRUE(tables[1].outermost);
  EXPECT_FALSE(tables[1].leftJoined);
  EXPECT_EQ("u", tables[2].name);
  EXPECT_TRUE(tables[2].leftJoined);
  // w follows a LEFT JOIN but is itself joined by a plain JOIN, so the mark belongs to each table
  // and does not carry over.
  EXPECT_FALSE(tables[3].leftJoined);
  EXPECT_FALSE(tables[4].outermost);
}

}  // namespace
