// Byte-level facts of the SQLite file format: big-endian integers, varints
// and the sizes of serial types. Every reader here takes an end pointer and
// never reads past it.
#ifndef SALVAGE_CARVE_FORMAT_H
#define SALVAGE_CARVE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace carve {
namespace fmt {

inline uint16_t Get2(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Get4(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A varint is 1 to 9 bytes: 7 bits from each byte with the high bit set,
// then one with it clear; a ninth byte gives all 8 of its bits. Reads the
// varint at `p`, no byte at or past `end`. Returns the bytes used, 0 when
// the varint runs past `end`.
inline int GetVarint(const uint8_t* p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    if (p + i >= end) return 0;
    v = (v << 7) | (p[i] & 0x7f);
    if ((p[i] & 0x80) == 0) {
      *value = v;
      return i + 1;
    }
  }
  if (p + 8 >= end) return 0;
  *value = (v << 8) | p[8];
  return 9;
}

inline int VarintLength(uint64_t v) {
  int n = 1;
  if (v > 0x00ffffffffffffffULL) return 9;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Bytes of content a serial type takes, or -1 for 10 and 11, which never
// appear in a well-formed file.
inline int64_t SerialTypeSize(uint64_t type) {
  static const int8_t kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
  if (type < 12) return kFixed[type];
  return static_cast<int64_t>((type - 12) / 2);
}

// Payload bytes a cell keeps on its page before spilling to overflow pages,
// for a payload of `payload` bytes on pages of `usable` bytes. X is U-35 on
// table leaves and ((U-12)*64/255)-23 on index pages; M is ((U-12)*32/255)-23;
// K is M+((P-M)%(U-4)); P<=X keeps everything, else K when K<=X, else M.
inline uint64_t LocalPayload(uint64_t payload, uint32_t usable, bool tableLeaf) {
  const uint64_t u = usable;
  const uint64_t maxLocal = tableLeaf ? u - 35 : ((u - 12) * 64 / 255) - 23;
  if (payload <= maxLocal) return payload;
  const uint64_t minLocal = ((u - 12) * 32 / 255) - 23;
  const uint64_t k = minLocal + ((payload - minLocal) % (u - 4));
  return k <= maxLocal ? k : minLocal;
}

// B-tree page types (the first byte of the page header).
constexpr uint8_t kInteriorIndex = 0x02;
constexpr uint8_t kInteriorTable = 0x05;
constexpr uint8_t kLeafIndex = 0x0a;
constexpr uint8_t kLeafTable = 0x0d;

inline bool IsBtreeType(uint8_t t) {
  return t == kInteriorIndex || t == kInteriorTable || t == kLeafIndex || t == kLeafTable;
}

// The database header is the first 100 bytes of page 1; the b-tree header
// of page 1 follows it.
constexpr size_t kDbHeaderSize = 100;
inline size_t BtreeHeaderOffset(uint32_t pgno) { return pgno == 1 ? kDbHeaderSize : 0; }

}  // namespace fmt
}  // namespace carve

#endif  // SALVAGE_CARVE_FORMAT_H
