// Opening a SQLite file of a backup so that SQLite cannot write to it: the
// URI "file:<path>?immutable=1" opened read-only. SQLite then takes no lock,
// looks for no "-wal" or "-journal" beside the file, creates no "-shm" and
// writes nothing, so the file reads exactly as it lies on disk. A store
// whose log must be applied is not opened this way: its reader works on a
// private copy (the SDK's StoreOpener), or reads the log itself.
#ifndef SALVAGE_BACKUP_READ_ONLY_STORE_H
#define SALVAGE_BACKUP_READ_ONLY_STORE_H

#include <sqlite3.h>

#include <string>

namespace salvage_backup {

// The SQLite URI of `path` opened immutable: every byte other than
// letters, digits, '-', '.', '_', '~' and '/' percent-escaped, so that
// '?', '#' and '%' in a folder name stay part of the path. An absolute path
// becomes "file://" + path (an empty authority), a relative one "file:" +
// path.
std::string ImmutableUri(const std::string& path);

// Opens `path` read-only and immutable (SQLITE_OPEN_READONLY |
// SQLITE_OPEN_URI); a missing file is never created. Returns SQLITE_OK with
// `*db` open, or SQLite's code with `*db` null and, when `error` is given,
// SQLite's message in it. `db` must not be null.
int OpenImmutableStore(const std::string& path, sqlite3** db, std::string* error = nullptr);

}  // namespace salvage_backup

#endif  // SALVAGE_BACKUP_READ_ONLY_STORE_H
