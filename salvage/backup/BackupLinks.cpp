/*
 * Compares two names that realpath has made absolute and free of links, so a plain text prefix
 * test can tell whether one lies under the other.
 */
#include "backup/BackupLinks.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "backup/BackupNames.h"

namespace salvage_backup {

namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

// The path with every link resolved; false when it cannot be resolved.
bool Resolve(const std::string& path, std::string& resolved) {
  std::unique_ptr<char, FreeText> real(realpath(path.empty() ? "." : path.c_str(), nullptr));
  if (!real) return false;
  resolved = real.get();
  return true;
}

}  // namespace

bool LeadsOutsideFolder(const std::string& path, const std::string& folder) {
  std::string target;
  if (!Resolve(path, target)) return false;
  std::string root;
  if (!Resolve(folder, root)) return true;
  // The root folder is the one resolved name ending in a slash; the test below would look for a
  // second one.
  if (root == "/") return false;
  // The slash after the prefix matters: without it "/b/12" would seem to hold "/b/123/x".
  return target.size() <= root.size() || target.compare(0, root.size(), root) != 0 ||
         target[root.size()] != '/';
}

bool LeadsOutsideBackup(const std::string& path) { return LeadsOutsideFolder(path, BackupFolderOf(path)); }

}  // namespace salvage_backup
