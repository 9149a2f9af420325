#include "pipeline/AppMedia.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreOpener.h"
#include "drivers/AppMediaReport.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoDealFile.h"

namespace {

// Looks domains up by backup name in one manifest, opened at the first
// look-up and kept for the call.
class ManifestDomains {
 public:
  ManifestDomains(std::string db, std::string mbdb) : dbPath_(std::move(db)), mbdbPath_(std::move(mbdb)) {}
  ~ManifestDomains() { FreeSqlite(db_, stmt_); }
  ManifestDomains(const ManifestDomains&) = delete;
  ManifestDomains& operator=(const ManifestDomains&) = delete;

  // "" when the manifest has no such file or cannot be read.
  std::string DomainOf(const std::string& name) {
    if (!opened_) Open();
    if (stmt_ != nullptr) return FromDb(name);
    auto found = mbdb_.find(name);
    return found != mbdb_.end() ? found->second : std::string();
  }

 private:
  void Open() {
    opened_ = true;
    if (!dbPath_.empty()) {
      OpenDb();
    } else if (!mbdbPath_.empty()) {
      std::vector<std::pair<std::string, std::string>> records;
      if (parse_mbdb(mbdbPath_, records) != kMbdbOk) return;
      for (const auto& record : records) {
        // Of two records with one backup name the first stays.
        mbdb_.emplace(DeviceFileName2BackupName(record.first, record.second), record.first);
      }
    }
  }

  void OpenDb() {
    std::string error;
    if (OpenBackupStore(dbPath_, salvage_backup::FindStoreCompanions(dbPath_), db_, error) != kResultOk) {
      Log(3, "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n", kResultOpenFailed,
          dbPath_.c_str(), 150, error.c_str());
      return;
    }
    if (sqlite3_prepare_v2(db_, "select domain from Files where fileID = ?1", -1, &stmt_, nullptr) !=
        SQLITE_OK) {
      LogFailure(kResultPrepareFailed, 159);
      FreeSqlite(db_, stmt_);
      db_ = nullptr;
      stmt_ = nullptr;
    }
  }

  std::string FromDb(const std::string& name) {
    sqlite3_reset(stmt_);
    sqlite3_bind_text(stmt_, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt_);
    std::string domain;
    if (rc == SQLITE_ROW) {
      domain = GetSqliteColumnText(stmt_, 0);
    } else if (rc != SQLITE_DONE) {
      Log(3, "ERROR CODE : %d, fail to step %s, error msg : %s\n", kResultStepFailed, dbPath_.c_str(),
          sqlite3_errmsg(db_));
    }
    sqlite3_reset(stmt_);
    return domain;
  }

  void LogFailure(int code, int line) {
    Log(3, "ERROR CODE : %d, fail to open %s, at line : %d, error msg : %s\n", code, dbPath_.c_str(),
        line, db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
  }

  std::string dbPath_;
  std::string mbdbPath_;
  bool opened_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::unordered_map<std::string, std::string> mbdb_;
};

}  // namespace

void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb,
                      const std::string& manifestMbdb) {
  ManifestDomains manifest(manifestDb, manifestMbdb);
  for (FileItem& file : files) {
    const size_t slash = file.src_fullpath.find_last_of('/');
    if (slash == std::string::npos || !file.domain.empty()) continue;
    file.domain = manifest.DomainOf(file.src_fullpath.substr(slash + 1));
  }
}

void KoDealFile::ProcessAppMedia(MultiThreadMediaFilesType& files, CallbackTypeExtend kind,
                                 HostCallback unused) {
  (void)unused;  // the package's own callback record is used
  try {
    FillMediaDomains(files.files, ManifestDbPath(), ManifestMbdbPath());
    std::vector<MediaEntry> list;
    list.reserve(files.files.size());
    for (const FileItem& file : files.files) {
      list.emplace_back(file.src_fullpath, file.relative_fullpath, file.domain);
    }
    const int result = GetAppMediaType(kind, list, Host());
    if (result != 0) SendScanError(Host(), result, kErrorAppMedia);
  } catch (const std::exception& e) {
    Log(3, "ERROR : app media of kind %d failed: %s\n", static_cast<int>(kind), e.what());
  } catch (...) {
    Log(3, "ERROR : app media of kind %d failed\n", static_cast<int>(kind));
  }
}
