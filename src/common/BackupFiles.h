// Backup file naming and paths. A phone file lies in the backup under the
// SHA-1 of "<domain>-<relative path>" (40 lower-case hex digits), inside a
// subfolder named by the first two digits (newer backups) or flat at the
// top (older ones); the global `has_subdirectory` tells which.
#ifndef BRINDLE_COMMON_BACKUP_FILES_H
#define BRINDLE_COMMON_BACKUP_FILES_H

#include <string>
#include <vector>

// The backup name of the phone file `relativePath` of `domain`.
std::string DeviceFileName2BackupName(std::string domain, std::string relativePath);

// Where the file named `backupName` lies in `backupDir`:
// dir/ab/abcd... with `has_subdirectory`, else dir/abcd... A name shorter
// than two characters is used whole as the subfolder. Existence is not
// examined.
std::string GetBackupFilePath(const std::string& backupDir, const std::string& backupName);

// Where the file a manifest row names by `fileId` lies in `backupDir`
// (GetBackupFilePath), when `fileId` has the shape of a backup name: 40
// hexadecimal digits, as the intake requires of every row. "" for any other
// text (logged at level 3): a row written to steer the path ("../../x",
// "/etc/passwd") must never name a file outside the backup. Every reader
// that turns a manifest's fileID into a path goes through here.
std::string ManifestRowPath(const std::string& backupDir, const std::string& fileId);

// The backup folder of a file inside the backup: the text before the last
// "/", three characters shorter with `has_subdirectory`; "" when there is
// no "/" or the last one stands before index 4.
std::string GetBackupPath(const std::string& backupFilePath);

// True when the file lies in a subfolder named by its own first two
// characters (".../3d/3d0d..."): the last "/" at index 3 or later, a parent
// folder of exactly two characters, a file name of two characters or more.
bool GetBackupType(const std::string& path);

// True when the path exists.
bool IsFileExist(const std::string& path);

// Appends the path of every regular file below `folder` (hidden files
// included; folders whose name begins with "." are not entered; links and
// other entries are ignored). False when `folder` or a subfolder on the way
// cannot be opened: the walk stops there and the files found so far stay.
// Never throws.
bool GetFiles(const std::string& folder, std::vector<std::string>& files);

#endif  // BRINDLE_COMMON_BACKUP_FILES_H
