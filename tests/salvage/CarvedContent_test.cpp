// Loading a store's content for the shapers: the live rows read beside the
// carve on a second view of the files give the same content as read after
// it on the carving view, also when the second view cannot be opened.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "carve/Carver.h"
#include "salvage/CarveFixture.h"
#include "search/CarvedContent.h"

namespace {

using carvetest::LiveStore;
using salvage_search::LoadStoreContent;
using salvage_search::Row;
using salvage_search::StoreContent;
using salvage_search::TableSpec;

// One line a row, in the order given, so two loads compare equal only when their rows also come in
// the same order.
std::string Rows(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) {
    // The flags are part of the text: a partial row 7 reads "7~:", and a row without a known rowid
    // reads "?:" so its rowid field is not compared.
    out += (row.rowidKnown ? std::to_string(row.rowid) : std::string("?")) + (row.partial ? "~" : "") + ":";
    for (const carve::Value& v : row.values) out += carvetest::ValueText(v) + ",";
    out += "\n";
  }
  return out;
}

// Every table's name, columns, live rows and carved records.
std::string Describe(const StoreContent& content) {
  std::string out;
  for (const salvage_search::TableContent& table : content.tables) {
    out += "[" + table.name + "|" + table.rowidAlias + "]";
    for (const std::string& column : table.columns) out += column + ",";
    out += "\nlive:\n" + Rows(table.live) + "carved:\n" + Rows(table.carved);
  }
  return out;
}

// Each test starts from a copied store whose deletions lie partly in the main file and partly in
// the log. Load always carves files_; its argument only chooses the second view, so a test can
// vary one and keep the other.
class CarvedContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    carvetest::StoreShape shape;
    shape.journalMode = "WAL";
    LiveStore s(dir_.Path("s.db"), shape);
    s.Exec("CREATE TABLE item (id INTEGER PRIMARY KEY, guid TEXT, note TEXT, owner INTEGER);"
           "CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT);"
           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 600)"
           " INSERT INTO item SELECT i, 'G-' || i, 'note number ' || i, i % 7 FROM c;"
           "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i < 6)"
           " INSERT INTO owner SELECT i, 'owner ' || i FROM c;"
           "DELETE FROM item WHERE id % 9 = 0; DELETE FROM owner WHERE id = 3;");
    // Moves the first deletions into the main file and empties the log, so that only the changes
    // below are in the log when the copy is made.
    s.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
    // Row 5 is a multiple of neither 9 nor 11, so it stays live and leaves an older version
    // behind. Of 600 items, 66 went before the checkpoint and 48 more go here, leaving 486 live.
    s.Exec("DELETE FROM item WHERE id % 11 = 0; UPDATE item SET note = 'changed' WHERE id = 5;");
    // Copied while the store is open, since SQLite normally checkpoints and removes the log when
    // the last connection closes.
    files_ = s.CopyTo(dir_.Path("copy.db"));
    ASSERT_FALSE(files_.wal.empty());
  }

  // Loads the content, with `files` for the second view (null: none).
  int Load(const carve::StoreFiles* files, const std::vector<TableSpec>& specs, StoreContent& out,
           const std::atomic<bool>* stop = nullptr) {
    std::unique_ptr<carve::Store> store;
    EXPECT_EQ(carve::kCarveOk, carve::Store::Open(files_, &store));
    // A fatal assertion cannot be used in a function that returns a value, so a failed open
    // returns -1, which the callers' checks on the result reject.
    if (store == nullptr) return -1;
    return LoadStoreContent(*store, files, specs, stop, out);
  }

  const carve::StoreFiles* Files() const { return &files_; }

  kit::TempDir dir_;
  carve::StoreFiles files_;
};

TEST_F(CarvedContentTest, LiveRowsReadBesideTheCarveAreTheSameContent) {
  // The first list asks for columns in another order than the table declares and names a table the
  // store lacks; the second leaves the columns empty.
  const std::vector<TableSpec> specs[] = {
      {{"item", {"guid", "owner", "note"}, 1}, {"owner", {"name"}}, {"missing", {}}},
      {{"item", {}}, {"owner", {}, salvage_search::kAllColumns, true}},
  };
  // Only the main path is changed, to a file that was never made; files_ still opens for the
  // carve.
  carve::StoreFiles unreadable = files_;
  unreadable.main = dir_.Path("gone.db");
  for (const std::vector<TableSpec>& spec : specs) {
    SCOPED_TRACE(spec[0].columns.empty() ? "every column" : "some columns");
    StoreContent serial;
    ASSERT_EQ(carve::kCarveOk, Load(nullptr, spec, serial));
    // The missing table gets no entry, so both lists give two tables.
    ASSERT_EQ(2u, serial.tables.size());
    // Without these lower bounds, equal but empty contents would pass the comparisons below.
    EXPECT_GT(serial.tables[0].carved.size(), 50u);
    EXPECT_GT(serial.tables[0].live.size(), 400u);
    StoreContent beside;
    ASSERT_EQ(carve::kCarveOk, Load(&files_, spec, beside));
    EXPECT_EQ(Describe(serial), Describe(beside));
    // A second view that cannot be opened: read on the carving one.
    StoreContent fallback;
    ASSERT_EQ(carve::kCarveOk, Load(&unreadable, spec, fallback));
    EXPECT_EQ(Describe(serial), Describe(fallback));
  }
}

TEST_F(CarvedContentTest, NothingCarvedReadsLiveRowsOnlyWhereTheyAreDelivered) {
  // The table the carve finds nothing of: a store of its own, nothing deleted.
  LiveStore s(dir_.Path("clean.db"));
  s.Exec("CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO owner VALUES (1, 'a'), (2, 'b');");
  // Replaces the fixture's store, and must come before Load and Files(), which both use files_.
  files_ = s.CopyTo(dir_.Path("clean-copy.db"));
  for (bool delivered : {false, true}) {
    SCOPED_TRACE(delivered ? "delivered" : "not delivered");
    const std::vector<TableSpec> spec = {{"owner", {"name"}, salvage_search::kAllColumns, delivered}};
    // The cast gives both list elements one type, which the loop needs to deduce its range.
    for (const carve::StoreFiles* files : {static_cast<const carve::StoreFiles*>(nullptr), Files()}) {
      StoreContent content;
      ASSERT_EQ(carve::kCarveOk, Load(files, spec, content));
      ASSERT_EQ(1u, content.tables.size());
      EXPECT_TRUE(content.tables[0].carved.empty());
      // Both owner rows are live in either case; with nothing carved, they are loaded only if the
      // spec's last field is true.
      EXPECT_EQ(delivered ? 2u : 0u, content.tables[0].live.size());
    }
  }
}

TEST_F(CarvedContentTest, AStopEndsBothReads) {
  // Set before the load begins, so both the serial path and the one with a second view must report
  // the stop.
  const std::atomic<bool> stop{true};
  const std::vector<TableSpec> spec = {{"item", {}}, {"owner", {}, salvage_search::kAllColumns, true}};
  for (const carve::StoreFiles* files : {static_cast<const carve::StoreFiles*>(nullptr), Files()}) {
    StoreContent content;
    EXPECT_EQ(carve::kCarveStopped, Load(files, spec, content, &stop));
  }
}

}  // namespace
