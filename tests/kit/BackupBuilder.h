// Synthetic iTunes-style backups: files stored under their hashed backup
// names (in two-character subfolders or flat), listed in a Manifest.db
// (`Files(fileID, domain, relativePath, flags, file)`) or an older
// Manifest.mbdb. Tests and the scan command's sample backup share it.
#ifndef BRINDLE_TESTS_KIT_BACKUP_BUILDER_H
#define BRINDLE_TESTS_KIT_BACKUP_BUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

enum class BackupLayout { kSubfolders, kFlat };
enum class ManifestKind { kManifestDb, kManifestMbdb, kNone };

// One phone file of the backup.
struct BackupFile {
  std::string domain;
  std::string relativePath;
  std::string sql;    // when set, the file is a SQLite database built from it
  std::string bytes;  // otherwise the file's bytes
  // When set, the manifest lists the file but its bytes lie at this path
  // inside the backup folder, not under its backup name: how an iTunes
  // backup keeps the Books list ("BooksDomain/Backup-Books.plist").
  std::string besideName;
  // Manifest.db `flags`: 1 file, 2 folder (a folder row has no file on
  // disk), 4 link.
  int flags = 1;

  static BackupFile Sql(std::string domain, std::string relativePath, std::string sql);
  static BackupFile Bytes(std::string domain, std::string relativePath, std::string bytes);
  // A manifest row of a folder (or, with an empty path, a domain root).
  static BackupFile Folder(std::string domain, std::string relativePath);
  // A listed file whose bytes lie at `besideName` (see above).
  static BackupFile Beside(std::string domain, std::string relativePath, std::string besideName,
                           std::string bytes);
};

// Where the file of `domain` and `relativePath` lies in a backup at
// `folder` with `layout`.
std::string BackupFilePath(const std::string& folder, const std::string& domain,
                           const std::string& relativePath, BackupLayout layout);

// Writes every file into `folder` (made when missing) and the manifest of
// `manifest` kind at its top. Returns "" on success, else what failed.
std::string BuildBackup(const std::string& folder, const std::vector<BackupFile>& files,
                        BackupLayout layout, ManifestKind manifest = ManifestKind::kManifestDb);

// One record of a Manifest.mbdb. Empty link target, hash and key are
// written as 0xFFFF, as the phone does.
struct MbdbRecord {
  std::string domain;
  std::string relativePath;
  std::string linkTarget;
  std::string dataHash;
  std::string encryptionKey;
  uint16_t mode = 0100644;
  uint64_t inode = 0;
  uint32_t userId = 501;
  uint32_t groupId = 501;
  uint32_t modified = 0;
  uint32_t accessed = 0;
  uint32_t created = 0;
  uint64_t size = 0;
  uint8_t protectionClass = 4;
  std::vector<std::pair<std::string, std::string>> properties;  // at most 255
};

// A manifest string: 16-bit big-endian length and the bytes; "" as 0xFFFF.
std::string MbdbString(const std::string& text);
// One record's bytes.
std::string MbdbRecordBytes(const MbdbRecord& record);
// A whole Manifest.mbdb: "mbdb", the two header bytes 5 0, the records.
std::string MbdbFile(const std::vector<MbdbRecord>& records);

// The sample backup assembled from every `<type>/manifest.txt` found under
// `samplesRoot` (lines "DOMAIN RELATIVE/PATH FILE": the first word is the
// domain, the last the name of a file beside manifest.txt, everything
// between them the relative path; a FILE ending in ".sql" is built into a
// database, any other is copied; blank lines and lines starting with "#"
// are skipped). A relative path "PATH -> BESIDE" lists PATH and puts the
// file at BESIDE, as BackupFile::Beside does. Types are taken in name order. Returns "" or the problem.
std::string BuildSampleBackupFrom(const std::string& samplesRoot, const std::string& folder,
                                  BackupLayout layout,
                                  ManifestKind manifest = ManifestKind::kManifestDb);

// The same from the project's own samples/ folder.
std::string BuildSampleBackup(const std::string& folder, BackupLayout layout,
                              ManifestKind manifest = ManifestKind::kManifestDb);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_BACKUP_BUILDER_H
