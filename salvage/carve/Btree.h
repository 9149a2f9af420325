// B-tree pages: their headers, table cells, overflow chains, and walks of a
// table's b-tree in the live view. Every offset is checked against the
// page; every walk detects pages it has seen before.
#ifndef SALVAGE_CARVE_BTREE_H
#define SALVAGE_CARVE_BTREE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "carve/PageView.h"

namespace carve {

struct PageHeader {
  uint8_t type = 0;
  uint32_t headerOffset = 0;   // 100 on page 1, else 0
  uint32_t firstFreeblock = 0;
  uint32_t cellCount = 0;
  uint32_t contentStart = 0;   // 0 in the file means 65536
  uint32_t fragmented = 0;
  uint32_t rightChild = 0;     // interior pages
  uint32_t pointersOffset = 0; // start of the cell pointer array
  uint32_t pointersEnd = 0;    // end of the cell pointer array
  bool leaf() const { return type == 0x0a || type == 0x0d; }
};

// Parses the b-tree page header of `page` (page number `pgno`). False when
// the type is not a b-tree page's or the cell pointer array does not fit
// in the usable bytes.
bool ParsePageHeader(const uint8_t* page, uint32_t pgno, uint32_t usable, PageHeader* out);

// One cell of a table leaf page.
struct TableCell {
  int64_t rowid = 0;
  uint64_t payloadSize = 0;
  uint32_t offset = 0;         // of the cell in the page
  uint32_t payloadOffset = 0;  // of the payload's first byte
  uint32_t localSize = 0;      // payload bytes on the page
  uint32_t overflowPage = 0;   // 0 when the payload fits on the page
  uint32_t size = 0;           // bytes the cell takes on the page
};

// Parses the table-leaf cell at `offset`. False when any part of it lies
// past the usable bytes.
bool ParseTableCell(const uint8_t* page, uint32_t usable, uint32_t offset, TableCell* out);

// Where an overflow chain's pages are read, and which pages it may use.
struct ChainRules {
  PageVersion when;        // read pages as of this image (kMain with pgno 0: the live view)
  bool live = true;        // the live view
  // When set, every page of the chain must pass this test (free pages only,
  // for the chains of deleted cells).
  std::function<bool(uint32_t pgno, bool first, uint32_t previous)> pageAllowed;
};

// Appends to `out` up to `want` payload bytes read from the overflow chain
// starting at `first`. Returns true when all `want` bytes were read and the
// chain ended where it should; false when it broke (a page out of range,
// seen twice, refused by the rules, or unreadable): `out` then holds what
// survived.
bool ReadOverflowChain(const PageView& view, const ChainRules& rules, uint32_t first,
                       uint64_t want, std::string* out);

// Walks the table b-tree rooted at `root` in the live view, in rowid order,
// calling `cell` with each leaf cell's rowid and its whole payload
// (`complete` false when its overflow chain broke). Pages that loop or lie
// outside the store are skipped. Returns kCarveOk, or kCarveStopped (stop
// flag, or `cell` returned false).
using CellFn = std::function<bool(int64_t rowid, const std::string& payload, bool complete)>;
int WalkTable(const PageView& view, uint32_t root, const std::atomic<bool>* stop, const CellFn& cell);

// Live page images kept for look-ups made once per record checked: the
// interior pages every look-up crosses, and the leaves of neighbouring
// rowids, stay in memory. Holds at most `maxBytes` of pages (one at least);
// the oldest one read goes first.
class LivePageCache {
 public:
  LivePageCache(const PageView& view, size_t maxBytes);
  // The live image of `pgno`, valid until the next call; null when none of
  // its bytes exist.
  const uint8_t* Get(uint32_t pgno);

 private:
  const PageView& view_;
  std::vector<std::unique_ptr<uint8_t[]>> images_;  // made as needed, up to slots_
  std::vector<uint32_t> slotPage_;  // 0: slot empty
  std::unordered_map<uint32_t, uint32_t> slotOf_;
  uint32_t slots_ = 0;
  uint32_t next_ = 0;  // slot taken next
};

// Finds the cell of `rowid` in the table b-tree rooted at `root` (live
// view) and its whole payload. False when there is none.
bool FindRow(const PageView& view, LivePageCache* pages, uint32_t root, int64_t rowid, std::string* payload);

}  // namespace carve

#endif  // SALVAGE_CARVE_BTREE_H
