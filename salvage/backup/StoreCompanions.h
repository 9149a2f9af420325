// The files SQLite keeps beside a store while it is in use, and which hold
// part of its content: the write-ahead log ("-wal") and a rollback journal
// left "hot" by an interrupted transaction ("-journal"). A reader that
// opens the store without them misses what only the log holds (WAL) or
// reads pages half written (hot journal); SQLite finds them only under the
// store's own name plus the suffix, which a backup does not give them.
//
// Where a companion lies:
// - in a backup (Manifest.db or Manifest.mbdb), where the store is named
//   BackupFileName(domain, relativePath): under the backup name of the same
//   domain and relativePath + suffix, in the store's layout (its own
//   two-character subfolder, or flat beside it);
// - in a folder of files copied from the phone: beside the store, named
//   like the store plus the suffix;
// - in a host's file list: the list may also name it as an entry of its
//   own (relative path ending in the suffix); the list's reader matches it
//   by domain and relative path (CompanionOf).
// A "-shm" is no companion: it holds nothing SQLite cannot rebuild.
#ifndef SALVAGE_BACKUP_STORE_COMPANIONS_H
#define SALVAGE_BACKUP_STORE_COMPANIONS_H

#include <string>

namespace salvage_backup {

constexpr const char kWalSuffix[] = "-wal";
constexpr const char kJournalSuffix[] = "-journal";

// The companions found for one store: full paths, "" for none.
struct StoreCompanionPaths {
  std::string wal;
  std::string journal;
  bool empty() const { return wal.empty() && journal.empty(); }
};

// Which companion a relative path (or file name) names.
enum class CompanionKind { kNone, kWal, kJournal };

// kWal or kJournal when `relativePath` ends in "-wal" or "-journal" after
// at least one character; the store's relative path (the text before the
// suffix) then goes into `storeRelativePath`.
CompanionKind CompanionOf(const std::string& relativePath, std::string* storeRelativePath = nullptr);

// Where the companion with `suffix` of the store at `storePath` (domain and
// relative path on the phone as the backup lists them) would lie, by the
// rules above; existence is not examined.
std::string CompanionPath(const std::string& storePath, const std::string& domain,
                          const std::string& relativePath, const char* suffix);

// True when `path` is a regular file worth applying as a log: a "-wal" of
// one byte or more.
bool IsUsableWal(const std::string& path);

// True when `path` is a rollback journal SQLite would roll back: a regular
// file whose first byte is not zero (a committed journal kept in PERSIST
// mode has its header zeroed, one in TRUNCATE mode is empty).
bool IsHotJournal(const std::string& path);

// The companions of the store at `storePath` that exist: the "-wal" when
// IsUsableWal, the "-journal" when IsHotJournal. Empty `domain` and
// `relativePath` (a manifest, a file the host names by itself) look only
// beside the store. Never throws.
StoreCompanionPaths FindStoreCompanions(const std::string& storePath, const std::string& domain = std::string(),
                                        const std::string& relativePath = std::string());

}  // namespace salvage_backup

#endif  // SALVAGE_BACKUP_STORE_COMPANIONS_H
