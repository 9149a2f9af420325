// The write-ahead log: its header and every frame, with the salt and
// checksum checks and the commit boundaries that decide which frames a
// reader of the store sees.
#ifndef SALVAGE_CARVE_WAL_FILE_H
#define SALVAGE_CARVE_WAL_FILE_H

#include <cstdint>
#include <vector>

#include "carve/ByteSource.h"

namespace carve {

struct WalFrame {
  uint32_t pgno = 0;
  uint32_t commitSize = 0;  // pages in the store after this commit; 0 when not a commit frame
  uint64_t dataOffset = 0;  // of the page image in the log file
  bool valid = false;       // salts match and the running checksum holds up to here
};

struct WalLog {
  bool headerValid = false;  // magic, version, page size and header checksum hold
  uint32_t pageSize = 0;     // from the header (0 when it is not a page size)
  std::vector<WalFrame> frames;  // every whole frame in the file, valid or left over
  // Frames [0, committedFrames) are valid and end with a commit frame: the
  // store a reader sees. Valid frames after them were never committed.
  uint32_t committedFrames = 0;
  uint32_t validFrames = 0;  // the valid run from the start
  uint32_t commitSize = 0;   // database size in pages after the last commit
};

// Reads the log of a store whose pages are `pageSize` bytes (0: take the
// log's own). Frames are listed only when the log's page size is the
// store's. Reads the whole log once, a frame at a time.
WalLog ReadWal(const ByteSource& wal, uint32_t pageSize);

}  // namespace carve

#endif  // SALVAGE_CARVE_WAL_FILE_H
