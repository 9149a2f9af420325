#include "api/BackupFolder.h"

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "backup/BackupNames.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "common/StoreOpener.h"
#include "pipeline/HostMessages.h"
#include "pipeline/InputFiles.h"

namespace {

struct FoundManifest {
  std::string path;  // the manifest file
  std::string base;  // the folder the backup's files lie in
  bool mbdb = false;
};

// The first manifest of the probe order that exists.
bool FindManifest(const std::string& folder, FoundManifest& found) {
  const struct {
    const char* sub;  // "" or "/Snapshot"
    const char* name;
    bool mbdb;
  } probes[] = {
      {"", "Manifest.db", false},
      {"/Snapshot", "Manifest.db", false},
      {"", "Manifest.mbdb", true},
      {"/Snapshot", "Manifest.mbdb", true},
  };
  for (const auto& probe : probes) {
    const std::string base = folder + probe.sub;
    const std::string path = base + "/" + probe.name;
    if (IsFileExist(path)) {
      found = FoundManifest{path, base, probe.mbdb};
      return true;
    }
  }
  return false;
}

void Queue(const std::vector<FileInfoItem>& files) {
  const std::string text = serialization_add_file_info(files);
  AddPackageFile(text.c_str(), static_cast<int>(text.size()));
}

void Want(ScanType type) {
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set.insert(type);
}

// The fileIDs queued so far by the Manifest.db query running on this
// thread: a manifest that lists a file twice must not have it dealt twice
// (every record of it would reach the host twice). Null outside the query,
// so a direct call of query_callback keeps its one-row contract.
thread_local std::unordered_set<std::string>* t_queued_ids = nullptr;

struct QueuedIdsScope {
  std::unordered_set<std::string> ids;
  QueuedIdsScope() { t_queued_ids = &ids; }
  ~QueuedIdsScope() { t_queued_ids = nullptr; }
};

// Queues the rows of the Manifest.db; the ids queued stay in the running
// QueuedIdsScope. Returns 0, 72 when it cannot be opened, or the query's
// SQLite code (the rows read before a failure are queued).
int QueueManifestDbRows(const FoundManifest& manifest) {
  sqlite3* db = nullptr;
  std::string error;
  // The probe found the file; it is not created if it went since. A journal
  // left hot beside it is applied to a private copy, never to the backup.
  if (OpenBackupStore(manifest.path, salvage_backup::FindStoreCompanions(manifest.path), db, error) !=
      kResultOk) {
    Log(3, "ERROR : fail to open %s, error msg : %s\n", manifest.path.c_str(), error.c_str());
    return kFolderCannotOpenDb;
  }
  char* queryError = nullptr;
  const int rc = sqlite3_exec(db, "select fileID, relativePath, domain from Files", &query_callback,
                              const_cast<char*>(manifest.base.c_str()), &queryError);
  if (rc != SQLITE_OK) {
    Log(3, "ERROR CODE : %d, fail to query %s, error msg : %s\n", rc, manifest.path.c_str(),
        queryError != nullptr ? queryError : sqlite3_errstr(rc));
  }
  sqlite3_free(queryError);
  FreeSqlite(db, nullptr);
  return rc;
}

// The backup file of a record: in its two-character subfolder when it lies
// there, else flat beside the manifest (older backups).
std::string RecordSource(const std::string& base, const std::string& name) {
  const std::string nested = base + "/" + name.substr(0, 2) + "/" + name;
  return IsFileExist(nested) ? nested : base + "/" + name;
}

// Queues the records of a Manifest.mbdb as one list, each backup name once
// (names in `queued` are left out: a Manifest.db read before queued them).
// `lookNested`: a record's file may lie in a subfolder (a Manifest.mbdb
// standing in for a newer backup's broken Manifest.db). Returns 0; 6 when
// the manifest is damaged (the records before the damage are queued);
// 70 or 71 when it cannot be read (nothing queued).
int QueueMbdbRecords(const FoundManifest& manifest, std::unordered_set<std::string>& queued, bool lookNested) {
  std::vector<std::pair<std::string, std::string>> records;
  bool damaged = false;
  const int rc = parse_mbdb(manifest.path, records, &damaged);
  if (rc != kMbdbOk) {
    Log(3, "old ios version fetch fail.\n");
    return rc;
  }
  std::vector<FileInfoItem> files;
  files.reserve(records.size());
  for (auto& record : records) {
    const std::string name = DeviceFileName2BackupName(record.first, record.second);
    // A file listed twice is dealt once.
    if (!queued.insert(name).second) {
      if (!lookNested) Log(3, "WARNING : file %s listed twice in the manifest, record skipped\n", name.c_str());
      continue;
    }
    files.push_back(FileInfoItem{lookNested ? RecordSource(manifest.base, name) : manifest.base + "/" + name,
                                 std::move(record.first), std::move(record.second)});
  }
  Queue(files);
  return damaged ? kResultStepFailed : kFolderQueued;
}

int QueueManifestMbdbRecords(const FoundManifest& manifest) {
  is_low_ios_ver = true;
  std::unordered_set<std::string> queued;
  // Older backups keep their files flat beside the manifest.
  return QueueMbdbRecords(manifest, queued, false);
}

// A Manifest.mbdb of `folder` (top first, then Snapshot) beside a Manifest.db.
bool FindMbdbBeside(const std::string& folder, FoundManifest& found) {
  for (const char* sub : {"", "/Snapshot"}) {
    const std::string base = folder + sub;
    if (IsFileExist(base + "/Manifest.mbdb")) {
      found = FoundManifest{base + "/Manifest.mbdb", base, true};
      return true;
    }
  }
  return false;
}

// The shared body of AddBackupFolder and AddTypeBackupFolder, after the
// null test and the wanted types. A manifest that breaks part way hands
// over the files listed before the damage and is reported to the host
// (69 at `site`). A Manifest.db that cannot be opened or read is stood in
// for by a Manifest.mbdb beside it, when there is one.
int ReadBackupFolder(const char* folder, bool queueManifest, const ErrorSite& site) {
  is_photo_folder = false;
  is_voice_memo_folder = false;
  FoundManifest manifest;
  if (!FindManifest(folder, manifest)) return kFolderNoManifest;
  is_device_backup = false;

  int result;
  if (!manifest.mbdb) {
    QueuedIdsScope queued;
    result = QueueManifestDbRows(manifest);
    t_queued_ids = nullptr;  // the rows queued stay in queued.ids
    FoundManifest older;
    if (result != kFolderQueued && FindMbdbBeside(folder, older)) {
      // The files the Manifest.db did not give, from the older manifest;
      // it then stands as the backup's manifest.
      const int fallback = QueueMbdbRecords(older, queued.ids, true);
      if (fallback == kFolderQueued || fallback == kResultStepFailed) {
        Log(3, "ERROR CODE : %d, %s cannot be read, the files of %s are read instead\n", result,
            manifest.path.c_str(), older.path.c_str());
        SendPackageError(result, site);
        if (fallback != kFolderQueued) SendPackageError(fallback, site);
        if (queueManifest) Queue({FileInfoItem{older.path, "", ""}});
        return fallback;
      }
    }
    if (result == kFolderCannotOpenDb) return result;
    if (result != kFolderQueued) SendPackageError(result, site);
  } else {
    result = QueueManifestMbdbRecords(manifest);
    if (result == kResultStepFailed) SendPackageError(result, site);
  }
  if (queueManifest) Queue({FileInfoItem{manifest.path, "", ""}});
  return result;
}

void LogFailure(const char* entry, const char* what) {
  Log(3, "%s failed: %s\n", entry, what != nullptr ? what : "unknown exception");
}

// Runs `body`, turning anything thrown into a level-3 line and `failed`.
template <typename Body>
int Guarded(const char* entry, int failed, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogFailure(entry, e.what());
  } catch (...) {
    LogFailure(entry, nullptr);
  }
  return failed;
}

}  // namespace

int query_callback(void* context, int columnCount, char** values, char** names) {
  (void)names;
  try {
    if (context == nullptr || columnCount < 3 || values == nullptr) return 0;
    const char* id = values[0];
    const char* relative = values[1];
    const char* domain = values[2];
    if (id == nullptr || relative == nullptr || domain == nullptr) return 0;
    if (!salvage_backup::IsBackupName(id)) {
      Log(3, "ERROR : fileID \"%.64s\" is not a backup name, row skipped\n", id);
      return 0;
    }
    const std::string base(static_cast<const char*>(context));
    std::string source = base + "/" + std::string(id, 2) + "/" + id;
    if (!IsFileExist(source)) {
      source = base + "/" + id;
      if (IsFileExist(source)) has_subdirectory = false;
    }
    if (*relative == '\0') return 0;
    if (t_queued_ids != nullptr && !t_queued_ids->insert(id).second) {
      Log(3, "WARNING : fileID %s listed twice in the manifest, row skipped\n", id);
      return 0;
    }
    Queue({FileInfoItem{source, domain, relative}});
  } catch (const std::exception& e) {
    LogFailure("query_callback", e.what());
  } catch (...) {
    LogFailure("query_callback", nullptr);
  }
  return 0;
}

int AddBackupFolder(const char* folder) {
  return Guarded("AddBackupFolder", kFolderNoManifest, [folder] {
    Log(1, "%s, at line %d", "AddBackupFolder", 225);
    Want(kScanTypeAll);
    if (folder == nullptr) return kFolderNull;
    return ReadBackupFolder(folder, true, kErrorManifest);
  });
}

int AddTypeBackupFolder(const char* folder) {
  return Guarded("AddTypeBackupFolder", kFolderNoManifest, [folder] {
    Log(1, "%s, at line %d", "AddTypeBackupFolder", 435);
    if (folder == nullptr) return kFolderNull;
    return ReadBackupFolder(folder, false, kErrorTypeManifest);
  });
}

int AddPhotoBackupFolder(const char* folder) {
  return Guarded("AddPhotoBackupFolder", kFolderNoManifest, [folder] {
    Log(1, "%s, at line %d", "AddPhotoBackupFolder", 349);
    if (folder == nullptr) return kFolderNull;
    const std::string f(folder);
    const std::string photos = f + "/Photos.sqlite";
    const std::string thumbnails = f + "/Thumbnails/thumbnailConfiguration";
    Want(kScanTypePhotos);
    if (!IsFileExist(photos)) return kFolderNoManifest;
    is_photo_folder = true;
    Queue({FileInfoItem{photos, "", "Media/PhotoData/Photos.sqlite"},
           FileInfoItem{thumbnails, "", "Media/PhotoData/Thumbnails/thumbnailConfiguration"}});
    return kFolderQueued;
  });
}

int AddVoiceMemosBackupFolder(const char* folder) {
  return Guarded("AddVoiceMemosBackupFolder", kFolderNoManifest, [folder] {
    Log(1, "%s, at line %d", "AddVoiceMemosBackupFolder", 385);
    if (folder == nullptr) return kFolderNull;
    const std::string f(folder);
    const std::string recordings = f + "/Recordings.db";
    const std::string cloud = f + "/CloudRecordings.db";
    Want(kScanTypeVoiceMemos);
    int result = kFolderNoManifest;
    if (IsFileExist(recordings)) {
      is_voice_memo_folder = true;
      Queue({FileInfoItem{recordings, "", "Media/Recordings/Recordings.db"}});
      result = kFolderQueued;
    }
    if (IsFileExist(cloud)) {
      is_voice_memo_folder = true;
      Queue({FileInfoItem{cloud, "", "Media/Recordings/CloudRecordings.db"}});
      result = kFolderQueued;
    }
    return result;
  });
}
