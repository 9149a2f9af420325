// Times an older backup (a Manifest.mbdb, files flat beside it) whose host
// lists the manifest first and then its media files one AddPackageFile
// call each: every media file is reported as it comes, with the domain its
// manifest record gives, through the exported entry points.
//   mbdb_media_bench [--records N] [--media M] [--repeat R]
// Defaults: 50000 records, 2000 media files among them (chat-app and
// camera media, empty files on disk). Each run is a child process of its
// own; the figures are the wall time from the first AddPackageFile to
// UninitPackageData's return and the CPU time of the package (from
// InitPackageData), with the median over the runs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "bench_run.h"
#include "common/BackupFiles.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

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

int Callback(CallbackTypeExtend code, const char* text, int length) {
  if (code >= 0 && code < 128) ++g_counts[code];
  return bench::Host::Callback(code, text, length);
}

void Add(const std::vector<FileInfoItem>& list) {
  const std::string text = serialization_add_file_info(list);
  AddPackageFile(text.c_str(), static_cast<int>(text.size()));
}

// One package in the child: the manifest, then each media file alone.
bool RunOne(const std::string& backup, const std::vector<FileInfoItem>& media) {
  kit::TempDir temp;
  bench::Host& host = bench::Host::Instance();
  InitPackageData("mbdb-media-bench", BRINDLE_CONFIG_DIR, temp.path().c_str());
  AddTypeNeedScan(kScanTypeAll);
  StartPackage(&Callback);
  host.Begin(kMsgPackageEnd);
  Add({FileInfoItem{backup + "/Manifest.mbdb", "", ""}});
  for (const FileInfoItem& file : media) Add({file});
  host.times().finishCalled = host.Now();
  AddPackageFileFinish();
  UninitPackageData();
  host.times().uninitReturned = host.Now();
  std::string counts;
  for (int code = 0; code < 128; ++code) {
    if (g_counts[code] > 0) counts += " " + std::to_string(code) + ":" + std::to_string(g_counts[code]);
  }
  std::printf("  host%s\n", counts.c_str());
  return true;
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
    bench::ScanTimes times;
    if (!bench::ScanInChild([&] { return RunOne(backup, media); }, times)) {
      failed = 1;
      continue;
    }
    std::printf("wall %7.3f s (to UninitPackageData's return)  CPU %7.3f s\n", times.uninitReturned, times.cpuSeconds);
    walls.push_back(times.uninitReturned);
    cpus.push_back(times.cpuSeconds);
  }
  if (!walls.empty()) {
    std::printf("median over %zu runs: wall %.3f s, CPU %.3f s\n", walls.size(), Median(walls), Median(cpus));
  }
  return failed;
}
