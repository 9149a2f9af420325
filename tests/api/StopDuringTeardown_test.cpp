// A host presses stop on one thread while another tears the package down.
// The teardown is held inside the package-end message, where it holds the
// package lock and has its final pass (the calendar) still to run: the stop
// returns while it is held, the final pass sees it, and the package end goes out
// once. Nor does a stop wait for another entry point that holds the lock
// while the host's callback runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

using namespace std::chrono_literals;

// Opened once by the test thread; the package-end handler waits for it.
class Gate {
 public:
  void Arrive() {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
  }
  bool WaitArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return arrived_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void WaitOpen(std::chrono::seconds longest = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, longest, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

class StopDuringTeardown : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(StopDuringTeardown, StopReturnsAtOnceAndTheFinalPassSeesIt) {
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql("HomeDomain", "Library/Calendar/Calendar.sqlitedb", kit::ReadSample("calendar/Calendar.sql")),
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/Attachments/5A1D2C3E/agenda.pdf",
                             kit::ReadSample("calendar/agenda.pdf")),
  };
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped during the teardown" : "not stopped");
    kit::TempDir dir;
    ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kSubfolders));
    HostRecorder host;
    Gate gate;
    host.SetHandler([&gate](const HostMessage& m) {
      if (m.code != kMsgPackageEnd) return;
      gate.Arrive();
      gate.WaitOpen(60s);  // longer than the test waits for the stop
    });
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
    ASSERT_EQ(0, AddBackupFolder(dir.path().c_str()));

    std::thread teardown([] { UninitPackageData(); });
    const bool inTeardown = gate.WaitArrived();
    // The stop must return while the teardown is still held: a stop that
    // waited for the package lock would return only once it is let go.
    bool returned = true;
    std::thread stopper;
    Gate stopped;
    if (stop && inTeardown) {
      stopper = std::thread([&stopped] {
        StopPackage();
        stopped.Arrive();
      });
      returned = stopped.WaitArrived();
    }
    gate.Open();
    teardown.join();
    if (stopper.joinable()) stopper.join();
    ASSERT_TRUE(inTeardown);

    EXPECT_TRUE(returned) << "the stop waited for the teardown";
    EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
    // The calendar is read in the final pass, after the package end.
    EXPECT_EQ(stop ? 0u : 1u, host.OfCode(kMsgCalendar).size());
  }
}

// A backup folder whose manifest is cut short reports it (69) from the
// call itself, under the package lock. A host whose callback waits for its
// interface thread, busy pressing stop, would wait for ever if the stop
// waited for the lock: it must return while the callback is still held.
TEST_F(StopDuringTeardown, StopDoesNotWaitForACallbackHeldUnderThePackageLock) {
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Bytes("HomeDomain", "Library/SMS/sms.db", "sms"),
      kit::BackupFile::Bytes("HomeDomain", "Library/Notes/notes.sqlite", "notes")};
  kit::TempDir dir;
  ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb));
  const std::string mbdb = dir.Path("Manifest.mbdb");
  const std::string bytes = kit::ReadFile(mbdb);
  const size_t second = bytes.find("Library/Notes");
  ASSERT_NE(std::string::npos, second);
  ASSERT_TRUE(kit::WriteFile(mbdb, bytes.substr(0, second + 5)));

  HostRecorder host;
  Gate inCallback;
  host.SetHandler([&inCallback](const HostMessage& m) {
    if (m.code != kMsgError || ParseJsonOrNull(m.text)["search_type"].asString() != "manifest") return;
    inCallback.Arrive();
    inCallback.WaitOpen(60s);  // longer than the test waits for the stop
  });
  kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
  std::thread intake([&dir] { EXPECT_EQ(6, AddBackupFolder(dir.path().c_str())); });
  const bool held = inCallback.WaitArrived();

  Gate stopped;
  std::thread stopper([&stopped] {
    StopPackage();
    stopped.Arrive();
  });
  const bool returned = held && stopped.WaitArrived();
  const int word = deal_control.load() != nullptr ? deal_control.load()->word.load() : -1;
  inCallback.Open();
  intake.join();
  stopper.join();
  ASSERT_TRUE(held);

  EXPECT_TRUE(returned) << "the stop waited for the callback";
  EXPECT_EQ(kDealStop, word);
  AddPackageFileFinish();
  UninitPackageData();
  EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
}

}  // namespace
