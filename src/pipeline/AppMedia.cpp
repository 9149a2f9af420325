/*
 * Fills in the backup domain of media files and hands the files to the app-media report.
 * FillMediaDomains looks files up by the last part of their path through ManifestDomains, which
 * opens a manifest only at the first need and queries the Manifest.db or an MbdbDomains table.
 * KoDealFile keeps that table between flushes under a mutex. ProcessAppMedia fills the domains
 * before it builds the report's list, because the list entries take them.
 */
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

// Looks domains up by backup name in one manifest: the Manifest.db opened
// at the first look-up and kept for the call, else the Manifest.mbdb's
// domains asked for at the first look-up.
class ManifestDomains {
 public:
  // `mbdb` is held by reference, so the source must outlive this object.
  ManifestDomains(std::string db, const MbdbDomainsSource& mbdb) : dbPath_(std::move(db)), mbdbSource_(mbdb) {}
  ~ManifestDomains() { FreeSqlite(db_, stmt_); }
  // A copy would free the same database and statement a second time.
  ManifestDomains(const ManifestDomains&) = delete;
  ManifestDomains& operator=(const ManifestDomains&) = delete;

  // "" when the manifest has no such file or cannot be read.
  std::string DomainOf(const std::string& name) {
    if (!opened_) Open();
    if (stmt_ != nullptr) return FromDb(name);
    return mbdb_ != nullptr ? mbdb_->DomainOf(name) : std::string();
  }

 private:
  void Open() {
    // Set before the attempt, so a manifest that fails to open is tried and logged once, not for
    // every file.
    opened_ = true;
    // A Manifest.db that fails does not lead to the Manifest.mbdb, which is asked for only when
    // `dbPath_` is empty.
    if (!dbPath_.empty()) {
      OpenDb();
    } else if (mbdbSource_) {
      mbdb_ = mbdbSource_();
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
      // The error text is read from the connection, so logging must precede FreeSqlite.
      LogFailure(kResultPrepareFailed, 159);
      FreeSqlite(db_, stmt_);
      db_ = nullptr;
      // With `stmt_` null DomainOf gives "" for every file, and the destructor finds no handles
      // left.
      stmt_ = nullptr;
    }
  }

  std::string FromDb(const std::string& name) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    sqlite3_reset(stmt_);
    sqlite3_bind_text(stmt_, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt_);
    std::string domain;
    if (rc == SQLITE_ROW) {
      // Copied into a string before the reset below, which makes SQLite's own column text invalid.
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
  const MbdbDomainsSource& mbdbSource_;
  bool opened_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<const MbdbDomains> mbdb_;
};

}  // namespace

MbdbDomains::MbdbDomains(std::string path) : path_(std::move(path)) {
  std::vector<std::pair<std::string, std::string>> records;
  if (parse_mbdb(path_, records) != kMbdbOk) records.clear();
  Log(1, "media domains: %zu records of %s\n", records.size(), path_.c_str());
  std::unordered_map<std::string, size_t> domainIndex;
  byName_.reserve(records.size());
  for (auto& record : records) {
    // Each domain text is stored once and the names hold only its index. Domains A, A, B give the
    // list {A, B} and the indexes 0, 0, 1; emplace leaves a known domain's index alone.
    auto domain = domainIndex.emplace(record.first, domains_.size());
    if (domain.second) domains_.push_back(record.first);
    // Of two records with one backup name the first stays.
    byName_.emplace(DeviceFileName2BackupName(record.first, record.second), domain.first->second);
  }
}

const std::string& MbdbDomains::DomainOf(const std::string& name) const {
  static const std::string kNone;
  auto found = byName_.find(name);
  return found != byName_.end() ? domains_[found->second] : kNone;
}

void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb, const MbdbDomainsSource& mbdb) {
  ManifestDomains manifest(manifestDb, mbdb);
  for (FileItem& file : files) {
    const size_t slash = file.src_fullpath.find_last_of('/');
    if (slash == std::string::npos || !file.domain.empty()) continue;
    // For a path ending in "/ab/ab12" the name looked up is "ab12".
    file.domain = manifest.DomainOf(file.src_fullpath.substr(slash + 1));
  }
}

void FillMediaDomains(std::vector<FileItem>& files, const std::string& manifestDb,
                      const std::string& manifestMbdb) {
  // ManifestDomains calls this at most once, so the manifest is read at most once here.
  const MbdbDomainsSource once = [&manifestMbdb]() -> std::shared_ptr<const MbdbDomains> {
    if (manifestMbdb.empty()) return nullptr;
    return std::make_shared<const MbdbDomains>(manifestMbdb);
  };
  FillMediaDomains(files, manifestDb, once);
}

std::shared_ptr<const MbdbDomains> KoDealFile::MbdbDomainsOf(const std::string& path) {
  if (path.empty()) return nullptr;
  // Workers flushing at once wait for the one read; a later manifest (the
  // path changes) is read in its turn.
  std::lock_guard<std::mutex> lock(mbdb_domains_mutex);
  // A table that came out empty is kept too and not read again for the same path. Callers hold a
  // shared pointer, so replacing the table leaves one in use alive.
  if (mbdb_domains == nullptr || mbdb_domains->path() != path) {
    mbdb_domains = std::make_shared<const MbdbDomains>(path);
  }
  return mbdb_domains;
}

void KoDealFile::ProcessAppMedia(MultiThreadMediaFilesType& files, CallbackTypeExtend kind,
                                 HostCallback unused) {
  (void)unused;  // the package's own callback record is used
  try {
    const std::string mbdbPath = ManifestMbdbPath();
    FillMediaDomains(files.files, ManifestDbPath(), [this, &mbdbPath] { return MbdbDomainsOf(mbdbPath); });
    std::vector<MediaEntry> list;
    list.reserve(files.files.size());
    for (const FileItem& file : files.files) {
      list.emplace_back(file.src_fullpath, file.relative_fullpath, file.domain);
    }
    const int result = GetAppMediaType(kind, list, Host());
    // A failed report is sent to the host, while an exception is only logged below and goes no
    // further.
    if (result != 0) SendScanError(Host(), result, kErrorAppMedia);
  } catch (const std::exception& e) {
    Log(3, "ERROR : app media of kind %d failed: %s\n", static_cast<int>(kind), e.what());
  } catch (...) {
    Log(3, "ERROR : app media of kind %d failed\n", static_cast<int>(kind));
  }
}
