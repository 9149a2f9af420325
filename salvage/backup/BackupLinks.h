// A file the library reads from a backup must be the backup's own: a
// symbolic link (of the file or of a folder on its way) that leads out of
// the backup folder is never opened, since whatever lies at its end is not
// the user's backup. Real backups hold no links.
#ifndef SALVAGE_BACKUP_BACKUP_LINKS_H
#define SALVAGE_BACKUP_BACKUP_LINKS_H

#include <string>

namespace salvage_backup {

// True when `path` exists and, every link resolved (realpath), lies
// outside `folder` (resolved the same way) or `folder` cannot be resolved.
// False for a path that does not exist (opening it fails on its own) and
// for a path inside the folder, links within the folder included.
bool LeadsOutsideFolder(const std::string& path, const std::string& folder);

// LeadsOutsideFolder(path, BackupFolderOf(path)): a backup name in its
// two-character subfolder is checked against the folder above, any other
// file against the folder it lies in.
bool LeadsOutsideBackup(const std::string& path);

}  // namespace salvage_backup

#endif  // SALVAGE_BACKUP_BACKUP_LINKS_H
