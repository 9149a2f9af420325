#include "common/Manifest.h"

#include <cstdio>

#include "DeviceSalvage.h"
#include "backup/ManifestMbdb.h"
#include "common/PreparedStatement.h"
#include "common/SqliteRows.h"

namespace {

void ReadNameAndPathRows(sqlite3_stmt* stmt, std::vector<std::string>& fileIds,
                         std::vector<std::string>& relativePaths) {
  try {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string id = GetSqliteColumnText(stmt, 0);
      std::string path = GetSqliteColumnText(stmt, 1);
      fileIds.push_back(std::move(id));
      relativePaths.push_back(std::move(path));
    }
  } catch (const std::exception& e) {
    // Out of memory on a huge manifest: keep the rows read so far.
    Log(3, "GetTextsFromManifest: %s\n", e.what());
  }
}

}  // namespace

bool GetTextsFromManifest(sqlite3* manifest, const char* pattern, std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths) {
  if (manifest == nullptr || pattern == nullptr) return false;
  PreparedStatement stmt = PrepareStatement(manifest,
                                            "SELECT fileID, relativePath FROM Files "
                                            "WHERE relativePath LIKE '%' || ?1 || '%'");
  if (!stmt) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(manifest));
    return false;
  }
  sqlite3_bind_text(stmt.get(), 1, pattern, -1, SQLITE_TRANSIENT);
  ReadNameAndPathRows(stmt.get(), fileIds, relativePaths);
  return true;
}

bool GetTextsFromManifest(sqlite3* manifest, const char* pathLiteral, const char* domainLiteral,
                          std::vector<std::string>& fileIds,
                          std::vector<std::string>& relativePaths) {
  if (manifest == nullptr || pathLiteral == nullptr || domainLiteral == nullptr) return false;
  const std::string sql = std::string("SELECT fileID, relativePath FROM Files WHERE relativePath LIKE ") +
                          pathLiteral + " AND domain LIKE " + domainLiteral;
  PreparedStatement stmt = PrepareStatement(manifest, sql.c_str());
  if (!stmt) return false;
  ReadNameAndPathRows(stmt.get(), fileIds, relativePaths);
  return true;
}

std::string get_mbdb_string(const std::vector<unsigned char>& data, unsigned long& pos) {
  return salvage_backup::MbdbString(data, pos);
}

unsigned long get_mbdb_int(const std::vector<unsigned char>& data, unsigned long count,
                           unsigned long& pos) {
  return salvage_backup::MbdbInt(data, count, pos);
}

int parse_mbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  try {
    bool leadsOutside = false;
    const int rc = salvage_backup::ReadMbdb(path, out, &leadsOutside);
    if (leadsOutside) Log(3, "ERROR : %s is a symbolic link leading outside the backup folder\n", path.c_str());
    return rc;
  } catch (const std::exception& e) {
    Log(3, "parse_mbdb: %s\n", e.what());
    return kMbdbCannotOpen;
  }
}
