/*
 * Finds backup files by path or domain in the manifest's `Files` table, and reads the mbdb form of
 * a manifest through salvage_backup. The list queries fill two parallel vectors, where an id and
 * its path share one position, and they append without clearing what the caller already holds.
 * Both GetTextsFromManifest overloads run the same row walk, while the two Find functions also
 * drop rows whose id is not a backup name.
 */
#include "common/Manifest.h"

#include <cstdio>
#include <exception>

#include "DeviceSalvage.h"
#include "backup/BackupNames.h"
#include "backup/ManifestMbdb.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreQuery.h"

namespace {

// False when the walk broke part way (a failed step, logged; or out of
// memory on a huge manifest): the rows read so far stay.
bool ReadNameAndPathRows(StoreQuery& query, std::vector<std::string>& fileIds,
                         std::vector<std::string>& relativePaths) {
  try {
    while (query.Next()) {
      // Both columns are read before either list grows, so a throw while reading the path cannot
      // leave an id without its partner.
      std::string id = GetSqliteColumnText(query.get(), 0);
      std::string path = GetSqliteColumnText(query.get(), 1);
      fileIds.push_back(std::move(id));
      relativePaths.push_back(std::move(path));
    }
    // Next() gives false at the end of the rows and after a failed step alike; the code tells the
    // two apart.
    return query.code() == kResultOk;
  } catch (const std::exception& e) {
    Log(3, "GetTextsFromManifest: %s\n", e.what());
  }
  return false;
}

}  // namespace

bool GetTextsFromManifest(sqlite3* manifest, const char* pattern, std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths) {
  if (manifest == nullptr || pattern == nullptr) return false;
  StoreQuery stmt(manifest, "SELECT fileID, relativePath FROM Files WHERE relativePath LIKE '%' || ?1 || '%'",
                  "manifest files like");
  if (!stmt) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(manifest));
    return false;
  }
  // The pattern is bound, yet its own % and _ still act as wildcards since the statement names no
  // escape character: "a_b" also finds "axb".
  stmt.BindText(1, pattern);
  return ReadNameAndPathRows(stmt, fileIds, relativePaths);
}

// Looks up one exact path and takes the first row only. kResultOk with an empty `fileId` means
// that no usable row was found, so callers have to test the string as well as the code.
int FindManifestFileId(sqlite3* manifest, const std::string& relativePath, std::string& fileId) {
  fileId.clear();
  try {
    StoreQuery query(manifest, "SELECT fileID FROM Files WHERE relativePath = ?1", "manifest file");
    if (!query) return kResultPrepareFailed;
    if (query.BindText(1, relativePath) != kResultOk) return kResultBindFailed;
    const bool row = query.Next();
    // Checked before `row`, since a failed step also yields no row and would otherwise pass for a
    // file that is absent.
    if (query.code() != kResultOk) return query.code();
    if (!row) return kResultOk;
    std::string id = GetSqliteColumnText(query.get(), 0);
    if (!salvage_backup::IsBackupName(id)) {
      Log(3, "ERROR : fileID \"%.64s\" is not a backup name, row skipped\n", id.c_str());
      return kResultOk;
    }
    fileId = std::move(id);
    return kResultOk;
  } catch (const std::exception& e) {
    Log(3, "FindManifestFileId: %s\n", e.what());
    fileId.clear();
  }
  return kResultStepFailed;
}

// Puts a backslash before each character LIKE treats specially, and before the backslash itself,
// so "a_b%" becomes "a\_b\%". The result matches literally only in a statement that declares
// ESCAPE '\'.
std::string EscapeLikePattern(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Works in two stages: LIKE narrows the rows in the database, then each path is compared byte for
// byte. `folder` is matched as a plain prefix, so files in deeper subfolders are found too.
bool FindManifestFilesNamed(sqlite3* manifest, const std::string& domain, const std::string& folder,
                            const std::string& name, std::vector<std::string>& fileIds,
                            std::vector<std::string>& relativePaths) {
  if (manifest == nullptr || name.empty()) return false;
  try {
    StoreQuery query(manifest,
                     "SELECT fileID, relativePath FROM Files WHERE domain = ?1 AND relativePath LIKE ?2 ESCAPE '\\'",
                     "manifest files named");
    if (!query) return false;
    query.BindText(1, domain);
    // Folder "Media/" and name "a_1.db" give the pattern "Media/%a\_1.db". That also lets through
    // "Media/xa_1.db", which the comparison with `tail` then rejects.
    query.BindText(2, EscapeLikePattern(folder) + "%" + EscapeLikePattern(name));
    const std::string tail = "/" + name;
    while (query.Next()) {
      std::string id = GetSqliteColumnText(query.get(), 0);
      std::string path = GetSqliteColumnText(query.get(), 1);
      // LIKE ignores ASCII case; the phone's names do not. The folder's
      // own "/" may stand for the one before the name.
      const bool inFolder = path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
      // The + 1 allows for the one shared slash: with folder "Media/" (6) and tail "/a.db" (5),
      // the path "Media/a.db" has 10 characters, and 10 + 1 just reaches 11.
      const bool named = path.size() + 1 >= folder.size() + tail.size() &&
                         path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
      if (!inFolder || !named) continue;
      if (!salvage_backup::IsBackupName(id)) {
        Log(3, "ERROR : fileID \"%.64s\" is not a backup name, row skipped\n", id.c_str());
        continue;
      }
      fileIds.push_back(std::move(id));
      relativePaths.push_back(std::move(path));
    }
    return true;
  } catch (const std::exception& e) {
    Log(3, "FindManifestFilesNamed: %s\n", e.what());
  }
  return false;
}

// A row has to match on both path and domain. When the walk breaks part way the result is false,
// but the rows read before that remain in the lists.
bool GetTextsFromManifest(sqlite3* manifest, const char* pathLiteral, const char* domainLiteral,
                          std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths) {
  if (manifest == nullptr || pathLiteral == nullptr || domainLiteral == nullptr) return false;
  const std::string sql = std::string("SELECT fileID, relativePath FROM Files WHERE relativePath LIKE ") +
                          pathLiteral + " AND domain LIKE " + domainLiteral;
  StoreQuery stmt(manifest, sql, "manifest files like");
  if (!stmt) return false;
  return ReadNameAndPathRows(stmt, fileIds, relativePaths);
}

std::string get_mbdb_string(const std::vector<unsigned char>& data, unsigned long& pos) {
  return salvage_backup::MbdbString(data, pos);
}

unsigned long get_mbdb_int(const std::vector<unsigned char>& data, unsigned long count,
                           unsigned long& pos) {
  return salvage_backup::MbdbInt(data, count, pos);
}

// Adds the records to `out` behind those already there. Damage does not change the returned code:
// it is reported through `damaged`, when given, and in the log. An exception returns
// kMbdbCannotOpen and leaves `damaged` false.
int parse_mbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  try {
    bool leadsOutside = false;
    bool cut = false;
    // Lets the log count this call's records alone: 10 held before and 25 after are reported as
    // 15.
    const size_t before = out.size();
    const int rc = salvage_backup::ReadMbdb(path, out, &leadsOutside, &cut);
    if (leadsOutside) Log(3, "ERROR : %s is a symbolic link leading outside the backup folder\n", path.c_str());
    if (cut) {
      Log(3, "ERROR CODE : %d, %s is damaged, %zu records read before the damage\n", kResultStepFailed,
          path.c_str(), out.size() - before);
    }
    if (damaged != nullptr) *damaged = cut;
    return rc;
  } catch (const std::exception& e) {
    Log(3, "parse_mbdb: %s\n", e.what());
    return kMbdbCannotOpen;
  }
}
