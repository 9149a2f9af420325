/*
 * Maps phone files and manifest rows to paths in a backup, goes back from such a path to the
 * backup folder, and collects the files below a folder. GetBackupFilePath and GetBackupPath read
 * the shared flag has_subdirectory at each call, so it must match the backup's layout before
 * either is used. GetBackupType judges the layout from the path's text alone, without that flag.
 */
#include "common/BackupFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "DeviceSalvage.h"
#include "backup/BackupNames.h"
#include "api/PackageGlobals.h"

std::string DeviceFileName2BackupName(std::string domain, std::string relativePath) {
  return salvage_backup::BackupFileName(domain, relativePath);
}

std::string GetBackupFilePath(const std::string& backupDir, const std::string& backupName) {
  if (!has_subdirectory.load()) return backupDir + "/" + backupName;
  return backupDir + "/" + backupName.substr(0, 2) + "/" + backupName;
}

std::string ManifestRowPath(const std::string& backupDir, const std::string& fileId) {
  if (!salvage_backup::IsBackupName(fileId)) {
    Log(3, "ERROR : fileID \"%.64s\" is not a backup name, no path made\n", fileId.c_str());
    return std::string();
  }
  return GetBackupFilePath(backupDir, fileId);
}

std::string GetBackupPath(const std::string& backupFilePath) {
  const size_t slash = backupFilePath.find_last_of('/');
  if (slash == std::string::npos || slash < 4) return std::string();
  // Cuts "/ab" as well when subfolders are in use: in "/b/3d/3d0d" the last slash is at 5, so the
  // first 2 characters, "/b", remain.
  return backupFilePath.substr(0, has_subdirectory.load() ? slash - 3 : slash);
}

bool GetBackupType(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash < 3) return false;
  const std::string name = path.substr(slash + 1);
  if (name.size() < 2) return false;
  // The parent must be a two-character folder: a flat backup kept in a
  // folder whose name merely ends in the same two characters is no subfolder.
  if (path[slash - 3] != '/') return false;
  // For "/b/3d/3d0d" this compares the "3d" at index 3 with the name's first two characters.
  return path.compare(slash - 2, 2, name, 0, 2) == 0;
}

bool IsFileExist(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool WalkFiles(const std::string& folder, std::vector<std::string>& files) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::string path = folder + "/" + name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not fill d_type; ask without following links.
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      // Also skips "." and "..", without which the recursion would re-enter the same folder or
      // climb out of it.
      if (name.empty() || name[0] == '.') continue;
      if (!WalkFiles(path, files)) return false;
    } else if (type == DT_REG) {
      files.push_back(path);
    }
  }
  return true;
}

}  // namespace

bool GetFiles(const std::string& folder, std::vector<std::string>& files) {
  // Growing the strings or the vector can throw; unwinding closes each open folder through
  // DirCloser, and paths already appended stay in files.
  try {
    return WalkFiles(folder, files);
  } catch (const std::exception& e) {
    Log(3, "GetFiles: %s\n", e.what());
    return false;
  }
}
