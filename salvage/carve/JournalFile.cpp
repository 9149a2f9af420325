#include "carve/JournalFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "carve/Format.h"

namespace carve {
namespace {

const uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr size_t kHeaderFields = 28;

bool IsPowerOfTwo(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi && (v & (v - 1)) == 0;
}

// The record checksum: the header's nonce plus the bytes at offsets N-200,
// N-400, ... of the page image, while the offset stays >= 0.
uint32_t RecordChecksum(uint32_t nonce, const uint8_t* page, uint32_t pageSize) {
  uint32_t sum = nonce;
  for (int64_t x = static_cast<int64_t>(pageSize) - 200; x >= 0; x -= 200) sum += page[x];
  return sum;
}

// A page image that looks like one of the store's pages: a b-tree page, or
// page 1 with its header. Used only to place records of a zeroed header.
bool LooksLikePage(const uint8_t* page, uint32_t pgno) {
  if (pgno == 1) return std::memcmp(page, "SQLite format 3", 16) == 0;
  return fmt::IsBtreeType(page[0]);
}

}  // namespace

JournalLog ReadJournal(const ByteSource& journal, uint32_t pageSize, uint32_t maxPage) {
  JournalLog log;
  if (pageSize == 0 || journal.size() < kHeaderFields) return log;
  const uint64_t recordSize = 8 + static_cast<uint64_t>(pageSize);
  std::vector<uint8_t> rec(recordSize);
  uint8_t hdr[kHeaderFields];
  if (!journal.ReadExact(0, hdr, sizeof hdr)) return log;

  if (std::memcmp(hdr, kMagic, 8) == 0 && fmt::Get4(hdr + 24) == pageSize &&
      IsPowerOfTwo(fmt::Get4(hdr + 20), 32, 65536)) {
    // Segments: a header padded to one sector, then its page records; the
    // next header starts at the next sector boundary.
    const uint32_t sector = fmt::Get4(hdr + 20);
    log.initialPages = fmt::Get4(hdr + 16);
    uint64_t at = 0;
    bool playback = true;
    bool first = true;
    while (at + kHeaderFields <= journal.size()) {
      if (!first) {
        if (!journal.ReadExact(at, hdr, sizeof hdr) || std::memcmp(hdr, kMagic, 8) != 0 ||
            fmt::Get4(hdr + 24) != pageSize || fmt::Get4(hdr + 20) != sector) {
          break;
        }
      }
      first = false;
      const uint32_t nRec = fmt::Get4(hdr + 8);
      const uint32_t nonce = fmt::Get4(hdr + 12);
      at += sector;
      // 0xffffffff: written without syncs, records run to the end of file.
      // 0: the count was never written; nothing of it is played back.
      const bool toEnd = nRec == 0xffffffffu;
      const bool counted = nRec != 0 && !toEnd;
      uint64_t n = 0;
      while (at + recordSize <= journal.size() && (toEnd || !counted || n < nRec)) {
        if (!journal.ReadExact(at, rec.data(), rec.size())) break;
        JournalRecord r;
        r.pgno = fmt::Get4(rec.data());
        r.dataOffset = at + 4;
        if (r.pgno == 0 || r.pgno > std::max(maxPage, log.initialPages)) break;
        const bool sumOk = RecordChecksum(nonce, rec.data() + 4, pageSize) ==
                           fmt::Get4(rec.data() + 4 + pageSize);
        if (nRec == 0 || !sumOk) playback = false;
        r.rollsBack = playback;
        if (r.rollsBack) log.hot = true;
        log.records.push_back(r);
        at += recordSize;
        ++n;
      }
      if (toEnd || !counted) break;
      at = (at + sector - 1) / sector * sector;
    }
    return log;
  }

  // A committed journal in persist mode: the header was zeroed, so the
  // sector size is gone. Take the header size under which the records that
  // follow look most like this store's pages.
  uint64_t bestAt = 0;
  size_t bestRun = 0;
  for (uint32_t sector = 512; sector <= 65536; sector *= 2) {
    size_t run = 0;
    for (uint64_t at = sector; at + recordSize <= journal.size() && run < 8; at += recordSize) {
      if (!journal.ReadExact(at, rec.data(), rec.size())) break;
      const uint32_t pgno = fmt::Get4(rec.data());
      if (pgno == 0 || pgno > maxPage || !LooksLikePage(rec.data() + 4, pgno)) break;
      ++run;
    }
    if (run > bestRun) {
      bestRun = run;
      bestAt = sector;
    }
  }
  if (bestRun == 0) return log;
  for (uint64_t at = bestAt; at + recordSize <= journal.size(); at += recordSize) {
    if (!journal.ReadExact(at, rec.data(), rec.size())) break;
    JournalRecord r;
    r.pgno = fmt::Get4(rec.data());
    r.dataOffset = at + 4;
    if (r.pgno == 0 || r.pgno > maxPage) break;
    log.records.push_back(r);
  }
  return log;
}

}  // namespace carve
