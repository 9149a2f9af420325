// What the finder recovers from stores SQLite itself wrote: the deleted
// rows whose bytes survive, exactly, and never a live row or a record that
// was never there, whatever the page size, encoding, reserved bytes,
// auto-vacuum mode or journal.
#include <gtest/gtest.h>

#include <set>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::DeletedRows;
using carvetest::LiveStore;
using carvetest::StoreShape;

// A messages table shaped like the phone's, with a rowid alias, text that
// marks each row, numbers, a REAL column holding whole numbers, and blobs.
constexpr char kMessageTable[] = R"sql(
  CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, text TEXT,
                        date INTEGER, rate REAL, data BLOB);
  CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);
)sql";

std::string InsertMessages(int from, int to) {
  return "WITH RECURSIVE c(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i+1 FROM c WHERE i < " +
         std::to_string(to) +
         ") INSERT INTO message SELECT i, 'guid-' || i, 'message number ' || i || ' says hello to you', "
         "600000000 + i * 37, i / 4.0, CAST(printf('blob%05d', i) AS BLOB) FROM c;"
         "INSERT INTO handle VALUES (1, '+15550001', 'SMS'), (2, 'someone@example.com', 'iMessage');";
}

// Deletes a run of rows (whole pages go to the freelist), scattered rows
// (freeblocks), a run of neighbours (one merged freeblock) and changes a
// few (their old versions are freed).
constexpr char kDeletions[] = R"sql(
  DELETE FROM message WHERE ROWID BETWEEN 120 AND 330;
  DELETE FROM message WHERE ROWID % 17 = 0;
  DELETE FROM message WHERE ROWID BETWEEN 400 AND 412;
  UPDATE message SET text = 'changed ' || ROWID WHERE ROWID IN (20, 21, 500);
)sql";

struct Shape {
  const char* what;
  StoreShape store;
  // How the store is caught: "closed" after it was written, "open" while
  // its log or journal still holds the last changes, "mid" in the middle
  // of a transaction that changes more (a hot journal).
  const char* caught;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  auto add = [&](const char* what, StoreShape s, const char* caught = "closed") { shapes.push_back({what, s, caught}); };
  StoreShape s;
  add("4096-byte pages, rollback journal", s);
  s.pageSize = 512;
  add("512-byte pages", s);
  s.pageSize = 65536;
  add("65536-byte pages", s);
  s = StoreShape();
  s.reserved = 32;
  add("32 reserved bytes a page", s);
  s.pageSize = 1024;
  s.reserved = 7;
  add("odd reserved bytes on 1024-byte pages", s);
  s = StoreShape();
  s.encoding = "UTF-16le";
  add("UTF-16le", s);
  s.encoding = "UTF-16be";
  s.pageSize = 1024;
  add("UTF-16be on 1024-byte pages", s);
  s = StoreShape();
  s.autoVacuum = "FULL";
  add("auto-vacuum full", s);
  s.autoVacuum = "INCREMENTAL";
  add("auto-vacuum incremental", s);
  s = StoreShape();
  s.journalMode = "WAL";
  add("write-ahead log, caught open", s, "open");
  s.autoVacuum = "FULL";
  add("write-ahead log with auto-vacuum full", s, "open");
  s = StoreShape();
  s.journalMode = "WAL";
  add("write-ahead log, checkpointed", s);
  s = StoreShape();
  s.journalMode = "PERSIST";
  add("persisted rollback journal", s, "open");
  s = StoreShape();
  add("hot rollback journal", s, "mid");
  return shapes;
}

TEST(CarveRecovery, DeletedRowsComeBackExactlyAndNothingElse) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    kit::TempDir dir;
    LiveStore s(dir.Path("sms.db"), shape.store);
    s.Exec(kMessageTable);
    s.Exec(InsertMessages(1, 600));
    if (std::string(shape.store.journalMode) == "WAL") s.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
    DeletedRows deleted("message", 0);
    deleted.Before(s.db());
    s.Exec(kDeletions);
    deleted.After(s.db());
    const std::map<int64_t, std::string> handles = carvetest::RowsOf(s.db(), "handle");
    carve::StoreFiles files;
    if (std::string(shape.caught) == "mid") {
      // The transaction's changes reach the file only when the cache
      // spills; a tiny cache makes it spill.
      s.Exec("PRAGMA cache_size=1; BEGIN; DELETE FROM message WHERE ROWID > 540;"
             "UPDATE message SET text = text || ' again' WHERE ROWID < 100;");
      files = s.CopyTo(dir.Path("copy.db"));
      ASSERT_FALSE(files.journal.empty());
      s.Exec("ROLLBACK;");
    } else if (std::string(shape.caught) == "open") {
      files = s.CopyTo(dir.Path("copy.db"));
    } else {
      s.Close();
      files = carvetest::FilesOf(dir.Path("sms.db"));
    }

    int rc = -1;
    const auto records = carvetest::CarveAll(files, &rc);
    EXPECT_EQ(carve::kCarveOk, rc);
    const std::set<int64_t> found = deleted.Match(records);
    for (const carve::DeletedRecord& r : records) {
      EXPECT_TRUE(r.table && *r.table == "message") << "record of another table: " << carvetest::RecordText(r);
    }
    // Every deleted row whose text is still in the files comes back.
    std::vector<int64_t> missed;
    size_t surviving = 0;
    for (const auto& row : deleted.gone()) {
      const std::string marker = "message number " + std::to_string(row.first) + " says";
      if (!carvetest::BytesSurvive(files, marker, shape.store.encoding)) continue;
      ++surviving;
      if (found.count(row.first) == 0) missed.push_back(row.first);
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << surviving << " surviving rows missed, first "
                                << (missed.empty() ? 0 : missed.front());
    // The full vacuum gives back the freed pages, so little survives there;
    // everywhere else most deleted rows do.
    if (std::string(shape.store.autoVacuum) == "NONE") {
      EXPECT_GT(surviving, deleted.gone().size() / 2);
    }
  }
}

TEST(CarveRecovery, WipedAndVacuumedStoresGiveNothing) {
  struct Case {
    const char* what;
    bool secureDelete;
    const char* after;
  };
  const Case cases[] = {
      {"secure_delete zeroes what is deleted", true, ""},
      {"VACUUM rebuilds the file without the deleted rows", false, "VACUUM;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    StoreShape shape;
    shape.secureDelete = c.secureDelete;
    LiveStore s(dir.Path("sms.db"), shape);
    s.Exec(kMessageTable);
    s.Exec(InsertMessages(1, 600));
    s.Exec(kDeletions);
    s.Exec(c.after);
    s.Close();
    int rc = -1;
    const auto records = carvetest::CarveAll({dir.Path("sms.db"), "", ""}, &rc);
    EXPECT_EQ(carve::kCarveOk, rc);
    EXPECT_TRUE(records.empty()) << records.size() << " records, first " << carvetest::RecordText(records.front());
  }
}

TEST(CarveRecovery, AStoreWithoutDeletionsGivesNothing) {
  kit::TempDir dir;
  LiveStore s(dir.Path("sms.db"));
  s.Exec(kMessageTable);
  s.Exec(InsertMessages(1, 2000));
  s.Close();
  const auto records = carvetest::CarveAll({dir.Path("sms.db"), "", ""});
  EXPECT_TRUE(records.empty()) << carvetest::RecordText(records.front());
}

}  // namespace
