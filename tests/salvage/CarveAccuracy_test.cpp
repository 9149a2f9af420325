// Records the finder must not lose and must not invent in stores shaped the
// way apps leave them: long rows on freed pages, rows older than an added
// column, unusual values, a dropped table beside SQLite's own tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::DeletedRows;
using carvetest::LiveStore;

struct Scenario {
  const char* what;
  const char* setup;   // the rows as written
  const char* change;  // the deletions
  const char* table;
  int alias;           // the INTEGER PRIMARY KEY's column, -1 when none
};

// Runs `s` on a fresh store (closed before carving) and checks that every
// record of its table is one of the rows the change removed; returns the
// rows found, with the rows removed in *gone.
// `survives` names the rows whose text ("<prefix><rowid> ") is still in
// the file, when given.
std::set<int64_t> CarveScenario(const Scenario& s, std::set<int64_t>* gone,
                                std::vector<carve::DeletedRecord>* all = nullptr, const char* prefix = nullptr,
                                std::set<int64_t>* survives = nullptr) {
  kit::TempDir dir;
  LiveStore store(dir.Path("s.db"));
  store.Exec(s.setup);
  DeletedRows deleted(s.table, s.alias);
  deleted.Before(store.db());
  store.Exec(s.change);
  deleted.After(store.db());
  store.Close();
  for (const auto& row : deleted.gone()) {
    gone->insert(row.first);
    if (prefix && carvetest::BytesSurvive({dir.Path("s.db"), "", ""}, prefix + std::to_string(row.first) + " ", "UTF-8")) {
      survives->insert(row.first);
    }
  }
  int rc = -1;
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""}, &rc);
  EXPECT_EQ(carve::kCarveOk, rc);
  if (all) *all = records;
  return deleted.Match(records);
}

std::string Missing(const std::set<int64_t>& want, const std::set<int64_t>& found) {
  std::string out;
  for (int64_t id : want) {
    if (found.count(id) == 0) out += std::to_string(id) + " ";
  }
  return out;
}

TEST(CarveAccuracy, LongRowsOnFreedPagesComeBackWhole) {
  // Every tenth row spills into an overflow chain; a range delete frees
  // the leaves and the chains together.
  const Scenario s = {
      "long rows",
      "CREATE TABLE chat(id INTEGER PRIMARY KEY, body TEXT, n INTEGER);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<300)"
      " INSERT INTO chat(body, n) SELECT CASE WHEN i % 10 = 5 THEN printf('long body %d ', i) ||"
      " printf('%.8000c', 'y') ELSE printf('short body %d', i) END, i FROM k;",
      "DELETE FROM chat WHERE id BETWEEN 100 AND 250;", "chat", 0};
  std::set<int64_t> gone;
  std::vector<carve::DeletedRecord> records;
  std::set<int64_t> longRows;  // the long rows whose bytes survive the delete's rebalancing
  const std::set<int64_t> found = CarveScenario(s, &gone, &records, "long body ", &longRows);
  ASSERT_GE(longRows.size(), 10u);
  EXPECT_EQ("", Missing(longRows, found));
  for (const auto& r : records) {
    if (r.values.size() == 3 && r.values[1].bytes.compare(0, 9, "long body") == 0) {
      EXPECT_FALSE(r.partial) << carvetest::RecordText(r).substr(0, 40);
      EXPECT_EQ(8000u + 10 + std::to_string(*r.rowid).size() + 1, r.values[1].bytes.size());
    }
  }
}

TEST(CarveAccuracy, RowsWrittenBeforeAnAddedColumnComeBack) {
  // Old rows hold three values; the two columns added later read as their
  // defaults, as SQLite reads them.
  const char* setup =
      "CREATE TABLE event(title TEXT, start REAL, place TEXT);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<60)"
      " INSERT INTO event SELECT printf('old event %d', i), 600000000.5+i, printf('room %d', i) FROM k;"
      "ALTER TABLE event ADD COLUMN notes TEXT;"
      "ALTER TABLE event ADD COLUMN flags INTEGER DEFAULT 4;"
      "WITH RECURSIVE k(i) AS (SELECT 61 UNION ALL SELECT i+1 FROM k WHERE i<80)"
      " INSERT INTO event SELECT printf('new event %d', i), 600000000.5+i, printf('room %d', i), 'note', i FROM k;";
  const Scenario cases[] = {
      {"scattered, old and new rows", setup, "DELETE FROM event WHERE rowid % 3 = 0;", "event", -1},
      {"a run of old rows (their freed cells merge)", setup, "DELETE FROM event WHERE rowid BETWEEN 10 AND 20;",
       "event", -1},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<int64_t> gone;
    const std::set<int64_t> found = CarveScenario(c, &gone);
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ("", Missing(gone, found));
  }
}

TEST(CarveAccuracy, UnusualValuesDoNotHideARecord) {
  // One deleted row per value people rarely store; the record's structure
  // is whole but for the bytes its freeblock header took.
  const char* values[] = {
      "1e-300", "1e300", "1.7976931348623157e308", "5e-324", "-2.2250738585072014e-308", "char(1,2)||' control'",
      "-9223372036854775808", "9223372036854775807", "-0.0", "''", "X''", "'tab'||char(9)||'here'", "6e23",
  };
  std::string setup = "CREATE TABLE t(id INTEGER PRIMARY KEY, label TEXT, v, n INTEGER);";
  int i = 0;
  for (const char* v : values) {
    setup += "INSERT INTO t(label, v, n) VALUES('label number " + std::to_string(i) + "', " + v + ", " +
             std::to_string(1000 + i) + ");";
    ++i;
  }
  setup += "INSERT INTO t(label, v, n) VALUES('last', 1, 1);";
  const Scenario s = {"unusual values", setup.c_str(), "DELETE FROM t WHERE label <> 'last';", "t", 0};
  std::set<int64_t> gone;
  const std::set<int64_t> found = CarveScenario(s, &gone);
  ASSERT_EQ(sizeof values / sizeof values[0], gone.size());
  EXPECT_EQ("", Missing(gone, found));
}

TEST(CarveAccuracy, ADroppedTableBesideAnAutoincrementTableComesBack) {
  // sqlite_sequence takes any record; a dropped table's rows are still
  // not its.
  const Scenario s = {
      "dropped beside AUTOINCREMENT",
      "CREATE TABLE handle(body BIGINT, title DOUBLE);"
      "CREATE TABLE media(ROWID INTEGER PRIMARY KEY AUTOINCREMENT, state NUMERIC);"
      "INSERT INTO media(state) VALUES(3);"
      "INSERT INTO handle VALUES(-7002508, 477367260.47754407);"
      "INSERT INTO handle VALUES(88123456, 12.25);",
      "DROP TABLE handle;", "handle", -1};
  std::set<int64_t> gone;
  const std::set<int64_t> found = CarveScenario(s, &gone);
  ASSERT_EQ(2u, gone.size());
  EXPECT_EQ("", Missing(gone, found));
}

TEST(CarveAccuracy, RecordsWithValuesOfAnotherTypeThanTheirColumnComeBack) {
  // Apps store any type in any column: a real in a BOOLEAN column, a blob
  // in a FLOAT one. Such a record keeps its place wherever it was freed
  // (rows long enough that the freeblock header takes none of the record's
  // serial types).
  const char* setup =
      "CREATE TABLE message(value TIMESTAMP, title DATETIME, uuid BIGINT, url, service BOOLEAN, name FLOAT,"
      " version DECIMAL(10,5), body BLOB, kind TEXT);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<120)"
      " INSERT INTO message SELECT printf('romeo #%d', i), printf('title of message %d', i), i * 1000,"
      " i + 0.5, i + 0.25, randomblob(5), printf('version %d', i), printf('body text %d ', i) || printf('%.100c', 'b'),"
      " printf('kind %d', i) FROM k;";
  const Scenario cases[] = {
      {"one row (a freeblock)", setup, "DELETE FROM message WHERE rowid = 50;", "message", -1},
      {"a run of rows (merged freeblocks)", setup, "DELETE FROM message WHERE rowid BETWEEN 40 AND 46;", "message",
       -1},
      {"the newest rows (the unallocated gap)", setup, "DELETE FROM message WHERE rowid > 116;", "message", -1},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<int64_t> gone;
    const std::set<int64_t> found = CarveScenario(c, &gone);
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ("", Missing(gone, found));
  }
}

TEST(CarveAccuracy, TablesOfOneShapeGetNoGuessedRecords) {
  // inbox's freed pages belong to no table now, and outbox fits their
  // records as well as inbox does: those are reported with no table. The
  // pages outbox still owns (its root among them, interior now) keep
  // their records its own.
  kit::TempDir dir;
  LiveStore store(dir.Path("s.db"));
  store.Exec(
      "CREATE TABLE inbox(id INTEGER PRIMARY KEY, subject TEXT, sent INTEGER);"
      "CREATE TABLE outbox(id INTEGER PRIMARY KEY, subject TEXT, sent INTEGER);"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<400)"
      " INSERT INTO inbox(subject, sent) SELECT printf('inbox subject %d', i), 600000000+i FROM k;"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<400)"
      " INSERT INTO outbox(subject, sent) SELECT printf('outbox subject %d', i), 700000000+i FROM k;");
  DeletedRows inbox("inbox", 0), outbox("outbox", 0);
  inbox.Before(store.db());
  outbox.Before(store.db());
  store.Exec("DELETE FROM inbox WHERE id BETWEEN 50 AND 350; DELETE FROM outbox WHERE id % 7 = 0;");
  inbox.After(store.db());
  outbox.After(store.db());
  store.Close();
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""});
  inbox.Match(records);
  std::set<int64_t> outboxFound = outbox.Match(records);
  std::set<int64_t> outboxGone;
  for (const auto& row : outbox.gone()) outboxGone.insert(row.first);
  EXPECT_EQ("", Missing(outboxGone, outboxFound));
  size_t untabled = 0;
  for (const auto& r : records) {
    if (r.table) continue;
    ++untabled;
    ASSERT_EQ(3u, r.values.size());
    EXPECT_EQ(0u, r.values[1].bytes.find("inbox subject ")) << carvetest::RecordText(r);
  }
  EXPECT_GT(untabled, 30u);
}

TEST(CarveAccuracy, FreedCellsTakenIntoTheGapComeBack) {
  // A long run of deleted rows merges into one freeblock; where it reached
  // the cell content start the gap took it over, with each freed cell's
  // stale freeblock header still in place of its first bytes.
  const Scenario s = {
      "a run taken into the gap",
      "CREATE TABLE chat(id INTEGER PRIMARY KEY, t TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400)"
      " INSERT INTO chat(t) SELECT 'row text number ' || i || ' padded' FROM n;",
      "DELETE FROM chat WHERE id BETWEEN 100 AND 300;", "chat", 0};
  std::set<int64_t> gone, survives;
  const std::set<int64_t> found = CarveScenario(s, &gone, nullptr, "row text number ", &survives);
  ASSERT_GT(survives.size(), 50u);
  EXPECT_EQ("", Missing(survives, found));
}

TEST(CarveAccuracy, RecordsOfManyColumnsComeBackFromFreeblocks) {
  // 131 values: the record header's size takes two bytes, and the freed
  // cell's freeblock header took the first of them.
  std::string create = "CREATE TABLE wide(id INTEGER PRIMARY KEY";
  std::string insert = "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<40) INSERT INTO wide SELECT i";
  for (int c = 0; c < 130; ++c) {
    create += ", c" + std::to_string(c) + " INTEGER";
    insert += ", i*" + std::to_string(c + 1) + "+" + std::to_string(1000 + c);
  }
  const std::string setup = create + ");" + insert + " FROM k;";
  const Scenario s = {"wide rows", setup.c_str(), "DELETE FROM wide WHERE id IN (10, 20, 30);", "wide", 0};
  std::set<int64_t> gone;
  const std::set<int64_t> found = CarveScenario(s, &gone);
  ASSERT_EQ(3u, gone.size());
  EXPECT_EQ("", Missing(gone, found));
}

TEST(CarveAccuracy, WholeCellsWithTwoOddValuesComeBack) {
  // Text in both BOOLEAN columns: two odd values, but the cells are whole
  // (payload size and record agree), which places them better than any
  // value could. Most of them lie in the gap of the root page turned
  // interior, and in freed leaves.
  const Scenario s = {
      "text in BOOLEAN columns",
      "CREATE TABLE note(text TEXT, flags BOOLEAN, kind JSON, name BOOLEAN, version UUID, title VARCHAR(255));"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<200)"
      " INSERT INTO note SELECT printf('note %d', i), printf('flag words %d', i), NULL, printf('name words %d', i),"
      " -2498961458739651495 + i, printf('title of the note %d end', i) FROM k;",
      "DELETE FROM note WHERE rowid % 3 <> 0;", "note", -1};
  std::set<int64_t> gone, survives;
  const std::set<int64_t> found = CarveScenario(s, &gone, nullptr, "title of the note ", &survives);
  ASSERT_EQ(134u, gone.size());
  ASSERT_GT(survives.size(), 90u);
  // A few lost their first bytes to a freeblock header: those are rebuilt,
  // and two odd values still rule a rebuilt record out.
  EXPECT_GE(found.size() + 4, survives.size()) << "missed " << Missing(survives, found);
}

}  // namespace
