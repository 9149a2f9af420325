// The one way the library opens a SQLite file of the user's backup (a
// store, a manifest), and it never writes a byte of the backup:
// - a store without companions is opened read-only and immutable, as it
//   lies on disk (no lock, no "-shm", no "-wal" created);
// - a store with a write-ahead log or a hot rollback journal beside it is
//   copied, with its companions under their real names (the store's file
//   name plus "-wal" / "-journal"), into a private folder under the host's
//   temporary folder (`s_temp_folder`), and the copy is opened read-write,
//   so that SQLite applies the log to the copy. The copy goes when the
//   handle is closed with FreeSqlite, and every copy left goes at package
//   teardown (RemoveStoreCopies).
// A store or companion that is a symbolic link leading outside its backup
// folder is not opened. Nothing else calls sqlite3_open* on a backup file.
#ifndef BRINDLE_COMMON_STORE_OPENER_H
#define BRINDLE_COMMON_STORE_OPENER_H

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "backup/StoreCompanions.h"

// A store's "-wal" and hot "-journal" (full paths, "" for none), as the
// classification found them (salvage_backup::FindStoreCompanions).
using StoreCompanions = salvage_backup::StoreCompanionPaths;

// Opens the backup file `path` for reading as described above. Returns 0
// with `db` open, or kResultOpenFailed (2) with `db` null and the reason in
// `error`: SQLite's message, "a symbolic link leading outside the backup
// folder", or why the private copy could not be made (no room in the
// temporary folder...). A copy that fails leaves nothing behind and never
// falls back to opening the original for writing. Never throws.
int OpenBackupStore(const std::string& path, const StoreCompanions& companions, sqlite3*& db,
                    std::string& error) noexcept;

// The bytes missing from the last page of the SQLite store at `path`: 0
// when its size is a whole number of its pages (or it is no SQLite file).
// A store cut inside a page (a half-written copy) still opens, and SQLite
// reads the missing bytes as zeros without a word: rows there come back
// empty or not at all. Never throws.
long long StoreMissingBytes(const std::string& path) noexcept;

// The private copy folder of `db` taken out of the book, "" when `db` was
// not opened on a copy. FreeSqlite calls it before closing a handle and
// removes the folder after; nothing else needs to.
std::string TakeStoreCopy(sqlite3* db) noexcept;

// Removes a copy folder returned by TakeStoreCopy ("" does nothing).
void RemoveStoreCopyFolder(const std::string& folder) noexcept;

// Removes every private copy still there and the package's copy folder:
// called at package teardown, after every driver has ended. A handle still
// open on a copy keeps working on Linux and macOS (the files are unlinked).
void RemoveStoreCopies() noexcept;

// How many private copies exist now (for tests and teardown checks).
size_t StoreCopyCount() noexcept;

#endif  // BRINDLE_COMMON_STORE_OPENER_H
