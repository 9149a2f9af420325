// Stores for the finder's tests, made by SQLite itself from SQL: an open
// connection whose files can be copied while it is open (so the log and
// the journal are caught as a backup would catch them), and the finder's
// output gathered for checks.
#ifndef BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H
#define BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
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

// The text ValueText gives, for column `i` of a row SQLite steps through.
inline std::string SqliteValueText(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return ValueText(carve::Value::Integer(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return ValueText(carve::Value::Real(sqlite3_column_double(st, i)));
    case SQLITE_TEXT:
      return ValueText(carve::Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                      static_cast<size_t>(sqlite3_column_bytes(st, i)))));
    case SQLITE_BLOB: {
      const void* b = sqlite3_column_blob(st, i);
      return ValueText(carve::Value::Blob(
          b ? std::string(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(st, i))) : ""));
    }
    default:
      return "NULL";
  }
}

// Every row of `table` as SQLite reads it: rowid -> "v1,v2,..." in the
// form RecordText uses.
inline std::map<int64_t, std::string> RowsOf(sqlite3* db, const std::string& table) {
  std::map<int64_t, std::string> rows;
  sqlite3_stmt* st = nullptr;
  std::string quoted = "\"";
  for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  const std::string sql = "SELECT rowid, * FROM " + quoted;
  // A table dropped has no rows.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string values;
    for (int i = 1; i < sqlite3_column_count(st); ++i) values += (i > 1 ? "," : "") + SqliteValueText(st, i);
    rows[sqlite3_column_int64(st, 0)] = values;
  }
  sqlite3_finalize(st);
  return rows;
}

// The rows a test deletes (or changes), and the check of what the finder
// reports against them.
class DeletedRows {
 public:
  // `aliasColumn`: the INTEGER PRIMARY KEY's index, -1 when none.
  DeletedRows(std::string table, int aliasColumn) : table_(std::move(table)), alias_(aliasColumn) {}

  // Call before the deletions, then after them.
  void Before(sqlite3* db) { before_ = RowsOf(db, table_); }
  void After(sqlite3* db) {
    const std::map<int64_t, std::string> live = RowsOf(db, table_);
    for (const auto& row : before_) {
      auto it = live.find(row.first);
      if (it == live.end() || it->second != row.second) gone_[row.first] = row.second;
    }
    live_ = live;
  }
  const std::map<int64_t, std::string>& gone() const { return gone_; }

  // The deleted rows the records match, each once; fails the test for a
  // record of this table that matches no deleted row (a live row, or one
  // never there). Partial records must agree on what survived.
  std::set<int64_t> Match(const std::vector<carve::DeletedRecord>& records) const {
    std::set<int64_t> found;
    for (const carve::DeletedRecord& r : records) {
      if (!r.table || *r.table != table_) continue;
      const std::vector<std::string> got = Split(RecordText(r).substr(RecordText(r).find('|', RecordText(r).find('|') + 1) + 1));
      bool matched = false;
      for (const auto& row : gone_) {
        if (r.rowid && *r.rowid != row.first) continue;
        if (Agrees(got, Split(row.second), r.partial)) {
          matched = true;
          found.insert(row.first);
          break;
        }
      }
      EXPECT_TRUE(matched) << "not a deleted row of " << table_ << ": " << RecordText(r)
                           << " (source " << carve::SourceName(r.source) << ", page " << r.page << ")";
    }
    return found;
  }

 private:
  static std::vector<std::string> Split(const std::string& s) {
    // Values never hold a comma in these fixtures.
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
      size_t comma = s.find(',', at);
      out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return out;
  }
  bool Agrees(const std::vector<std::string>& got, const std::vector<std::string>& want, bool partial) const {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
      if (static_cast<int>(i) == alias_ && got[i] == "NULL") continue;  // rowid gone
      if (got[i] == want[i]) continue;
      if (partial && got[i] == "NULL") continue;
      if (partial && got[i].size() > 1 && got[i].back() == '\'' &&
          want[i].compare(0, got[i].size() - 1, got[i], 0, got[i].size() - 1) == 0) {
        continue;  // the part of a cut text that survived
      }
      return false;
    }
    return true;
  }

  std::string table_;
  int alias_;
  std::map<int64_t, std::string> before_, live_, gone_;
};

// True when `needle` (text, in the store's encoding) is anywhere in the
// store's files: the bytes of a deleted row survive.
inline bool BytesSurvive(const carve::StoreFiles& files, const std::string& utf8, const char* encoding) {
  std::string needle;
  if (std::string(encoding) == "UTF-8") {
    needle = utf8;
  } else {
    const bool le = std::string(encoding) == "UTF-16le";
    for (unsigned char c : utf8) {  // ASCII only in these fixtures
      needle.push_back(static_cast<char>(le ? c : 0));
      needle.push_back(static_cast<char>(le ? 0 : c));
    }
  }
  for (const std::string& path : {files.main, files.wal, files.journal}) {
    if (!path.empty() && kit::ReadFile(path).find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace carvetest

#endif  // BRINDLE_TESTS_SALVAGE_CARVE_FIXTURE_H
