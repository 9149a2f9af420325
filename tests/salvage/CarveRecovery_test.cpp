// What the finder recovers from stores SQLite itself wrote: the deleted
// rows whose bytes survive, exactly, and never a live row or a record that
// was never there.
#include <gtest/gtest.h>

#include <set>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::LiveStore;
using carvetest::RecordTexts;

std::string Row(int id) {
  return "t|" + std::to_string(id) + "|" + std::to_string(id) + ",'row number " + std::to_string(id) +
         " with some text'," + std::to_string(id * 1000);
}

TEST(CarveRecovery, DeletedPagesOfATableGoToTheFreelistAndAreRecovered) {
  kit::TempDir dir;
  LiveStore s(dir.Path("s.db"));
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 600)"
         " INSERT INTO t SELECT i, 'row number ' || i || ' with some text', i * 1000 FROM c;"
         "DELETE FROM t WHERE id BETWEEN 101 AND 500;");
  s.Close();
  int rc = -1;
  const auto records = carvetest::CarveAll({dir.Path("s.db"), "", ""}, &rc);
  EXPECT_EQ(carve::kCarveOk, rc);
  std::set<std::string> deleted;
  for (int i = 101; i <= 500; ++i) deleted.insert(Row(i));
  size_t found = 0;
  for (const std::string& r : RecordTexts(records)) {
    EXPECT_EQ(1u, deleted.count(r)) << "not a deleted row: " << r;
    found += deleted.count(r);
  }
  // Whole pages of deleted rows are on the freelist.
  EXPECT_GT(found, 150u);
}

}  // namespace
