// Stores as a phone leaves them while the app is running: in WAL mode with
// records that live only in the "-wal" file, or with a rollback journal
// left hot by a transaction that never ended. And a fingerprint of a
// folder, to check that a scan left a backup exactly as it was.
#ifndef BRINDLE_TESTS_KIT_STORE_LOGS_H
#define BRINDLE_TESTS_KIT_STORE_LOGS_H

#include <map>
#include <string>

namespace kit {

// Builds a WAL-mode store whose main file at `storePath` holds what `sql`
// made and whose log at `walPath` ("" for storePath + "-wal") holds what
// `logSql` did after it: the two files are copied while the connection
// that wrote them is still open, so the log is never checkpointed.
// Parent folders are made. Returns "" or SQLite's message.
std::string MakeSqliteWithLog(const std::string& storePath, const std::string& sql, const std::string& logSql,
                              const std::string& walPath = std::string());

// Builds a store (rollback journal mode) from `sql`, then copies it and its
// "-journal" to `storePath` and `journalPath` ("" for storePath +
// "-journal") in the middle of a transaction that runs `pendingSql` with a
// tiny page cache, so that changed pages already lie in the main file: the
// journal is hot, and only rolling it back gives the store as it was
// committed. Returns "" or SQLite's message.
std::string MakeSqliteWithHotJournal(const std::string& storePath, const std::string& sql,
                                     const std::string& pendingSql, const std::string& journalPath = std::string());

// Every entry below `folder`, by its path relative to it: the sha256 of a
// regular file's bytes, "link:" and the target of a symbolic link,
// "folder" for a folder.
std::map<std::string, std::string> FolderFingerprint(const std::string& folder);

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_STORE_LOGS_H
