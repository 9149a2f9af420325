/*
 * Gives tests resources bound to a scope, and small helpers for files, SQLite and sample data. The
 * classes acquire in the constructor and undo it in the destructor, so the order of declaration in
 * a test decides the order of cleanup. Helpers that run SQL report failure as text, where an empty
 * string means success. Shared state is guarded where threads meet: the wanted scan types by their
 * package lock, the captured log lines by a mutex of their own.
 */
#include "kit/TestKit.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"

namespace kit {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would land in the root.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brindle-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a null byte.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = buf.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::Path(const std::string& name) const { return path_ + "/" + name; }

bool RemoveTree(const std::string& path) {
  struct stat st;
  // lstat makes a symbolic link go to unlink below, so its target stays untouched. A path that
  // does not exist counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The result can be ignored: whatever stays behind makes the rmdir below fail, and that is
        // reported.
        RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    return rmdir(path.c_str()) == 0;
  }
  return unlink(path.c_str()) == 0;
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return true;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting at pos + 1 skips a leading slash. "/a/b" gives "/a" and then, with no slash left,
    // the whole "/a/b", after which the loop ends.
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir says when a regular file has the name, so the end result is checked
  // to be a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A bare name, or a file directly under the root, gives "", which MakeDirs takes as nothing to do.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string MakeSqliteFromSql(const std::string& path, const std::string& sql) {
  MakeDirs(ParentOf(path));
  // Opening with SQLITE_OPEN_CREATE would keep an existing database, and the CREATE statements in
  // `sql` would then collide with its tables.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so the
    // text is copied before the close.
    std::string message = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return message.empty() ? "cannot open" : message;
  }
  char* error = nullptr;
  std::string message;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    message = error ? error : "exec failed";
    // An empty message would read as success to the caller.
    if (message.empty()) message = "exec failed";
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return message;
}

SqliteDb::SqliteDb(const std::string& path) {
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. The failed
  // handle is closed and nulled, which is what ok() and the methods below test.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SqliteDb::~SqliteDb() {
  // sqlite3_close_v2 accepts statements that are still unfinalized and frees the connection once
  // the last of them goes.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::string SqliteDb::Exec(const std::string& sql) {
  if (db_ == nullptr) return "not open";
  char* error = nullptr;
  std::string message;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    message = error ? error : "exec failed";
  }
  sqlite3_free(error);
  return message;
}

std::vector<std::string> SqliteDb::Column(const std::string& sql) {
  std::vector<std::string> out;
  if (db_ == nullptr) return out;
  sqlite3_stmt* stmt = nullptr;
  // SQL that does not prepare gives an empty list, just like a query without rows.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
}

TempStore::TempStore(const std::string& sql, const std::string& fileName)
    : path_(dir_.Path(fileName)) {
  // The members' order matters: dir_ exists before path_ is built from it, and db_, declared last,
  // closes before the folder is removed. The handle is opened even if the SQL failed, so check
  // error() first.
  error_ = MakeSqliteFromSql(path_, sql);
  db_.reset(new SqliteDb(path_));
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> files;
  GetFiles(folder, files);
  std::map<std::string, std::string> contents;
  for (const std::string& file : files) contents[file] = ReadFile(file);
  return contents;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  MakeDirs(ParentOf(path));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string SourcePath(const std::string& relative) {
  return std::string(BRINDLE_SOURCE_DIR) + "/" + relative;
}

std::string ReadSample(const std::string& relative) { return ReadFile(SourcePath("samples/" + relative)); }

std::string SampleSchema(const std::string& relative) {
  const std::string sql = ReadSample(relative);
  size_t rows = sql.find("\nINSERT");
  // The + 1 keeps the newline before INSERT: "CREATE TABLE t(x);\nINSERT ..." becomes "CREATE
  // TABLE t(x);\n".
  return rows == std::string::npos ? sql : sql.substr(0, rows + 1);
}

std::string RowText(const TableColumnInfo& row, const std::string& name) {
  auto it = row.texts.find(name);
  return it == row.texts.end() ? "<absent>" : it->second;
}

// Pass an `absent` the data cannot hold; with the default, a stored -1 looks like a missing one.
long long RowInteger(const TableColumnInfo& row, const std::string& name, long long absent) {
  auto it = row.integers.find(name);
  return it == row.integers.end() ? absent : it->second;
}

void PinTimeZoneUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

void WantScanTypes(std::unordered_set<ScanType> types) {
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set = std::move(types);
}

void SetDriverGlobals(const std::string& configFolder, KoDealControl& control) {
  PinTimeZoneUtc();
  s_config_folder = configFolder;
  has_subdirectory.store(true);
  // Only the address is kept, so `control` must outlive whatever still reads the pointer. A
  // GlobalsGuard made beforehand puts the old pointer back.
  deal_control.store(&control);
  WantScanTypes({kScanTypeAll});
}

GlobalsGuard::GlobalsGuard()
    : deal_control_(deal_control.load()),
      has_subdirectory_(has_subdirectory.load()),
      is_device_backup_(is_device_backup.load()),
      is_photo_folder_(is_photo_folder.load()),
      is_voice_memo_folder_(is_voice_memo_folder.load()),
      is_low_ios_ver_(is_low_ios_ver.load()),
      s_config_folder_(s_config_folder),
      s_temp_folder_(s_temp_folder) {
  // The set is copied in the body because its lock must be held first. The two folder strings are
  // copied without a lock, so create and drop the guard while no other thread changes them.
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set_ = need_scan_set;
}

GlobalsGuard::~GlobalsGuard() {
  deal_control.store(deal_control_);
  has_subdirectory.store(has_subdirectory_);
  is_device_backup.store(is_device_backup_);
  is_photo_folder.store(is_photo_folder_);
  is_voice_memo_folder.store(is_voice_memo_folder_);
  is_low_ios_ver.store(is_low_ios_ver_);
  s_config_folder = s_config_folder_;
  s_temp_folder = s_temp_folder_;
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set = need_scan_set_;
}

LogCapture::LogCapture() { SalvageSetLogHook(&LogCapture::Hook, this); }

// Nulls are set, not an earlier hook, so captures are not made to be nested.
LogCapture::~LogCapture() { SalvageSetLogHook(nullptr, nullptr); }

void LogCapture::Hook(int level, const char* line, void* context) {
  LogCapture* self = static_cast<LogCapture*>(context);
  // Lines may be logged by several worker threads at once; `context` is the `this` given in the
  // constructor.
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(Line{level, line ? line : ""});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  // The copy is made under the lock, and the searches below run on such a copy, so logging can go
  // on while they look.
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> out;
  for (const Line& line : Lines()) out.push_back(line.text);
  return out;
}

bool LogCapture::Contains(const std::string& part, int level) const {
  for (const Line& line : Lines()) {
    if ((level < 0 || line.level == level) && line.text.find(part) != std::string::npos) return true;
  }
  return false;
}

size_t LogCapture::Count(int level, const std::string& part) const {
  size_t n = 0;
  for (const Line& line : Lines()) n += (line.level == level && line.text.find(part) != std::string::npos) ? 1 : 0;
  return n;
}

int LogCapture::IndexOf(const std::string& part, int from) const {
  std::vector<std::string> texts = Texts();
  // A negative `from` starts at 0, and one past the end finds nothing. IndexOf(b, IndexOf(a) + 1)
  // looks for b after a, but when a is missing that is -1 + 1 = 0 and the search covers every
  // line.
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < texts.size(); ++i) {
    if (texts[i].find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace kit
