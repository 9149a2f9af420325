// What the scan benchmarks share: writing a generated store fast, the
// `sqlite3 -json` floor, and one scan through the exported entry points in
// a child process of its own (its peak memory and its end are its own).
#ifndef BRINDLE_BENCH_BENCH_RUN_H
#define BRINDLE_BENCH_BENCH_RUN_H

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "api/PackageApi.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

inline bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s\n", error ? error : "exec failed");
  sqlite3_free(error);
  return false;
}

// One prepared INSERT, bound and run row after row.
struct Insert {
  sqlite3_stmt* st = nullptr;
  Insert(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    }
  }
  ~Insert() { sqlite3_finalize(st); }
  Insert& Text(int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& Int(int i, long long v) {
    sqlite3_bind_int64(st, i, v);
    return *this;
  }
  Insert& Real(int i, double v) {
    sqlite3_bind_double(st, i, v);
    return *this;
  }
  Insert& Blob(int i, const std::string& v) {
    sqlite3_bind_blob(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& Null(int i) {
    sqlite3_bind_null(st, i);
    return *this;
  }
  bool Run() {
    bool ok = st != nullptr && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return ok;
  }
};

// User and system time of the children waited for so far.
inline double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of the last SqliteJsonSeconds run (its sqlite3 process).
inline double& LastFloorCpuSeconds() {
  static double seconds = 0;
  return seconds;
}

// `sqlite3 -json` of `sql` on `store` into `out`: its wall time, or a
// negative time when it failed (its CPU time in LastFloorCpuSeconds). The
// store is read once before, so both the floor and the scan find it in the
// page cache.
inline double SqliteJsonSeconds(const std::string& store, const std::string& sql, const std::string& out,
                                long long& bytes) {
  std::system(("cat '" + store + "' > /dev/null").c_str());
  const std::string command = "sqlite3 -json '" + store + "' \"" + sql + "\" > '" + out + "'";
  const double cpu = ChildrenCpuSeconds();
  Clock::time_point start = Clock::now();
  int rc = std::system(command.c_str());
  double seconds = Seconds(start, Clock::now());
  LastFloorCpuSeconds() = ChildrenCpuSeconds() - cpu;
  FILE* file = std::fopen(out.c_str(), "rb");
  bytes = 0;
  if (file) {
    std::fseek(file, 0, SEEK_END);
    bytes = std::ftell(file);
    std::fclose(file);
  }
  std::remove(out.c_str());
  return rc == 0 ? seconds : -1;
}

// What the host saw of one scan, as times since the first AddPackageFile.
struct ScanTimes {
  double document = -1;       // the result document arrived
  double documentDone = -1;   // the host's callback for it returned
  double packageEnd = -1;     // 74 arrived
  double finishCalled = -1;   // AddPackageFileFinish was called
  double uninitReturned = -1;
  double processEnd = -1;     // seen by the parent
  double cpuSeconds = 0;      // user + system of the scan, in the child
  long peakKilobytes = 0;
  long long documentBytes = -1;
  bool lengthWrapped = false;  // the host was handed a negative length
  double error = -1;            // the first 69 arrived
};

// The host side of one scan, run in the child process.
class Host {
 public:
  static Host& Instance() {
    static Host host;
    return host;
  }
  static int Callback(CallbackTypeExtend code, const char*, int length) {
    Host& host = Instance();
    double at = Seconds(host.start_, Clock::now());
    if (code == host.documentCode_) {
      host.times_.document = at;
      // A text over INT_MAX bytes arrives with a wrapped length; below 4 GiB
      // its own length is the unsigned reading of it.
      host.times_.documentBytes = static_cast<uint32_t>(length);
      host.times_.lengthWrapped = length < 0;
    }
    if (code == kMsgPackageEnd) host.times_.packageEnd = at;
    if (code == kMsgError && host.times_.error < 0) host.times_.error = at;
    {
      std::lock_guard<std::mutex> lock(host.mutex_);
      // An error stands for a document that will not come (one too long
      // for the callback's int length is reported so).
      if (code == host.documentCode_ || code == kMsgError) host.documentSeen_ = true;
      if (code == kMsgPackageEnd) host.endSeen_ = true;
    }
    host.changed_.notify_all();
    if (code == host.documentCode_) host.times_.documentDone = Seconds(host.start_, Clock::now());
    return 0;
  }

  void Begin(CallbackTypeExtend documentCode) {
    documentCode_ = documentCode;
    start_ = Clock::now();
  }
  void WaitDocument() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return documentSeen_; });
  }
  void WaitPackageEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return endSeen_; });
  }
  double Now() const { return Seconds(start_, Clock::now()); }
  ScanTimes& times() { return times_; }
  Clock::time_point start() const { return start_; }

 private:
  CallbackTypeExtend documentCode_ = kMsgError;
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool documentSeen_ = false;
  bool endSeen_ = false;
  ScanTimes times_;
};

inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `scan` in a child process that ends with exit() right after it (so
// the process end includes what exit tears down). `scan` drives the
// entry points through Host::Instance() and fills its times. The parent
// returns them with the process end; false when the child failed.
inline bool ScanInChild(const std::function<bool()>& scan, ScanTimes& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    double cpu = CpuSeconds();
    bool ok = scan();
    Host& host = Host::Instance();
    host.times().cpuSeconds = CpuSeconds() - cpu;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    host.times().peakKilobytes = usage.ru_maxrss;
    const long long startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(host.start().time_since_epoch()).count();
    ssize_t written = write(pipeFds[1], &host.times(), sizeof(ScanTimes));
    written += write(pipeFds[1], &startNs, sizeof startNs);
    close(pipeFds[1]);
    std::fflush(stdout);
    std::exit(ok && written > 0 ? 0 : 1);
  }
  close(pipeFds[1]);
  long long startNs = 0;
  bool read = ::read(pipeFds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out) &&
              ::read(pipeFds[0], &startNs, sizeof startNs) == static_cast<ssize_t>(sizeof startNs);
  int status = 0;
  waitpid(child, &status, 0);
  const long long endNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  close(pipeFds[0]);
  out.processEnd = (endNs - startNs) / 1e9;
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void Report(const char* what, long long records, const ScanTimes& t, double floorSeconds,
                   long long floorBytes) {
  const double mib = 1048576.0;
  std::printf("%s, %lld messages:\n", what, records);
  std::printf("  sqlite3 -json of the joined rows: %.2f s, CPU %.2f s (%.1f MiB)\n", floorSeconds,
              LastFloorCpuSeconds(), floorBytes / mib);
  if (t.document < 0) {
    std::printf("  no document; error 69 %.2f s after the call (a text over INT_MAX bytes is not sent)\n", t.error);
  } else {
    std::printf("  document %.2f s after the call (%.1f MiB%s), callback returned %.2f s\n", t.document,
                t.documentBytes / mib, t.lengthWrapped ? ", over INT_MAX: its int length reached the host negative" : "",
                t.documentDone);
  }
  if (t.finishCalled >= 0) {
    std::printf("  AddPackageFileFinish at %.3f s, 74 at %.3f s: %.1f ms later\n", t.finishCalled, t.packageEnd,
                (t.packageEnd - t.finishCalled) * 1000);
  }
  std::printf("  UninitPackageData returned %.2f s, process end %.2f s = %.2fx the floor\n", t.uninitReturned,
              t.processEnd, t.processEnd / floorSeconds);
  const double scan = t.document >= 0 ? t.document : t.error;
  const double teardown = t.processEnd - (t.document >= 0 ? t.documentDone : t.error);
  std::printf("  teardown after the document %.2f s = %.0f%% of the scan to the document\n", teardown,
              100 * teardown / scan);
  std::printf("  CPU %.2f s = %.2fx the floor's CPU; peak RSS %.0f MiB", t.cpuSeconds,
              t.cpuSeconds / LastFloorCpuSeconds(), t.peakKilobytes / 1024.0);
  if (t.documentBytes > 0) {
    std::printf(" = %.2fx the document", t.peakKilobytes * 1024.0 / static_cast<double>(t.documentBytes));
  }
  std::printf("\n");
}

}  // namespace bench

#endif  // BRINDLE_BENCH_BENCH_RUN_H
