#include "common/StoreOpener.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "api/PackageGlobals.h"
#include "backup/BackupLinks.h"
#include "backup/BackupNames.h"
#include "backup/ReadOnlyStore.h"
#include "common/ResultCodes.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOutsideLink[] = "a symbolic link leading outside the backup folder";

// The package's private copies: one folder under the temporary folder,
// made at the first copy, holding one subfolder per open copy.
struct CopyBook {
  std::mutex mutex;
  std::string root;                       // "" until the first copy
  std::map<sqlite3*, std::string> copies;  // handle -> its copy folder
};

CopyBook& Book() {
  // An object, not a pointer: the library may be unloaded (dlclose) and
  // nothing may stay behind it.
  static CopyBook book;
  return book;
}

// A fresh folder from `pattern` (ending in XXXXXX); false with `error`.
// Nothing allocates once the folder exists, so it cannot be lost.
bool MakeUniqueFolder(std::string pattern, std::string& made, std::string& error) {
  if (mkdtemp(&pattern[0]) == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  made = std::move(pattern);
  return true;
}

// A new empty folder for one copy, under the package's copy folder.
bool MakeCopyFolder(std::string& folder, std::string& error) {
  CopyBook& book = Book();
  std::lock_guard<std::mutex> lock(book.mutex);
  std::error_code ec;
  if (book.root.empty() || !fs::is_directory(book.root, ec)) {
    if (s_temp_folder.empty()) {
      error = "no temporary folder was given";
      return false;
    }
    std::string root;
    if (!MakeUniqueFolder(s_temp_folder + "/brindle-stores-XXXXXX", root, error)) return false;
    book.root = std::move(root);
  }
  return MakeUniqueFolder(book.root + "/store-XXXXXX", folder, error);
}

void RemoveFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool CopyInto(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return true;
  error = "cannot copy " + from + " into the temporary folder: " + (ec ? ec.message() : "unknown error");
  return false;
}

// A rollback journal may end by naming the super-journal of a transaction
// over several stores. Rolling the journal back, SQLite deletes that file
// when it exists and none of the journals it lists points back to it, so a
// name in a backup's journal could delete any file, one of the backup's
// own included. Where the named file exists here, the copy's record is
// made unreadable: SQLite rolls back as it would have and deletes nothing.
// Where it does not, SQLite neither rolls back nor deletes, and the copy
// stays as it is. False with `error` when the copy cannot be read or
// changed.
bool DisarmSuperJournal(const std::string& journal, std::string& error) {
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  // No file system takes a path this long; SQLite reads none.
  constexpr uint32_t kLongestName = 4096;
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(journal.c_str(), "r+b"), &std::fclose);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
    error = "cannot read the copy of the journal";
    return false;
  }
  const long size = std::ftell(file.get());
  if (size < 16) return true;
  unsigned char tail[16];
  if (std::fseek(file.get(), size - 16, SEEK_SET) != 0 || std::fread(tail, 1, 16, file.get()) != 16) {
    error = "cannot read the copy of the journal";
    return false;
  }
  if (std::memcmp(tail + 8, kMagic, 8) != 0) return true;
  const uint32_t length = (uint32_t{tail[0]} << 24) | (uint32_t{tail[1]} << 16) | (uint32_t{tail[2]} << 8) | tail[3];
  if (length == 0 || length > static_cast<unsigned long>(size - 16)) return true;
  bool named = length > kLongestName;
  if (!named) {
    std::string name(length, '\0');
    if (std::fseek(file.get(), size - 16 - static_cast<long>(length), SEEK_SET) != 0 ||
        std::fread(&name[0], 1, length, file.get()) != length) {
      error = "cannot read the copy of the journal";
      return false;
    }
    named = access(name.c_str(), F_OK) == 0;
  }
  if (!named) return true;
  static const unsigned char kZeros[8] = {};
  if (std::fseek(file.get(), size - 8, SEEK_SET) != 0 || std::fwrite(kZeros, 1, 8, file.get()) != 8 ||
      std::fclose(file.release()) != 0) {
    error = "cannot change the copy of the journal";
    return false;
  }
  return true;
}

// Each file is checked against the backup folder it names itself in: a
// host's list may keep a companion in another folder than its store.
bool AnyLeadsOutside(const std::string& path, const StoreCompanions& companions) {
  for (const std::string* file : {&path, &companions.wal, &companions.journal}) {
    if (!file->empty() && salvage_backup::LeadsOutsideBackup(*file)) return true;
  }
  return false;
}

// Removes a copy folder on every way out of OpenCopy but success, a thrown
// allocation failure included.
struct CopyFolderGuard {
  std::string folder;
  ~CopyFolderGuard() { RemoveStoreCopyFolder(folder); }
};

int OpenCopy(const std::string& path, const StoreCompanions& companions, sqlite3*& db, std::string& error) {
  CopyFolderGuard guard;
  if (!MakeCopyFolder(guard.folder, error)) {
    error = "cannot make a private copy in the temporary folder: " + error;
    return kResultOpenFailed;
  }
  std::string name = salvage_backup::FileNameOf(path);
  if (name.empty() || name == "." || name == "..") name = "store";
  const std::string copy = guard.folder + "/" + name;
  bool copied = CopyInto(path, copy, error);
  if (copied && !companions.wal.empty()) {
    copied = CopyInto(companions.wal, copy + salvage_backup::kWalSuffix, error);
  }
  if (copied && !companions.journal.empty()) {
    copied = CopyInto(companions.journal, copy + salvage_backup::kJournalSuffix, error) &&
             DisarmSuperJournal(copy + salvage_backup::kJournalSuffix, error);
  }
  if (!copied) return kResultOpenFailed;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    return kResultOpenFailed;
  }
  // The copy goes when it is closed: no use folding its log into it first.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  try {
    std::string folder = guard.folder;  // copied before the book, so a failure leaves no entry
    CopyBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    book.copies[handle] = std::move(folder);
  } catch (...) {
    sqlite3_close(handle);
    throw;
  }
  guard.folder.clear();  // the book has it now
  db = handle;
  return kResultOk;
}

}  // namespace

int OpenBackupStore(const std::string& path, const StoreCompanions& companions, sqlite3*& db,
                    std::string& error) noexcept {
  db = nullptr;
  try {
    error.clear();
    if (AnyLeadsOutside(path, companions)) {
      error = kOutsideLink;
      return kResultOpenFailed;
    }
    // A store that does not open as it is would not open as a copy either.
    std::error_code ec;
    if (companions.empty() || !fs::is_regular_file(path, ec)) {
      return salvage_backup::OpenImmutableStore(path, &db, &error) == SQLITE_OK ? kResultOk : kResultOpenFailed;
    }
    return OpenCopy(path, companions, db, error);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown exception";
  }
  if (db != nullptr) {
    RemoveStoreCopyFolder(TakeStoreCopy(db));
    sqlite3_close(db);
    db = nullptr;
  }
  return kResultOpenFailed;
}

std::string TakeStoreCopy(sqlite3* db) noexcept {
  if (db == nullptr) return std::string();
  try {
    CopyBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    auto found = book.copies.find(db);
    if (found == book.copies.end()) return std::string();
    std::string folder = std::move(found->second);
    book.copies.erase(found);
    return folder;
  } catch (...) {
    return std::string();
  }
}

void RemoveStoreCopyFolder(const std::string& folder) noexcept {
  try {
    RemoveFolder(folder);
  } catch (...) {
  }
}

void RemoveStoreCopies() noexcept {
  try {
    CopyBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    for (const auto& entry : book.copies) RemoveFolder(entry.second);
    book.copies.clear();
    RemoveFolder(book.root);
    book.root.clear();
  } catch (...) {
  }
}

size_t StoreCopyCount() noexcept {
  CopyBook& book = Book();
  std::lock_guard<std::mutex> lock(book.mutex);
  return book.copies.size();
}

long long StoreMissingBytes(const std::string& path) noexcept {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return 0;
  unsigned char header[100];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return 0;
  long long pageSize = (header[16] << 8) | header[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return 0;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return 0;
  const long long tail = static_cast<long long>(size % static_cast<std::uintmax_t>(pageSize));
  return tail == 0 ? 0 : pageSize - tail;
}
