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
  for (const carve::DeletedRecord& r : records) {
    // A freed cell's rowid may be gone with its first bytes; the alias is
    // then null and the rest must be exact.
    std::string text = carvetest::RecordText(r);
    if (!r.rowid && r.values.size() == 3 && r.values[2].kind == carve::Value::kInteger) {
      const int id = static_cast<int>(r.values[2].integer / 1000);
      std::string want = Row(id);
      want.replace(want.find('|') + 1, want.find(',') - want.find('|') - 1, "?|NULL");
      EXPECT_EQ(want, text);
      text = deleted.count(Row(id)) && want == text ? Row(id) : text;
    }
    EXPECT_EQ(1u, deleted.count(text)) << "not a deleted row: " << text;
    found += deleted.erase(text);
  }
  // Whole pages of deleted rows are on the freelist.
  EXPECT_GT(found, 150u);
}

}  // namespace
