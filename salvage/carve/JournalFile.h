// The rollback journal: its headers and page records. A journal whose
// header holds is hot (its transaction never ended) and is rolled back in
// the live view; a committed journal in persist mode has its header zeroed,
// but its page images are still older versions of the store's pages.
#ifndef SALVAGE_CARVE_JOURNAL_FILE_H
#define SALVAGE_CARVE_JOURNAL_FILE_H

#include <cstdint>
#include <vector>

#include "carve/ByteSource.h"

namespace carve {

struct JournalRecord {
  uint32_t pgno = 0;
  uint64_t dataOffset = 0;  // of the page image in the journal
  bool rollsBack = false;   // part of a hot journal's playback (checksum holds)
};

struct JournalLog {
  bool hot = false;            // a valid header with records to play back
  uint32_t initialPages = 0;   // store size before the transaction (hot journals)
  std::vector<JournalRecord> records;
};

// Reads the journal of a store of `pageSize`-byte pages holding up to
// `maxPage` pages (page numbers above it are not page records).
JournalLog ReadJournal(const ByteSource& journal, uint32_t pageSize, uint32_t maxPage);

}  // namespace carve

#endif  // SALVAGE_CARVE_JOURNAL_FILE_H
