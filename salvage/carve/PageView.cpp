/*
 * Overlays a SQLite store's write-ahead log or hot rollback journal on its main file and serves
 * page images from the result, both the live ones and those they replaced. Build settles the page
 * size first, then indexes log frames and journal records by page number, and last picks the live
 * header and page count. The other methods are const and work from those indexes. A PageVersion
 * names one image by kind, page number and index; Current, AsOf and OlderVersions hand them out,
 * and Read turns one into bytes.
 */
#include "carve/PageView.h"

#include <algorithm>
#include <cstring>

#include "carve/Carver.h"
#include "carve/Format.h"

namespace carve {

// Needs at least 96 readable bytes at `p`. `out` is written only on success, so a failed parse
// leaves the caller's header as it was.
bool ParseDbHeader(const uint8_t* p, DbHeader* out) {
  // The 16 bytes compared include the literal's terminating NUL, which is part of the file's
  // magic.
  if (std::memcmp(p, "SQLite format 3", 16) != 0) return false;
  DbHeader h;
  // The 2-byte page size at offset 16: a power of two, 1 meaning 65536.
  const uint32_t raw = fmt::Get2(p + 16);
  h.pageSize = raw == 1 ? 65536 : raw;
  if (h.pageSize < 512 || h.pageSize > 65536 || (h.pageSize & (h.pageSize - 1)) != 0) return false;
  // Reserved bytes at offset 20; the usable size may not drop below 480.
  h.reserved = p[20];
  // With 512-byte pages, 32 reserved bytes leave 480 and pass, while 33 leave 479 and fail.
  h.usable = h.pageSize - h.reserved;
  if (h.usable < 480) return false;
  h.writeVersion = p[18];
  h.changeCounter = fmt::Get4(p + 24);
  h.sizeInHeader = fmt::Get4(p + 28);
  h.freelistHead = fmt::Get4(p + 32);
  h.freelistCount = fmt::Get4(p + 36);
  h.schemaFormat = fmt::Get4(p + 44);
  h.largestRoot = fmt::Get4(p + 52);
  h.encoding = fmt::Get4(p + 56);
  // An encoding out of range does not reject the store; it is read as UTF-8.
  if (h.encoding < 1 || h.encoding > 3) h.encoding = 1;
  h.incrementalVacuum = fmt::Get4(p + 64) != 0;
  h.versionValidFor = fmt::Get4(p + 92);
  *out = h;
  return true;
}

// Takes ownership of the sources; `wal` and `journal` may be null. `out` is set only when kCarveOk
// is returned.
int PageView::Build(std::unique_ptr<ByteSource> main, std::unique_ptr<ByteSource> wal,
                    std::unique_ptr<ByteSource> journal, std::unique_ptr<PageView>* out) {
  std::unique_ptr<PageView> view(new PageView());
  view->main_ = std::move(main);
  view->wal_ = std::move(wal);
  view->journal_ = std::move(journal);
  PageView& v = *view;

  DbHeader mainHeader;
  bool haveMainHeader = false;
  uint8_t head[fmt::kDbHeaderSize];
  if (v.main_->size() >= sizeof head) {
    if (!v.main_->ReadExact(0, head, sizeof head)) return kCarveUnreadable;
    haveMainHeader = ParseDbHeader(head, &mainHeader);
    if (!haveMainHeader) return kCarveNotSqlite;
  } else if (v.main_->size() != 0) {
    return kCarveNotSqlite;
  }

  // A store never checkpointed has an empty main file; its pages are all in
  // the log, page 1 and its header included.
  if (v.wal_) v.walLog_ = ReadWal(*v.wal_, haveMainHeader ? mainHeader.pageSize : 0);
  const uint32_t pageSize = haveMainHeader ? mainHeader.pageSize : v.walLog_.pageSize;
  if (pageSize == 0) return kCarveNotSqlite;
  // Read works out offsets and lengths from header_.pageSize, so it must be set before page 1 is
  // read below.
  v.header_.pageSize = pageSize;
  // Rounds up, so a partial last page counts: 10000 bytes of 4096-byte pages make 3 pages, and
  // Read fills the third with zeros.
  v.mainPages_ = static_cast<uint32_t>(
      std::min<uint64_t>((v.main_->size() + pageSize - 1) / pageSize, 0xfffffffeULL));

  uint32_t physical = v.mainPages_;
  const WalLog& log = v.walLog_;
  if (log.committedFrames > 0) {
    v.walApplied_ = true;
    for (uint32_t i = 0; i < log.committedFrames; ++i) {
      // Frames are walked in log order, so a later committed frame of the same page replaces an
      // earlier one.
      v.walCurrent_[log.frames[i].pgno] = i;
      physical = std::max(physical, log.frames[i].pgno);
    }
  }
  // Maps each valid frame to the last frame of its transaction. With five valid frames and commits
  // at 1 and 3, the result is 1, 1, 3, 3, 4: a tail without a commit ends at the last valid frame.
  // Walking backwards has entry i + 1 ready when entry i needs it.
  v.txnEnd_.assign(log.validFrames, 0);
  for (uint32_t i = log.validFrames; i-- > 0;) {
    const bool commit = log.frames[i].commitSize != 0;
    v.txnEnd_[i] = (commit || i + 1 == log.validFrames) ? i : v.txnEnd_[i + 1];
    v.walByPage_[log.frames[i].pgno].push_back(i);
  }
  // The backward walk appended indexes in descending order; AsOf's binary search needs them
  // ascending.
  for (auto& entry : v.walByPage_) std::reverse(entry.second.begin(), entry.second.end());

  if (v.journal_) {
    const uint32_t maxPage = std::max<uint32_t>(physical, haveMainHeader ? mainHeader.sizeInHeader : 0);
    v.journalLog_ = ReadJournal(*v.journal_, pageSize, std::max<uint32_t>(maxPage, 1));
    for (uint32_t i = 0; i < v.journalLog_.records.size(); ++i) {
      const JournalRecord& r = v.journalLog_.records[i];
      // emplace keeps the first record of a page, and a later duplicate changes nothing. The first
      // one holds the page as it was before the transaction.
      v.journalFirst_.emplace(r.pgno, i);
      // A hot journal is played back in the view, never when a log is in use.
      if (!v.walApplied_ && r.rollsBack) v.journalCurrent_.emplace(r.pgno, i);
    }
    v.journalRolledBack_ = !v.journalCurrent_.empty();
    for (const auto& entry : v.journalCurrent_) physical = std::max(physical, entry.first);
  }

  // The live header is the live page 1's.
  std::vector<uint8_t> page1(pageSize);
  DbHeader live;
  // A live page 1 with another page size is refused, since the log, the journal and the page
  // counts were all worked out with `pageSize`.
  if (v.ReadCurrent(1, page1.data()) && ParseDbHeader(page1.data(), &live) && live.pageSize == pageSize) {
    v.header_ = live;
  } else if (haveMainHeader) {
    v.header_ = mainHeader;
  } else {
    return kCarveNotSqlite;
  }

  // The header's own page count holds only when its change counter matches the version-valid-for
  // number; a writer that did not maintain the count leaves them different, and the file's length
  // decides.
  uint32_t count;
  if (v.walApplied_) {
    count = log.commitSize;
  } else if (v.journalRolledBack_ && v.journalLog_.initialPages != 0) {
    count = v.journalLog_.initialPages;
  } else if (v.header_.sizeInHeader != 0 && v.header_.changeCounter == v.header_.versionValidFor) {
    count = v.header_.sizeInHeader;
  } else {
    count = v.mainPages_;
  }
  // No page past the last one that has an image is counted: a header claiming 1000 pages over a
  // 10-page file gives 10.
  v.pageCount_ = std::min(count, physical);
  // Also covers frames outside the committed part of the log and pages past the live end, so it
  // can exceed pageCount_.
  v.highestPage_ = std::max(v.pageCount_, v.mainPages_);
  for (const WalFrame& f : log.frames) v.highestPage_ = std::max(v.highestPage_, f.pgno);
  for (const JournalRecord& r : v.journalLog_.records) v.highestPage_ = std::max(v.highestPage_, r.pgno);
  *out = std::move(view);
  return kCarveOk;
}

PageVersion PageView::Current(uint32_t pgno) const {
  PageVersion v;
  v.pgno = pgno;
  if (walApplied_) {
    auto it = walCurrent_.find(pgno);
    if (it != walCurrent_.end()) {
      v.kind = PageVersion::kWal;
      v.index = it->second;
    }
  } else if (journalRolledBack_) {
    auto it = journalCurrent_.find(pgno);
    if (it != journalCurrent_.end()) {
      v.kind = PageVersion::kJournal;
      v.index = it->second;
    }
  }
  return v;
}

// `buf` must hold a whole page. A main-file page cut short by the end of the file is padded with
// zeros, but a log or journal image must be there in full.
bool PageView::Read(const PageVersion& v, uint8_t* buf) const {
  const uint32_t ps = header_.pageSize;
  switch (v.kind) {
    case PageVersion::kMain: {
      if (v.pgno == 0) return false;
      int64_t got = main_->Read(static_cast<uint64_t>(v.pgno - 1) * ps, buf, ps);
      if (got <= 0) return false;
      if (got < ps) std::memset(buf + got, 0, ps - static_cast<size_t>(got));
      return true;
    }
    case PageVersion::kWal:
      return v.index < walLog_.frames.size() && wal_ &&
             wal_->ReadExact(walLog_.frames[v.index].dataOffset, buf, ps);
    case PageVersion::kJournal:
      return v.index < journalLog_.records.size() && journal_ &&
             journal_->ReadExact(journalLog_.records[v.index].dataOffset, buf, ps);
  }
  return false;
}

// Succeeds if any byte was read: pages 9 to 12 of a 10-page file give two real pages, then two of
// zeros.
bool PageView::ReadMainPages(uint32_t first, uint32_t count, uint8_t* buf) const {
  const size_t bytes = static_cast<size_t>(count) * header_.pageSize;
  if (first == 0) return false;
  const int64_t got = main_->Read(static_cast<uint64_t>(first - 1) * header_.pageSize, buf, bytes);
  if (got <= 0) return false;
  if (static_cast<size_t>(got) < bytes) std::memset(buf + got, 0, bytes - static_cast<size_t>(got));
  return true;
}

bool PageView::ReadWalFrames(uint32_t first, uint32_t count, uint8_t* buf) const {
  // Comparing `count` with what remains after `first` avoids a sum that could wrap around.
  if (count == 0 || !wal_ || first >= walLog_.frames.size() || count > walLog_.frames.size() - first) return false;
  // The buffer starts at the first page image and keeps the frame headers between images, so image
  // i lies at i * walFrameStride(). With 4096-byte pages and a stride of 4120, three frames take 2
  // * 4120 + 4096 = 12336 bytes.
  const size_t bytes = static_cast<size_t>(count - 1) * walFrameStride() + header_.pageSize;
  // Frames lie one after another in the file.
  const uint64_t from = walLog_.frames[first].dataOffset;
  if (walLog_.frames[first + count - 1].dataOffset != from + static_cast<uint64_t>(count - 1) * walFrameStride()) {
    return false;
  }
  return wal_->ReadExact(from, buf, bytes);
}

// Finds the image of `pgno` that belongs with `when`, so that pages reached from an old image come
// from the same state of the store.
PageVersion PageView::AsOf(const PageVersion& when, uint32_t pgno) const {
  PageVersion v;
  v.pgno = pgno;
  switch (when.kind) {
    case PageVersion::kMain:
      return v;
    case PageVersion::kJournal: {
      auto it = journalFirst_.find(pgno);
      if (it != journalFirst_.end()) {
        v.kind = PageVersion::kJournal;
        v.index = it->second;
      }
      return v;
    }
    case PageVersion::kWal: {
      // Frames past the valid ones have no transaction end, so the live view stands in.
      if (when.index >= txnEnd_.size()) return Current(pgno);
      // The limit is the transaction's end, not the frame itself, because pages it changed may
      // come later in the log.
      const uint32_t limit = txnEnd_[when.index];
      auto it = walByPage_.find(pgno);
      if (it == walByPage_.end()) return v;
      const std::vector<uint32_t>& frames = it->second;
      // Picks the last frame at or before the limit: for frames 1, 4 and 7 and a limit of 5,
      // upper_bound stops at 7 and the one before it, 4, is taken.
      auto up = std::upper_bound(frames.begin(), frames.end(), limit);
      if (up == frames.begin()) return v;
      v.kind = PageVersion::kWal;
      v.index = *(up - 1);
      return v;
    }
  }
  return v;
}

// Lists main-file images first, by page number, then log frames and journal records in file order.
std::vector<PageVersion> PageView::OlderVersions() const {
  std::vector<PageVersion> out;
  // Main-file images the live view replaces.
  std::vector<uint32_t> replaced;
  if (walApplied_) {
    for (const auto& e : walCurrent_) replaced.push_back(e.first);
  } else if (journalRolledBack_) {
    for (const auto& e : journalCurrent_) replaced.push_back(e.first);
  }
  std::sort(replaced.begin(), replaced.end());
  for (uint32_t pgno : replaced) {
    // A page that exists only in the log or journal has no main-file image to list.
    if (pgno >= 1 && pgno <= mainPages_) out.push_back(PageVersion{PageVersion::kMain, pgno, 0});
  }
  for (uint32_t i = 0; i < walLog_.frames.size(); ++i) {
    const uint32_t pgno = walLog_.frames[i].pgno;
    if (pgno == 0) continue;
    // A page's last committed image is live, unless the store was cut
    // short of it since (auto-vacuum truncates).
    if (walApplied_ && i < walLog_.committedFrames && pgno <= pageCount_) {
      auto it = walCurrent_.find(pgno);
      if (it != walCurrent_.end() && it->second == i) continue;
    }
    out.push_back(PageVersion{PageVersion::kWal, pgno, i});
  }
  for (uint32_t i = 0; i < journalLog_.records.size(); ++i) {
    const uint32_t pgno = journalLog_.records[i].pgno;
    if (journalRolledBack_ && pgno <= pageCount_) {
      auto it = journalCurrent_.find(pgno);
      // Only the record in use is left out; a second record of the same page is still listed.
      if (it != journalCurrent_.end() && it->second == i) continue;
    }
    out.push_back(PageVersion{PageVersion::kJournal, pgno, i});
  }
  return out;
}

bool PageView::SupersededByWal(const PageVersion& v) const {
  if (v.kind == PageVersion::kWal) return true;
  if (v.kind == PageVersion::kJournal) return false;
  // A main-file image is superseded only by a committed frame, since walCurrent_ holds no others.
  return walApplied_ && walCurrent_.count(v.pgno) != 0;
}

}  // namespace carve
