// A host presses stop on one thread while another tears the package down.
// The teardown is held inside the package-end message, where it holds the
// package lock and has its final pass (the calendar) still to run: the stop
// returns at once, the final pass sees it, and the package end goes out
// once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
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
  void WaitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return open_; });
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
      gate.WaitOpen();
    });
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
    ASSERT_EQ(0, AddBackupFolder(dir.path().c_str()));

    std::thread teardown([] { UninitPackageData(); });
    const bool inTeardown = gate.WaitArrived();
    std::chrono::steady_clock::duration stopTook{};
    if (stop && inTeardown) {
      const auto start = std::chrono::steady_clock::now();
      StopPackage();
      stopTook = std::chrono::steady_clock::now() - start;
    }
    gate.Open();
    teardown.join();
    ASSERT_TRUE(inTeardown);

    EXPECT_LT(stopTook, 100ms);
    EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
    // The calendar is read in the final pass, after the package end.
    EXPECT_EQ(stop ? 0u : 1u, host.OfCode(kMsgCalendar).size());
  }
}

}  // namespace
