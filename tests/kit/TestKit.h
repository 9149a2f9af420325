// The shared test kit: temporary folders, SQLite stores from SQL text,
// files, the time zone, the package globals and captured log lines.
#ifndef BRINDLE_TESTS_KIT_TEST_KIT_H
#define BRINDLE_TESTS_KIT_TEST_KIT_H

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/SqliteRows.h"

namespace kit {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Path(const std::string& name) const;

 private:
  std::string path_;
};

// Removes a file or a folder tree; true when nothing is left.
bool RemoveTree(const std::string& path);

// Creates `path` and its parent folders (like mkdir -p).
bool MakeDirs(const std::string& path);

// Builds a database at `path` (parent folders made, an old file replaced)
// by running `sql`. Returns "" on success, else SQLite's message.
std::string MakeSqliteFromSql(const std::string& path, const std::string& sql);

// An open database handle, closed when the object goes.
class SqliteDb {
 public:
  // Opens `path` read-write (not created); check ok().
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }
  // Runs `sql`; "" on success, else SQLite's message.
  std::string Exec(const std::string& sql);
  // Column 0 of every row of `sql` as text ("NULL" for NULL).
  std::vector<std::string> Column(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// A database built from `sql` in a temporary folder of its own, and open.
class TempStore {
 public:
  explicit TempStore(const std::string& sql, const std::string& fileName = "store.db");
  sqlite3* db() const { return db_->get(); }
  const std::string& path() const { return path_; }
  // Empty when the SQL ran.
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  std::string path_;
  std::string error_;
  std::unique_ptr<SqliteDb> db_;
};

// Whole-file reads and writes (binary-safe); parent folders are made.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

// Every regular file below `folder` (path -> bytes): taken before and after
// a scan, to show the library wrote nothing there.
std::map<std::string, std::string> FolderContents(const std::string& folder);

// A file of the source tree: BRINDLE_SOURCE_DIR + "/" + relative (for
// .sql fixtures that several tests share).
std::string SourcePath(const std::string& relative);

// The bytes of a sample file: ReadFile(SourcePath("samples/" + relative)).
std::string ReadSample(const std::string& relative);

// The tables of a sample store: the text of samples/<relative> before its
// first line that begins with INSERT (all of it when there is none).
std::string SampleSchema(const std::string& relative);

// The text filed under `name` in `row`, or "<absent>" when there is none.
std::string RowText(const TableColumnInfo& row, const std::string& name);
// The integer filed under `name` in `row`, or `absent` when there is none.
long long RowInteger(const TableColumnInfo& row, const std::string& name, long long absent = -1);

// setenv("TZ", "UTC") and tzset(): readers format dates in local time.
void PinTimeZoneUtc();

// Sets need_scan_set to `types`, under its lock.
void WantScanTypes(std::unordered_set<ScanType> types);

// The globals a driver run gets from the host: the time zone pinned to UTC,
// `configFolder` as the configuration folder, a backup in subfolders,
// `control` as the stop word and every type wanted.
void SetDriverGlobals(const std::string& configFolder, KoDealControl& control);

// Saves the package globals and puts them back when it goes. The stop word
// pointer is restored as it was (the word itself is the test's).
class GlobalsGuard {
 public:
  GlobalsGuard();
  ~GlobalsGuard();
  GlobalsGuard(const GlobalsGuard&) = delete;
  GlobalsGuard& operator=(const GlobalsGuard&) = delete;

 private:
  KoDealControl* deal_control_;
  std::unordered_set<ScanType> need_scan_set_;
  bool has_subdirectory_;
  bool is_device_backup_;
  bool is_photo_folder_;
  bool is_voice_memo_folder_;
  bool is_low_ios_ver_;
  std::string s_config_folder_;
  std::string s_temp_folder_;
};

// Collects every line logged through the companion layer while it lives.
class LogCapture {
 public:
  struct Line {
    int level;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  // Texts only, in order.
  std::vector<std::string> Texts() const;
  // True when a line (at `level`, or any level for -1) contains `part`.
  bool Contains(const std::string& part, int level = -1) const;
  // Lines of `level` whose text contains `part`.
  size_t Count(int level, const std::string& part) const;
  // Index of the first line at or after `from` containing `part`, or -1.
  int IndexOf(const std::string& part, int from = 0) const;
  void Clear();

 private:
  static void Hook(int level, const char* line, void* context);
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_TEST_KIT_H
