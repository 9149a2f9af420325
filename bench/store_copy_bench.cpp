// What reading a store with a write-ahead log costs: the private copy the
// log is applied to, beside reading the store's messages, and the same
// store without a log (opened as it lies, no copy).
//   store_copy_bench [STORE_MB] [LOG_MB]   (default 300 4)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "api/PackageGlobals.h"
#include "common/SqliteRows.h"
#include "common/StoreOpener.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Megabytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

// Messages of about 400 bytes each: `count` rows inserted from `first` on.
std::string Messages(long long first, long long count) {
  return "WITH RECURSIVE c(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM c WHERE i < " +
         std::to_string(first + count - 1) +
         ") INSERT INTO message (ROWID, guid, text, date) SELECT i, printf('GUID-%012d', i), "
         "hex(randomblob(180)), i * 1000000000 FROM c;";
}

// Reads every message as a reader does; returns how many.
long long ReadMessages(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT ROWID, guid, text, date FROM message", -1, &stmt, nullptr) != SQLITE_OK) {
    return -1;
  }
  long long rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    bytes += GetSqliteColumnText(stmt, 1).size() + GetSqliteColumnText(stmt, 2).size();
    ++rows;
  }
  sqlite3_finalize(stmt);
  return bytes > 0 ? rows : -1;
}

void Measure(const char* what, const std::string& store, const StoreCompanions& companions) {
  sqlite3* db = nullptr;
  std::string error;
  const Clock::time_point open = Clock::now();
  if (OpenBackupStore(store, companions, db, error) != 0) {
    std::printf("%s: open failed: %s\n", what, error.c_str());
    return;
  }
  const double opened = Seconds(open);
  const Clock::time_point read = Clock::now();
  const long long rows = ReadMessages(db);
  const double readTime = Seconds(read);
  const Clock::time_point close = Clock::now();
  FreeSqlite(db, nullptr);
  const double closed = Seconds(close);
  std::printf("%-28s open (copy) %7.3f s   read %lld messages %7.3f s   close (copy removed) %7.3f s\n", what,
              opened, rows, readTime, closed);
}

}  // namespace

int main(int argc, char** argv) {
  const double storeMb = argc > 1 ? std::atof(argv[1]) : 300.0;
  const double logMb = argc > 2 ? std::atof(argv[2]) : 4.0;
  // About 2.5 rows per kilobyte of store with the text above.
  const long long storeRows = static_cast<long long>(storeMb * 1024 * 1024 / 420);
  const long long logRows = static_cast<long long>(logMb * 1024 * 1024 / 460);

  kit::TempDir dir;
  s_temp_folder = dir.Path("tmp");
  kit::MakeDirs(s_temp_folder);
  const std::string store = dir.Path("backup/3d/store");
  const std::string wal = dir.Path("backup/4e/store-wal");
  const Clock::time_point build = Clock::now();
  const std::string made = kit::MakeSqliteWithLog(
      store, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, date INTEGER);" +
                 Messages(1, storeRows),
      Messages(storeRows + 1, logRows), wal);
  if (!made.empty()) {
    std::fprintf(stderr, "cannot build the store: %s\n", made.c_str());
    return 1;
  }
  std::printf("store %.1f MB (%lld messages), log %.1f MB (%lld messages), built in %.1f s\n", Megabytes(store),
              storeRows, Megabytes(wal), logRows, Seconds(build));

  StoreCompanions companions;
  companions.wal = wal;
  Measure("with its log (private copy)", store, companions);
  Measure("without a log (as it lies)", store, StoreCompanions());
  RemoveStoreCopies();
  return 0;
}
