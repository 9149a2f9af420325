// Manifest.mbdb of an older backup: the records the intake queues.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzFile.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  std::vector<std::pair<std::string, std::string>> records;
  parse_mbdb(file.Write(data, size), records);
  for (const auto& record : records) DeviceFileName2BackupName(record.first, record.second);
  // The string and integer readers on the same bytes, from every start.
  const std::vector<unsigned char> bytes(data, data + size);
  for (unsigned long start = 0; start < bytes.size() && start < 64; ++start) {
    unsigned long pos = start;
    get_mbdb_string(bytes, pos);
    pos = start;
    get_mbdb_int(bytes, 8, pos);
  }
  return 0;
}
