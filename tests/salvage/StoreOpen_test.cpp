// Opening a store: result codes, the live schema, and the live rows as the
// phone last wrote them (the log's last commit applied), read without
// writing a byte.
#include <gtest/gtest.h>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"

namespace {

using carve::Store;
using carvetest::LiveStore;

TEST(StoreOpen, CodesForFilesThatAreNotStores) {
  kit::TempDir dir;
  // Longer than the 100-byte header, so it is the content that fails and not the length. short.db
  // is the opposite case: it begins like a real header but stops after 15 bytes.
  kit::WriteFile(dir.Path("text.db"), "this is not a database, only some text that is long enough to fill a "
                                      "header of one hundred bytes and more, padding padding padding");
  kit::WriteFile(dir.Path("empty.db"), "");
  kit::WriteFile(dir.Path("short.db"), "SQLite format 3");
  struct Case {
    const char* what;
    carve::StoreFiles files;
    int code;
  };
  // The case with a missing log names text.db as its main file and still expects kCarveUnreadable:
  // a named file that cannot be read outranks a main file that is no database.
  const Case cases[] = {
      {"text", {dir.Path("text.db"), "", ""}, carve::kCarveNotSqlite},
      {"empty file without a log", {dir.Path("empty.db"), "", ""}, carve::kCarveNotSqlite},
      {"shorter than the header", {dir.Path("short.db"), "", ""}, carve::kCarveNotSqlite},
      {"missing main file", {dir.Path("none.db"), "", ""}, carve::kCarveUnreadable},
      {"missing log named", {dir.Path("text.db"), dir.Path("none-wal"), ""}, carve::kCarveUnreadable},
      {"a folder", {dir.path(), "", ""}, carve::kCarveUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Store> store;
    EXPECT_EQ(c.code, Store::Open(c.files, &store));
    // A failed open must leave the caller's pointer null.
    EXPECT_EQ(nullptr, store);
  }
}

TEST(StoreOpen, ReadsTheLiveSchema) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec(R"sql(
    CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, date INTEGER,
                          rate REAL, body BLOB, misc, price NUMERIC(10,2));
    CREATE TABLE "odd ""name"" [x]" (a INTEGER PRIMARY KEY DESC, b VARCHAR(20));
    CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID;
    CREATE TABLE later (a INTEGER);
    ALTER TABLE later ADD COLUMN b TEXT DEFAULT 'dflt';
    CREATE INDEX message_date ON message(date);
  )sql");
  s.Close();
  std::unique_ptr<Store> store;
  ASSERT_EQ(carve::kCarveOk, Store::Open({dir.Path("s.db"), "", ""}, &store));
  const carve::Schema& schema = store->schema();

  // The look-up ignores case, as SQLite does for table names, while the name reported is the one
  // declared.
  const carve::Table* m = schema.FindTable("MESSAGE");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ("message", m->name);
  // The position of the column that stands for the rowid; -1, as further down, means that there is
  // none.
  EXPECT_EQ(0, m->rowidAlias);
  EXPECT_FALSE(m->withoutRowid);
  // Page 1 is the root of the schema table itself, so no other table can start there.
  EXPECT_GT(m->rootPage, 1u);
  ASSERT_EQ(7u, m->columns.size());
  // Follows SQLite's affinity rules: misc has no declared type and so counts as BLOB, and
  // NUMERIC(10,2) is NUMERIC whatever its arguments.
  const carve::Affinity want[] = {carve::Affinity::kInteger, carve::Affinity::kText, carve::Affinity::kInteger,
                                  carve::Affinity::kReal,    carve::Affinity::kBlob, carve::Affinity::kBlob,
                                  carve::Affinity::kNumeric};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(want[i], m->columns[i].affinity) << m->columns[i].name;
  EXPECT_TRUE(m->columns[1].notNull);
  // A doubled quote inside a quoted name stands for one, so the look-up uses the name with single
  // quotes.
  EXPECT_EQ("VARCHAR(20)", schema.FindTable("odd \"name\" [x]")->columns[1].declaredType);
  // INTEGER PRIMARY KEY DESC is an ordinary key, not the rowid.
  EXPECT_EQ(-1, schema.FindTable("odd \"name\" [x]")->rowidAlias);
  EXPECT_TRUE(schema.FindTable("kv")->withoutRowid);
  EXPECT_EQ("dflt", schema.FindTable("later")->columns[1].defaultValue.bytes);
  // SQLite makes this table by itself because message uses AUTOINCREMENT.
  EXPECT_NE(nullptr, schema.FindTable("sqlite_sequence"));
  // The DESC key's automatic index, and the declared one.
  ASSERT_EQ(2u, schema.indexes.size());
  EXPECT_EQ("message_date", schema.indexes[1].name);
  EXPECT_EQ("message", schema.indexes[1].table);
  EXPECT_GT(schema.indexes[1].rootPage, 1u);
}

std::vector<std::string> LiveRows(Store& store, const std::string& table) {
  std::vector<std::string> rows;
  // Each row becomes the rowid, a colon and the values, as in "3:3,'three',NULL". Returning true
  // asks for the next row.
  int rc = store.ReadLiveRows(table, [&](const carve::LiveRow& r) {
    std::string s = std::to_string(r.rowid) + ":";
    for (size_t i = 0; i < r.values.size(); ++i) s += (i ? "," : "") + carvetest::ValueText(r.values[i]);
    rows.push_back(s);
    return true;
  });
  EXPECT_EQ(carve::kCarveOk, rc);
  return rows;
}

TEST(StoreOpen, LiveRowsApplyTheLastCommitOfTheLog) {
  kit::TempDir dir;
  carvetest::StoreShape shape;
  shape.journalMode = "WAL";
  LiveStore s(dir.Path("s.db"), shape);
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n REAL);"
         "INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 2.5), (3, 'three', NULL);");
  // Moves the first rows into the main file and empties the log, so what follows is found in the
  // log alone. The two reads below depend on this split.
  s.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
  // Rows 1 and 3 were last written before column x existed, so their records hold no value for it
  // and the 7 has to come from the schema's default. Row 4 stores its own 8.
  s.Exec("DELETE FROM t WHERE id = 2; UPDATE t SET name = 'uno' WHERE id = 1; ALTER TABLE t ADD COLUMN x DEFAULT 7;"
         "INSERT INTO t VALUES (4, 'four', 4, 8);");
  // Copied while the connection is still open: closing the last one would checkpoint the log into
  // the main file and delete it.
  const carve::StoreFiles files = s.CopyTo(dir.Path("copy.db"));
  ASSERT_FALSE(files.wal.empty());
  const std::string mainBefore = kit::ReadFile(files.main), walBefore = kit::ReadFile(files.wal);

  std::unique_ptr<Store> store;
  ASSERT_EQ(carve::kCarveOk, Store::Open(files, &store));
  EXPECT_TRUE(store->walApplied());
  const std::vector<std::string> want = {"1:1,'uno',1,7", "3:3,'three',NULL,7", "4:4,'four',4,8"};
  EXPECT_EQ(want, LiveRows(*store, "t"));
  EXPECT_EQ(carve::kCarveNoTable, store->ReadLiveRows("nope", [](const carve::LiveRow&) { return true; }));

  // Without its log the main file alone is the last checkpoint.
  std::unique_ptr<Store> alone;
  ASSERT_EQ(carve::kCarveOk, Store::Open({files.main, "", ""}, &alone));
  EXPECT_FALSE(alone->walApplied());
  // The added column is missing here as well, because the ALTER TABLE that changed the schema is
  // itself in the log.
  const std::vector<std::string> old = {"1:1,'one',1", "2:2,'two',2.5", "3:3,'three',NULL"};
  EXPECT_EQ(old, LiveRows(*alone, "t"));

  // Both files must be byte for byte what they were before the two opens and reads.
  EXPECT_EQ(mainBefore, kit::ReadFile(files.main));
  EXPECT_EQ(walBefore, kit::ReadFile(files.wal));
}

// Reading some columns only gives the same rows with those columns as a
// full read has them and the others null, whatever lies between: a
// generated column the record does not hold, the rowid alias, values an
// old record lacks, overflow pages, the log.
TEST(StoreOpen, LiveRowsOfSomeColumnsEqualTheFullReadInThoseColumns) {
  kit::TempDir dir;
  carvetest::StoreShape shape;
  // With pages this small the 3000-byte blob of row 2 cannot fit in one and continues on overflow
  // pages.
  shape.pageSize = 1024;
  shape.journalMode = "WAL";
  LiveStore s(dir.Path("s.db"), shape);
  // A virtual column takes no place in the record: n is column 3 of the table but value 2 of the
  // record. A reader that mixes up the two positions goes wrong from n onwards.
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, twice INTEGER GENERATED ALWAYS AS (n * 2) VIRTUAL,"
         " n REAL, body BLOB);"
         "INSERT INTO t (id, name, n, body) VALUES (1, 'one', 1, x'01'), (2, 'two', 2.5, zeroblob(3000)),"
         " (3, NULL, NULL, NULL);");
  s.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
  // Rows 2 and 3 keep records without a value for later and take its default; the update rewrites
  // row 1 after the column was added.
  s.Exec("ALTER TABLE t ADD COLUMN later TEXT DEFAULT 'dflt';"
         "INSERT INTO t (id, name, n, body, later) VALUES (4, 'four', 4, x'0405', 'set');"
         "UPDATE t SET name = 'uno' WHERE id = 1;");
  const carve::StoreFiles files = s.CopyTo(dir.Path("copy.db"));
  std::unique_ptr<Store> store;
  ASSERT_EQ(carve::kCarveOk, Store::Open(files, &store));
  ASSERT_EQ(6u, store->schema().FindTable("t")->columns.size());
  // The unmasked read is the reference that each masked read is compared with.
  std::vector<carve::LiveRow> full;
  ASSERT_EQ(carve::kCarveOk, store->ReadLiveRows("t", [&](const carve::LiveRow& r) {
    full.push_back(r);
    return true;
  }));
  ASSERT_EQ(4u, full.size());

  const std::vector<std::vector<bool>> masks = {
      {false, true},                             // shorter than the table: the rest unwanted
      {true, false, true, false, true, false},   // rowid alias, generated column, blob
      {false, false, false, true, false, true},  // after the generated column; an added column
      {false, false, false, false, false, false},
      {true, true, true, true, true, true, true},  // longer than the table
  };
  for (const std::vector<bool>& mask : masks) {
    std::string name;
    for (bool b : mask) name += b ? '1' : '0';
    SCOPED_TRACE(name);
    std::vector<carve::LiveRow> some;
    ASSERT_EQ(carve::kCarveOk, store->ReadLiveRows(
                                   "t",
                                   [&](const carve::LiveRow& r) {
                                     some.push_back(r);
                                     return true;
                                   },
                                   nullptr, mask));
    // A mask selects columns and never rows: with all of them unwanted the four rows still come,
    // each with its rowid and six values.
    ASSERT_EQ(full.size(), some.size());
    for (size_t r = 0; r < full.size(); ++r) {
      EXPECT_EQ(full[r].rowid, some[r].rowid);
      ASSERT_EQ(full[r].values.size(), some[r].values.size());
      for (size_t c = 0; c < full[r].values.size(); ++c) {
        // A column past the end of the mask counts as unwanted. With the mask {false, true}, name
        // is read and columns 2 to 5 are null.
        const bool wanted = c < mask.size() && mask[c];
        EXPECT_EQ(wanted ? carvetest::ValueText(full[r].values[c]) : "NULL", carvetest::ValueText(some[r].values[c]))
            << "row " << r << " column " << c;
      }
    }
  }
  EXPECT_EQ(carve::kCarveNoTable, store->ReadLiveRows("nope", [](const carve::LiveRow&) { return true; }, nullptr,
                                                      std::vector<bool>{true}));
  // The sink ends the walk as with a full read.
  int seen = 0;
  // The sink returns true for the first row and false for the second, so the walk ends at 2 of 4
  // rows and the code tells a stopped read from a finished one.
  EXPECT_EQ(carve::kCarveStopped, store->ReadLiveRows("t", [&](const carve::LiveRow&) { return ++seen < 2; },
                                                      nullptr, std::vector<bool>{true}));
  EXPECT_EQ(2, seen);
}

}  // namespace
