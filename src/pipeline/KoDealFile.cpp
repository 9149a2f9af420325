/*
 * Sorts the files of each work item into per-type containers and asks for a scan after each one
 * that exists. Deal first gathers the logs and journals named in the list, then takes the files in
 * list order: classify, check presence, attach companions, file, scan. Several workers may be in
 * Deal on one object at once, so each insertion is made under its container's mutex, and that
 * mutex is released before ScanFiles, which takes it again. The destructor runs the final pass, so
 * no worker may still be dealing by then.
 */
#include "pipeline/KoDealFile.h"

#include <exception>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "pipeline/FileClassifier.h"

namespace {

// Role key of each file type filed into a role container.
const char* RoleOf(int type) {
  // Each type that FileByType files with RoleOf(type) needs a case here: the result becomes a
  // std::string key, which must not be built from null. Type 27 has none because its substitute
  // list is filed under a fixed key, and type 36 is keyed by path.
  switch (type) {
    case 5: return "recordings_db";
    case 6: return "cloud_recordings_db";
    case 7: return "voice_mail_db";
    case 8: return "kik_contact_db";
    case 9: return "viber_db";
    case 10: return "callhistory_db";
    case 11: return "safari_db";
    case 12: return "line_contact_db";
    case 13: return "tango_db";
    case 14: return "contact_db";
    case 15: return "contact_img_db";
    case 16: return "sms_db";
    case 17: return "notes_db";
    case 18: return "calendar_db";
    case 19: return "safari_his_db";
    case 20: return "whatsapp_db";
    case 21: return "whatsapp_contact_db";
    case 22: return "wechat_session_db";
    case 23: return "wechat_chat_content_db";
    case 24: return "wechat_contact_db";
    case 25: return "wechat_user_plist";
    case 26: return "wechat_deleted_data_db";
    case 28: return "photo_db";
    case 29: return "thumbnail_configuration";
    case 30: return "other_notes_db";
    case 31: return "media_config";
    default: return nullptr;
  }
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Photos of the camera roll are the Photos scan's, not app media.
bool IsCameraRoll(const std::string& rel) {
  return Contains(rel, "Media/PhotoData") || Contains(rel, "Media/DCIM");
}

// The `count` characters of `rel` that end `fromEnd` characters before its
// end: an account folder sitting at a fixed place before the store's name.
// False for a path too short to hold one.
bool CutFromEnd(const std::string& rel, size_t fromEnd, size_t count, std::string& account) {
  // The sizes are unsigned: without this test a short path would wrap round to a huge start
  // position and substr would throw.
  if (rel.size() < fromEnd) return false;
  account = rel.substr(rel.size() - fromEnd, count);
  return true;
}

// The file types that are SQLite stores, which may have companions.
bool IsStoreType(int type) {
  // Only these types get companions looked up in DealOne. Media types 1 to 4 fall below the range.
  switch (type) {
    case 25: case 27: case 29: case 31: return false;  // property lists
    default: return type >= 5 && type <= 36 && type != kFileManifestDb && type != kFileManifestMbdb &&
                    type != kFileKikAttachment && type != kFileNoteAttachment;
  }
}

// Whether the file is there: as the intake found it, else asked now.
bool IsListedFilePresent(const FileItem& file) {
  switch (file.presence) {
    case FileItem::Presence::kPresent: return true;
    case FileItem::Presence::kAbsent: return false;
    case FileItem::Presence::kUnknown: break;
  }
  return IsFileExist(file.src_fullpath);
}

void LogNoAccount(const FileItem& file) {
  Log(3, "ERROR : no account in %s, file %s not filed\n", file.relative_fullpath.c_str(),
      file.src_fullpath.c_str());
}

}  // namespace

KoDealFile::KoDealFile(KoDealControl* deal_control, KoCallback* callback)
    : deal_control(deal_control), callback(callback) {
  contact_map.max_load_factor(1.0f);
  photo_map.max_load_factor(1.0f);
}

KoDealFile::~KoDealFile() {
  // A destructor is noexcept by default, so an exception leaving it would end the process.
  try {
    FinalDeal();
  } catch (const std::exception& e) {
    Log(3, "ERROR : final pass failed: %s\n", e.what());
  } catch (...) {
    Log(3, "ERROR : final pass failed\n");
  }
}

std::string KoDealFile::ManifestDbPath() const {
  // The string is copied while locked, since another worker may be assigning a new path to it.
  std::lock_guard<std::mutex> lock(manifest_mutex);
  return manifest_db_path;
}

std::string KoDealFile::ManifestMbdbPath() const {
  std::lock_guard<std::mutex> lock(manifest_mutex);
  return manifest_mbdb_path;
}

int KoDealFile::Deal(const PackageFileItem& input) {
  // A copy, so that each store can carry its companions to its container.
  PackageFileItem item;
  try {
    item = input;
  } catch (const std::exception& e) {
    Log(3, "ERROR : fail to deal a list of %zu files: %s\n", input.files.size(), e.what());
    return 0;
  }
  // The move selects the overload that takes the item over. Passing plain `item` would pick this
  // same function again and recurse without end.
  return Deal(std::move(item));
}

int KoDealFile::Deal(PackageFileItem&& item) {
  ListedCompanions listed;
  try {
    // Done for the whole list before any file is dealt, because a store is scanned as soon as it
    // is filed and its log may be listed after it.
    listed = NoteCompanionEntries(item);
  } catch (const std::exception& e) {
    Log(3, "ERROR : fail to deal a list of %zu files: %s\n", item.files.size(), e.what());
    return 0;
  }
  for (size_t i = 0; i < item.files.size(); ++i) {
    // The try sits inside the loop so that a throw costs one file and the rest of the list is
    // still dealt.
    try {
      DealOne(item, i, listed);
    } catch (const std::exception& e) {
      Log(3, "ERROR : fail to deal %s: %s\n", item.files[i].src_fullpath.c_str(), e.what());
    } catch (...) {
      Log(3, "ERROR : fail to deal %s\n", item.files[i].src_fullpath.c_str());
    }
  }
  return 0;
}

KoDealFile::ListedCompanions KoDealFile::NoteCompanionEntries(const PackageFileItem& item) {
  ListedCompanions listed;
  for (const FileItem& file : item.files) {
    std::string store;
    const salvage_backup::CompanionKind kind = salvage_backup::CompanionOf(file.relative_fullpath, &store);
    if (kind == salvage_backup::CompanionKind::kNone) continue;
    const bool usable = kind == salvage_backup::CompanionKind::kWal ? salvage_backup::IsUsableWal(file.src_fullpath)
                                                                   : salvage_backup::IsHotJournal(file.src_fullpath);
    // An unusable log or journal leaves no entry, so CompanionsOf keeps whatever it finds on disk
    // for that store.
    if (!usable) continue;
    // Log and journal of one store share an entry. If the list names two usable logs for the same
    // store, the later one wins.
    auto& entry = listed[{file.domain, store}];
    (kind == salvage_backup::CompanionKind::kWal ? entry.wal : entry.journal) = file.src_fullpath;
  }
  return listed;
}

salvage_backup::StoreCompanionPaths KoDealFile::CompanionsOf(const FileItem& file, const ListedCompanions& listed) {
  salvage_backup::StoreCompanionPaths found =
      salvage_backup::FindStoreCompanions(file.src_fullpath, file.domain, file.relative_fullpath);
  auto named = listed.find({file.domain, file.relative_fullpath});
  if (named != listed.end()) {
    // Each path is replaced on its own: a store whose list names only a log keeps the journal that
    // was found on disk.
    if (!named->second.wal.empty()) found.wal = named->second.wal;
    if (!named->second.journal.empty()) found.journal = named->second.journal;
  }
  return found;
}

void KoDealFile::DealOne(PackageFileItem& item, size_t index, const ListedCompanions& listed) {
  FileItem& file = item.files[index];
  if (salvage_backup::CompanionOf(file.relative_fullpath) != salvage_backup::CompanionKind::kNone) return;
  const int type = GetFileType(file);
  if (!IsListedFilePresent(file)) {
    // Type 27 is the one type for which a missing file still leads to work; other missing files
    // end here without a scan.
    if (type == 27) DealMissingBooksList(file);
    return;
  }
  if (type == kFileManifestDb) {
    std::lock_guard<std::mutex> lock(manifest_mutex);
    manifest_db_path = file.src_fullpath;
  } else if (type != kFileUnknown) {
    has_subdirectory = GetBackupType(file.src_fullpath);
    // A file handed over again is not filed again: once its type was
    // scanned, its records would reach the host a second time.
    if (type > 4 && type < kFileUnknown && !FirstDealing(file.src_fullpath)) {
      Log(3, "WARNING : file %s handed over twice, filed once\n", file.src_fullpath.c_str());
    } else {
      // Companions are attached before filing because the containers store a copy of the item; a
      // later change to `file` would not reach the driver.
      if (IsStoreType(type)) file.companions = CompanionsOf(file, listed);
      if (type > 0 && type < kFileUnknown) FileByType(item, index, type);
    }
  }
  // Reached for files that were not filed too, such as repeats. No mutex may be held here, since
  // the scan locks the container itself.
  ScanFiles(static_cast<CallbackTypeExtend>(type));
}

bool KoDealFile::FirstDealing(const std::string& path) {
  std::lock_guard<std::mutex> lock(dealt_mutex);
  // Test and mark are one step under the lock, so of two workers bringing the same path only one
  // gets true. Paths are compared as text: two spellings of one file count as two.
  return dealt_files.insert(path).second;
}

// Files one existing file of type 1 to 36; false when it was not filed.
bool KoDealFile::FileByType(const PackageFileItem& item, size_t index, int type) {
  const FileItem& file = item.files[index];
  const std::string& rel = file.relative_fullpath;
  auto fileAt = [&file](MultiThreadDBFilesType& c, const std::string& key) {
    std::lock_guard<std::mutex> lock(c.mutex);
    // emplace does nothing when the key exists, so the first file of a role stays and the result
    // is false.
    return c.files.emplace(key, file).second;
  };
  auto append = [&file](MultiThreadMediaFilesType& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.files.push_back(file);
    return true;
  };
  auto fileAccount = [&file](MultiAccountType& c, const std::string& account, const char* role) {
    std::lock_guard<std::mutex> lock(c.mutex);
    // An account already there is left as it is.
    return c.accounts.emplace(account, std::map<std::string, FileItem>{{role, file}}).second;
  };

  std::string account;
  // A case that breaks ends in LogNoAccount below; the others return directly, so a refused repeat
  // or camera roll photo is not logged as lacking an account.
  switch (type) {
    // The test comes first, so a camera roll picture is never appended. Types 2 and 4 are taken
    // without it.
    case 1: return !IsCameraRoll(rel) && append(image_files);
    case 2: return append(media2_files);
    case 3: return !IsCameraRoll(rel) && append(video_files);
    case 4: return append(media4_files);
    case 5: case 6: return fileAt(voice_memos_files, RoleOf(type));
    case 7: return fileAt(voice_mail_files, RoleOf(type));
    // "/kik.sqlite" is 11 characters and the account 32, hence 43: in a path of 60 characters the
    // cut takes positions 17 to 48.
    case 8:
      // .../<32-character account>/kik.sqlite
      if (!CutFromEnd(rel, 43, 32, account)) break;
      return fileAccount(kik_files, account, RoleOf(type));
    case 9: return fileAt(viber_files, RoleOf(type));
    case 10: return fileAt(callhistory_files, RoleOf(type));
    case 11: return fileAt(safari_files, RoleOf(type));
    // The account keeps its "P_" prefix, 35 characters in all; "/Messages/Line.sqlite" adds 21,
    // which makes 56.
    case 12:
      // .../P_<33-character user id>/Messages/Line.sqlite
      if (!CutFromEnd(rel, 56, 35, account)) break;
      return fileAccount(line_files, account, RoleOf(type));
    case 13: return fileAt(tango_files, RoleOf(type));
    case 14: case 15: return fileAt(contact_files, RoleOf(type));
    case 16: return fileAt(sms_files, RoleOf(type));
    case 17: return fileAt(notes_files, RoleOf(type));
    case 18: return fileAt(calendar_files, RoleOf(type));
    case 19: return fileAt(safari_his_files, RoleOf(type));
    case 20: case 21: return fileAt(whatsapp_files, RoleOf(type));
    // An account here gathers several roles, so it needs an insertion that adds to an existing
    // account, which fileAccount does not do.
    case 22: case 23: case 24: case 25: case 26: {
      std::lock_guard<std::mutex> lock(wechat_files.mutex);
      InsertIntoWeChatDBFileMap(item, static_cast<int>(index), RoleOf(type), wechat_files);
      return true;
    }
    case 27: return false;  // only the substitute list is filed
    case 28: case 29: return fileAt(photo_files, RoleOf(type));
    case 30: case 31: return fileAt(other_notes_files, RoleOf(type));
    case kFileManifestMbdb: {
      std::lock_guard<std::mutex> lock(manifest_mutex);
      manifest_mbdb_path = file.src_fullpath;
      return true;
    }
    // "cores/private/" is 14 characters, so the account is cut from position 14 on. A shorter path
    // would make substr throw.
    case kFileKikAttachment: {
      // cores/private/<32-character account>/attachments/<id>
      if (rel.size() < 14) break;
      std::lock_guard<std::mutex> lock(kik_media_files.mutex);
      kik_media_files.files[rel.substr(14, 32)].push_back(file);
      return true;
    }
    case kFileNoteAttachment: return append(notes_media_files);
    // Keyed by relative path instead of a role, so several stores of this type can be held side by
    // side.
    case 36: {
      std::lock_guard<std::mutex> lock(reminder_files.mutex);
      return reminder_files.files.emplace(rel, file).second;
    }
    default: return false;
  }
  LogNoAccount(file);
  return false;
}

// An iTunes backup keeps the Books list outside its hashed files: look for
// it beside the folder the missing file would have been in.
void KoDealFile::DealMissingBooksList(const FileItem& file) {
  // For a missing "/b/ab/abcd" the folder is "/b/ab" and the list is looked for at
  // "/b/ab/BooksDomain/Backup-Books.plist".
  size_t slash = file.src_fullpath.rfind('/');
  if (slash == std::string::npos) return;
  const std::string substitute =
      file.src_fullpath.substr(0, slash) + "/" + "BooksDomain" + "/" + "Backup-Books.plist";
  if (!IsFileExist(substitute)) {
    Log(1, "ibook plist not find!\n");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(ibook_files.mutex);
    ibook_files.files.emplace("book_plist", FileItem{substitute, file.relative_fullpath, file.domain});
  }
  // Called after the block above has released the mutex: the scan takes it again, and a std::mutex
  // locked twice by one thread deadlocks.
  ScanFiles(static_cast<CallbackTypeExtend>(27));
}

void InsertIntoWeChatDBFileMap(const PackageFileItem& item, int index, const std::string& role,
                               MultiAccountType& wechat) {
  if (index < 0 || static_cast<size_t>(index) >= item.files.size()) return;
  const FileItem& file = item.files[static_cast<size_t>(index)];
  size_t slash = file.src_fullpath.rfind('/');
  // A source path without a slash is itself the name.
  const std::string name =
      slash == std::string::npos ? file.src_fullpath : file.src_fullpath.substr(slash + 1);
  static const std::string kDocuments = "Documents/";
  size_t at = file.relative_fullpath.find(kDocuments);
  if (at == std::string::npos) {
    LogNoAccount(file);
    return;
  }
  const std::string path = file.relative_fullpath.substr(at);
  // Only the file the WeChat app's own domain would hold under that path.
  if (DeviceFileName2BackupName("AppDomain-com.tencent.xin", path) != name) return;
  // `path` begins with "Documents/", so the cut cannot start past its end; a shorter remainder
  // gives a shorter account.
  const std::string account = path.substr(kDocuments.size(), 32);
  // The first role creates the account's entry; later roles join it, and a role already present
  // keeps its first file.
  wechat.accounts[account].emplace(role, file);
}

// Counting is enough: a map holds a key once, and FileByType files only the five roles of types 22
// to 26 here. Four roles are not complete.
bool CheckWeChatDBFile(const std::map<std::string, FileItem>& roles) { return roles.size() == 5; }
