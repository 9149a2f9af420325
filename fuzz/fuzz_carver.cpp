// The deleted-record finder on a store in memory: the first four bytes
// (little-endian) give the size of the database image, the rest after it
// is its write-ahead log. Live rows of every table, then every carved
// record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "carve/Carver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 24)) return 0;
  const size_t declared = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                          static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
  const size_t rest = size - 4;
  carve::StoreBytes bytes;
  bytes.main = data + 4;
  bytes.mainSize = declared < rest ? declared : rest;
  bytes.wal = data + 4 + bytes.mainSize;
  bytes.walSize = rest - bytes.mainSize;

  std::unique_ptr<carve::Store> store;
  if (carve::Store::OpenBytes(bytes, &store) == carve::kCarveOk && store) {
    for (const auto& table : store->schema().tables) {
      size_t rows = 0;
      store->ReadLiveRows(table.name, [&rows](const carve::LiveRow&) { return ++rows < 10000; }, nullptr);
    }
  }
  size_t records = 0;
  carve::CarveBytes(bytes, carve::CarveOptions{}, [&records](const carve::DeletedRecord&) {
    return ++records < 100000;
  });
  return 0;
}
