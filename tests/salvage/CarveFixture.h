// Stores for the finder's tests, made by SQLite itself from SQL: an open
// connection whose files can be copied while it is open (so the log and
// the journal are caught as a backup would catch them), and the finder's
// output gathered for checks.
#ifndef BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H
#define BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "carve/Carver.h"
#include "kit/TestKit.h"

namespace carvetest {

struct StoreShape {
  int pageSize = 4096;
  int reserved = 0;                   // bytes at the end of each page
  const char* autoVacuum = "NONE";    // NONE, FULL, INCREMENTAL
  const char* encoding = "UTF-8";     // UTF-8, UTF-16le, UTF-16be
  const char* journalMode = "DELETE"; // DELETE, WAL, PERSIST, TRUNCATE
  bool secureDelete = false;          // phones leave deleted bytes; Debian's default zeroes them
};

inline bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A store being written. Each Exec runs SQL on the open connection.
class LiveStore {
 public:
  LiveStore(const std::string& path, const StoreShape& shape = StoreShape()) : path_(path) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-journal").c_str());
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot create " << path;
      return;
    }
    if (shape.reserved > 0) {
      int n = shape.reserved;
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_RESERVE_BYTES, &n);
    }
    Exec("PRAGMA page_size=" + std::to_string(shape.pageSize) + ";");
    Exec(std::string("PRAGMA auto_vacuum=") + shape.autoVacuum + ";");
    Exec(std::string("PRAGMA encoding='") + shape.encoding + "';");
    Exec(std::string("PRAGMA secure_delete=") + (shape.secureDelete ? "1" : "0") + ";");
    Exec(std::string("PRAGMA journal_mode=") + shape.journalMode + ";");
    Exec("PRAGMA wal_autocheckpoint=0;");
  }
  ~LiveStore() { Close(); }
  LiveStore(const LiveStore&) = delete;
  LiveStore& operator=(const LiveStore&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n" << sql;
    }
    sqlite3_free(error);
  }

  // Copies the store's files as they are now to `dest`, `dest`-wal and
  // `dest`-journal (those two when they exist), as a backup would.
  carve::StoreFiles CopyTo(const std::string& dest) const {
    carve::StoreFiles files;
    files.main = dest;
    kit::WriteFile(dest, kit::ReadFile(path_));
    if (FileExists(path_ + "-wal")) {
      files.wal = dest + "-wal";
      kit::WriteFile(files.wal, kit::ReadFile(path_ + "-wal"));
    }
    if (FileExists(path_ + "-journal")) {
      files.journal = dest + "-journal";
      kit::WriteFile(files.journal, kit::ReadFile(path_ + "-journal"));
    }
    return files;
  }

  // Closes the connection (a WAL store is checkpointed then).
  void Close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

inline carve::StoreFiles FilesOf(const std::string& main) {
  carve::StoreFiles f;
  f.main = main;
  if (FileExists(main + "-wal")) f.wal = main + "-wal";
  if (FileExists(main + "-journal")) f.journal = main + "-journal";
  return f;
}

// Every record the finder reports for `files`; the carve's code in *rc.
inline std::vector<carve::DeletedRecord> CarveAll(const carve::StoreFiles& files, int* rc = nullptr,
                                                  const carve::CarveOptions& options = carve::CarveOptions(),
                                                  carve::CarveStats* stats = nullptr) {
  std::vector<carve::DeletedRecord> out;
  std::unique_ptr<carve::Store> store;
  int code = carve::Store::Open(files, &store);
  if (code == carve::kCarveOk) {
    code = store->Carve(options, [&](const carve::DeletedRecord& r) {
      out.push_back(r);
      return true;
    }, stats);
  }
  if (rc) *rc = code;
  return out;
}

// Compact text of a value for comparisons: 12, 1.5, 'text', x'0a0b', NULL.
inline std::string ValueText(const carve::Value& v) {
  switch (v.kind) {
    case carve::Value::kNull:
      return "NULL";
    case carve::Value::kInteger:
      return std::to_string(v.integer);
    case carve::Value::kReal: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.real);
      return buf;
    }
    case carve::Value::kText:
      return "'" + v.bytes + "'";
    case carve::Value::kBlob: {
      static const char* hex = "0123456789abcdef";
      std::string s = "x'";
      for (unsigned char c : v.bytes) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
      }
      return s + "'";
    }
  }
  return "?";
}

// "table|rowid|v1,v2,..." of a record (rowid "?" when unknown).
inline std::string RecordText(const carve::DeletedRecord& r) {
  std::string s = (r.table ? *r.table : std::string("?")) + "|" +
                  (r.rowid ? std::to_string(*r.rowid) : std::string("?")) + "|";
  for (size_t i = 0; i < r.values.size(); ++i) {
    if (i) s += ",";
    s += ValueText(r.values[i]);
  }
  return s;
}

inline std::vector<std::string> RecordTexts(const std::vector<carve::DeletedRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(RecordText(r));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace carvetest

#endif  // BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H
