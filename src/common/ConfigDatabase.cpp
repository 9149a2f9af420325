#include "common/ConfigDatabase.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <new>

#include "api/PackageGlobals.h"
#include "backup/ReadOnlyStore.h"
#include "common/PreparedStatement.h"

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

// The folder followed directly by the file name, as the host's
// configuration has always been found.
std::string ConfigPath(const std::string& folder) { return folder + "/KoConfiger.db"; }

// Read-only and immutable: a missing database is never created in the
// host's folder, and nothing (no lock, no "-shm") is written beside it.
DbPtr OpenConfig(const std::string& folder) {
  sqlite3* raw = nullptr;
  salvage_backup::OpenImmutableStore(ConfigPath(folder), &raw);
  return DbPtr(raw);
}

// Every file of a backup is typed through these look-ups, several per file:
// each thread keeps its read-only connection and prepared statements instead
// of opening the database again for every question.
struct ConfigCache {
  std::string folder;
  DbPtr db;
  std::map<const char*, PreparedStatement> statements;  // keyed by the fixed SQL texts below
};

// The prepared `sql` on this thread's connection to the configuration
// database of `folder`, reset and unbound; null when the database cannot be
// opened (tried again next time) or `sql` does not prepare.
sqlite3_stmt* CachedStatement(const std::string& folder, const char* sql) {
  thread_local ConfigCache cache;
  if (!cache.db || cache.folder != folder) {
    cache.statements.clear();
    cache.db = OpenConfig(folder);
    cache.folder = folder;
    if (!cache.db) return nullptr;
  }
  auto found = cache.statements.find(sql);
  if (found == cache.statements.end()) {
    PreparedStatement stmt = PrepareStatement(cache.db.get(), sql);
    if (!stmt) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(cache.db.get()));
      return nullptr;
    }
    found = cache.statements.emplace(sql, std::move(stmt)).first;
  }
  return found->second.get();
}

// Leaves a cached statement ready for its next use, holding no read lock.
struct ResetAfterUse {
  sqlite3_stmt* stmt;
  ~ResetAfterUse() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// First column of the first row of `sql` with `text` bound to ?1, or 37.
int LookUpOne(const char* sql, const std::string& text) {
  sqlite3_stmt* stmt = CachedStatement(s_config_folder, sql);
  if (stmt == nullptr) return kTypeNotFound;
  ResetAfterUse reset{stmt};
  sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) != SQLITE_ROW) return kTypeNotFound;
  return sqlite3_column_int(stmt, 0);  // NULL reads as 0
}

const char* DataTypeCondition(ScanDataType type) {
  switch (type) {
    case kScanContacts: return " where system_type = 'ios' and data_type like 'contact%'";
    case kScanMessages: return " where system_type = 'ios' and data_type = 'sms'";
    case kScanNotes: return " where system_type = 'ios' and data_type = 'note'";
    case kScanCallHistory: return " where system_type = 'ios' and data_type = 'callhistory'";
    case kScanReminders: return " where system_type = 'ios' and data_type = 'reminder'";
    case kScanCalendar: return " where system_type = 'ios' and data_type = 'calendar'";
    case kScanSafari: return " where system_type = 'ios' and data_type = 'safari'";
    case kScanSafariHistory: return " where system_type = 'ios' and data_type = 'safari_history'";
    case kScanWhatsApp: return " where system_type = 'ios' and data_type = 'whatsapp'";
    case kScanViber: return " where system_type = 'ios' and data_type = 'viber'";
    case kScanKik: return " where system_type = 'ios' and data_type = 'kik'";
    default: return nullptr;
  }
}

}  // namespace

int GetBackupFileType(const std::string& text, int kind) {
  const char* sql = nullptr;
  switch (kind) {
    case kMatchFileSuffix: sql = "select type_code from use_file_type where file_suffix = ?1"; break;
    case kMatchRelativePath: sql = "select type_code from use_file_type where relative_path = ?1"; break;
    case kMatchFilename: sql = "select type_code from use_file_type where filename = ?1"; break;
    default: return kTypeNotFound;
  }
  try {
    return LookUpOne(sql, text);
  } catch (const std::bad_alloc&) {
    return kTypeNotFound;
  }
}

int GetDomainType(const std::string& domain) {
  try {
    return LookUpOne("select type from domain_type where domain_text = ?1", domain);
  } catch (const std::bad_alloc&) {
    return kTypeNotFound;
  }
}

bool GetDBInfoFromConfig(const char* configFolder, ScanDataType type, std::vector<std::string>& out,
                         const std::string& column, std::string table) {
  const char* condition = DataTypeCondition(type);
  if (condition == nullptr || configFolder == nullptr) return false;
  try {
    DbPtr db = OpenConfig(configFolder);
    if (!db) return false;
    std::string sql = "select " + column + " from " + table + condition;
    PreparedStatement stmt = PrepareStatement(db.get(), sql.c_str());
    if (!stmt) {
      if (type == kScanWhatsApp) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db.get()));
      return false;
    }
    std::vector<std::string> found;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
      if (text == nullptr) continue;
      found.emplace_back(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    }
    // A failed step must not pass for the end of the table.
    if (rc != SQLITE_DONE) return false;
    out.insert(out.end(), found.begin(), found.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool GetDBFilenameFromConfig(const char* configFolder, ScanDataType type,
                             std::vector<std::string>& out) {
  return GetDBInfoFromConfig(configFolder, type, out, "filename", "use_database_filename");
}

bool GetTablenameFromConfig(const char* configFolder, ScanDataType type,
                            std::vector<std::string>& out) {
  return GetDBInfoFromConfig(configFolder, type, out, "table_name", "scan_table_info");
}
