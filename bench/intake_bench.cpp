// Times the intake of a large Manifest.db backup through the exported entry
// points: AddBackupFolder, AddPackageFileFinish and UninitPackageData, with
// no app store in the backup, so that what is measured is the reading of
// the manifest, the classification and the filing of every file (and the
// app-media messages its media files give).
//   intake_bench [--rows N] [--list-only] [--keep DIR] [--repeat R] [WORKERS...]
// Defaults: 300000 rows, files present on disk, workers 1 2 4 8. The rows
// mix what a phone's manifest holds: folders and domain roots (no file on
// disk), camera roll and Messages attachments, app caches without suffix,
// preferences, app stores that are no data type's, chat-app media; each
// row carries a blob of 400 to 800 bytes, as the file's properties do.
// --list-only writes the manifest only (a file list without its files).
// --keep builds the backup in DIR once and reuses it on later runs.
// Each run is a child process of its own (its CPU time is its own); with
// --repeat every worker count runs R times and the median and the least of
// each figure close its lines (the machine may be busy with other work).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"
#include "pipeline/KoThreadPool.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kApps[] = {
    "com.apple.mobilesafari", "com.apple.Maps", "com.apple.news", "com.apple.weather", "com.apple.podcasts",
    "com.google.chrome.ios", "com.spotify.client", "com.facebook.Facebook", "com.burbn.instagram",
    "com.atebits.Tweetie2", "com.netflix.Netflix", "com.amazon.Amazon", "com.ubercab.UberClient",
    "com.microsoft.Office.Outlook", "com.google.Gmail", "com.dropbox.Dropbox", "com.yelp.yelpiphone",
    "com.zhiliaoapp.musically", "com.toyopagroup.picaboo", "com.skype.skype", "net.whatsapp.WhatsApp",
    "com.tencent.xin", "com.viber", "jp.naver.line", "com.kik.chat", "org.telegram.Telegram",
    "com.duolingo.DuolingoMobile", "com.reddit.Reddit", "com.pinterest", "com.linkedin.LinkedIn"};
const char* const kGroups[] = {"group.net.whatsapp.WhatsApp.shared", "group.com.apple.notes", "group.com.kik.chat",
                               "group.viber.share.container", "group.com.linecorp.line",
                               "group.com.apple.VoiceMemos.shared", "group.com.facebook.family",
                               "group.com.google.common", "group.com.spotify", "group.com.apple.weather"};
const char* const kImages[] = {".jpeg", ".HEIC", ".png", ".JPG", ".gif"};
const char* const kOtherSuffixes[] = {".plist", ".json", ".db", ".sqlite", ".dat", ".cache", ".log", ".bin",
                                      ".js", ".css", ".html", ".strings", ".ttf", ".mom"};

std::string Hex(std::mt19937_64& rng, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < digits; ++i) text += kDigits[rng() % 16];
  return text;
}

template <size_t N>
const char* Pick(std::mt19937_64& rng, const char* const (&list)[N]) {
  return list[rng() % N];
}

// One manifest row of a phone's backup, `i` of them so far.
kit::BackupFile Row(std::mt19937_64& rng, long i) {
  const int kind = static_cast<int>(rng() % 100);
  const std::string app = Pick(rng, kApps);
  char number[32];
  std::snprintf(number, sizeof number, "%04ld", i % 10000);
  if (kind < 14) {  // folders: no file on disk
    return kit::BackupFile::Folder("AppDomain-" + app, "Library/Caches/" + Hex(rng, 8) + "/" + Hex(rng, 6));
  }
  std::string domain;
  std::string rel;
  if (kind < 34) {
    domain = "MediaDomain";
    rel = "Library/SMS/Attachments/" + Hex(rng, 2) + "/" + std::to_string(rng() % 16) + "/" + Hex(rng, 8) + "-" +
          Hex(rng, 4) + "/IMG_" + number + (rng() % 5 == 0 ? ".MOV" : Pick(rng, kImages));
  } else if (kind < 44) {
    domain = "CameraRollDomain";
    rel = rng() % 2 == 0 ? "Media/DCIM/1" + std::to_string(rng() % 100) + "APPLE/IMG_" + number +
                               (rng() % 4 == 0 ? ".MOV" : ".HEIC")
                         : "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_" + std::string(number) + ".HEIC/5005.JPG";
  } else if (kind < 66) {
    domain = "AppDomain-" + app;
    rel = "Library/Caches/" + Hex(rng, 2) + "/" + Hex(rng, 40);  // cache entries without suffix
  } else if (kind < 80) {
    domain = "AppDomain-" + app;
    rel = std::string(rng() % 2 == 0 ? "Library/Application Support/" : "Documents/") + Hex(rng, 12) +
          Pick(rng, kOtherSuffixes);
  } else if (kind < 88) {
    domain = std::string("AppDomainGroup-") + Pick(rng, kGroups);
    rel = "Library/Caches/" + Hex(rng, 16) + (rng() % 3 == 0 ? ".png" : "");
  } else if (kind < 94) {
    domain = "HomeDomain";
    rel = "Library/" + std::string(rng() % 2 == 0 ? "Preferences/com.apple." : "Caches/com.apple.") + Hex(rng, 10) +
          ".plist";
  } else {  // media of the chat apps: a per-file message each
    static const char* const kChat[][2] = {
        {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/1555%s@s.whatsapp.net/a/b/%s.jpg"},
        {"AppDomain-com.tencent.xin", "Documents/6b9e0f1a2c3d4e5f60718293a4b5c6d7/Img/%s/%s.pic"},
        {"AppDomain-com.viber", "Documents/Attachments/%s-%s.m4a"},
        {"AppDomain-jp.naver.line", "Library/Message Attachments/%s/%s.jpg"}};
    const auto& chat = kChat[rng() % 4];
    char path[256];
    std::snprintf(path, sizeof path, chat[1], Hex(rng, 6).c_str(), Hex(rng, 10).c_str());
    domain = chat[0];
    rel = path;
  }
  return kit::BackupFile::Bytes(domain, rel, "");
}

std::vector<kit::BackupFile> Rows(long rows) {
  std::mt19937_64 rng(24);
  std::vector<kit::BackupFile> files;
  files.reserve(static_cast<size_t>(rows));
  // Every domain's root row, as a phone's manifest has them.
  for (const char* app : kApps) files.push_back(kit::BackupFile::Folder(std::string("AppDomain-") + app, ""));
  for (const char* group : kGroups) files.push_back(kit::BackupFile::Folder(std::string("AppDomainGroup-") + group, ""));
  for (long i = static_cast<long>(files.size()); i < rows; ++i) files.push_back(Row(rng, i));
  return files;
}

// Counted without a lock: the host's callback should not be what the
// workers wait for.
std::atomic<long> g_counts[128];
std::atomic<long long> g_bytes{0};
std::atomic<bool> g_ended{false};
Clock::time_point g_endAt;

int Callback(CallbackTypeExtend code, const char*, int length) {
  if (code == kMsgPackageEnd) {
    g_endAt = Clock::now();
    g_ended = true;
  }
  g_bytes += length;
  if (code >= 0 && code < 128) ++g_counts[code];
  return 0;
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int RunOne(const std::string& backup, long rows, int workers, int report) {
  kit::TempDir temp;
  PoolTestHooks hooks;
  hooks.workers = workers;
  SetPoolTestHooks(hooks);
  InitPackageData("intake-bench", BRINDLE_CONFIG_DIR, temp.path().c_str());
  StartPackage(&Callback);
  const double cpu0 = CpuSeconds();
  const Clock::time_point start = Clock::now();
  const int added = AddBackupFolder(backup.c_str());
  const Clock::time_point queued = Clock::now();
  AddPackageFileFinish();
  UninitPackageData();
  const Clock::time_point done = Clock::now();
  const double cpu = CpuSeconds() - cpu0;
  SetPoolTestHooks({});
  if (added != 0 || !g_ended) {
    std::fprintf(stderr, "AddBackupFolder returned %d, package end %s\n", added, g_ended ? "sent" : "missing");
    return 1;
  }
  std::string counts;
  for (int code = 0; code < 128; ++code) {
    if (g_counts[code] > 0) counts += " " + std::to_string(code) + ":" + std::to_string(g_counts[code]);
  }
  std::printf("workers %d: wall %6.2f s (queued %6.2f s, 74 at %6.2f s)  CPU %6.2f s = %5.1f us/file  host%s, %lld bytes\n",
              workers, Seconds(start, done), Seconds(start, queued), Seconds(start, g_endAt), cpu, cpu * 1e6 / rows,
              counts.c_str(), static_cast<long long>(g_bytes));
  std::fflush(stdout);
  const double figures[2] = {Seconds(start, done), cpu};
  return write(report, figures, sizeof figures) == sizeof figures ? 0 : 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 300000;
  bool listOnly = false;
  std::string keep;
  int repeat = 1;
  std::vector<int> workers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--list-only") == 0) {
      listOnly = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else {
      workers.push_back(std::atoi(argv[i]));
    }
  }
  if (workers.empty()) workers = {1, 2, 4, 8};
  setenv("BRINDLE_QUIET_LOG", "1", 0);

  kit::TempDir dir;
  const std::string backup = keep.empty() ? dir.Path("backup") : keep;
  if (access((backup + "/Manifest.db").c_str(), F_OK) != 0) {
    const Clock::time_point t0 = Clock::now();
    std::vector<kit::BackupFile> files = Rows(rows);
    // A folder row puts no file on disk: the list without its files.
    if (listOnly) {
      for (kit::BackupFile& f : files) f.flags = 2;
    }
    const std::string built = kit::BuildBackup(backup, files, kit::BackupLayout::kSubfolders);
    if (!built.empty()) {
      std::fprintf(stderr, "%s\n", built.c_str());
      return 1;
    }
    {
      // A phone's row also holds the file's properties (a keyed archive of
      // a few hundred bytes), which the manifest's pages carry along.
      kit::SqliteDb manifest(backup + "/Manifest.db");
      const std::string error = manifest.Exec("UPDATE Files SET file = randomblob(400 + abs(random() % 400))");
      if (!error.empty()) {
        std::fprintf(stderr, "Manifest.db: %s\n", error.c_str());
        return 1;
      }
    }
    std::printf("backup of %ld rows built in %.1f s at %s%s\n", rows, Seconds(t0, Clock::now()), backup.c_str(),
                listOnly ? " (manifest only)" : "");
  }
  int failed = 0;
  std::fflush(stdout);
  for (int w : workers) {
    std::vector<double> walls, cpus;
    for (int r = 0; r < repeat; ++r) {
      int fds[2];
      if (pipe(fds) != 0) return 1;
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        _exit(RunOne(backup, rows, w, fds[1]));
      }
      close(fds[1]);
      double figures[2];
      const bool got = read(fds[0], figures, sizeof figures) == sizeof figures;
      close(fds[0]);
      int status = 0;
      waitpid(child, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failed = 1;
        continue;
      }
      walls.push_back(figures[0]);
      cpus.push_back(figures[1]);
    }
    if (repeat > 1 && !walls.empty()) {
      std::printf("workers %d over %zu runs: wall median %6.2f s, least %6.2f s; CPU median %6.2f s = %5.1f us/file, "
                  "least %6.2f s = %5.1f us/file\n",
                  w, walls.size(), Median(walls), *std::min_element(walls.begin(), walls.end()), Median(cpus),
                  Median(cpus) * 1e6 / rows, *std::min_element(cpus.begin(), cpus.end()),
                  *std::min_element(cpus.begin(), cpus.end()) * 1e6 / rows);
      std::fflush(stdout);
    }
  }
  return failed;
}
