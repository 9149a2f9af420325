#include "carve/WalFile.h"

#include <algorithm>
#include <vector>

#include "carve/Format.h"

namespace carve {
namespace {

constexpr uint32_t kMagicLittle = 0x377f0682;  // checksum words little-endian
constexpr uint32_t kMagicBig = 0x377f0683;     // checksum words big-endian
constexpr uint32_t kWalVersion = 3007000;
constexpr size_t kWalHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;

bool IsPageSize(uint32_t v) { return v >= 512 && v <= 65536 && (v & (v - 1)) == 0; }

// The checksum runs over 32-bit words two at a time:
// s0 += x(i) + s1; s1 += x(i+1) + s0. `n` is a multiple of 8.
void Checksum(bool bigEndian, const uint8_t* p, size_t n, uint32_t* s0, uint32_t* s1) {
  uint32_t a = *s0, b = *s1;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint32_t x0, x1;
    if (bigEndian) {
      x0 = fmt::Get4(p + i);
      x1 = fmt::Get4(p + i + 4);
    } else {
      x0 = p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
      x1 = p[i + 4] | (p[i + 5] << 8) | (p[i + 6] << 16) | (static_cast<uint32_t>(p[i + 7]) << 24);
    }
    a += x0 + b;
    b += x1 + a;
  }
  *s0 = a;
  *s1 = b;
}

}  // namespace

WalLog ReadWal(const ByteSource& wal, uint32_t pageSize) {
  WalLog log;
  uint8_t hdr[kWalHeaderSize];
  if (!wal.ReadExact(0, hdr, sizeof hdr)) return log;
  const uint32_t magic = fmt::Get4(hdr);
  const uint32_t logPageSize = fmt::Get4(hdr + 8);
  const bool bigEndian = magic == kMagicBig;
  uint32_t s0 = 0, s1 = 0;
  Checksum(bigEndian, hdr, 24, &s0, &s1);
  log.headerValid = (magic == kMagicLittle || magic == kMagicBig) &&
                    fmt::Get4(hdr + 4) == kWalVersion && IsPageSize(logPageSize) &&
                    s0 == fmt::Get4(hdr + 24) && s1 == fmt::Get4(hdr + 28);
  log.pageSize = IsPageSize(logPageSize) ? logPageSize : 0;
  if (pageSize == 0) pageSize = log.pageSize;
  // Leftover frames of an older log generation are still page images when
  // the page size is the store's, so they are listed even when the header
  // does not hold.
  if (pageSize == 0 || (log.pageSize != 0 && log.pageSize != pageSize)) return log;
  const uint32_t salt1 = fmt::Get4(hdr + 16), salt2 = fmt::Get4(hdr + 20);

  const uint64_t frameSize = kFrameHeaderSize + pageSize;
  const uint64_t count = wal.size() < kWalHeaderSize ? 0 : (wal.size() - kWalHeaderSize) / frameSize;
  // Many frames a read (about 1 MiB): a log holds thousands.
  const uint64_t perRead = std::max<uint64_t>(1, (uint64_t{1} << 20) / frameSize);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(count, 1), perRead) * frameSize));
  uint64_t chunkFirst = 0, chunkFrames = 0;
  bool chainHolds = log.headerValid;
  log.frames.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = kWalHeaderSize + i * frameSize;
    if (i >= chunkFirst + chunkFrames) {
      // A frame the file no longer holds whole ends the list.
      const uint64_t want = std::min(count - i, perRead);
      const int64_t got = wal.Read(at, chunk.data(), static_cast<size_t>(want * frameSize));
      chunkFirst = i;
      chunkFrames = got > 0 ? static_cast<uint64_t>(got) / frameSize : 0;
      if (chunkFrames == 0) break;
    }
    const uint8_t* frame = chunk.data() + (i - chunkFirst) * frameSize;
    WalFrame f;
    f.pgno = fmt::Get4(frame);
    f.commitSize = fmt::Get4(frame + 4);
    f.dataOffset = at + kFrameHeaderSize;
    if (chainHolds) {
      // A frame is valid when its salts are the header's and the running
      // checksum over the header and every frame so far matches its own.
      uint32_t c0 = s0, c1 = s1;
      Checksum(bigEndian, frame, 8, &c0, &c1);
      Checksum(bigEndian, frame + kFrameHeaderSize, pageSize, &c0, &c1);
      if (f.pgno != 0 && fmt::Get4(frame + 8) == salt1 && fmt::Get4(frame + 12) == salt2 &&
          c0 == fmt::Get4(frame + 16) && c1 == fmt::Get4(frame + 20)) {
        f.valid = true;
        s0 = c0;
        s1 = c1;
        ++log.validFrames;
        if (f.commitSize != 0) {
          log.committedFrames = log.validFrames;
          log.commitSize = f.commitSize;
        }
      } else {
        chainHolds = false;
      }
    }
    log.frames.push_back(f);
  }
  return log;
}

}  // namespace carve
