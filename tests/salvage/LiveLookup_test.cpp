// Look-ups of live rows by rowid through a bounded cache of live pages:
// whatever the cache holds, each row is found with its whole payload, and
// rows that are gone are not found.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "carve/Btree.h"
#include "carve/ByteSource.h"
#include "carve/PageView.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::LiveStore;
using carvetest::StoreShape;

TEST(LiveLookup, EveryLiveRowIsFoundWhateverTheCacheHolds) {
  kit::TempDir dir;
  StoreShape shape;
  shape.pageSize = 512;  // a deep tree: three levels and more
  shape.journalMode = "WAL";
  LiveStore s(dir.path() + "/s.db", shape);
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b BLOB);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 3000)"
         " INSERT INTO t SELECT i * 3, 'row ' || i, CASE WHEN i % 50 = 0 THEN zeroblob(1500) ELSE x'01' END FROM c;"
         "PRAGMA wal_checkpoint(TRUNCATE);"
         // Live pages in the log as well as in the main file.
         "DELETE FROM t WHERE id % 7 = 0; UPDATE t SET a = 'changed ' || id WHERE id % 11 = 0;");
  const carve::StoreFiles files = s.CopyTo(dir.path() + "/copy.db");
  const std::string main = kit::ReadFile(files.main), wal = kit::ReadFile(files.wal);
  ASSERT_FALSE(wal.empty());
  std::unique_ptr<carve::PageView> view;
  ASSERT_EQ(carve::PageView::Build(carve::MemorySource(reinterpret_cast<const uint8_t*>(main.data()), main.size()),
                                   carve::MemorySource(reinterpret_cast<const uint8_t*>(wal.data()), wal.size()),
                                   nullptr, &view),
            carve::kCarveOk);

  uint32_t root = 0;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(s.db(), "SELECT rootpage FROM sqlite_master WHERE name = 't'", -1, &st, nullptr),
            SQLITE_OK);
  if (sqlite3_step(st) == SQLITE_ROW) root = static_cast<uint32_t>(sqlite3_column_int(st, 0));
  sqlite3_finalize(st);
  ASSERT_NE(root, 0u);
  std::map<int64_t, std::string> rows;
  carve::WalkTable(*view, root, nullptr, [&](int64_t rowid, const std::string& payload, bool complete) {
    EXPECT_TRUE(complete);
    rows[rowid] = payload;
    return true;
  });
  ASSERT_GT(rows.size(), 2000u);

  for (size_t pages : {1, 2, 3, 64, 100000}) {
    SCOPED_TRACE("cache of " + std::to_string(pages) + " pages");
    carve::LivePageCache cache(*view, pages * view->pageSize());
    for (int64_t rowid = 0; rowid <= 9003; ++rowid) {
      std::string payload;
      const bool found = carve::FindRow(*view, &cache, root, rowid, &payload);
      auto it = rows.find(rowid);
      ASSERT_EQ(found, it != rows.end()) << "rowid " << rowid;
      if (found) {
        ASSERT_EQ(payload, it->second) << "rowid " << rowid;
      }
    }
  }
}

}  // namespace
