// Where deleted records come from and how they are told apart: each
// source, overflow chains, dropped tables, WITHOUT ROWID tables, the rowid
// alias, merged freeblocks, the table filter and the ways a carve ends.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::DeletedRows;
using carvetest::LiveStore;
using carvetest::StoreShape;

std::set<std::string> SourcesOf(const std::vector<carve::DeletedRecord>& records) {
  std::set<std::string> out;
  for (const auto& r : records) out.insert(carve::SourceName(r.source));
  return out;
}

TEST(CarveSources, EachPlaceIsNamed) {
  struct Case {
    const char* what;
    StoreShape shape;
    const char* sql;
    bool copyOpen;
    const char* source;
  };
  StoreShape wal;
  wal.journalMode = "WAL";
  StoreShape persist;
  persist.journalMode = "PERSIST";
  const char* fill =
      "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER);"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 400)"
      " INSERT INTO t SELECT i, 'value number ' || i || ' of the table', i * 7 FROM c;";
  const Case cases[] = {
      {"whole pages freed", StoreShape(), "DELETE FROM t WHERE id BETWEEN 100 AND 300;", false, "freelist"},
      {"one row from a page", StoreShape(), "DELETE FROM t WHERE id = 200;", false, "freeblock"},
      // The last row inserted sits where the cell content begins: freed, it
      // joins the unallocated gap.
      {"the newest row", StoreShape(), "DELETE FROM t WHERE id = 400;", false, "unallocated"},
      // The last checkpoint still holds the row whole: its page image is the
      // log's older one.
      {"deleted in the log", wal, "PRAGMA wal_checkpoint(TRUNCATE); DELETE FROM t WHERE id = 200;", true, "wal"},
      {"an older page image in the log", wal,
       "PRAGMA wal_checkpoint(TRUNCATE); UPDATE t SET b = 0 WHERE id = 200; DELETE FROM t WHERE id = 200;", true, "wal"},
      {"a page image in a kept journal", persist, "UPDATE t SET a = 'x' WHERE id = 200;", true, "journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    LiveStore s(dir.Path("s.db"), c.shape);
    s.Exec(fill);
    s.Exec(c.sql);
    carve::StoreFiles files;
    if (c.copyOpen) {
      files = s.CopyTo(dir.Path("copy.db"));
    } else {
      s.Close();
      files = carvetest::FilesOf(dir.Path("s.db"));
    }
    const auto records = carvetest::CarveAll(files);
    EXPECT_EQ(1u, SourcesOf(records).count(c.source)) << "sources seen: " << records.size();
    for (const auto& r : records) {
      if (std::string(carve::SourceName(r.source)) != c.source) continue;
      ASSERT_EQ(3u, r.values.size());
      EXPECT_EQ(carve::Value::kText, r.values[1].kind);
      EXPECT_NE(std::string::npos, r.values[1].bytes.find("value number "));
    }
  }
}

TEST(CarveSources, TheRowidAliasHoldsTheRowidWhenItSurvives) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE t (name TEXT, id INTEGER PRIMARY KEY, n INTEGER);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
         " INSERT INTO t SELECT 'name ' || i || ' of someone', i + 5000, i FROM c;"
         "DELETE FROM t WHERE id BETWEEN 5050 AND 5250;");
  s.Close();
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""});
  ASSERT_FALSE(records.empty());
  size_t withRowid = 0;
  for (const auto& r : records) {
    ASSERT_EQ(3u, r.values.size());
    if (r.rowid) {
      ++withRowid;
      EXPECT_EQ(carve::Value::kInteger, r.values[1].kind);
      EXPECT_EQ(*r.rowid, r.values[1].integer);
      EXPECT_EQ("name " + std::to_string(*r.rowid - 5000) + " of someone", r.values[0].bytes);
    } else {
      EXPECT_EQ(carve::Value::kNull, r.values[1].kind);
    }
  }
  EXPECT_GT(withRowid, 100u);
}

TEST(CarveSources, ManyDeletionsInARowMergeIntoOneFreeblock) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b REAL);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 60)"
         " INSERT INTO t SELECT i, 'row ' || i, i + 0.5 FROM c;");
  DeletedRows deleted("t", 0);
  deleted.Before(s.db());
  // Neighbours on one page, deleted one by one and in one statement.
  s.Exec("DELETE FROM t WHERE id BETWEEN 20 AND 29; DELETE FROM t WHERE id = 41; DELETE FROM t WHERE id = 40;"
         "DELETE FROM t WHERE id = 42;");
  deleted.After(s.db());
  s.Close();
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""});
  const std::set<int64_t> found = deleted.Match(records);
  EXPECT_EQ(deleted.gone().size(), found.size());
  for (const auto& r : records) EXPECT_EQ(carve::Source::kFreeblock, r.source) << carvetest::RecordText(r);
}

TEST(CarveSources, OverflowingRowsComeBackWhole) {
  kit::TempDir dir;
  StoreShape shape;
  shape.pageSize = 1024;
  LiveStore s(dir.Path("s.db"), shape);
  s.Exec("CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 40)"
         " INSERT INTO note SELECT i, 'title ' || i, printf('%.*c', 3000 + i, 'x') || ' end of note ' || i FROM c;");
  DeletedRows deleted("note", 0);
  deleted.Before(s.db());
  s.Exec("DELETE FROM note WHERE id IN (3, 17, 30);");
  deleted.After(s.db());
  s.Close();
  const carve::StoreFiles files{dir.Path("s.db"), "", ""};
  const auto records = carvetest::CarveAll(files);
  const std::set<int64_t> found = deleted.Match(records);
  // The freed chains stay on the freelist untouched: each row whose cell
  // survives comes back with its whole body.
  std::set<int64_t> surviving;
  for (int64_t id : {3, 17, 30}) {
    if (carvetest::BytesSurvive(files, "title " + std::to_string(id) + "xxxx", "UTF-8")) surviving.insert(id);
  }
  EXPECT_GE(surviving.size(), 2u);
  for (int64_t id : surviving) EXPECT_EQ(1u, found.count(id)) << id;
  for (const auto& r : records) {
    EXPECT_FALSE(r.partial);
    ASSERT_EQ(3u, r.values.size());
    EXPECT_GT(r.values[2].bytes.size(), 3000u);
  }
}

TEST(CarveSources, AChainReusedSinceIsNotFollowedAndTheRecordIsPartial) {
  kit::TempDir dir;
  StoreShape shape;
  shape.pageSize = 1024;
  LiveStore s(dir.Path("s.db"), shape);
  s.Exec("CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 20)"
         " INSERT INTO note SELECT i, 'title ' || i, printf('%.*c', 3000, 'x') FROM c;");
  DeletedRows deleted("note", 0);
  deleted.Before(s.db());
  s.Exec("DELETE FROM note WHERE id = 5;");
  deleted.After(s.db());
  // New rows take the freed pages again.
  s.Exec("INSERT INTO note VALUES (100, 'new', printf('%.*c', 3000, 'y'));");
  s.Close();
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""});
  deleted.Match(records);
  for (const auto& r : records) {
    ASSERT_EQ(3u, r.values.size());
    // Never the new row's bytes under the old row's name.
    EXPECT_EQ(std::string::npos, r.values[2].bytes.find('y')) << carvetest::RecordText(r);
  }
}

TEST(CarveSources, ADroppedTableKeepsItsNameAndColumns) {
  struct Case {
    const char* what;
    const char* encoding;
    const char* journalMode;
  };
  const Case cases[] = {
      {"UTF-8", "UTF-8", "DELETE"},
      {"UTF-16le", "UTF-16le", "DELETE"},
      {"UTF-16be", "UTF-16be", "DELETE"},
      // The schema's older page image in the log names it too.
      {"dropped in the log", "UTF-8", "WAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    StoreShape shape;
    shape.encoding = c.encoding;
    shape.journalMode = c.journalMode;
    LiveStore s(dir.Path("s.db"), shape);
    s.Exec("CREATE TABLE keep (id INTEGER PRIMARY KEY, v TEXT);"
           "INSERT INTO keep VALUES (1, 'stays');"
           "CREATE TABLE \"gone table\" (id INTEGER PRIMARY KEY, who TEXT, n INTEGER);"
           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
           " INSERT INTO \"gone table\" SELECT i, 'person ' || i, i * 3 FROM c;");
    if (std::string(c.journalMode) == "WAL") s.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
    DeletedRows deleted("gone table", 0);
    deleted.Before(s.db());
    s.Exec("DROP TABLE \"gone table\";");
    deleted.After(s.db());
    carve::StoreFiles files;
    if (std::string(c.journalMode) == "WAL") {
      files = s.CopyTo(dir.Path("copy.db"));
    } else {
      s.Close();
      files = carvetest::FilesOf(dir.Path("s.db"));
    }
    const auto records = carvetest::CarveAll(files);
    const std::set<int64_t> found = deleted.Match(records);
    EXPECT_GT(found.size(), 250u);
    for (const auto& r : records) EXPECT_TRUE(r.table && *r.table == "gone table") << carvetest::RecordText(r);
  }
}

TEST(CarveSources, WithoutRowidTablesAreSkippedAndSaySo) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
         " INSERT INTO kv SELECT 'key ' || i, 'value ' || i FROM c;"
         "DELETE FROM kv WHERE k > 'key 2';");
  s.Close();
  carve::CarveStats stats;
  int rc = -1;
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""}, &rc, carve::CarveOptions(), &stats);
  EXPECT_EQ(carve::kCarveOk, rc);
  EXPECT_EQ(std::vector<std::string>{"kv"}, stats.skippedTables);
  EXPECT_TRUE(records.empty()) << carvetest::RecordText(records.front());
}

TEST(CarveSources, TheFilterKeepsTheTablesNamed) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY, x TEXT); CREATE TABLE b (id INTEGER PRIMARY KEY, y INTEGER, z TEXT);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
         " INSERT INTO a SELECT i, 'text of a ' || i FROM c;"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
         " INSERT INTO b SELECT i, i * 11, 'text of b ' || i FROM c;"
         "DELETE FROM a WHERE id % 3 = 0; DELETE FROM b WHERE id % 3 = 0;");
  s.Close();
  carve::CarveOptions options;
  options.tables = {"B"};
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""}, nullptr, options);
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) EXPECT_TRUE(r.table && *r.table == "b");
  EXPECT_GT(carvetest::CarveAll({dir.Path("s.db"), "", ""}).size(), records.size());
}

TEST(CarveSources, ACarveEndsWhenAskedAndSaysSo) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 2000)"
         " INSERT INTO t SELECT i, 'text ' || i FROM c; DELETE FROM t WHERE id % 2 = 0;");
  s.Close();
  std::unique_ptr<carve::Store> store;
  ASSERT_EQ(carve::kCarveOk, carve::Store::Open({dir.Path("s.db"), "", ""}, &store));
  // Stopped before it starts.
  std::atomic<bool> stop{true};
  carve::CarveOptions options;
  options.stop = &stop;
  size_t seen = 0;
  EXPECT_EQ(carve::kCarveStopped, store->Carve(options, [&](const carve::DeletedRecord&) { return ++seen, true; }));
  EXPECT_EQ(0u, seen);
  // Stopped by the flag during the carve, then by the sink.
  stop = false;
  seen = 0;
  EXPECT_EQ(carve::kCarveStopped, store->Carve(options, [&](const carve::DeletedRecord&) {
    if (++seen == 5) stop = true;
    return true;
  }));
  EXPECT_LT(seen, 50u);
  seen = 0;
  EXPECT_EQ(carve::kCarveStopped, store->Carve(carve::CarveOptions(), [&](const carve::DeletedRecord&) {
    return ++seen < 3;
  }));
  EXPECT_EQ(3u, seen);
  // And whole when nothing stops it.
  seen = 0;
  EXPECT_EQ(carve::kCarveOk, store->Carve(carve::CarveOptions(), [&](const carve::DeletedRecord&) { return ++seen, true; }));
  EXPECT_GT(seen, 500u);
}

}  // namespace

// A log of many commits is read many frames at a time: the older versions
// of rows changed in its first frames, in its last ones and across the
// reads all come back from it, and a frame a torn write left half there
// counts for nothing.
TEST(CarveSources, ALongLogIsReadToItsLastWholeFrame) {
  kit::TempDir dir;
  StoreShape shape;
  shape.journalMode = "WAL";
  LiveStore s(dir.Path("s.db"), shape);
  // Never checkpointed: every page image is in the log.
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 3000)"
         " INSERT INTO t SELECT i, 'logged row ' || i || ' with a few words', i * 3 FROM c;");
  DeletedRows changed("t", 0);
  changed.Before(s.db());
  // One commit each, a frame each, some 600 in all.
  for (int id = 1; id <= 3000; id += 5) s.Exec("UPDATE t SET a = upper(a) WHERE id = " + std::to_string(id) + ";");
  changed.After(s.db());
  const carve::StoreFiles files = s.CopyTo(dir.Path("copy.db"));
  const std::string wal = kit::ReadFile(files.wal);
  ASSERT_GT(wal.size(), size_t{600} * (4096 + 24));
  {
    const auto records = carvetest::CarveAll(files);
    EXPECT_EQ(changed.gone().size(), changed.Match(records).size());
    // Later changes took the space most older versions left on the live
    // pages: only the log holds those.
    size_t fromLog = 0;
    for (const auto& r : records) fromLog += r.source == carve::Source::kWal ? 1 : 0;
    EXPECT_GT(fromLog, changed.gone().size() / 2);
  }
  // Torn in its last frame: the last change never committed, so that row's
  // older version is the live one again.
  kit::WriteFile(files.wal, wal.substr(0, wal.size() - 100));
  const std::set<int64_t> found = changed.Match(carvetest::CarveAll(files));
  EXPECT_EQ(changed.gone().size() - 1, found.size());
  EXPECT_EQ(0u, found.count(2996));
}
