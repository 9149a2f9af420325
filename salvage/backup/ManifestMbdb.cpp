#include "backup/ManifestMbdb.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "backup/BackupLinks.h"

namespace salvage_backup {

std::string MbdbString(const std::vector<unsigned char>& data, unsigned long& pos) {
  const unsigned long size = data.size();
  if (pos >= size || size - pos < 2) {
    pos = size;
    return std::string();
  }
  if (data[pos] == 0xFF && data[pos + 1] == 0xFF) {
    pos += 2;
    return std::string();
  }
  const unsigned long count = (static_cast<unsigned long>(data[pos]) << 8) | data[pos + 1];
  pos += 2;
  if (count > size - pos) {
    pos = size + 1;  // past the end: the parse ends
    return std::string();
  }
  std::string out(reinterpret_cast<const char*>(data.data()) + pos, count);
  pos += count;
  return out;
}

unsigned long MbdbInt(const std::vector<unsigned char>& data, unsigned long count,
                           unsigned long& pos) {
  unsigned long value = 0;
  for (unsigned long i = 0; i < count && pos < data.size(); ++i) value = (value << 8) | data[pos++];
  return value;
}

namespace {

// Mode, inode (two halves), user, group, three times, size, protection
// class: 39 bytes between the encryption key and the property count.
constexpr unsigned long kFixedFieldSizes[] = {2, 4, 4, 4, 4, 4, 4, 4, 8, 1};

void Skip(const std::vector<unsigned char>& data, unsigned long count, unsigned long& pos) {
  if (pos >= data.size()) return;
  pos = data.size() - pos < count ? data.size() : pos + count;
}

int ReadMbdbFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return kMbdbCannotOpen;
  // A folder opens too on this system, with a size that means nothing.
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return kMbdbCannotOpen;
  const long size = static_cast<long>(st.st_size);
  if (size < 0) return kMbdbCannotOpen;
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (size > 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
    return kMbdbCannotOpen;
  }
  file.reset();

  if (data.size() < 5) return kMbdbOk;
  if (data[0] != 'm' || data[1] != 'b' || data[2] != 'd' || data[3] != 'b') return kMbdbNotMbdb;

  unsigned long pos = 6;  // magic and two header bytes
  while (pos < data.size()) {
    std::string domain = MbdbString(data, pos);
    std::string relativePath = MbdbString(data, pos);
    for (int i = 0; i < 3; ++i) MbdbString(data, pos);  // link target, data hash, key
    for (unsigned long bytes : kFixedFieldSizes) Skip(data, bytes, pos);
    if (pos < data.size()) {
      const unsigned int properties = data[pos++];
      for (unsigned int i = 0; i < properties && pos < data.size(); ++i) {
        MbdbString(data, pos);
        MbdbString(data, pos);
      }
    }
    out.emplace_back(std::move(domain), std::move(relativePath));
  }
  return kMbdbOk;
}

}  // namespace

int ReadMbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out, bool* leadsOutside) {
  if (leadsOutside != nullptr) *leadsOutside = false;
  // A manifest that leads out of its backup folder is not the backup's.
  if (LeadsOutsideBackup(path)) {
    if (leadsOutside != nullptr) *leadsOutside = true;
    return kMbdbCannotOpen;
  }
  return ReadMbdbFile(path, out);
}

}  // namespace salvage_backup
