/*
 * Makes SQLite stores together with their unfinished logs, and sums up a folder tree as a map that
 * can be compared. Both store makers hand their SQL and a copy step to one helper, which runs the
 * setup, then the later changes, then the copy, all on one open connection. That order is
 * essential: closing the last connection would normally checkpoint and delete the log, and ending
 * the transaction would retire the journal. An empty message means success from step to step, and
 * the first failure skips the steps after it.
 */
#include "kit/StoreLogs.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "kit/TestKit.h"

namespace kit {

namespace {

std::string Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  std::string message;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    message = error != nullptr ? error : "exec failed";
  }
  sqlite3_free(error);
  return message;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CopyTo(const std::string& from, const std::string& to) {
  MakeDirs(ParentOf(to));
  return WriteFile(to, ReadFile(from));
}

// Opens a fresh store in a scratch folder, runs `setup`, then `during`
// while `copy` takes the files; the scratch store goes afterwards.
template <typename Copy>
std::string WithOpenStore(const std::string& setup, const std::string& during, Copy copy) {
  // Declared first, the folder outlives the connection and is removed on return, after
  // sqlite3_close has run.
  TempDir scratch;
  const std::string path = scratch.Path("store.db");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open a scratch store";
  }
  std::string message = Exec(db, setup);
  if (message.empty()) message = Exec(db, during);
  if (message.empty() && !copy(path)) message = "cannot copy the store";
  // Ends a transaction that `during` left open, after the copy has been taken. With none open
  // SQLite answers with an error, which is ignored.
  Exec(db, "ROLLBACK;");
  sqlite3_close(db);
  return message;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0x3a becomes "3" and then "a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

// Walks the tree depth first. `prefix` carries the relative path so far, so "b" inside "a" is
// filed as "a/b". A folder gets an entry of its own, so even an empty one shows up in a
// comparison.
void Fingerprint(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& out) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    const std::string key = prefix + name;
    struct stat st;
    // lstat looks at a link itself and not at its target, so links are recorded rather than
    // followed and cannot lead the recursion in circles.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> target(4096, '\0');
      // readlink writes no terminator, so the text is cut by the returned length; a failed call
      // leaves just "link:".
      const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
      out[key] = "link:" + std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[key] = "folder";
      Fingerprint(path, key + "/", out);
    } else {
      out[key] = Sha256(ReadFile(path));
    }
  }
  closedir(dir);
}

}  // namespace

std::string MakeSqliteWithLog(const std::string& storePath, const std::string& sql, const std::string& logSql,
                              const std::string& walPath) {
  const std::string wal = walPath.empty() ? storePath + "-wal" : walPath;
  // Turning automatic checkpoints off keeps the commits of `logSql` in the log however much they
  // write. The closing TRUNCATE checkpoint moves everything `sql` made into the main file and
  // empties the log, so the log starts clean for `logSql`. The semicolon in front ends a last
  // statement that came without one.
  const std::string setup = "PRAGMA journal_mode=wal; PRAGMA wal_autocheckpoint=0;" + sql +
                            ";PRAGMA wal_checkpoint(TRUNCATE);";
  return WithOpenStore(setup, logSql, [&](const std::string& path) {
    return CopyTo(path, storePath) && CopyTo(path + "-wal", wal);
  });
}

std::string MakeSqliteWithHotJournal(const std::string& storePath, const std::string& sql,
                                     const std::string& pendingSql, const std::string& journalPath) {
  const std::string journal = journalPath.empty() ? storePath + "-journal" : journalPath;
  // The cache is shrunk only after `sql` has run, so it is the pending transaction that spills.
  // Before SQLite writes a changed page to the main file it secures the old content in the
  // journal, which is what makes a rollback from the copies possible.
  const std::string setup = "PRAGMA journal_mode=delete;" + sql + ";PRAGMA cache_size=1;";
  // BEGIN has no COMMIT here: the transaction must still be open when the copy runs, and
  // WithOpenStore rolls it back afterwards.
  return WithOpenStore(setup, "BEGIN;" + pendingSql, [&](const std::string& path) {
    return CopyTo(path, storePath) && CopyTo(path + "-journal", journal);
  });
}

std::map<std::string, std::string> FolderFingerprint(const std::string& folder) {
  std::map<std::string, std::string> out;
  Fingerprint(folder, "", out);
  return out;
}

}  // namespace kit
