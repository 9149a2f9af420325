/*
 * Checks the helpers that read SQLite result rows, file column values by name, answer one-shot
 * queries and close connections. The fixture SQL puts a control character, NULLs, an empty blob
 * and a very large integer into one small table, and the tests compare what the readers return for
 * them. Column tests go through a helper that prepares a statement, steps it to its first row and
 * passes it to a lambda. The closing test works on a file of its own, because it looks at process
 * memory and open descriptors.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/SqliteRows.h"
#include "kit/TestKit.h"

namespace {

// Id 9007199254740993 is 2^53 + 1, which a double cannot hold, so a reader that went through
// floating point would return a neighbouring number. Row 1 has a NULL note and row 2 an empty
// blob, so the two cases can be told apart.
constexpr char kRows[] = R"sql(
  CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB, note TEXT);
  INSERT INTO item VALUES (1, 'ab' || char(1) || 'c', 1.5, x'0102ff', NULL);
  INSERT INTO item VALUES (2, char(1,2,3,4,5,6,7,8), NULL, x'', 'plain');
  INSERT INTO item VALUES (3, 'x', 2.0, NULL, 'n');
  INSERT INTO item VALUES (9007199254740993, 'big', NULL, NULL, NULL);
)sql";

// Runs `sql`, steps once and hands the statement on the first row to `check`.
template <typename Check>
void OnFirstRow(sqlite3* db, const char* sql, Check check) {
  sqlite3_stmt* stmt = nullptr;
  // A failed ASSERT returns from this helper only; the calling test carries on with its next
  // statement and is still marked as failed.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr)) << sqlite3_errmsg(db);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  check(stmt);
  // Only the statement is released here. The connection belongs to the caller's store, which runs
  // further queries on it.
  FreeSqlite(nullptr, stmt);
}

TEST(SqliteColumns, TextIsCleanedAndNullIsEmpty) {
  kit::TempStore store(kRows);
  ASSERT_EQ("", store.error());
  struct Case {
    const char* sql;
    std::string text;
  };
  // Control characters are dropped, so 'ab', char(1), 'c' reads as "abc" and a name made only of
  // char(1) to char(8) reads as empty. NULL reads as empty too, an integer as its decimal text,
  // and char(0) ends the text, which leaves "a" of 'a', char(0), 'b'.
  const Case cases[] = {
      {"SELECT name FROM item WHERE id = 1", "abc"},
      {"SELECT name FROM item WHERE id = 2", ""},
      {"SELECT note FROM item WHERE id = 1", ""},
      {"SELECT id FROM item WHERE id = 3", "3"},
      {"SELECT 'a' || char(0) || 'b'", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    OnFirstRow(store.db(), c.sql,
               [&](sqlite3_stmt* s) { EXPECT_EQ(c.text, GetSqliteColumnText(s, 0)); });
  }
}

TEST(SqliteColumns, NamesBlobsAndInts) {
  kit::TempStore store(kRows);
  OnFirstRow(store.db(), "SELECT id AS key, data, name, 7, 8 FROM item WHERE id = 1",
             [](sqlite3_stmt* s) {
               EXPECT_EQ("key", GetSqliteColumnName(s, 0));
               EXPECT_EQ("data", GetSqliteColumnName(s, 1));
               // The statement has columns 0 to 4, so index 9 is out of range and must give an
               // empty name.
               EXPECT_EQ("", GetSqliteColumnName(s, 9));
               EXPECT_EQ((std::vector<unsigned char>{0x01, 0x02, 0xff}), GetSqliteColumnBlob(s, 1));
               std::vector<int> ints;
               // The range is half open: 3 to 5 reads columns 3 and 4, the literals 7 and 8. The
               // second call has an empty range, and the vector must still hold both values after
               // it, so a call neither adds for an empty range nor clears what is there.
               GetSqliteColumnInts(s, ints, 3, 5);
               GetSqliteColumnInts(s, ints, 5, 5);
               EXPECT_EQ((std::vector<int>{7, 8}), ints);
             });
  OnFirstRow(store.db(), "SELECT data FROM item WHERE id = 2", [](sqlite3_stmt* s) {
    EXPECT_TRUE(GetSqliteColumnBlob(s, 0).empty());
  });
}

TEST(SqliteColumns, ReadersAfterTheLastRowGiveNothing) {
  kit::TempStore store(kRows);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(store.db(), "SELECT name FROM item WHERE id = 3", -1,
                                          &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  // The primary key matches one row, so the second step ends the statement. It is still prepared
  // but has no current row, which is the state the readers below have to cope with.
  ASSERT_EQ(SQLITE_DONE, sqlite3_step(stmt));
  TableColumnInfo row;
  GetSqliteColumnValue(stmt, 0, row);
  EXPECT_TRUE(row.texts.empty());
  EXPECT_EQ("", GetSqliteColumnText(stmt, 0));
  FreeSqlite(nullptr, stmt);
}

TEST(SqliteColumns, ValueIsFiledByStorageClass) {
  kit::TempStore store(kRows);
  OnFirstRow(store.db(), "SELECT id, name, score, data, note FROM item WHERE id = 1",
             [](sqlite3_stmt* s) {
               TableColumnInfo row;
               for (int i = 0; i < 5; ++i) GetSqliteColumnValue(s, i, row);
               // The first three maps are compared whole and the blob map by its size, which also
               // shows that the NULL column "note" is filed in none of them.
               EXPECT_EQ((std::map<std::string, long long>{{"id", 1}}), row.integers);
               EXPECT_EQ((std::map<std::string, std::string>{{"name", "abc"}}), row.texts);
               EXPECT_EQ((std::map<std::string, double>{{"score", 1.5}}), row.reals);
               ASSERT_EQ(1u, row.blobs.size());
               EXPECT_EQ((std::vector<unsigned char>{0x01, 0x02, 0xff}), row.blobs["data"]);
             });
  // Two result columns of one name: the leftmost wins; an empty blob is filed.
  OnFirstRow(store.db(), "SELECT 1 AS a, 2 AS a, x'' AS b", [](sqlite3_stmt* s) {
    TableColumnInfo row;
    for (int i = 0; i < 3; ++i) GetSqliteColumnValue(s, i, row);
    EXPECT_EQ(1, row.integers.at("a"));
    ASSERT_EQ(1u, row.blobs.count("b"));
    EXPECT_TRUE(row.blobs.at("b").empty());
  });
  OnFirstRow(store.db(), "SELECT id FROM item WHERE name = 'big'", [](sqlite3_stmt* s) {
    TableColumnInfo row;
    GetSqliteColumnValue(s, 0, row);
    EXPECT_EQ(9007199254740993LL, row.integers.at("id"));
  });
}

TEST(TableColumnInfo, FirstWriteWins) {
  TableColumnInfo row;
  row.InsertNameProp("x", std::string("first"));
  row.InsertNameProp("x", std::string("second"));
  // Names are kept apart by type: "x" already has a text, yet the integer 5 is stored beside it.
  // The int 6 that follows goes to the same integer map and is ignored because 5 came first.
  row.InsertNameProp("x", 5LL);
  row.InsertNameProp("x", 6);
  row.InsertNameProp("r", 1.25);
  row.InsertNameProp("b", std::vector<unsigned char>{1});
  row.InsertNameProp("b", std::vector<unsigned char>{2});
  EXPECT_EQ("first", row.texts.at("x"));
  EXPECT_EQ(5, row.integers.at("x"));
  EXPECT_EQ(1.25, row.reals.at("r"));
  EXPECT_EQ(std::vector<unsigned char>{1}, row.blobs.at("b"));
}

// Open descriptors of this process that point at `path`.
int OpenDescriptorsOf(const std::string& path) {
  char real[PATH_MAX];
  // The links under /proc/self/fd show resolved paths, so the path is resolved before comparing. A
  // result of -1 means the check itself failed and cannot be taken for "none open".
  if (realpath(path.c_str(), real) == nullptr) return -1;
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink writes no terminating zero, so the string is built from the returned length.
    // Entries that are not links, such as "." and "..", give a negative result and are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) ++count;
  }
  closedir(dir);
  return count;
}

// The connection must really close (no zombie keeping the file open) even
// when a caller left statements open on it.
TEST(FreeSqlite, FinalisesLeftoverStatementsAndCloses) {
  kit::TempDir dir;
  const std::string path = dir.Path("s.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, kRows));
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  sqlite3_stmt* a = nullptr;
  sqlite3_stmt* b = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT * FROM item", -1, &a, nullptr));
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT name FROM item", -1, &b, nullptr));
  // Stepping leaves this statement in the middle of a read, so the connection is in use when it is
  // released.
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(a));
  // Shows that the helper sees the file while it is open; without this the zero expected later
  // would prove nothing.
  ASSERT_GT(OpenDescriptorsOf(path), 0);

  kit::LogCapture log;
  int before = 0;
  int highwater = 0;
  // This figure covers SQLite's memory in the whole process, so nothing else may allocate or free
  // through SQLite between the two readings.
  sqlite3_status(SQLITE_STATUS_MEMORY_USED, &before, &highwater, 0);
  FreeSqlite(db, b);  // `a` is still open
  EXPECT_FALSE(log.Contains("sqlite close error !"));
  int after = 0;
  sqlite3_status(SQLITE_STATUS_MEMORY_USED, &after, &highwater, 0);
  EXPECT_LT(after, before);  // the connection's memory went with it
  EXPECT_EQ(0, OpenDescriptorsOf(path));  // and the file is no longer held open

  FreeSqlite(nullptr, nullptr);  // nothing to do
}

TEST(OneShotQueries, CountsAndExistence) {
  kit::TempStore store(kRows);
  EXPECT_EQ(4, GetSearchResRowCount(store.db(), "SELECT COUNT(*) FROM item"));
  EXPECT_EQ(0, GetSearchResRowCount(store.db(), "SELECT id FROM item WHERE id = 42"));
  // Zero stands for no row, for a NULL value and, below, for SQL that does not compile; the result
  // alone does not tell them apart.
  EXPECT_EQ(0, GetSearchResRowCount(store.db(), "SELECT note FROM item WHERE id = 1"));
  EXPECT_EQ(3, GetSearchResRowCount(store.db(), "SELECT id FROM item WHERE id < 5 ORDER BY id"));
  EXPECT_EQ(0, GetSearchResRowCount(store.db(), "SELEC nonsense"));

  int exists = -1;
  EXPECT_EQ(0, IsItemExist(store.db(), "SELECT COUNT(*) FROM item WHERE id = 2", exists));
  EXPECT_EQ(1, exists);
  // The variable still holds 1 from the call before, so the 0 must be written by this call.
  EXPECT_EQ(0, IsItemExist(store.db(), "SELECT id FROM item WHERE id = 42", exists));
  EXPECT_EQ(0, exists);
  // With -1 set beforehand, the check after the failed call shows that the output is left
  // untouched.
  exists = -1;
  EXPECT_EQ(3, IsItemExist(store.db(), "SELEC nonsense", exists));
  EXPECT_EQ(-1, exists);

  unsigned long long count = 0;
  EXPECT_EQ(0, GetTableCount(store.db(), "SELECT MAX(id) FROM item", count));
  // The count keeps all 64 bits; a narrower or floating type would change this value.
  EXPECT_EQ(9007199254740993ULL, count);
  EXPECT_EQ(3, GetTableCount(store.db(), "SELECT * FROM missing", count));
}

TEST(OneShotQueries, FailedStepIsReported) {
  kit::TempStore store(kRows);
  // The statement below compiles and fails only when run, hence code 6 where bad SQL gives 3. The
  // -1 must survive that failure as well.
  int out = -1;
  // abs() of the smallest integer overflows at step time.
  EXPECT_EQ(6, IsItemExist(store.db(), "SELECT abs(-9223372036854775807 - 1)", out));
  EXPECT_EQ(-1, out);
}

}  // namespace
