// The salvage command run as a process: one JSON line per recovered
// record, the store's log read from beside it, exit codes, and not a byte
// of the store written.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "kit/CommandRun.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"
#include "salvage/CarveFixture.h"

namespace {

kit::CommandRun Salvage(const std::vector<std::string>& args) { return kit::RunCommand(BRINDLE_SALVAGE_PATH, args); }

using kit::Lines;

TEST(BrindleSalvage, PrintsOneLinePerDeletedRecord) {
  kit::TempDir dir;
  carvetest::LiveStore s(dir.Path("sms.db"));
  s.Exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER, rate REAL, data BLOB);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 400)"
         " INSERT INTO message SELECT i, 'hello \"' || i || '\"', 600000000 + i, i + 0.5, x'00ff10' FROM c;"
         "DELETE FROM message WHERE ROWID BETWEEN 100 AND 300;");
  // Closed first, so that the bytes read next are the finished file and a later difference can
  // only come from the command.
  s.Close();
  const std::string before = kit::ReadFile(dir.Path("sms.db"));
  const kit::CommandRun run = Salvage({dir.Path("sms.db")});
  EXPECT_EQ(0, run.exit) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Rows 100 to 300 are 201 deleted records. The bound is lower because SQLite may reuse or
  // overwrite some of their space while it deletes.
  ASSERT_GT(lines.size(), 100u);
  // The exact form of a whole record: keys in order, text escaped, the
  // blob in Base64, no "partial".
  size_t exact = 0;
  for (const std::string& line : lines) {
    const Json::Value v = kit::ParseJson(line);
    ASSERT_TRUE(v.isObject()) << line;
    EXPECT_EQ("message", v["table"].asString());
    // A record recovered without its rowid prints null here. Its expected text cannot be worked
    // out from the number, so it counts among the lines but not among the exact ones.
    if (!v["rowid"].isInt()) continue;
    const std::string id = std::to_string(v["rowid"].asInt());
    const std::string half = std::to_string(v["rowid"].asInt()) + ".5";
    // For rowid 100 the date is 600000000 + 100: "6000", two zeros of padding and "100" make
    // 600000100. The rate is 100.5, and the bytes 00 ff 10 are AP8Q in Base64. The source is
    // copied from the line itself, so this comparison accepts whichever source was reported.
    EXPECT_EQ("{\"table\": \"message\", \"rowid\": " + id + ", \"values\": [" + id + ", \"hello \\\"" + id +
                  "\\\"\", 6000" + std::string(5 - id.size(), '0') + id + ", " + half +
                  ", {\"base64\": \"AP8Q\"}], \"source\": \"" + v["source"].asString() + "\"}",
              line);
    ++exact;
  }
  EXPECT_GT(exact, 80u);
  EXPECT_EQ(before, kit::ReadFile(dir.Path("sms.db")));
}

TEST(BrindleSalvage, ReadsTheLogBesideTheStore) {
  kit::TempDir dir;
  carvetest::StoreShape shape;
  shape.journalMode = "WAL";
  carvetest::LiveStore s(dir.Path("live.db"), shape);
  // The checkpoint moves all 100 rows into the main file and empties the log. The delete of row 50
  // then stands in the log alone, while the main file still holds the row.
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 100)"
         " INSERT INTO t SELECT i, 'row ' || i FROM c;"
         "PRAGMA wal_checkpoint(TRUNCATE); DELETE FROM t WHERE id = 50;");
  // Copied while the connection is open: closing the last one would normally checkpoint the log
  // and remove it.
  s.CopyTo(dir.Path("copy.db"));
  const std::string wal = kit::ReadFile(dir.Path("copy.db-wal"));
  const kit::CommandRun run = Salvage({dir.Path("copy.db")});
  EXPECT_EQ(0, run.exit) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("\"rowid\": 50, \"values\": [50, \"row 50\"]")) << run.out;
  EXPECT_EQ(wal, kit::ReadFile(dir.Path("copy.db-wal")));
}

TEST(BrindleSalvage, SaysWhichTablesItSkips) {
  kit::TempDir dir;
  // The only table is one the search leaves out, so the run succeeds with no output and names the
  // table on standard error.
  ASSERT_EQ("", kit::MakeSqliteFromSql(dir.Path("s.db"), "CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID;"));
  const kit::CommandRun run = Salvage({dir.Path("s.db")});
  EXPECT_EQ(0, run.exit);
  EXPECT_EQ("", run.out);
  EXPECT_NE(std::string::npos, run.err.find("kv is WITHOUT ROWID")) << run.err;
}

TEST(BrindleSalvage, ExitCodes) {
  kit::TempDir dir;
  // 200 bytes are more than SQLite's 100-byte file header, so the file is refused for its content
  // and not for being too short.
  kit::WriteFile(dir.Path("notes.txt"), std::string(200, 'n'));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit;
  };
  // The usage cases are decided from the arguments alone, so the files a and b need not exist. A
  // folder passes as a name and fails when it is opened, which gives 4 like a missing file.
  const Case cases[] = {
      {"no store", {}, 2},
      {"two stores", {dir.Path("a"), dir.Path("b")}, 2},
      {"an option it does not have", {"--nope"}, 2},
      {"help", {"--help"}, 0},
      {"not a SQLite store", {dir.Path("notes.txt")}, 3},
      {"no such file", {dir.Path("missing.db")}, 4},
      {"a folder", {dir.path()}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kit::CommandRun run = Salvage(c.args);
    EXPECT_EQ(c.exit, run.exit) << run.err;
    // Help is left out here because it prints the usage on standard output.
    if (c.exit == 2) {
      EXPECT_NE(std::string::npos, run.err.find("usage: brindle-salvage STORE"));
    }
  }
}

}  // namespace
