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

// Skips `count` bytes; false when fewer are left (`pos` then at the end).
bool Skip(const std::vector<unsigned char>& data, unsigned long count, unsigned long& pos) {
  if (pos >= data.size()) return count == 0;
  if (data.size() - pos < count) {
    pos = data.size();
    return false;
  }
  pos += count;
  return true;
}

// One string as MbdbString reads it; false when it was cut by the end of
// the data (its length bytes or its bytes).
bool WholeString(const std::vector<unsigned char>& data, unsigned long& pos, std::string& out) {
  if (pos >= data.size() || data.size() - pos < 2) {
    pos = data.size();
    return false;
  }
  out = MbdbString(data, pos);
  return pos <= data.size();
}

int ReadMbdbFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& out, bool& damaged) {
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

  // Every manifest has its six header bytes: a shorter file (empty, or cut
  // in its signature or version bytes) is one cut short, not one that lists
  // no file.
  if (data.size() < 5) {
    damaged = true;
    return kMbdbOk;
  }
  if (data[0] != 'm' || data[1] != 'b' || data[2] != 'd' || data[3] != 'b') return kMbdbNotMbdb;
  if (data.size() < 6) {
    damaged = true;  // the header's version bytes are cut
    return kMbdbOk;
  }

  unsigned long pos = 6;  // magic and two header bytes
  while (pos < data.size()) {
    std::string domain;
    std::string relativePath;
    // A domain or path cut by the end of the file names no file.
    if (!WholeString(data, pos, domain) || !WholeString(data, pos, relativePath)) {
      damaged = true;
      break;
    }
    bool whole = true;
    std::string ignored;
    for (int i = 0; i < 3 && whole; ++i) whole = WholeString(data, pos, ignored);  // link target, hash, key
    for (unsigned long bytes : kFixedFieldSizes) whole = whole && Skip(data, bytes, pos);
    if (whole && pos < data.size()) {
      const unsigned int properties = data[pos++];
      for (unsigned int i = 0; i < properties && whole; ++i) {
        whole = WholeString(data, pos, ignored) && WholeString(data, pos, ignored);
      }
    } else {
      whole = false;  // the property count is cut
    }
    out.emplace_back(std::move(domain), std::move(relativePath));
    if (!whole) {
      damaged = true;
      break;
    }
  }
  return kMbdbOk;
}

}  // namespace

int ReadMbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out, bool* leadsOutside,
             bool* damaged) {
  if (leadsOutside != nullptr) *leadsOutside = false;
  if (damaged != nullptr) *damaged = false;
  // A manifest that leads out of its backup folder is not the backup's.
  if (LeadsOutsideBackup(path)) {
    if (leadsOutside != nullptr) *leadsOutside = true;
    return kMbdbCannotOpen;
  }
  bool cut = false;
  const int rc = ReadMbdbFile(path, out, cut);
  if (damaged != nullptr) *damaged = cut;
  return rc;
}

}  // namespace salvage_backup
