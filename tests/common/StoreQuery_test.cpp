/*
 * Checks how a query over a store behaves when the store is older than the statement expects or is
 * damaged. A query is prepared once, can be bound, stepped and reset, and is usually driven by a
 * walk that calls a function per row and returns one result code. The damage tests first read an
 * intact store, close it, overwrite chosen pages, and then compare what a new connection returns
 * with the earlier rows. They look at the result code and the log as well, since recovered rows
 * must not hide that the store is damaged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreQuery.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// An older store: person has no nickname column, value no label column.
constexpr char kOlderStore[] = R"sql(
  CREATE TABLE person (id INTEGER PRIMARY KEY, name TEXT);
  CREATE TABLE value (id INTEGER PRIMARY KEY, person INTEGER, text TEXT);
  INSERT INTO person VALUES (1, 'Ann'), (2, 'Bob');
  INSERT INTO value VALUES (10, 1, 'ann@example.com'), (11, 2, '+1 555 0100'), (12, 1, '+1 555 0199');
)sql";

// Every row of `query` as its columns' texts joined by "|".
std::vector<std::string> Rows(StoreQuery& query, int* rc = nullptr) {
  std::vector<std::string> rows;
  // The row function always reports success, so the code that comes back tells only how preparing
  // and stepping went. NULL and empty text look alike in the joined row: a person without a
  // nickname gives "1||Ann".
  const int code = WalkRows(query, [&] {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(query.get()); ++i) {
      if (i > 0) row += "|";
      row += GetSqliteColumnText(query.get(), i);
    }
    rows.push_back(row);
    return kResultOk;
  });
  if (rc) *rc = code;
  return rows;
}

// Column names belong to the prepared statement, so this works before the first step and does not
// use up a row.
std::vector<std::string> Names(StoreQuery& query) {
  std::vector<std::string> names;
  for (int i = 0; i < sqlite3_column_count(query.get()); ++i) names.push_back(GetSqliteColumnName(query.get(), i));
  return names;
}

TEST(StoreQuery, ColumnsTheStoreLacksReadAsNull) {
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> names;
    std::vector<std::string> rows;
  };
  // In the join case the missing V.label becomes NULL, and NULL = P.id is not true for any row.
  // The LEFT JOIN therefore keeps each person once with an empty text, "Ann|" and "Bob|". The last
  // case has two missing columns in one statement, one without a table prefix and one inside
  // upper(), where NULL stays NULL.
  const Case cases[] = {
      {"a result column keeps its name", "SELECT P.id, P.nickname, P.name FROM person AS P ORDER BY P.id",
       {"id", "nickname", "name"}, {"1||Ann", "2||Bob"}},
      {"in a join condition", "SELECT P.name, V.text FROM person AS P LEFT JOIN value AS V ON V.label = P.id",
       {"name", "text"}, {"Ann|", "Bob|"}},
      {"two columns of two tables, one in a function",
       "SELECT nickname, upper(V.label) AS label, V.text FROM person JOIN value AS V ON V.person = person.id "
       "ORDER BY V.id",
       {"nickname", "label", "text"},
       {"||ann@example.com", "||+1 555 0100", "||+1 555 0199"}},
  };
  kit::TempStore store(kOlderStore);
  ASSERT_EQ("", store.error());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    StoreQuery query(store.db(), c.sql, "persons");
    ASSERT_TRUE(query) << sqlite3_errmsg(store.db());
    // The replaced column must still answer to the name the statement gave it, because readers
    // that file values by column name depend on it.
    EXPECT_EQ(c.names, Names(query));
    int rc = -1;
    EXPECT_EQ(c.rows, Rows(query, &rc));
    EXPECT_EQ(kResultOk, rc);
    // A missing column is logged at level 1, whereas the failures tested further down are logged
    // at level 3.
    EXPECT_TRUE(log.Contains("persons: the store has no column ", 1));
  }
}

TEST(StoreQuery, WhatIsNotAMissingColumnStillFails) {
  struct Case {
    const char* what;
    const char* sql;
    MissingColumns missing;
    const char* message;
  };
  // A column is replaced only when the table exists, the alias is defined, the caller allows it
  // and the column does not decide which rows are returned. Each case breaks one of these
  // conditions.
  const Case cases[] = {
      {"a missing table", "SELECT nickname FROM nosuch", MissingColumns::kReadNull, "no such table: nosuch"},
      {"a probe that picks a statement form", "SELECT P.nickname, P.shortname FROM person AS P",
       MissingColumns::kFail, "no such column: P.nickname"},
      {"an alias the statement does not define", "SELECT X.name FROM person", MissingColumns::kReadNull,
       "no such column: X.name"},
      // NULL there would not empty a field but silently keep no row.
      {"a column that picks the rows", "SELECT name FROM person WHERE nickname = 'Annie'", MissingColumns::kReadNull,
       "no such column: nickname"},
  };
  kit::TempStore store(kOlderStore);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreQuery query(store.db(), c.sql, nullptr, c.missing);
    EXPECT_FALSE(query);
    EXPECT_EQ(kResultPrepareFailed, query.PrepareCode());
    // Walking a query that was not prepared returns the prepare code, so a caller may skip its own
    // check and rely on the result of the walk.
    EXPECT_EQ(kResultPrepareFailed, WalkRows(query, [] { return kResultOk; }));
    EXPECT_EQ(c.message, std::string(sqlite3_errmsg(store.db())));
  }
  // The handle tells the text as written, not a rewritten form.
  StoreQuery query(store.db(), "SELECT P.nickname, P.name FROM person AS P, nosuch");
  EXPECT_FALSE(query);
  EXPECT_EQ("no such table: nosuch", std::string(sqlite3_errmsg(store.db())));
}

TEST(StoreQuery, AFailedStepEndsTheWalkAndKeepsTheRowsBeforeIt) {
  // The failure is planted at id 3, after two good rows. Person 4 comes after it and is not
  // reached, because this kind of failure ends the walk.
  kit::TempStore store(std::string(kOlderStore) + "INSERT INTO person VALUES (3, 'Cy'), (4, 'Di');" +
                       kit::FailingRowSql("person", "id", 3));
  ASSERT_EQ("", store.error());
  kit::LogCapture log;
  StoreQuery query(store.db(), "SELECT id, name FROM person", "persons");
  int rc = -1;
  EXPECT_EQ((std::vector<std::string>{"1|Ann", "2|Bob"}), Rows(query, &rc));
  EXPECT_EQ(kResultStepFailed, rc);
  EXPECT_EQ(kResultStepFailed, query.code());
  // sqlite3_step on a failed statement may start again from the first row, so the query has to
  // remember that it has ended; otherwise a loop could deliver Ann and Bob twice.
  EXPECT_FALSE(query.Next()) << "the walk stays ended";
  EXPECT_TRUE(log.Contains("ERROR CODE : 6, fail to step persons, error msg : integer overflow", 3));
  // An integer overflow is no sign of a damaged file, so no second reading should be tried.
  EXPECT_FALSE(log.Contains("without its indexes"));
}

// 3000 values of person 1 and some of person 2, small pages: the index on
// value.person spans many leaves.
std::string ManyValues() {
  // Of 3300 values every eleventh belongs to person 2, which gives 300 rows for that person and
  // 3000 for person 1. The small page size is set before the first table is created, since it
  // cannot simply be changed once the file has content.
  return R"sql(
    PRAGMA page_size=1024;
    CREATE TABLE value (id INTEGER PRIMARY KEY, person INTEGER, text TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3300)
    INSERT INTO value SELECT i, CASE WHEN i % 11 = 0 THEN 2 ELSE 1 END, printf('value %05d', i) FROM n;
    CREATE INDEX value_person ON value (person);
  )sql";
}

std::vector<std::string> ValuesOfPerson(sqlite3* db, int person, int* rc) {
  StoreQuery query(db, "SELECT id, text FROM value WHERE person = ?1", "values");
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(query);
  EXPECT_EQ(kResultOk, query.BindInt(1, person));
  std::vector<std::string> rows = Rows(query, rc);
  // A recovered reading may deliver rows in another order than the index did, so callers compare
  // sorted lists. The order is that of text, where "10|" comes before "2|"; it serves comparison
  // only.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(StoreQuery, ADamagedIndexCostsNoRow) {
  struct Case {
    const char* what;
    bool wholeIndex;  // every page of the index, or one leaf in its middle
  };
  const Case cases[] = {{"the whole index", true}, {"one leaf part way", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const std::string path = dir.Path("values.db");
    ASSERT_EQ("", kit::MakeSqliteFromSql(path, ManyValues()));
    std::vector<std::string> intact;
    {
      // The inner scope closes this connection before the pages are overwritten, so the reading
      // below has to fetch them from the damaged file and not from a cache.
      kit::SqliteDb db(path);
      int rc = -1;
      intact = ValuesOfPerson(db.get(), 1, &rc);
      ASSERT_EQ(kResultOk, rc);
    }
    ASSERT_EQ(3000u, intact.size());
    const std::vector<int> leaves = kit::PagesOf(path, "value_person", "leaf");
    // With more than four leaves, the one in the middle has intact leaves on both sides, so the
    // walk can deliver rows before it meets the damage.
    ASSERT_GT(leaves.size(), 4u);
    ASSERT_TRUE(c.wholeIndex ? kit::DestroyPagesOf(path, "value_person")
                             : kit::OverwritePage(path, leaves[leaves.size() / 2]));

    kit::LogCapture log;
    kit::SqliteDb db(path);
    int rc = -1;
    // Rows delivered before the failure must not come again from the second reading, and none may
    // be missing.
    EXPECT_EQ(intact, ValuesOfPerson(db.get(), 1, &rc)) << "every row once";
    EXPECT_EQ(kResultStepFailed, rc) << "the damage is still reported";
    EXPECT_TRUE(log.Contains("ERROR CODE : 6, fail to step values, error msg : database disk image is malformed", 3));
    EXPECT_TRUE(log.Contains("values: read again with value from an intact copy", 3));
  }
}

// A damaged index is found out once per connection: the query run again
// per record, and any later statement on the table, read its intact copy
// from the start instead of failing and reading around it each time (a
// full scan per record made a large store's walk quadratic).
TEST(StoreQuery, ADamagedIndexIsFoundOutOncePerConnection) {
  kit::TempDir dir;
  const std::string path = dir.Path("values.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, ManyValues()));
  // Indexed by person number, so element 0 stays empty.
  std::vector<std::vector<std::string>> intact(3);
  {
    kit::SqliteDb db(path);
    for (int person = 1; person <= 2; ++person) {
      int rc = -1;
      intact[person] = ValuesOfPerson(db.get(), person, &rc);
    }
  }
  ASSERT_TRUE(kit::DestroyPagesOf(path, "value_person"));

  kit::LogCapture log;
  kit::SqliteDb db(path);
  StoreQuery query(db.get(), "SELECT id, text FROM value WHERE person = ?1", "values");
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    // Alternates the persons 1, 2, 1, 2, so a run that returned the previous run's rows would be
    // noticed.
    const int person = 1 + run % 2;
    // The reset has to come before the binding: SQLite refuses to bind values to a statement that
    // is still in the middle of a run.
    query.Reset();
    query.BindInt(1, person);
    int rc = -1;
    std::vector<std::string> rows = Rows(query, &rc);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(intact[person], rows);
    // Run 0 meets the damage and returns the failure together with all its rows. The nine runs
    // after it read the intact copy and end normally.
    EXPECT_EQ(run == 0 ? kResultStepFailed : kResultOk, rc) << "reported once, by the run that met it";
  }
  int rc = -1;
  // A new statement for person 2 must use the copy as well, so the knowledge belongs to the
  // connection and not to the query object.
  EXPECT_EQ(intact[2], ValuesOfPerson(db.get(), 2, &rc)) << "another statement on the connection";
  EXPECT_EQ(kResultOk, rc);
  // Eleven readings leave one failure and one notice about the copy in the log.
  EXPECT_EQ(1u, log.Count(3, "fail to step values"));
  EXPECT_EQ(1u, log.Count(3, "table value is read from an intact copy"));
}

// The cells of page `page` of the store at `path`.
int CellsOf(const std::string& path, int page) {
  kit::SqliteDb db(path);
  sqlite3_stmt* s = nullptr;
  // Stays -1 when the page is not found or the dbstat table is not available in the SQLite
  // library. On a leaf of a table one cell is one row, so the number tells how many rows a damaged
  // leaf may cost.
  int cells = -1;
  if (sqlite3_prepare_v2(db.get(), "SELECT ncell FROM dbstat WHERE pageno = ?1", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_int(s, 1, page);
    if (sqlite3_step(s) == SQLITE_ROW) cells = sqlite3_column_int(s, 0);
  }
  sqlite3_finalize(s);
  return cells;
}

// A damaged leaf of the table the rows come from costs its own rows: the
// rows on the leaves after it still come, whether read in table order or
// through an intact index.
TEST(StoreQuery, ADamagedLeafCostsOnlyItsOwnRows) {
  struct Case {
    const char* what;
    std::vector<double> leaves;  // where the damaged leaves lie, 0 first to 1 last
    const char* sql;
  };
  const Case cases[] = {
      {"a leaf in the middle", {0.5}, "SELECT id, text FROM value"},
      {"the first leaf", {0.0}, "SELECT id, text FROM value"},
      {"two leaves apart", {0.3, 0.7}, "SELECT id, text FROM value"},
      {"read through an intact index", {0.5}, "SELECT id, text FROM value WHERE person = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const std::string path = dir.Path("values.db");
    ASSERT_EQ("", kit::MakeSqliteFromSql(path, ManyValues()));
    std::vector<std::string> intact;
    {
      kit::SqliteDb db(path);
      StoreQuery query(db.get(), c.sql, "values");
      // Kept in the order of the query at first, because the last row is picked from it before
      // sorting.
      intact = Rows(query);
    }
    ASSERT_FALSE(intact.empty());
    const std::string lastRow = intact.back();  // in table order, or the index's
    std::sort(intact.begin(), intact.end());
    const std::vector<int> leaves = kit::PagesOf(path, "value", "leaf");
    ASSERT_GT(leaves.size(), 10u);
    int lost = 0;
    for (double at : c.leaves) {
      // Scales the position to an index: with 12 leaves, 0.3 gives 3.3 and so leaf 3, 0.7 gives
      // 7.7 and so leaf 7, and 1 would give the last leaf, 11.
      const int page = leaves[static_cast<size_t>(at * (leaves.size() - 1))];
      // The cells have to be counted before the page is overwritten, as its header is destroyed
      // along with the rest.
      lost += CellsOf(path, page);
      ASSERT_TRUE(kit::OverwritePage(path, page, '\xff'));
    }

    kit::LogCapture log;
    kit::SqliteDb db(path);
    StoreQuery query(db.get(), c.sql, "values");
    int rc = -1;
    std::vector<std::string> rows = Rows(query, &rc);
    EXPECT_EQ(kResultStepFailed, rc) << "the damage is still reported";
    // The duplicate check, the subset check and the binary search below all need sorted input.
    std::sort(rows.begin(), rows.end());
    EXPECT_TRUE(std::adjacent_find(rows.begin(), rows.end()) == rows.end()) << "every row once";
    EXPECT_TRUE(std::includes(intact.begin(), intact.end(), rows.begin(), rows.end())) << "only rows of the table";
    // A lower bound and not an equality, because recovering some rows of a damaged leaf would be
    // no error. If 3300 rows were stored and the leaves held 30, at least 3270 must come back.
    EXPECT_GE(rows.size() + lost, intact.size()) << "no row beyond the damaged leaves is lost";
    // At least one row must be missing, which shows that the overwritten page really mattered to
    // this query.
    EXPECT_LT(rows.size(), intact.size());
    // The last row lies behind the damage, so finding it shows that the reading went on past the
    // bad leaf to the end.
    EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), lastRow)) << "the last row";
    EXPECT_TRUE(log.Contains("ERROR CODE : 6, table value of the store is damaged", 3));
  }
}

// 2000 messages of 3 chats, each from one of 600 senders; small pages, so
// the sender table spans many leaves.
std::string MessagesWithSenders() {
  // Message i belongs to chat i % 3 and has sender 1 + (i * 7) % 600, so message 1 has sender 8
  // and message 600 has sender 1. As 7 and 600 share no factor, any 600 messages in a row use
  // every sender once. Each chat thus meets senders from all over the table and runs into a
  // damaged leaf wherever it lies.
  return R"sql(
    PRAGMA page_size=1024;
    CREATE TABLE sender (id INTEGER PRIMARY KEY, name TEXT);
    CREATE TABLE message (id INTEGER PRIMARY KEY, chat INTEGER, sender INTEGER, text TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
    INSERT INTO sender SELECT i, printf('sender %04d of the address book', i) FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO message SELECT i, i % 3, 1 + (i * 7) % 600, printf('message %05d', i) FROM n;
    CREATE INDEX message_chat ON message (chat);
  )sql";
}

// The fixed order by message id lets the test compare rows by position without sorting them.
constexpr char kMessagesOfChat[] =
    "SELECT M.id, M.text, S.name FROM message AS M LEFT JOIN sender AS S ON S.id = M.sender WHERE M.chat = ?1 "
    "ORDER BY M.id";

// A damaged table that only lends fields through a LEFT JOIN costs those
// fields, never the rows they are joined to.
TEST(StoreQuery, ADamagedSideTableCostsOnlyItsFields) {
  struct Case {
    const char* what;
    bool wholeTable;  // every page of the side table, or one leaf in its middle
  };
  const Case cases[] = {{"the whole side table", true}, {"one leaf of it", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const std::string path = dir.Path("messages.db");
    ASSERT_EQ("", kit::MakeSqliteFromSql(path, MessagesWithSenders()));
    // Indexed by chat, 0 to 2.
    std::vector<std::vector<std::string>> intact(3);
    {
      kit::SqliteDb db(path);
      StoreQuery query(db.get(), kMessagesOfChat, "messages");
      for (int chat = 0; chat < 3; ++chat) {
        query.Reset();
        query.BindInt(1, chat);
        int rc = -1;
        intact[chat] = Rows(query, &rc);
        ASSERT_EQ(kResultOk, rc);
      }
    }
    const std::vector<int> leaves = kit::PagesOf(path, "sender", "leaf");
    ASSERT_GT(leaves.size(), 4u);
    ASSERT_TRUE(c.wholeTable ? kit::DestroyPagesOf(path, "sender", '\xff')
                             : kit::OverwritePage(path, leaves[leaves.size() / 2], '\xff'));

    kit::LogCapture log;
    kit::SqliteDb db(path);
    StoreQuery query(db.get(), kMessagesOfChat, "messages");
    for (int chat = 0; chat < 3; ++chat) {
      SCOPED_TRACE(chat);
      query.Reset();
      query.BindInt(1, chat);
      int rc = -1;
      const std::vector<std::string> rows = Rows(query, &rc);
      // Unlike a damaged index, lost sender names cannot be read from elsewhere, so the failure is
      // returned for each chat although the log line appears once.
      EXPECT_EQ(kResultStepFailed, rc) << "the damage is reported for every chat that meets it";
      // Every message once, in order; a sender's name is either right or
      // empty, never another's.
      ASSERT_EQ(intact[chat].size(), rows.size());
      size_t named = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& full = intact[chat][i];
        // Cuts the name but keeps the bar before it: "7|message 00007|sender 0050 of the address
        // book" becomes "7|message 00007|", which is how a row with an empty name is joined.
        const std::string withoutName = full.substr(0, full.rfind('|') + 1);
        if (rows[i] == full) {
          ++named;
        } else {
          EXPECT_EQ(withoutName, rows[i]);
        }
      }
      if (c.wholeTable) {
        // With every page of the sender table destroyed, a name that still appeared could not have
        // come from the store.
        EXPECT_EQ(0u, named);
      }
    }
    EXPECT_TRUE(log.Contains("ERROR CODE : 6, table sender of the store is damaged", 3));
    EXPECT_EQ(1u, log.Count(3, "table sender of the store is damaged")) << "found out once per connection";
  }
}

TEST(StoreQuery, ALookUpFailingForEveryRecordLogsAFewLinesAndCountsTheRest) {
  // Value 10 belongs to person 1, so each look-up for that person hits the planted failure.
  kit::TempStore store(std::string(kOlderStore) + kit::FailingRowSql("value", "id", 10));
  kit::LogCapture log;
  {
    // The inner scope ends the query's life before the log is examined, so a summary written when
    // the query is destroyed is included.
    StoreQuery query(store.db(), "SELECT text FROM value WHERE person = ?1", "values");
    for (int i = 0; i < 10; ++i) {
      query.Reset();
      query.BindInt(1, 1);
      while (query.Next()) {
      }
      EXPECT_EQ(kResultStepFailed, query.code());
    }
  }
  // Ten runs fail: four are logged one by one and the other six are counted in a single line.
  EXPECT_EQ(4u, log.Count(3, "fail to step values"));
  EXPECT_TRUE(log.Contains("ERROR CODE : 6, 6 more failed steps of values", 3));
}

TEST(StoreQuery, ResetRunsAgainWithNewValues) {
  kit::TempStore store(kOlderStore);
  StoreQuery query(store.db(), "SELECT text FROM value WHERE person = ?1 ORDER BY id");
  ASSERT_EQ(kResultOk, query.BindInt(1, 1));
  EXPECT_EQ((std::vector<std::string>{"ann@example.com", "+1 555 0199"}), Rows(query));
  query.Reset();
  // The text "2" finds the integer 2 because the column's INTEGER affinity converts the bound
  // value before comparing.
  ASSERT_EQ(kResultOk, query.BindText(1, "2"));
  EXPECT_EQ((std::vector<std::string>{"+1 555 0100"}), Rows(query));
  // A query without a connection can still be used: binding reports a failure and stepping yields
  // no row.
  StoreQuery unprepared(nullptr, "SELECT 1");
  EXPECT_EQ(kResultBindFailed, unprepared.BindInt(1, 1));
  EXPECT_FALSE(unprepared.Next());
}

TEST(WalkRows, TheOneFailureRule) {
  // The step fails at id 4, so the row function is called for the rows 1, 2 and 3 at most.
  kit::TempStore store(std::string(kOlderStore) + "INSERT INTO person VALUES (3, 'Cy'), (4, 'Di');" +
                       kit::FailingRowSql("person", "id", 4));
  struct Case {
    const char* what;
    std::vector<int> codes;  // what the row function returns for rows 1, 2, 3
    int result;
    size_t visited;
  };
  // In the first case the bind failure of row 2 outlasts both the prepare failure of row 3 and the
  // step failure that follows. In the second, the stop at row 2 ends the walk, so row 3 and the
  // failing step are not reached. The third has no row failure, which lets the step's own code
  // through.
  const Case cases[] = {
      {"a row's failure is kept and the walk goes on", {kResultOk, kResultBindFailed, kResultPrepareFailed},
       kResultBindFailed, 3},
      {"a stop ends the walk at once", {kResultOk, kResultStopped, kResultOk}, kResultStopped, 2},
      {"the step's failure when the rows went well", {kResultOk, kResultOk, kResultOk}, kResultStepFailed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreQuery query(store.db(), "SELECT id FROM person");
    size_t visited = 0;
    // The counter both picks the code for the current row and records how many rows were visited.
    // A fourth call would read past the end of the codes, which the planted failure prevents.
    EXPECT_EQ(c.result, WalkRows(query, [&] { return c.codes[visited++]; }));
    EXPECT_EQ(c.visited, visited);
  }
  int first = kResultOk;
  // A success leaves the stored code alone, the step failure replaces the initial success, and the
  // later prepare failure no longer changes it.
  KeepFirstFailure(first, kResultOk);
  KeepFirstFailure(first, kResultStepFailed);
  KeepFirstFailure(first, kResultPrepareFailed);
  EXPECT_EQ(kResultStepFailed, first);
}

}  // namespace
