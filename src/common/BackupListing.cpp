#include "common/BackupListing.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDots(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// An entry that exists whatever access() resolves: anything but a link (which
// may lead nowhere) or an entry the file system does not type.
bool IsCertain(unsigned char type) { return type != DT_LNK && type != DT_UNKNOWN; }

// access() resolves a path with the real ids: a folder it cannot search
// hides every file in it.
bool Searchable(const std::string& folder) { return access(folder.c_str(), X_OK) == 0; }

}  // namespace

bool BackupListing::ToKey(const std::string& name, unsigned char flag, Key& key) {
  if (name.size() != 40) return false;
  for (size_t i = 0; i < 20; ++i) {
    const int high = HexValue(name[2 * i]);
    const int low = HexValue(name[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<unsigned char>(high << 4 | low);
  }
  key[20] = flag;
  return true;
}

size_t BackupListing::SubfolderIndex(const char* name) {
  return static_cast<size_t>(static_cast<unsigned char>(name[0])) << 8 | static_cast<unsigned char>(name[1]);
}

void BackupListing::Add(const char* name, bool inSubfolder, bool certain) {
  const unsigned char flag = static_cast<unsigned char>((inSubfolder ? kInSubfolder : 0) | (certain ? kCertain : 0));
  Key key;
  const std::string text(name);
  if (ToKey(text, flag, key)) {
    keys_.push_back(key);
  } else {
    other_[(inSubfolder ? "1" : "0") + text] = certain;
  }
}

BackupListing::BackupListing(const std::string& base) {
  DirPtr dir(opendir(base.c_str()));
  if (!dir) return;
  std::vector<std::string> subs;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsDots(entry->d_name)) {
      Add(entry->d_name, false, IsCertain(entry->d_type));
      if (entry->d_name[1] != '\0' && entry->d_name[2] == '\0') subs.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) return;  // not read through: every file is asked about
  dir.reset();
  searched_ = Searchable(base);
  for (const std::string& sub : subs) ListSubfolder(base, sub);
  BuildTable();
  listed_ = true;
}

void BackupListing::ListSubfolder(const std::string& base, const std::string& sub) {
  const std::string folder = base + "/" + sub;
  unsigned char& state = subfolders_[SubfolderIndex(sub.c_str())];
  DirPtr dir(opendir(folder.c_str()));
  if (!dir) {
    // A plain file of that name holds nothing; anything else is asked about.
    if (errno != ENOTDIR && errno != ENOENT) state = kUnreadable;
    return;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    // Only base/ab/ab... is ever looked for.
    if (entry->d_name[0] == sub[0] && entry->d_name[1] == sub[1]) Add(entry->d_name, true, IsCertain(entry->d_type));
    errno = 0;
  }
  if (errno != 0) {
    state = kUnreadable;
  } else {
    state = searched_ && Searchable(folder) ? kSearchable : kUnsearchable;
  }
}

size_t BackupListing::SlotOf(const Key& key) const {
  uint64_t digits;
  std::memcpy(&digits, key.data(), sizeof digits);
  return static_cast<size_t>(digits ^ (key[20] & kInSubfolder)) & (table_.size() - 1);
}

void BackupListing::BuildTable() {
  size_t size = 16;
  while (size < 2 * keys_.size()) size *= 2;
  Key empty{};
  empty[20] = kEmpty;
  table_.assign(size, empty);
  for (const Key& key : keys_) {
    size_t slot = SlotOf(key);
    while (table_[slot][20] != kEmpty) slot = (slot + 1) & (size - 1);
    table_[slot] = key;
  }
  std::vector<Key>().swap(keys_);
}

BackupListing::Answer BackupListing::Find(const std::string& name, bool inSubfolder) const {
  if (!listed_) return Answer::kAsk;
  bool searchable = searched_;
  if (inSubfolder) {
    if (name.size() < 2) return Answer::kAbsent;  // no such subfolder was listed
    switch (subfolders_[SubfolderIndex(name.c_str())]) {
      case kNoFolder: return Answer::kAbsent;
      case kUnreadable: return Answer::kAsk;
      case kUnsearchable: searchable = false; break;
      default: break;
    }
  }
  const unsigned char where = inSubfolder ? kInSubfolder : 0;
  bool certain = false;
  Key key;
  if (ToKey(name, where, key)) {
    size_t slot = SlotOf(key);
    for (;; slot = (slot + 1) & (table_.size() - 1)) {
      const Key& held = table_[slot];
      if (held[20] == kEmpty) return Answer::kAbsent;
      if ((held[20] & kInSubfolder) == where && std::memcmp(held.data(), key.data(), 20) == 0) break;
    }
    certain = (table_[slot][20] & kCertain) != 0;
  } else {
    auto found = other_.find((inSubfolder ? "1" : "0") + name);
    if (found == other_.end()) return Answer::kAbsent;
    certain = found->second;
  }
  return certain && searchable ? Answer::kPresent : Answer::kAsk;
}
