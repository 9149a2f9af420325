/*
 * Reads SQLite table b-trees directly from the page images a PageView supplies. WalkTable visits
 * the rows below a root, and FindRow descends to a single rowid; both check pages with
 * ParsePageHeader and leaf cells with ParseTableCell, then fetch spilled payload through
 * ReadOverflowChain. WalkTable keeps its own copy of each page on the current path, while FindRow
 * borrows one page at a time from a LivePageCache. Offsets and page numbers come from the file, so
 * they are bounded before use.
 */
#include "carve/Btree.h"

#include <algorithm>
#include <unordered_set>

#include "carve/Carver.h"
#include "carve/Format.h"

namespace carve {
namespace {

// No real b-tree is this deep; a deeper one loops.
constexpr size_t kMaxDepth = 40;

// No other data is handed over through the flag, so relaxed order is enough.
bool Stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace

// Fills `out` only on success. Success also means the whole cell pointer array lies within the
// usable bytes, which lets callers read any of its entries without a further check. A leaf with 3
// cells and its header at 0 has its pointers at 8 up to 14.
bool ParsePageHeader(const uint8_t* page, uint32_t pgno, uint32_t usable, PageHeader* out) {
  PageHeader h;
  h.headerOffset = static_cast<uint32_t>(fmt::BtreeHeaderOffset(pgno));
  const uint8_t* p = page + h.headerOffset;
  h.type = p[0];
  if (!fmt::IsBtreeType(h.type)) return false;
  h.firstFreeblock = fmt::Get2(p + 1);
  h.cellCount = fmt::Get2(p + 3);
  h.contentStart = fmt::Get2(p + 5);
  // Two bytes cannot hold 65536, so the format stores it as 0.
  if (h.contentStart == 0) h.contentStart = 65536;
  h.fragmented = p[7];
  const uint32_t headerSize = h.leaf() ? 8 : 12;
  if (!h.leaf()) h.rightChild = fmt::Get4(p + 8);
  h.pointersOffset = h.headerOffset + headerSize;
  h.pointersEnd = h.pointersOffset + 2 * h.cellCount;
  if (h.pointersEnd > usable) return false;
  *out = h;
  return true;
}

// Decodes the cell at `offset`: payload size, rowid, then the local payload and, if some of it
// spilled, the first overflow page's number. A payload of 200 bytes with rowid 5 has varints of 2
// and 1 bytes, so its payload starts at offset + 3. `out` is written only when the cell fits the
// usable bytes.
bool ParseTableCell(const uint8_t* page, uint32_t usable, uint32_t offset, TableCell* out) {
  if (offset >= usable) return false;
  const uint8_t* end = page + usable;
  const uint8_t* p = page + offset;
  uint64_t payload = 0, key = 0;
  int a = fmt::GetVarint(p, end, &payload);
  if (a == 0) return false;
  int b = fmt::GetVarint(p + a, end, &key);
  if (b == 0) return false;
  // A payload may not exceed what SQLite allows (2^31-1 bytes).
  if (payload > 0x7fffffffULL) return false;
  TableCell c;
  c.rowid = static_cast<int64_t>(key);
  c.payloadSize = payload;
  c.offset = offset;
  c.payloadOffset = offset + a + b;
  c.localSize = static_cast<uint32_t>(fmt::LocalPayload(payload, usable, true));
  uint64_t size = static_cast<uint64_t>(a + b) + c.localSize;
  if (c.localSize < payload) {
    // The page number's four bytes must lie within the page before they are read; the sum is
    // 64-bit so that it cannot wrap.
    if (c.payloadOffset + static_cast<uint64_t>(c.localSize) + 4 > usable) return false;
    c.overflowPage = fmt::Get4(page + c.payloadOffset + c.localSize);
    size += 4;
  }
  if (offset + size > usable) return false;
  // SQLite gives a cell at least 4 bytes, enough to hold a freeblock header once it is freed: a
  // 1-byte payload behind two 1-byte varints counts as 4, not 3.
  c.size = static_cast<uint32_t>(size < 4 ? 4 : size);
  *out = c;
  return true;
}

// Appends `want` bytes from the chain starting at `first`. On failure the bytes gathered so far
// stay in `out`, and the callers here make use of that partial payload.
bool ReadOverflowChain(const PageView& view, const ChainRules& rules, uint32_t first,
                       uint64_t want, std::string* out) {
  const uint32_t usable = view.usable();
  // Each overflow page starts with the next page's number, leaving 4092 of 4096 bytes for content;
  // 5000 wanted bytes are taken as 4092 and 908.
  const uint32_t per = usable - 4;
  const uint32_t limit = rules.live ? std::max(view.pageCount(), view.mainPages()) : view.highestPage();
  // A chain longer than the store holds pages loops.
  if (want > static_cast<uint64_t>(limit) * per) return false;
  std::vector<uint8_t> buf(view.pageSize());
  std::unordered_set<uint32_t> seen;
  uint32_t pgno = first;
  uint32_t previous = 0;
  while (want > 0) {
    // Page 1 holds the file header and is never an overflow page; a number met twice means the
    // chain loops.
    if (pgno < 2 || pgno > limit || !seen.insert(pgno).second) return false;
    if (rules.pageAllowed && !rules.pageAllowed(pgno, previous == 0, previous)) return false;
    const PageVersion v = rules.live ? view.Current(pgno) : view.AsOf(rules.when, pgno);
    if (!view.Read(v, buf.data())) return false;
    const uint32_t next = fmt::Get4(buf.data());
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(want, per));
    out->append(reinterpret_cast<const char*>(buf.data() + 4), take);
    want -= take;
    // The last page of a chain points nowhere; the others onward.
    if (want == 0) return next == 0;
    if (next == 0) return false;
    previous = pgno;
    pgno = next;
  }
  return true;
}

// Walks depth first with its own stack. Damaged pages and cells are skipped and the walk goes on,
// so kCarveOk does not promise that every row was seen. kCarveStopped comes from the stop flag or
// from the callback returning false.
int WalkTable(const PageView& view, uint32_t root, const std::atomic<bool>* stop, const CellFn& cell) {
  const uint32_t usable = view.usable();
  const uint32_t limit = view.pageCount();
  if (root == 0 || root > limit) return kCarveOk;
  std::vector<bool> seen(static_cast<size_t>(limit) + 1, false);
  struct Frame {
    uint32_t pgno;
    std::vector<uint8_t> page;
    PageHeader header;
    uint32_t next;  // next cell (interior: the child to descend into)
  };
  std::vector<Frame> stack;
  ChainRules live;
  std::string payload;

  auto push = [&](uint32_t pgno) {
    if (pgno == 0 || pgno > limit || seen[pgno] || stack.size() >= kMaxDepth) return;
    // Marked before the read, so a page that fails is not tried again and one reached from two
    // parents is visited once.
    seen[pgno] = true;
    Frame f;
    f.pgno = pgno;
    f.page.resize(view.pageSize());
    if (!view.ReadCurrent(pgno, f.page.data())) return;
    if (!ParsePageHeader(f.page.data(), pgno, usable, &f.header)) return;
    if (f.header.type != fmt::kLeafTable && f.header.type != fmt::kInteriorTable) return;
    f.next = 0;
    stack.push_back(std::move(f));
  };

  push(root);
  while (!stack.empty()) {
    if (Stopped(stop)) return kCarveStopped;
    // This reference dies when push grows the stack. The interior branches therefore advance
    // `next` and read the child's number first, and go straight back to the loop afterwards.
    Frame& f = stack.back();
    const uint8_t* page = f.page.data();
    if (f.header.type == fmt::kLeafTable) {
      for (uint32_t i = 0; i < f.header.cellCount; ++i) {
        const uint32_t off = fmt::Get2(page + f.header.pointersOffset + 2 * i);
        // An offset inside the header or the pointer array cannot be a cell.
        if (off < f.header.pointersEnd) continue;
        TableCell c;
        if (!ParseTableCell(page, usable, off, &c)) continue;
        payload.assign(reinterpret_cast<const char*>(page + c.payloadOffset), c.localSize);
        bool complete = true;
        if (c.overflowPage != 0) {
          complete = ReadOverflowChain(view, live, c.overflowPage, c.payloadSize - c.localSize, &payload);
        }
        // A row whose overflow chain broke is still reported, with complete false and the bytes
        // that could be read. The payload string is reused for the next cell.
        if (!cell(c.rowid, payload, complete)) return kCarveStopped;
      }
      stack.pop_back();
      continue;
    }
    // Interior: cell i's left child, then after the last cell the right child.
    if (f.next < f.header.cellCount) {
      const uint32_t off = fmt::Get2(page + f.header.pointersOffset + 2 * f.next);
      ++f.next;
      if (off >= f.header.pointersEnd && off + 4 <= usable) {
        const uint32_t child = fmt::Get4(page + off);
        push(child);
      }
      continue;
    }
    // With two cells, `next` 0 and 1 take the cells' children, 2 the right child, and 3 pops the
    // page.
    if (f.next == f.header.cellCount) {
      ++f.next;
      const uint32_t child = f.header.rightChild;
      push(child);
      continue;
    }
    stack.pop_back();
  }
  return kCarveOk;
}

// Holds as many whole pages as fit in `maxBytes`, but at least one: 10000 bytes of 4096-byte pages
// give 2 slots.
LivePageCache::LivePageCache(const PageView& view, size_t maxBytes)
    : view_(view), slots_(static_cast<uint32_t>(std::max<size_t>(1, maxBytes / view.pageSize()))) {}

// Slots are reused in the order they were filled, and a hit does not extend a page's stay. The
// returned pointer is good only until a later call refills its slot.
const uint8_t* LivePageCache::Get(uint32_t pgno) {
  auto it = slotOf_.find(pgno);
  if (it != slotOf_.end()) return images_[it->second].get();
  const uint32_t slot = next_;
  if (slot == images_.size()) {
    images_.emplace_back(new uint8_t[view_.pageSize()]);
    slotPage_.push_back(0);
  }
  uint8_t* image = images_[slot].get();
  // The old page is forgotten before its image is overwritten. If the read then fails, the slot
  // stays marked empty with 0 and `next_` does not move, so the next miss uses it again.
  if (slotPage_[slot] != 0) {
    slotOf_.erase(slotPage_[slot]);
    slotPage_[slot] = 0;
  }
  if (!view_.ReadCurrent(pgno, image)) return nullptr;
  slotPage_[slot] = pgno;
  slotOf_[pgno] = slot;
  next_ = (next_ + 1) % slots_;
  return image;
}

// Returns true once the rowid is found, even if its overflow chain breaks; `payload` then holds
// just the part that was read.
bool FindRow(const PageView& view, LivePageCache* pages, uint32_t root, int64_t rowid, std::string* payload) {
  const uint32_t usable = view.usable();
  const uint32_t limit = view.pageCount();
  uint32_t pgno = root;
  // The depth limit also ends a descent through pages that point back at each other.
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    if (pgno == 0 || pgno > limit) return false;
    const uint8_t* image = pages->Get(pgno);
    if (image == nullptr) return false;
    PageHeader h;
    if (!ParsePageHeader(image, pgno, usable, &h)) return false;
    if (h.type == fmt::kLeafTable) {
      // Cells are in key order: binary search.
      uint32_t lo = 0, hi = h.cellCount;
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        TableCell c;
        const uint32_t off = fmt::Get2(image + h.pointersOffset + 2 * mid);
        // A bad cell ends the search, since a binary search cannot step over it the way WalkTable
        // does.
        if (off < h.pointersEnd || !ParseTableCell(image, usable, off, &c)) return false;
        if (c.rowid == rowid) {
          payload->assign(reinterpret_cast<const char*>(image + c.payloadOffset), c.localSize);
          if (c.overflowPage != 0) {
            ChainRules live;
            ReadOverflowChain(view, live, c.overflowPage, c.payloadSize - c.localSize, payload);
          }
          return true;
        }
        if (c.rowid < rowid) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      return false;
    }
    if (h.type != fmt::kInteriorTable) return false;
    // The first cell whose key is >= rowid leads to it; past them all, the
    // right child.
    uint32_t lo = 0, hi = h.cellCount;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint32_t off = fmt::Get2(image + h.pointersOffset + 2 * mid);
      // Four bytes for the child's number and at least one for the key.
      if (off < h.pointersEnd || off + 5 > usable) return false;
      uint64_t key = 0;
      if (fmt::GetVarint(image + off + 4, image + usable, &key) == 0) return false;
      if (static_cast<int64_t>(key) < rowid) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // With keys 10, 20 and 30, rowid 20 stops at cell 1 and rowid 31 runs past them all to the
    // right child.
    if (lo < h.cellCount) {
      // No new bounds check is needed: `lo` can only end below the cell count on a cell the search
      // has already probed.
      const uint32_t off = fmt::Get2(image + h.pointersOffset + 2 * lo);
      pgno = fmt::Get4(image + off);
    } else {
      pgno = h.rightChild;
    }
  }
  return false;
}

}  // namespace carve
