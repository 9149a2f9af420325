// The deleted-record finder on a large store: a generated messages store of
// about 300 MB with 50,000 deleted rows, half in runs that free whole pages
// (freelist), half scattered (freeblocks). Prints MB/s of store read, the
// carve's peak memory and the records recovered against the rows deleted.
// With "wal" the store keeps a log: the rows are checkpointed into the main
// file and the deletes stay in the log, as a phone leaves a busy store.
// Not a test: run it alone, in a Release build.
//   salvage_bench [MEGABYTES] [DELETED] [FOLDER] [wal]   (SALVAGE_BENCH_KEEP=1 keeps the store)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "carve/Carver.h"

namespace {

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "salvage_bench: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

// Rows of about 120 bytes: a guid that names the row, text, numbers.
bool MakeStore(const std::string& path, long rows, long deleted, bool wal) {
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // Closing would checkpoint the log into the main file.
  if (wal) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  bool ok = Exec(db, std::string("PRAGMA page_size=4096; PRAGMA secure_delete=0; PRAGMA journal_mode=") +
                         (wal ? "WAL; PRAGMA wal_autocheckpoint=0;" : "OFF;") +
                         " PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;"
                     "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, text TEXT,"
                     " date INTEGER, handle_id INTEGER, is_from_me INTEGER, service TEXT);"
                     "CREATE INDEX message_handle ON message(handle_id);");
  ok = ok && Exec(db, "BEGIN; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < " +
                          std::to_string(rows) +
                          ") INSERT INTO message SELECT i, printf('G%010d', i), 'message ' || i || ' about the "
                          "weekend plans and the dinner on friday, see you', 600000000 + i * 13, i % 500, i % 2, "
                          "'iMessage' FROM c; COMMIT;");
  if (wal) ok = ok && Exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
  // Half in runs of 500 (whole pages go to the freelist), half scattered.
  const long runs = deleted / 2 / 500;
  const long step = rows / (runs + 1);
  std::string sql = "BEGIN;";
  for (long r = 1; r <= runs; ++r) {
    const long from = r * step;
    sql += "DELETE FROM message WHERE ROWID BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + 499) + ";";
  }
  const long scattered = deleted - runs * 500;
  const long every = rows / scattered;
  sql += "DELETE FROM message WHERE ROWID % " + std::to_string(every) + " = 7 AND ROWID <= " +
         std::to_string(every * scattered) + "; COMMIT;";
  ok = ok && Exec(db, sql);
  sqlite3_close(db);
  return ok;
}

struct Result {
  double seconds = 0;
  long peakKb = 0;
  long records = 0;
  long recovered = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
  const long deleted = argc > 2 ? std::atol(argv[2]) : 50000;
  const std::string folder = argc > 3 ? argv[3] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const bool wal = argc > 4 && std::string(argv[4]) == "wal";
  const std::string path = folder + "/salvage_bench.db";
  const std::string walPath = wal ? path + "-wal" : std::string();
  // About 145 bytes a row with its index entry.
  const long rows = megabytes * 1024 * 1024 / 145;
  std::printf("salvage_bench: writing %ld rows, deleting %ld\n", rows, deleted);
  if (!MakeStore(path, rows, deleted, wal)) return 1;

  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (wal) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* st = nullptr;
  long live = 0;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM message", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) live = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  const long gone = rows - live;
  auto megabytesOf = [](const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return 0.0;
    std::fseek(f, 0, SEEK_END);
    const double size = std::ftell(f) / (1024.0 * 1024.0);
    std::fclose(f);
    return size;
  };
  const double mainMb = megabytesOf(path);
  const double walMb = wal ? megabytesOf(walPath) : 0.0;
  const double mb = mainMb + walMb;

  // The carve runs in a child of its own so that its peak memory is its own.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    Result r;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<carve::Store> store;
    if (carve::Store::Open({path, walPath, ""}, &store) != carve::kCarveOk) _exit(2);
    std::set<long> ids;
    store->Carve(carve::CarveOptions(), [&](const carve::DeletedRecord& rec) {
      ++r.records;
      if (rec.rowid) {
        ids.insert(static_cast<long>(*rec.rowid));
      } else if (rec.values.size() > 1 && rec.values[1].kind == carve::Value::kText &&
                 rec.values[1].bytes.size() == 11) {
        ids.insert(std::atol(rec.values[1].bytes.c_str() + 1));
      }
      return true;
    });
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.recovered = static_cast<long>(ids.size());
    if (write(pipeFds[1], &r, sizeof r) != sizeof r) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  Result r;
  const bool got = read(pipeFds[0], &r, sizeof r) == sizeof r;
  int status = 0;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  if (!got) {
    std::fprintf(stderr, "salvage_bench: the carve failed\n");
    return 1;
  }
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  std::printf("store: %.1f MB (main %.1f MB, log %.1f MB), %ld rows, %ld deleted\n", mb, mainMb, walMb, rows, gone);
  std::printf("carve: %.2f s (CPU %.2f s), %.0f MB/s, peak memory %.1f MB\n", r.seconds, cpu, mb / r.seconds,
              usage.ru_maxrss / 1024.0);
  std::printf("records: %ld reported, %ld deleted rows recovered of %ld (%.1f%%)\n", r.records, r.recovered, gone,
              100.0 * r.recovered / gone);
  // SALVAGE_BENCH_KEEP set: the store stays, for a profiler.
  if (std::getenv("SALVAGE_BENCH_KEEP") == nullptr) {
    std::remove(path.c_str());
    if (wal) std::remove(walPath.c_str());
  }
  return 0;
}
