/*
 * Turns store locations into paths of existing files, each with its companions. FindStores takes
 * names from one source, Manifest.db, else Manifest.mbdb, else computed backup names, and tries
 * the layouts of a copied folder only when that source gave no store. All of these routes end in
 * Found::Add, which tests the file, drops repeats and links that lead outside, and attaches the
 * companions. StoreAt goes the other way, from a path back to its domain and relative path.
 * ReadStoreLocations, FindStores and StoreAt catch std::bad_alloc and answer with false or an
 * empty result.
 */
#include "search/StoreFinder.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

#include "backup/BackupLinks.h"
#include "backup/BackupNames.h"
#include "backup/ManifestMbdb.h"
#include "backup/ReadOnlyStore.h"

namespace salvage_search {

namespace {

// These names begin with a slash because they are appended to a folder path as it stands.
constexpr char kConfigName[] = "/KoConfiger.db";
constexpr char kManifestDb[] = "/Manifest.db";
constexpr char kManifestMbdb[] = "/Manifest.mbdb";
constexpr char kAny = '*';

// A Db has to outlive the statements made on it: sqlite3_close refuses with SQLITE_BUSY while one
// is open, and the connection would leak. Declaring the Db before its Stmt gives that order, as
// locals are destroyed in reverse.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Db OpenReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  if (salvage_backup::OpenImmutableStore(path, &db) != SQLITE_OK) return Db();
  return Db(db);
}

// On an error SQLite sets the statement to null, so the empty Stmt returned leaves nothing to
// finalize. Callers must test for it before binding.
Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return Stmt();
  return Stmt(stmt);
}

// The text is fetched before its size, since sqlite3_column_text may convert the value and
// sqlite3_column_bytes then counts the converted UTF-8. A NULL column reads as "".
std::string ColumnText(sqlite3_stmt* stmt, int i) {
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
                         : std::string();
}

// stat follows links, so a link to a regular file passes here; where it leads is checked apart, by
// LeadsOutsideFolder.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsPattern(const StoreLocation& location) { return location.relativePath.find(kAny) != std::string::npos; }

// `text` matches `pattern`, whose "*" stands for any text.
bool Matches(const std::string& pattern, const std::string& text) {
  // `star` is the place of the last "*" met and `mark` the text position up to which it has
  // swallowed. For "a*c" and "abcc", the first "c" matches but leaves text over, so the star takes
  // one more character and the second "c" ends the match.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == kAny) {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // On a mismatch the last star swallows one more character and the rest of the pattern is
      // tried again. Earlier stars need no retry, as the last one can take up any text they could.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == kAny) ++p;
  // Text is used up here: trailing stars may stand for nothing, but any other pattern character
  // left over means no match.
  return p == pattern.size();
}

// A "*" location as a LIKE pattern with "\" escaping the wildcards of its
// fixed parts.
std::string LikePattern(const std::string& relativePath) {
  // For example "a_b*" becomes "a\_b%": the underscore is escaped so that LIKE does not take it
  // for any character, and only the star turns into a wildcard.
  std::string like;
  for (char c : relativePath) {
    if (c == kAny) {
      like += '%';
    } else {
      if (c == '%' || c == '_' || c == '\\') like += '\\';
      like += c;
    }
  }
  return like;
}

// The companions that are the folder's own: one whose link leads outside
// it is not the backup's and is not read.
salvage_backup::StoreCompanionPaths OwnCompanions(salvage_backup::StoreCompanionPaths companions,
                                                  const std::string& folder) {
  // Clearing a companion's path drops that companion alone; the store itself is still delivered.
  if (!companions.wal.empty() && salvage_backup::LeadsOutsideFolder(companions.wal, folder)) companions.wal.clear();
  if (!companions.journal.empty() && salvage_backup::LeadsOutsideFolder(companions.journal, folder)) {
    companions.journal.clear();
  }
  return companions;
}

// Collects found stores, each path once.
class Found {
 public:
  // True only when a store was added; a missing file, a repeated path and an outside link all give
  // false. Paths are compared as text, and the first location to reach a path decides its type
  // code.
  bool Add(const std::string& path, const StoreLocation& location, const std::string& domain,
           const std::string& relativePath, const std::string& folder) {
    // The file test comes first, so a path that does not exist is never entered in `seen_`.
    if (!IsRegularFile(path) || !seen_.insert(path).second) return false;
    if (salvage_backup::LeadsOutsideFolder(path, folder)) return false;
    FoundStore store;
    store.path = path;
    store.typeCode = location.typeCode;
    store.domain = domain;
    store.relativePath = relativePath;
    store.companions = OwnCompanions(salvage_backup::FindStoreCompanions(path, domain, relativePath), folder);
    stores_.push_back(std::move(store));
    return true;
  }
  // Handed out by mutable reference so that FindStores can move the list out instead of copying
  // it.
  std::vector<FoundStore>& stores() { return stores_; }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<FoundStore> stores_;
};

// The file of backup name `name` in `root`, in the preferred layout first.
bool AddBackupFile(Found& found, const std::string& root, bool flatFirst, const std::string& name,
                   const StoreLocation& location, const std::string& domain, const std::string& relativePath) {
  // The nested layout takes its subfolder from the first two characters, so a shorter name cannot
  // be placed. "ab12" is looked for as root/ab12 and root/ab/ab12.
  if (name.size() < 2) return false;
  const std::string flat = root + "/" + name;
  const std::string nested = root + "/" + name.substr(0, 2) + "/" + name;
  const std::string& first = flatFirst ? flat : nested;
  const std::string& second = flatFirst ? nested : flat;
  // The second layout is tried only when the first added nothing, which is why the preferred order
  // affects the result only if both files exist.
  return found.Add(first, location, domain, relativePath, root) ||
         found.Add(second, location, domain, relativePath, root);
}

void FromManifestDb(sqlite3* manifest, const std::string& root, bool flatFirst,
                    const std::vector<StoreLocation>& locations, Found& found) {
  // Both statements are prepared once and reused for each location. If one fails to prepare, just
  // the locations that need it are skipped.
  Stmt exact = Prepare(manifest, "SELECT fileID, domain, relativePath FROM Files WHERE domain = ?1 AND relativePath = ?2");
  Stmt like = Prepare(manifest,
                      "SELECT fileID, domain, relativePath FROM Files WHERE domain = ?1 AND "
                      "relativePath LIKE ?2 ESCAPE '\\'");
  for (const StoreLocation& location : locations) {
    const bool pattern = IsPattern(location);
    sqlite3_stmt* stmt = pattern ? like.get() : exact.get();
    if (stmt == nullptr) continue;
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // must come before the binds. Both parameters are bound anew for each location, so nothing
    // carries over from the last.
    sqlite3_reset(stmt);
    const std::string second = pattern ? LikePattern(location.relativePath) : location.relativePath;
    sqlite3_bind_text(stmt, 1, location.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, second.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const std::string id = ColumnText(stmt, 0);
      const std::string relativePath = ColumnText(stmt, 2);
      // LIKE ignores letter case; the phone's paths do not.
      if (pattern && !Matches(location.relativePath, relativePath)) continue;
      if (!salvage_backup::IsBackupName(id)) continue;  // never a path from the manifest
      AddBackupFile(found, root, flatFirst, id, location, ColumnText(stmt, 1), relativePath);
    }
  }
}

// The records give domain and path, and the file's name in the backup is computed from these two.
// Matches serves both sorts of location, since a pattern without "*" matches only the identical
// text. Locations form the outer loop, which keeps the stores in location order.
void FromMbdb(const std::vector<std::pair<std::string, std::string>>& records, const std::string& root,
              bool flatFirst, const std::vector<StoreLocation>& locations, Found& found) {
  for (const StoreLocation& location : locations) {
    for (const auto& record : records) {
      if (record.first != location.domain || !Matches(location.relativePath, record.second)) continue;
      AddBackupFile(found, root, flatFirst, salvage_backup::BackupFileName(record.first, record.second), location,
                    record.first, record.second);
    }
  }
}

// Each computed name is only a guess at a file; the test in Found::Add decides whether it is
// there.
void FromBackupNames(const std::string& root, bool flatFirst, const std::vector<StoreLocation>& locations,
                     Found& found) {
  for (const StoreLocation& location : locations) {
    if (IsPattern(location)) continue;  // no name of its own without a manifest
    AddBackupFile(found, root, flatFirst, salvage_backup::BackupFileName(location.domain, location.relativePath),
                  location, location.domain, location.relativePath);
  }
}

// The size is compared first, because the unsigned subtraction would wrap if `end` were longer
// than `text`.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files of `folder` whose names match `namePattern`, sorted.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& namePattern) {
  // A folder that cannot be opened gives an empty list, the same as one without a match.
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Subfolders whose names match are listed too; Found::Add drops them, as it takes regular
    // files only.
    if (name != "." && name != ".." && Matches(namePattern, name)) names.push_back(name);
  }
  // readdir promises no order, so sorting keeps the result the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// A copied folder keeps the real names: `relativePath` below `base`.
void AddCopied(Found& found, const std::string& base, const std::string& folderLimit, const StoreLocation& location) {
  const std::string& rel = location.relativePath;
  if (!IsPattern(location)) {
    found.Add(base + "/" + rel, location, std::string(), std::string(), folderLimit);
    return;
  }
  const size_t slash = rel.rfind('/');
  const std::string folder = slash == std::string::npos ? base : base + "/" + rel.substr(0, slash);
  const std::string namePattern = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (folder.find(kAny) != std::string::npos) return;  // only the file name varies
  for (const std::string& name : MatchingFiles(folder, namePattern)) {
    found.Add(folder + "/" + name, location, std::string(), std::string(), folderLimit);
  }
}

void FromCopiedFolder(const std::string& root, const std::vector<StoreLocation>& locations, Found& found) {
  for (const StoreLocation& location : locations) {
    const std::string& rel = location.relativePath;
    AddCopied(found, root, root, location);
    AddCopied(found, root + "/" + location.domain, root, location);
    // `root` may be the store's own folder: the driver names the folder of
    // the store it read.
    const size_t slash = rel.rfind('/');
    // Without a slash the relative path is the bare file name, which the first AddCopied call has
    // already looked for in `root`.
    if (slash == std::string::npos) continue;
    const std::string storeFolder = rel.substr(0, slash);
    // The copy keeps the type code, so a store found by its bare name is still reported under the
    // right type.
    StoreLocation beside = location;
    beside.relativePath = rel.substr(slash + 1);
    AddCopied(found, root, root, beside);
    if (EndsWith(root, "/" + storeFolder)) {
      const std::string base = root.substr(0, root.size() - storeFolder.size() - 1);
      AddCopied(found, base, base, location);
    }
  }
}

}  // namespace

// Any other word, the empty one included, tries the nested layout first.
bool PrefersFlatLayout(const std::string& versionWord) { return versionWord == "9"; }

bool ReadStoreLocations(const std::string& configFolder, const std::vector<int>& typeCodes,
                        std::vector<StoreLocation>& out) {
  try {
    Db config = OpenReadOnly(configFolder + kConfigName);
    if (!config) return false;
    Stmt stmt = Prepare(config.get(), "SELECT type_code, domain, relative_path FROM store_location ORDER BY id");
    if (!stmt) return false;
    // Rows are gathered aside and appended only after the last one was read, so a read that breaks
    // off midway leaves `out` as it was.
    std::vector<StoreLocation> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      StoreLocation location;
      location.typeCode = sqlite3_column_int(stmt.get(), 0);
      bool wanted = false;
      // An empty `typeCodes` wants no row: the call then succeeds and appends nothing.
      for (int code : typeCodes) wanted = wanted || code == location.typeCode;
      if (!wanted) continue;
      location.domain = ColumnText(stmt.get(), 1);
      location.relativePath = ColumnText(stmt.get(), 2);
      rows.push_back(std::move(location));
    }
    // The loop ends on any code but SQLITE_ROW; SQLITE_DONE alone means that the table was read to
    // its end.
    if (rc != SQLITE_DONE) return false;
    out.insert(out.end(), rows.begin(), rows.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::vector<FoundStore> FindStores(const std::string& root, const std::string& versionWord,
                                   const std::vector<StoreLocation>& locations) {
  try {
    Found found;
    if (root.empty() || locations.empty()) return {};
    const bool flatFirst = PrefersFlatLayout(versionWord);
    const std::string manifestDb = root + kManifestDb;
    const std::string manifestMbdb = root + kManifestMbdb;
    if (IsRegularFile(manifestDb) && !salvage_backup::LeadsOutsideFolder(manifestDb, root)) {
      // A Manifest.db that is present but does not open adds nothing, and control goes on to the
      // copied-folder search, not to Manifest.mbdb.
      if (Db manifest = OpenReadOnly(manifestDb)) FromManifestDb(manifest.get(), root, flatFirst, locations, found);
    } else if (IsRegularFile(manifestMbdb)) {
      std::vector<std::pair<std::string, std::string>> records;
      if (salvage_backup::ReadMbdb(manifestMbdb, records) == salvage_backup::kMbdbOk) {
        FromMbdb(records, root, flatFirst, locations, found);
      }
    } else {
      FromBackupNames(root, flatFirst, locations, found);
    }
    if (found.stores().empty()) FromCopiedFolder(root, locations, found);
    // stores() returns a reference to a member, so without std::move the whole list would be
    // copied.
    return std::move(found.stores());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

FoundStore StoreAt(const std::string& path) {
  FoundStore store;
  try {
    // The empty `path` of the untouched store is what tells the caller of failure. The type code
    // stays 0 in any case, as no location is involved.
    if (!IsRegularFile(path) || salvage_backup::LeadsOutsideBackup(path)) return store;
    const std::string name = salvage_backup::FileNameOf(path);
    const std::string backup = salvage_backup::BackupFolderOf(path);
    if (salvage_backup::IsBackupName(name)) {
      if (Db manifest = OpenReadOnly(backup + kManifestDb)) {
        Stmt stmt = Prepare(manifest.get(), "SELECT domain, relativePath FROM Files WHERE fileID = ?1");
        if (stmt) {
          // Finding no row is no failure: domain and relative path stay empty and the store is
          // still returned.
          sqlite3_bind_text(stmt.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
          if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            store.domain = ColumnText(stmt.get(), 0);
            store.relativePath = ColumnText(stmt.get(), 1);
          }
        }
      } else if (IsRegularFile(backup + kManifestMbdb)) {
        // Older backups name their files by the hash of domain and path.
        std::vector<std::pair<std::string, std::string>> records;
        if (salvage_backup::ReadMbdb(backup + kManifestMbdb, records) == salvage_backup::kMbdbOk) {
          for (const auto& record : records) {
            // A hash cannot be turned back into domain and path, so each record's name is computed
            // until one equals the file's.
            if (salvage_backup::BackupFileName(record.first, record.second) != name) continue;
            store.domain = record.first;
            store.relativePath = record.second;
            break;
          }
        }
      }
    }
    // Set only after the manifest look-up, whose outcome it does not depend on; the companions
    // come last because they are sought by the domain and path found above.
    store.path = path;
    store.companions =
        OwnCompanions(salvage_backup::FindStoreCompanions(path, store.domain, store.relativePath), backup);
  } catch (const std::bad_alloc&) {
    // A half-filled store is replaced by an empty one, so that a set `path` means the work was
    // completed.
    store = FoundStore();
  }
  return store;
}

}  // namespace salvage_search
