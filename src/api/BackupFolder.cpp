#include "api/BackupFolder.h"

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "backup/BackupNames.h"
#include "common/BackupFiles.h"
#include "common/BackupListing.h"
#include "common/BackupNameTable.h"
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

void LogFailure(const char* entry, const char* what) {
  Log(3, "%s failed: %s\n", entry, what != nullptr ? what : "unknown exception");
}

// Queues `files` as one list, as AddPackageFile would their document.
void Queue(std::vector<FileInfoItem> files) {
  std::vector<PackageFileItem> items(1);
  if (ItemAsListed(files, items[0])) AddPackageItems(items);
}

void Want(ScanType type) {
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set.insert(type);
}

// Lists handed over together, under one package lock.
constexpr size_t kBatch = 1024;

// Where the intake of one Manifest.db stands: its backup folder, what the
// folder holds, the fileIDs queued so far and the lists not queued yet.
struct RowIntake {
  std::string base;
  const BackupListing* listing = nullptr;  // null: every file is asked about
  // A manifest that lists a file twice must not have it dealt twice (every
  // record of it would reach the host twice). Null for a direct call of
  // query_callback, which keeps its one-row contract.
  BackupNameTable* queued = nullptr;
  std::vector<PackageFileItem> batch;
};

// Whether `path` exists, asking the file system only about what the
// listing (if any) cannot answer for.
bool Exists(const RowIntake& intake, const std::string& path, const std::string& name, bool inSubfolder) {
  if (intake.listing != nullptr) {
    switch (intake.listing->Find(name, inSubfolder)) {
      case BackupListing::Answer::kAbsent: return false;
      case BackupListing::Answer::kPresent: return true;
      case BackupListing::Answer::kAsk: break;
    }
  }
  return IsFileExist(path);
}

void Flush(RowIntake& intake) {
  if (!intake.batch.empty()) AddPackageItems(intake.batch);
}

// One row of "select fileID, relativePath, domain from Files": its file
// found (base/ab/fileID, else flat), then queued alone as its own list.
void TakeRow(RowIntake& intake, int columnCount, char** values) {
  if (columnCount < 3 || values == nullptr) return;
  const char* id = values[0];
  const char* relative = values[1];
  const char* domain = values[2];
  if (id == nullptr || relative == nullptr || domain == nullptr) return;
  std::string name(id);
  if (!salvage_backup::IsBackupName(name)) {
    Log(3, "ERROR : fileID \"%.64s\" is not a backup name, row skipped\n", id);
    return;
  }
  std::string source;
  source.reserve(intake.base.size() + 4 + name.size());
  source.append(intake.base).append("/").append(name, 0, 2).append("/").append(name);
  bool exists = Exists(intake, source, name, true);
  if (!exists) {
    source.assign(intake.base).append("/").append(name);
    exists = Exists(intake, source, name, false);
    if (exists) has_subdirectory = false;
  }
  if (*relative == '\0') return;
  if (intake.queued != nullptr && !intake.queued->Insert(name, 0, 0)) {
    Log(3, "WARNING : fileID %s listed twice in the manifest, row skipped\n", id);
    return;
  }
  // The list goes through the text only for bytes the text changes; a path
  // that comes back as it was asked about keeps the answer.
  const bool sourceKept = KeepsBytesInFileList(source);
  std::vector<FileInfoItem> list(1);
  list[0].src_fullpath = std::move(source);
  list[0].domain = domain;
  list[0].relative_fullpath = relative;
  PackageFileItem item;
  if (!ItemAsListed(list, item)) return;
  if (sourceKept) {
    for (FileItem& file : item.files) {
      file.presence = exists ? FileItem::Presence::kPresent : FileItem::Presence::kAbsent;
    }
  }
  intake.batch.push_back(std::move(item));
  if (intake.batch.size() >= kBatch) Flush(intake);
}

int TakeRowCallback(void* context, int columnCount, char** values, char** names) {
  (void)names;
  RowIntake& intake = *static_cast<RowIntake*>(context);
  try {
    TakeRow(intake, columnCount, values);
  } catch (const std::exception& e) {
    LogFailure("query_callback", e.what());
  } catch (...) {
    LogFailure("query_callback", nullptr);
  }
  return 0;
}

// Queues the rows of the Manifest.db, each fileID once; the ids queued
// stay in `queued`. Returns 0, 72 when it cannot be opened, or the query's
// SQLite code (the rows read before a failure are queued).
int QueueManifestDbRows(const FoundManifest& manifest, BackupNameTable& queued) {
  sqlite3* db = nullptr;
  std::string error;
  // The probe found the file; it is not created if it went since. A journal
  // left hot beside it is applied to a private copy, never to the backup.
  if (OpenBackupStore(manifest.path, salvage_backup::FindStoreCompanions(manifest.path), db, error) !=
      kResultOk) {
    Log(3, "ERROR : fail to open %s, error msg : %s\n", manifest.path.c_str(), error.c_str());
    return kFolderCannotOpenDb;
  }
  // The folder is read once: the files the manifest names are found in
  // the listing, without a question per file to the file system.
  const BackupListing listing(manifest.base);
  RowIntake intake;
  intake.base = manifest.base;
  intake.listing = &listing;
  intake.queued = &queued;
  char* queryError = nullptr;
  const int rc = sqlite3_exec(db, "select fileID, relativePath, domain from Files", &TakeRowCallback, &intake,
                              &queryError);
  Flush(intake);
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
int QueueMbdbRecords(const FoundManifest& manifest, BackupNameTable& queued, bool lookNested) {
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
    if (!queued.Insert(name, 0, 0)) {
      if (!lookNested) Log(3, "WARNING : file %s listed twice in the manifest, record skipped\n", name.c_str());
      continue;
    }
    files.push_back(FileInfoItem{lookNested ? RecordSource(manifest.base, name) : manifest.base + "/" + name,
                                 std::move(record.first), std::move(record.second)});
  }
  Queue(std::move(files));
  return damaged ? kResultStepFailed : kFolderQueued;
}

int QueueManifestMbdbRecords(const FoundManifest& manifest) {
  is_low_ios_ver = true;
  BackupNameTable queued;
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
    BackupNameTable queued;
    result = QueueManifestDbRows(manifest, queued);
    FoundManifest older;
    if (result != kFolderQueued && FindMbdbBeside(folder, older)) {
      // The files the Manifest.db did not give, from the older manifest;
      // it then stands as the backup's manifest.
      const int fallback = QueueMbdbRecords(older, queued, true);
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
  if (context == nullptr) return 0;
  try {
    RowIntake intake;
    intake.base = static_cast<const char*>(context);
    TakeRow(intake, columnCount, values);
    Flush(intake);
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
