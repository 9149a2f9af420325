// The store's pages as the phone last wrote them (the main file with the
// log's last commit applied, or a hot journal rolled back), and every older
// image of a page the files still hold. Reads page by page; nothing is
// written or copied.
#ifndef SALVAGE_CARVE_PAGE_VIEW_H
#define SALVAGE_CARVE_PAGE_VIEW_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "carve/ByteSource.h"
#include "carve/JournalFile.h"
#include "carve/WalFile.h"

namespace carve {

// The fields of the 100-byte database header the finder uses.
struct DbHeader {
  uint32_t pageSize = 0;       // 512..65536 (the stored 1 means 65536)
  uint8_t reserved = 0;        // bytes at the end of each page not used by SQLite
  uint32_t usable = 0;         // pageSize - reserved
  uint8_t writeVersion = 0;    // 1 rollback journal, 2 WAL
  uint32_t changeCounter = 0;
  uint32_t sizeInHeader = 0;   // pages, trusted only when versionValidFor == changeCounter
  uint32_t versionValidFor = 0;
  uint32_t freelistHead = 0;
  uint32_t freelistCount = 0;
  uint32_t schemaFormat = 0;
  uint32_t largestRoot = 0;    // non-zero: auto-vacuum, and the store has pointer-map pages
  uint32_t encoding = 1;       // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
  bool incrementalVacuum = false;
};

// Parses the header at `p` (at least 100 bytes). False when the magic
// string, the page size or the usable size is not SQLite's.
bool ParseDbHeader(const uint8_t* p, DbHeader* out);

// One image of one page: in the main file, a log frame or a journal record.
struct PageVersion {
  enum Kind : uint8_t { kMain, kWal, kJournal };
  Kind kind = kMain;
  uint32_t pgno = 0;
  uint32_t index = 0;  // frame index (kWal) or record index (kJournal)
};

class PageView {
 public:
  // Builds the view over the files (the log and the journal may be null).
  // Returns kCarveOk, kCarveNotSqlite or kCarveUnreadable (Carver.h).
  static int Build(std::unique_ptr<ByteSource> main, std::unique_ptr<ByteSource> wal,
                   std::unique_ptr<ByteSource> journal, std::unique_ptr<PageView>* out);

  const DbHeader& header() const { return header_; }
  uint32_t pageSize() const { return header_.pageSize; }
  uint32_t usable() const { return header_.usable; }
  // Pages of the live store.
  uint32_t pageCount() const { return pageCount_; }
  // Pages the main file holds (some may lie past the live store's end).
  uint32_t mainPages() const { return mainPages_; }
  // The highest page number any file holds an image of.
  uint32_t highestPage() const { return highestPage_; }
  bool walApplied() const { return walApplied_; }
  bool journalRolledBack() const { return journalRolledBack_; }

  // The live image of `pgno`.
  PageVersion Current(uint32_t pgno) const;
  // Copies the image into `buf` (pageSize bytes; bytes a short file lacks
  // read as zero). False when none of its bytes exist.
  bool Read(const PageVersion& v, uint8_t* buf) const;
  bool ReadCurrent(uint32_t pgno, uint8_t* buf) const { return Read(Current(pgno), buf); }
  // The main file's images of `count` pages from `first` in one read
  // (bytes past its end read as zero). False when none of them exist.
  bool ReadMainPages(uint32_t first, uint32_t count, uint8_t* buf) const;
  // The images of log frames [first, first + count) in one read: frame
  // first + k's image at buf + k * walFrameStride() (buf holds
  // (count - 1) * walFrameStride() + pageSize() bytes). False when any of
  // them is not there whole.
  bool ReadWalFrames(uint32_t first, uint32_t count, uint8_t* buf) const;
  size_t walFrameStride() const { return static_cast<size_t>(header_.pageSize) + 24; }
  // The image `pgno` had in the store as it stood when `when` was written
  // (for the overflow pages of a cell in an older image).
  PageVersion AsOf(const PageVersion& when, uint32_t pgno) const;
  // Every image the files hold that is not a live one, in file order.
  std::vector<PageVersion> OlderVersions() const;
  // True when `v` is an older image because of the log (else the journal).
  bool SupersededByWal(const PageVersion& v) const;

 private:
  PageView() = default;

  std::unique_ptr<ByteSource> main_, wal_, journal_;
  DbHeader header_;
  uint32_t pageCount_ = 0;
  uint32_t mainPages_ = 0;
  uint32_t highestPage_ = 0;
  bool walApplied_ = false;
  bool journalRolledBack_ = false;
  WalLog walLog_;
  JournalLog journalLog_;
  std::unordered_map<uint32_t, uint32_t> walCurrent_;       // pgno -> last committed frame
  std::unordered_map<uint32_t, std::vector<uint32_t>> walByPage_;  // pgno -> valid frames
  std::vector<uint32_t> txnEnd_;                           // valid frame -> last frame of its transaction
  std::unordered_map<uint32_t, uint32_t> journalCurrent_;   // pgno -> record rolled back
  std::unordered_map<uint32_t, uint32_t> journalFirst_;     // pgno -> first record
};

}  // namespace carve

#endif  // SALVAGE_CARVE_PAGE_VIEW_H
