// Where a store's bytes come from: a file read with pread (never written,
// never mapped whole) or bytes in memory.
#ifndef SALVAGE_CARVE_BYTE_SOURCE_H
#define SALVAGE_CARVE_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace carve {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies up to `n` bytes at `offset` into `out`. Returns the bytes copied
  // (fewer at the end of the source), or -1 on a read error.
  virtual int64_t Read(uint64_t offset, void* out, size_t n) const = 0;
  // Reads exactly `n` bytes; false when they are not all there.
  bool ReadExact(uint64_t offset, void* out, size_t n) const {
    return Read(offset, out, n) == static_cast<int64_t>(n);
  }
};

// Opens `path` read-only. Null when it cannot be opened or is not a
// regular file.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// `size` bytes at `data`, borrowed: they must outlive the source.
std::unique_ptr<ByteSource> MemorySource(const uint8_t* data, size_t size);

}  // namespace carve

#endif  // SALVAGE_CARVE_BYTE_SOURCE_H
