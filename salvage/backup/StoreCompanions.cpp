/*
 * Locates the write-ahead log and rollback journal that go with a SQLite store.
 * FindStoreCompanions builds each candidate path with CompanionPath and keeps it only if the file
 * on disk passes the check for its kind. CompanionOf goes the other way, from a listed name back
 * to the store it belongs to.
 */
#include "backup/StoreCompanions.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "backup/BackupNames.h"

namespace salvage_backup {

namespace {

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

// A regular file (links followed) and its size.
bool RegularFile(const std::string& path, long long& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<long long>(st.st_size);
  return true;
}

}  // namespace

CompanionKind CompanionOf(const std::string& relativePath, std::string* storeRelativePath) {
  CompanionKind kind = CompanionKind::kNone;
  size_t suffix = 0;
  if (EndsWith(relativePath, kWalSuffix)) {
    kind = CompanionKind::kWal;
    suffix = std::strlen(kWalSuffix);
  } else if (EndsWith(relativePath, kJournalSuffix)) {
    kind = CompanionKind::kJournal;
    suffix = std::strlen(kJournalSuffix);
  }
  // For a name that is no companion the caller's string is left as it was.
  if (kind != CompanionKind::kNone && storeRelativePath != nullptr) {
    *storeRelativePath = relativePath.substr(0, relativePath.size() - suffix);
  }
  return kind;
}

std::string CompanionPath(const std::string& storePath, const std::string& domain,
                          const std::string& relativePath, const char* suffix) {
  const std::string name = FileNameOf(storePath);
  // The name is recomputed, not judged by its shape alone: a copied file that merely has 40
  // hexadecimal digits still gets its companions looked up beside it.
  const bool backupNamed = !relativePath.empty() && IsBackupName(name) &&
                           BackupFileName(domain, relativePath) == name;
  if (!backupNamed) return storePath + suffix;
  // The suffix is part of the hashed text, so the companion's name cannot be derived from the
  // store's own name.
  const std::string companion = BackupFileName(domain, relativePath + suffix);
  const std::string folder = BackupFolderOf(storePath);
  // With no folder the slash is left out too, or a relative path would become an absolute one.
  const std::string base = folder.empty() ? std::string() : folder + "/";
  // The subfolder comes from the companion's own digits: a store in "/b/3d/" whose log hashes to
  // "a1..." has it in "/b/a1/".
  if (InNameSubfolder(storePath)) return base + companion.substr(0, 2) + "/" + companion;
  return base + companion;
}

bool IsUsableWal(const std::string& path) {
  long long size = 0;
  return RegularFile(path, size) && size > 0;
}

bool IsHotJournal(const std::string& path) {
  long long size = 0;
  if (!RegularFile(path, size) || size <= 0) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const int first = std::fgetc(file);
  std::fclose(file);
  return first != EOF && first != 0;
}

StoreCompanionPaths FindStoreCompanions(const std::string& storePath, const std::string& domain,
                                        const std::string& relativePath) {
  StoreCompanionPaths found;
  try {
    if (storePath.empty()) return found;
    std::string wal = CompanionPath(storePath, domain, relativePath, kWalSuffix);
    if (IsUsableWal(wal)) found.wal = std::move(wal);
    std::string journal = CompanionPath(storePath, domain, relativePath, kJournalSuffix);
    if (IsHotJournal(journal)) found.journal = std::move(journal);
  } catch (const std::exception&) {
    // Building the paths can run out of memory; a log already found is then dropped as well, so
    // the caller sees no companions.
    return StoreCompanionPaths();
  }
  return found;
}

}  // namespace salvage_backup
