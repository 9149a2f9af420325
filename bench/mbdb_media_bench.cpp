// Times an older backup (a Manifest.mbdb, files flat beside it) whose host
// lists the manifest first and then its media files one AddPackageFile
// call each: every media file is reported as it comes, with the domain its
// manifest record gives, through the exported entry points.
//   mbdb_media_bench [--records N] [--media M] [--repeat R]
// Defaults: 50000 records, 2000 media files among them (chat-app and
// camera media, empty files on disk). Each run is a child process of its
// own; the figures are wall and CPU time from the first AddPackageFile to
// UninitPackageData's return, with the median over the runs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/BackupFiles.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
  std::string domain;
  std::string relative;
};

// `records` records, of which every (records / media)-th is a media file.
std::vector<Record> Records(long records, long media) {
  static const char* const kMedia[][2] = {
      {"AppDomain-com.viber", "Documents/Attachments/v%ld.jpg"},
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/1555@s.whatsapp.net/a/b/w%ld.jpg"},
      {"AppDomain-jp.naver.line", "Library/Message Attachments/l%ld.jpg"},
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_%ld.MOV"},
      {"AppDomain-com.example.app", "Documents/e%ld.png"}};
  static const char* const kOther[][2] = {{"HomeDomain", "Library/Preferences/p%ld.plist"},
                                          {"AppDomain-com.example.app", "Library/Caches/c%ld"},
                                          {"MediaDomain", "Library/SMS/Drafts/d%ld.plist"}};
  std::vector<Record> out;
  const long every = media > 0 ? std::max(1L, records / media) : records + 1;
  char path[256];
  for (long i = 0; i < records; ++i) {
    const bool isMedia = i % every == 0 && i / every < media;
    const auto& kind = isMedia ? kMedia[(i / every) % 5] : kOther[i % 3];
    std::snprintf(path, sizeof path, kind[1], i);
    out.push_back({kind[0], path});
  }
  return out;
}

std::atomic<long> g_counts[128];

int Callback(CallbackTypeExtend code, const char*, int) {
  if (code >= 0 && code < 128) ++g_counts[code];
  return 0;
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Add(const std::vector<FileInfoItem>& list) {
  const std::string text = serialization_add_file_info(list);
  AddPackageFile(text.c_str(), static_cast<int>(text.size()));
}

int RunOne(const std::string& backup, const std::vector<FileInfoItem>& media, int report) {
  kit::TempDir temp;
  InitPackageData("mbdb-media-bench", BRINDLE_CONFIG_DIR, temp.path().c_str());
  AddTypeNeedScan(kScanTypeAll);
  StartPackage(&Callback);
  const double cpu0 = CpuSeconds();
  const Clock::time_point start = Clock::now();
  Add({FileInfoItem{backup + "/Manifest.mbdb", "", ""}});
  for (const FileInfoItem& file : media) Add({file});
  AddPackageFileFinish();
  UninitPackageData();
  const double wall = Seconds(start, Clock::now());
  const double cpu = CpuSeconds() - cpu0;
  std::string counts;
  for (int code = 0; code < 128; ++code) {
    if (g_counts[code] > 0) counts += " " + std::to_string(code) + ":" + std::to_string(g_counts[code]);
  }
  std::printf("wall %7.3f s  CPU %7.3f s  host%s\n", wall, cpu, counts.c_str());
  std::fflush(stdout);
  const double figures[2] = {wall, cpu};
  return write(report, figures, sizeof figures) == sizeof figures ? 0 : 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long records = 50000;
  long mediaCount = 2000;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--media") == 0) mediaCount = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  setenv("BRINDLE_QUIET_LOG", "1", 0);

  kit::TempDir dir;
  const std::string backup = dir.path();
  const std::vector<Record> all = Records(records, mediaCount);
  std::vector<kit::MbdbRecord> mbdb(all.size());
  std::vector<FileInfoItem> media;
  const long every = mediaCount > 0 ? std::max(1L, records / mediaCount) : records + 1;
  for (size_t i = 0; i < all.size(); ++i) {
    mbdb[i].domain = all[i].domain;
    mbdb[i].relativePath = all[i].relative;
    const long at = static_cast<long>(i);
    if (at % every == 0 && at / every < mediaCount) {
      const std::string source = backup + "/" + DeviceFileName2BackupName(all[i].domain, all[i].relative);
      if (!kit::WriteFile(source, "")) return 1;
      // As the host lists an older backup's file: no domain, its phone path.
      media.push_back(FileInfoItem{source, "", all[i].relative});
    }
  }
  if (!kit::WriteFile(backup + "/Manifest.mbdb", kit::MbdbFile(mbdb))) return 1;
  std::printf("%ld records, %zu media files listed after the manifest\n", records, media.size());
  std::fflush(stdout);

  std::vector<double> walls, cpus;
  int failed = 0;
  for (int r = 0; r < repeat; ++r) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      _exit(RunOne(backup, media, fds[1]));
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
  if (!walls.empty()) {
    std::printf("median over %zu runs: wall %.3f s, CPU %.3f s\n", walls.size(), Median(walls), Median(cpus));
  }
  return failed;
}
