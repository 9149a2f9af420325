// How an iTunes-style backup names the phone's files: the SHA-1 of
// "<domain>-<relative path>" as 40 lower-case hexadecimal digits, kept in a
// subfolder named by its first two digits (newer backups) or flat at the
// top of the backup folder (older ones and Manifest.mbdb backups).
//
// Part of salvage_backup, the ground-level library that both the SDK and
// the companion layer link to touch a backup without writing to it. It
// depends on nothing of either layer.
#ifndef SALVAGE_BACKUP_BACKUP_NAMES_H
#define SALVAGE_BACKUP_BACKUP_NAMES_H

#include <cstddef>
#include <string>

namespace salvage_backup {

constexpr size_t kBackupNameLength = 40;

// Writes the 20-byte SHA-1 (FIPS 180-4) of `size` bytes at `data` into
// `digest`. False (digest zeroed) when `data` or `digest` is null with a
// non-zero size or the digest cannot be computed.
bool Sha1Digest(const void* data, size_t size, unsigned char digest[20]);

// The backup name of the phone file `relativePath` of `domain`.
std::string BackupFileName(const std::string& domain, const std::string& relativePath);

// True for 40 hexadecimal digits (either case), the shape of a backup name.
bool IsBackupName(const std::string& name);

// The last element of `path` (after its last '/'; the whole path without
// one) and everything before that '/' ("" without one).
std::string FileNameOf(const std::string& path);
std::string FolderOf(const std::string& path);

// True when `path` lies in a subfolder named by the first two characters
// of its own backup name: ".../3d/3d0d7e5f...".
bool InNameSubfolder(const std::string& path);

// The backup folder a file of the backup lies in: for a backup name in its
// two-character subfolder the folder above that one, for any other file
// the folder it lies in.
std::string BackupFolderOf(const std::string& path);

}  // namespace salvage_backup

#endif  // SALVAGE_BACKUP_BACKUP_NAMES_H
