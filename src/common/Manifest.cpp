#include "common/Manifest.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "DeviceSalvage.h"
#include "backup/BackupLinks.h"
#include "backup/BackupNames.h"
#include "common/PreparedStatement.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreQuery.h"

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

int FindManifestFileId(sqlite3* manifest, const std::string& relativePath, std::string& fileId) {
  fileId.clear();
  try {
    StoreQuery query(manifest, "SELECT fileID FROM Files WHERE relativePath = ?1", "manifest file");
    if (!query) return kResultPrepareFailed;
    if (query.BindText(1, relativePath) != kResultOk) return kResultBindFailed;
    const bool row = query.Next();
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

std::string EscapeLikePattern(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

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
    query.BindText(2, EscapeLikePattern(folder) + "%" + EscapeLikePattern(name));
    const std::string tail = "/" + name;
    while (query.Next()) {
      std::string id = GetSqliteColumnText(query.get(), 0);
      std::string path = GetSqliteColumnText(query.get(), 1);
      // LIKE ignores ASCII case; the phone's names do not. The folder's
      // own "/" may stand for the one before the name.
      const bool inFolder = path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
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
  const unsigned long size = data.size();
  if (pos >= size || size - pos < 2) {
    pos = size;
    return std::string();
  }
  if (data[pos] == 0xFF && data[pos + 1] == 0xFF) {
    pos += 2;
    return std::string();
  }
  const unsigned long count = (static_cast<unsigned long>(data[pos]) << 8) | data[pos + 1];
  pos += 2;
  if (count > size - pos) {
    pos = size + 1;  // past the end: the parse ends
    return std::string();
  }
  std::string out(reinterpret_cast<const char*>(data.data()) + pos, count);
  pos += count;
  return out;
}

unsigned long get_mbdb_int(const std::vector<unsigned char>& data, unsigned long count,
                           unsigned long& pos) {
  unsigned long value = 0;
  for (unsigned long i = 0; i < count && pos < data.size(); ++i) value = (value << 8) | data[pos++];
  return value;
}

namespace {

// Mode, inode (two halves), user, group, three times, size, protection
// class: 39 bytes between the encryption key and the property count.
constexpr unsigned long kFixedFieldSizes[] = {2, 4, 4, 4, 4, 4, 4, 4, 8, 1};

void Skip(const std::vector<unsigned char>& data, unsigned long count, unsigned long& pos) {
  if (pos >= data.size()) return;
  pos = data.size() - pos < count ? data.size() : pos + count;
}

int ParseMbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return kMbdbCannotOpen;
  // A folder opens too on this system, with a size that means nothing.
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return kMbdbCannotOpen;
  const long size = static_cast<long>(st.st_size);
  if (size < 0) return kMbdbCannotOpen;
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (size > 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
    return kMbdbCannotOpen;
  }
  file.reset();

  if (data.size() < 5) return kMbdbOk;
  if (data[0] != 'm' || data[1] != 'b' || data[2] != 'd' || data[3] != 'b') return kMbdbNotMbdb;

  unsigned long pos = 6;  // magic and two header bytes
  while (pos < data.size()) {
    std::string domain = get_mbdb_string(data, pos);
    std::string relativePath = get_mbdb_string(data, pos);
    for (int i = 0; i < 3; ++i) get_mbdb_string(data, pos);  // link target, data hash, key
    for (unsigned long bytes : kFixedFieldSizes) Skip(data, bytes, pos);
    if (pos < data.size()) {
      const unsigned int properties = data[pos++];
      for (unsigned int i = 0; i < properties && pos < data.size(); ++i) {
        get_mbdb_string(data, pos);
        get_mbdb_string(data, pos);
      }
    }
    out.emplace_back(std::move(domain), std::move(relativePath));
  }
  return kMbdbOk;
}

}  // namespace

int parse_mbdb(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  try {
    // A manifest that leads out of its backup folder is not the backup's.
    if (salvage_backup::LeadsOutsideBackup(path)) {
      Log(3, "ERROR : %s is a symbolic link leading outside the backup folder\n", path.c_str());
      return kMbdbCannotOpen;
    }
    return ParseMbdb(path, out);
  } catch (const std::exception& e) {
    Log(3, "parse_mbdb: %s\n", e.what());
    return kMbdbCannotOpen;
  }
}
