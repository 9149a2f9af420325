#include "common/BackupListing.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

bool IsDots(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// An entry that exists whatever access() resolves: anything but a link (which
// may lead nowhere) or an entry the file system does not type.
int Certainty(unsigned char type) { return type != DT_LNK && type != DT_UNKNOWN ? 1 : 0; }

// access() resolves a path with the real ids: a folder it cannot search
// hides every file in it.
bool Searchable(const std::string& folder) { return access(folder.c_str(), X_OK) == 0; }

size_t SubfolderIndex(const char* name) {
  return static_cast<size_t>(static_cast<unsigned char>(name[0])) << 8 | static_cast<unsigned char>(name[1]);
}

}  // namespace

BackupListing::BackupListing(const std::string& base) {
  DirPtr dir(opendir(base.c_str()));
  if (!dir) return;
  std::vector<std::string> subs;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsDots(entry->d_name)) {
      names_.Insert(entry->d_name, 0, Certainty(entry->d_type));
      if (entry->d_name[1] != '\0' && entry->d_name[2] == '\0') subs.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) return;  // not read through: every file is asked about
  dir.reset();
  searched_ = Searchable(base);
  for (const std::string& sub : subs) ListSubfolder(base, sub);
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
  std::string name;
  while (const dirent* entry = readdir(dir.get())) {
    // Only base/ab/ab... is ever looked for.
    if (entry->d_name[0] == sub[0] && entry->d_name[1] == sub[1]) {
      name.assign(entry->d_name);
      names_.Insert(name, 1, Certainty(entry->d_type));
    }
    errno = 0;
  }
  if (errno != 0) {
    state = kUnreadable;
  } else {
    state = searched_ && Searchable(folder) ? kSearchable : kUnsearchable;
  }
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
  const int certain = names_.Find(name, inSubfolder ? 1 : 0);
  if (certain < 0) return Answer::kAbsent;
  return certain == 1 && searchable ? Answer::kPresent : Answer::kAsk;
}
