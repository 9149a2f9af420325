// Damaged and crafted stores: truncated, bit-flipped, looping freelists,
// overflow chains and b-trees, broken logs and journals. The finder must
// neither crash nor hang nor read out of bounds (these tests matter most
// under the sanitizers), and it answers with a code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "carve/Btree.h"
#include "carve/Carver.h"
#include "carve/Format.h"
#include "salvage/CarveFixture.h"

namespace {

using carvetest::LiveStore;
using carvetest::StoreShape;

// Builds one healthy store with SQLite, takes its files as byte strings, and damages copies of
// them one way at a time. Each copy goes through the same run: open from memory, read the live
// rows of each table, then carve and turn each record into text. A store refused at open ends the
// run early with its code. The checks accept a set of codes, not particular records, since damage
// may still leave a readable store; a second test does the same with random bytes.
struct Bytes {
  std::string main, wal, journal;
};

// A store with a bit of everything: overflow rows, freed pages, freeblocks,
// a log with older page images.
Bytes HealthyStore(const std::string& dir) {
  StoreShape shape;
  // Must equal the pageSize in the damage test, which turns page numbers into offsets with it. A
  // 2500-byte blob cannot fit on such a page, so every tenth row spills into an overflow chain.
  shape.pageSize = 1024;
  shape.journalMode = "WAL";
  LiveStore s(dir + "/s.db", shape);
  // The truncating checkpoint moves the first delete into the main file and empties the log. The
  // later delete and update stay in the log, since LiveStore turns automatic checkpoints off, so
  // both files hold something to damage.
  s.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b BLOB, c REAL);"
         "CREATE INDEX t_a ON t(a);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 300)"
         " INSERT INTO t SELECT i, 'text ' || i, CASE WHEN i % 10 = 0 THEN zeroblob(2500) ELSE x'0102' END, i / 3.0 "
         "FROM c;"
         "DELETE FROM t WHERE id BETWEEN 50 AND 120;"
         "PRAGMA wal_checkpoint(TRUNCATE);"
         "DELETE FROM t WHERE id % 7 = 0; UPDATE t SET a = 'changed' WHERE id % 11 = 0;");
  // Copied while the connection is open, because closing it would checkpoint the log away.
  const carve::StoreFiles files = s.CopyTo(dir + "/copy.db");
  return Bytes{kit::ReadFile(files.main), kit::ReadFile(files.wal), ""};
}

// Runs everything the finder offers on the bytes; true when it returned.
int RunAll(const Bytes& b, size_t* records = nullptr) {
  carve::StoreBytes in;
  in.main = reinterpret_cast<const uint8_t*>(b.main.data());
  in.mainSize = b.main.size();
  if (!b.wal.empty()) {
    in.wal = reinterpret_cast<const uint8_t*>(b.wal.data());
    in.walSize = b.wal.size();
  }
  if (!b.journal.empty()) {
    in.journal = reinterpret_cast<const uint8_t*>(b.journal.data());
    in.journalSize = b.journal.size();
  }
  std::unique_ptr<carve::Store> store;
  int rc = carve::Store::OpenBytes(in, &store);
  if (rc != carve::kCarveOk) return rc;
  for (const carve::Table& t : store->schema().tables) {
    store->ReadLiveRows(t.name, [](const carve::LiveRow&) { return true; });
  }
  size_t n = 0;
  rc = store->Carve(carve::CarveOptions(), [&](const carve::DeletedRecord& r) {
    ++n;
    carvetest::RecordText(r);  // touch every value
    return true;
  });
  if (records) *records = n;
  return rc;
}

void Put4(std::string* s, size_t at, uint32_t v) {
  // A write that does not fit whole is dropped, so a wrong offset leaves the bytes as they were.
  if (at + 4 > s->size()) return;
  (*s)[at] = static_cast<char>(v >> 24);
  (*s)[at + 1] = static_cast<char>(v >> 16);
  (*s)[at + 2] = static_cast<char>(v >> 8);
  (*s)[at + 3] = static_cast<char>(v);
}

uint32_t Get4(const std::string& s, size_t at) {
  return at + 4 <= s.size() ? carve::fmt::Get4(reinterpret_cast<const uint8_t*>(s.data()) + at) : 0;
}

// The first page of the first overflow chain of table page `pgno`, or 0.
uint32_t FirstOverflowPage(const std::string& main, uint32_t pageSize) {
  for (uint32_t pgno = 2; static_cast<uint64_t>(pgno) * pageSize <= main.size(); ++pgno) {
    const uint8_t* page = reinterpret_cast<const uint8_t*>(main.data()) + static_cast<size_t>(pgno - 1) * pageSize;
    carve::PageHeader h;
    if (!carve::ParsePageHeader(page, pgno, pageSize, &h) || h.type != carve::fmt::kLeafTable) continue;
    for (uint32_t i = 0; i < h.cellCount; ++i) {
      carve::TableCell c;
      if (carve::ParseTableCell(page, pageSize, carve::fmt::Get2(page + h.pointersOffset + 2 * i), &c) &&
          c.overflowPage != 0) {
        return c.overflowPage;
      }
    }
  }
  return 0;
}

TEST(CarveDamage, CraftedAndBrokenStoresEndWithACode) {
  kit::TempDir dir;
  const Bytes healthy = HealthyStore(dir.path());
  ASSERT_FALSE(healthy.wal.empty());
  const uint32_t pageSize = 1024;
  size_t records = 0;
  // The undamaged store must open and give plenty of records first; otherwise the damaged copies
  // could pass without reaching the code that walks pages.
  ASSERT_EQ(carve::kCarveOk, RunAll(healthy, &records));
  ASSERT_GT(records, 50u);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, const Bytes& b) { cases.push_back({what, b}); };
  // The cuts fall at nothing, inside the 100-byte file header, right after it, after one whole
  // page, 7 bytes into the second, halfway, and one byte short of the end.
  for (size_t cut : {size_t{0}, size_t{50}, size_t{100}, size_t{pageSize}, size_t{pageSize + 7},
                     healthy.main.size() / 2, healthy.main.size() - 1}) {
    Bytes b = healthy;
    b.main.resize(std::min(cut, b.main.size()));
    add("main file truncated", b);
  }
  // The log has a 32-byte header, and each frame a 24-byte header before its page. The cuts leave
  // a partial header, a header with no frames, and a first frame with 100 bytes of its page.
  for (size_t cut : {size_t{10}, size_t{32}, size_t{32 + 24 + 100}, healthy.wal.size() / 2}) {
    Bytes b = healthy;
    b.wal.resize(std::min(cut, b.wal.size()));
    add("log truncated", b);
  }
  {
    Bytes b = healthy;
    // A trunk whose next trunk is itself, listing itself as a leaf.
    const uint32_t trunk = Get4(b.main, 32);
    if (trunk != 0) {
      Put4(&b.main, static_cast<size_t>(trunk - 1) * pageSize, trunk);
      Put4(&b.main, static_cast<size_t>(trunk - 1) * pageSize + 8, trunk);
    } else {
      Put4(&b.main, 32, 1);
    }
    add("freelist loops", b);
    Bytes c = healthy;
    // This page number times 1024 does not fit in 32 bits, so an offset computed in 32 bits would
    // wrap back to a small one. The free page count at 36 is set to its maximum too, so it cannot
    // bound the walk.
    Put4(&c.main, 32, 0xfffffff0u);
    Put4(&c.main, 36, 0xffffffffu);
    add("freelist head past the end", c);
  }
  {
    Bytes b = healthy;
    const uint32_t first = FirstOverflowPage(b.main, pageSize);
    // With 0 the offset below would wrap far past the end, Put4 would drop the write, and the case
    // would test a healthy store.
    ASSERT_NE(0u, first);
    Put4(&b.main, static_cast<size_t>(first - 1) * pageSize, first);
    add("overflow chain loops on itself", b);
  }
  {
    // Every interior page of the table points its right child at the root.
    Bytes b = healthy;
    for (uint32_t pgno = 2; static_cast<uint64_t>(pgno) * pageSize <= b.main.size(); ++pgno) {
      const size_t at = static_cast<size_t>(pgno - 1) * pageSize;
      if (static_cast<uint8_t>(b.main[at]) == carve::fmt::kInteriorTable) Put4(&b.main, at + 8, 2);
    }
    add("b-tree loops", b);
  }
  {
    Bytes b = healthy;
    // Bytes 16 and 17 hold the page size, high byte first: 1024 is 04 00, and this makes it 12 00,
    // or 4608.
    b.main[16] = 0x12;  // not a power of two
    add("page size not a page size", b);
    Bytes c = healthy;
    c.main[20] = static_cast<char>(255);  // usable size below 480
    add("reserved bytes leave too little", c);
    Bytes d = healthy;
    Put4(&d.main, 56, 7);  // no such text encoding
    add("unknown encoding", d);
    Bytes e = healthy;
    e.wal.assign(e.wal.size(), '\x5a');
    add("log of garbage", e);
    Bytes f = healthy;
    f.journal = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(600, '\x01');
    add("journal of garbage", f);
    Bytes g = healthy;
    g.main = std::string(g.main.size(), '\0');
    add("main file zeroed", g);
  }
  // The fixed seed gives the same flips on each run, so a failing round can be repeated.
  std::mt19937 rng(20);
  for (int round = 0; round < 25; ++round) {
    Bytes b = healthy;
    for (int flip = 0; flip < 30; ++flip) {
      std::string& target = (rng() % 4 == 0) ? b.wal : b.main;
      if (target.empty()) continue;
      target[rng() % target.size()] ^= static_cast<char>(1u << (rng() % 8));
    }
    add("bits flipped", b);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rc = RunAll(c.bytes);
    EXPECT_TRUE(rc == carve::kCarveOk || rc == carve::kCarveNotSqlite || rc == carve::kCarveUnreadable) << rc;
  }
}

TEST(CarveDamage, RandomBytesAreNotAStoreOrGiveLittle) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(512 * (1 + rng() % 8), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    if (round % 2 == 0) {
      // A valid header over random pages.
      std::memcpy(&bytes[0], "SQLite format 3", 16);
      // This gives a page size of 512, the unit the length is a multiple of, so the random bytes
      // divide into 1 to 8 whole pages.
      bytes[16] = 2;
      bytes[17] = 0;
      bytes[20] = 0;
      Put4(&bytes, 56, 1);
    }
    Bytes b{bytes, "", ""};
    const int rc = RunAll(b);
    EXPECT_TRUE(rc == carve::kCarveOk || rc == carve::kCarveNotSqlite) << rc;
  }
}

}  // namespace
