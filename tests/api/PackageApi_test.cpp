/*
 * Drives a package through its life, from init and start over file lists to finish and teardown,
 * and checks what the host is told, what is logged and which lists the workers take. In the
 * fixture's tests a probe receives the lists, so workers can be held inside an item, released and
 * counted. The last test uses the real dealing with recorded drivers instead. The package's state
 * is global, so each test must end with a teardown, and one that might hang runs it under a time
 * limit.
 */
#include "api/PackageApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/JsonText.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PoolProbe.h"
#include "kit/TestKit.h"
#include "pipeline/HostMessages.h"

namespace {

using namespace std::chrono_literals;

// The length excludes the terminating null. The tests below get 0 for a dropped list as well, so
// they ask the probe what was really taken.
int Add(const std::string& src) {
  std::string text = kit::FileListJson(src);
  return AddPackageFile(text.c_str(), static_cast<int>(text.size()));
}

// Runs `call` on another thread; one that hangs fails the test and ends the
// run instead of blocking it.
void RunWithin(std::chrono::seconds limit, const std::function<void()>& call) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  // The thread uses call and done by reference, so this function may not return while it is
  // running.
  std::thread runner([&] {
    call();
    done.set_value();
  });
  if (ended.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not return";
    // A hung thread can be neither joined nor destroyed, since destroying a joinable thread
    // terminates the program. Leaving through _Exit also skips the destructors that might wait for
    // it.
    std::_Exit(1);
  }
  runner.join();
}

// TearDown comes before the members are destroyed, so callbacks and workers of a running package
// end while the recorder and the probe still exist.
class PackageApi : public ::testing::Test {
 protected:
  void SetUp() override { workers_ = static_cast<size_t>(kit::MachineWorkerCount()); }
  void TearDown() override { UninitPackageData(); }

  void Init() { InitPackageData("brindle-tests", config_.path().c_str(), temp_.path().c_str()); }

  // Holds every worker inside an item of its own.
  void OccupyEveryWorker() {
    // The hold comes before the lists, or a quick worker could finish one and take a second. Held
    // workers take one item each, so once as many are taken as there are workers, everything added
    // later stays in the queue.
    probe_.Hold();
    for (size_t i = 0; i < workers_; ++i) Add("/busy" + std::to_string(i));
    ASSERT_TRUE(probe_.WaitTaken(workers_));
  }

  kit::GlobalsGuard globals_;
  kit::TempDir config_;
  kit::TempDir temp_;
  kit::LogCapture log_;
  kit::HostRecorder host_;
  kit::PoolProbe probe_;
  size_t workers_ = 1;
};

TEST_F(PackageApi, ALifecycleSendsBeginThenEndOnce) {
  Init();
  EXPECT_EQ(0, StartPackage(&kit::HostRecorder::Callback));
  EXPECT_EQ(0, Add("/b/one"));
  EXPECT_EQ(0, Add("/b/two"));
  ASSERT_TRUE(probe_.WaitTaken(2));  // taken before the input is complete: no progress step
  AddPackageFileFinish();
  UninitPackageData();

  std::vector<kit::HostMessage> got = host_.Messages();
  // Exactly two messages, as both lists were taken before the finish. The begin comes on the
  // thread that called StartPackage, and the end carries a null text with length 0.
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(kMsgProgressBegin, got[0].code);
  EXPECT_EQ(GetProgressString(0, 0), got[0].text);
  EXPECT_EQ(std::this_thread::get_id(), got[0].thread);
  EXPECT_EQ(kMsgPackageEnd, got[1].code);
  EXPECT_TRUE(got[1].null_text);
  EXPECT_EQ(0, got[1].length);

  std::vector<std::string> taken = probe_.Taken();
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ((std::vector<std::string>{"/b/one", "/b/two"}), taken);

  // The listener sends the end as soon as the input is complete and drained, so its line
  // and UninitPackageData's own line may come in either order; each follows the finish and
  // comes before the pool exits.
  const std::vector<std::vector<const char*>> orders = {
      {"brindle package sdk: 1, 0, 0, 136", "StartPackage, at line 92", "Start thread pool!",
       "AddPackageFileFinish, at line 126", "Package End", "Exit thread pool!"},
      {"AddPackageFileFinish, at line 126", "UninitPackageData, at line 74", "Exit thread pool!"},
  };
  // Each chain is searched onward from its last hit. A missing line gives -1, which is not greater
  // than the position before it, so absence and wrong order fail alike.
  for (const std::vector<const char*>& lines : orders) {
    int at = -1;
    for (const char* line : lines) {
      SCOPED_TRACE(line);
      int next = log_.IndexOf(line, at + 1);
      EXPECT_GT(next, at);
      at = next;
    }
  }
  EXPECT_EQ(nullptr, deal_control.load());
}

TEST_F(PackageApi, InitWithANullArgumentLeavesThePackageRunning) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  const std::string config = config_.path();
  // Each row has one null and two usable values that differ from the current ones, so taking over
  // even part of a refused call would show in the config folder.
  const char* arguments[][3] = {
      {nullptr, "/other/config", "/other/temp"},
      {"brindle-tests", nullptr, "/other/temp"},
      {"brindle-tests", "/other/config", nullptr},
  };
  for (auto& a : arguments) InitPackageData(a[0], a[1], a[2]);
  EXPECT_EQ(config, s_config_folder);
  EXPECT_EQ(1u, log_.Count(1, "brindle package sdk"));
  Add("/still/running");
  EXPECT_TRUE(probe_.WaitTaken(1));
}

TEST_F(PackageApi, InitTwiceTearsTheFirstPackageDownFirst) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  Add("/first");
  ASSERT_TRUE(probe_.WaitTaken(1));
  // Set on the first package only, to show below that the second does not inherit it.
  AddTypeNeedScan(kScanTypeMessages);
  Init();

  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size()) << "the first package ended before the second began";
  int exited = log_.IndexOf("Exit thread pool!");
  // Finds the second start line by searching from just behind the first, and that line must come
  // after the first pool's exit.
  int second = log_.IndexOf("brindle package sdk", log_.IndexOf("brindle package sdk") + 1);
  EXPECT_GE(exited, 0);
  EXPECT_GT(second, exited);
  // The new package has its own control, already set to run although its pool has not been
  // started.
  ASSERT_NE(nullptr, deal_control.load());
  EXPECT_EQ(kDealRun, deal_control.load()->word.load());
  EXPECT_FALSE(IsScanWanted(kScanTypeMessages));

  Add("/before/start");  // the new package has no pool yet: dropped
  StartPackage(&kit::HostRecorder::Callback);
  AddPackageFileFinish();
  UninitPackageData();
  EXPECT_EQ((std::vector<std::string>{"/first"}), probe_.Taken());
  EXPECT_EQ(2u, host_.OfCode(kMsgProgressBegin).size());
  EXPECT_EQ(2u, host_.OfCode(kMsgPackageEnd).size());
}

// Each entry point must be callable with no package at all: it logs its line, returns 0 where it
// returns anything, and starts no pool. Two teardowns in a row are part of this.
TEST_F(PackageApi, EntryPointsWithoutAPackageOnlyLog) {
  UninitPackageData();
  UninitPackageData();
  EXPECT_EQ(0, StartPackage(&kit::HostRecorder::Callback));
  EXPECT_EQ(0, StopPackage());
  EXPECT_EQ(0, Add("/nowhere"));
  AddPackageFileFinish();
  EXPECT_EQ(2u, log_.Count(1, "UninitPackageData, at line 74"));
  EXPECT_EQ(1u, log_.Count(1, "StopPackage, at line 103"));
  EXPECT_EQ(0u, log_.Count(1, "Stop package!"));
  EXPECT_EQ(0u, log_.Count(1, "Start thread pool!"));
  EXPECT_EQ(-1, log_.IndexOf("Exit thread pool!"));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(0u, probe_.TakenCount());
}

TEST_F(PackageApi, ANullCallbackRunsThePackageSilently) {
  Init();
  StartPackage(nullptr);
  Add("/a");
  Add("/b");
  AddPackageFileFinish();
  UninitPackageData();
  EXPECT_EQ(2u, probe_.TakenCount());
  EXPECT_TRUE(host_.Messages().empty());
  // The end is still logged, so the package ran to completion and only the messages were left out.
  EXPECT_GE(log_.IndexOf("Package End"), 0);
}

TEST_F(PackageApi, ASecondStartChangesNothing) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  StartPackage(&kit::HostRecorder::Callback);
  // Both calls log their entry, but only the first starts a pool and sends the begin.
  EXPECT_EQ(2u, log_.Count(1, "StartPackage, at line 92"));
  EXPECT_EQ(1u, log_.Count(1, "Start thread pool!"));
  EXPECT_EQ(1u, host_.OfCode(kMsgProgressBegin).size());
}

TEST_F(PackageApi, AListBeforeStartOrWithAWrongLengthIsDropped) {
  Init();
  EXPECT_EQ(0, Add("/before/start"));
  StartPackage(&kit::HostRecorder::Callback);
  const std::string text = kit::FileListJson("/wrong/length");
  const int length = static_cast<int>(text.size());
  // One byte short, one too long, negative and zero. The long one takes in the terminating null,
  // so it still lies within the string. Every call returns 0, so only the list of taken items
  // shows that these were dropped.
  for (int wrong : {length - 1, length + 1, -1, 0}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(0, AddPackageFile(text.c_str(), wrong));
  }
  EXPECT_EQ(0, AddPackageFile(nullptr, 0));
  EXPECT_EQ(0, Add("/right"));
  AddPackageFileFinish();
  UninitPackageData();
  EXPECT_EQ((std::vector<std::string>{"/right"}), probe_.Taken());
}

TEST_F(PackageApi, WantedTypesAreStoredOnceAndClearedByInit) {
  Init();
  // Four calls are logged but three values are stored, since 11 comes twice. The 99 is kept as
  // given.
  for (int type : {0, 99, 11, 11}) EXPECT_EQ(0, AddTypeNeedScan(static_cast<ScanType>(type)));
  {
    // The inner scope releases the lock before Init has to clear the set.
    std::lock_guard<std::mutex> lock(need_scan_lock);
    EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeAll, static_cast<ScanType>(99), kScanTypeMessages}),
              need_scan_set);
  }
  EXPECT_EQ(4u, log_.Count(1, "AddTypeNeedScan, at line 551"));
  Init();
  std::lock_guard<std::mutex> lock(need_scan_lock);
  EXPECT_TRUE(need_scan_set.empty());
}

TEST_F(PackageApi, InitResetsTheInputFlagsAndUninitKeepsThem) {
  // Each flag starts opposite to the value that Init gives it, so a flag left untouched fails.
  has_subdirectory = false;
  is_device_backup = false;
  is_photo_folder = true;
  is_voice_memo_folder = true;
  is_low_ios_ver = true;
  Init();
  EXPECT_TRUE(has_subdirectory.load());
  EXPECT_TRUE(is_device_backup.load());
  EXPECT_FALSE(is_photo_folder.load());
  EXPECT_FALSE(is_voice_memo_folder.load());
  EXPECT_FALSE(is_low_ios_ver.load());
  EXPECT_EQ(config_.path(), s_config_folder);
  EXPECT_EQ(temp_.path(), s_temp_folder);
  // Changed once more to tell the two calls apart: Init would reset this flag, the teardown must
  // leave it.
  is_photo_folder = true;
  UninitPackageData();
  EXPECT_TRUE(is_photo_folder.load());
  EXPECT_EQ(config_.path(), s_config_folder);
}

TEST_F(PackageApi, StopBeforeStartRunsNoTask) {
  Init();
  EXPECT_EQ(0, StopPackage());
  EXPECT_EQ(1u, log_.Count(1, "Stop package!"));
  // Writable arrays, because the search takes pointers to non-const char.
  char version[] = "12";
  char root[] = "/tmp";
  char* buffer = nullptr;
  int length = 0;
  EXPECT_EQ(1, SearchSmsDeleteData(version, root, &buffer, &length, nullptr)) << "the companion's search is stopped";

  StartPackage(&kit::HostRecorder::Callback);
  Add("/a");
  Add("/b");
  // The end arrives although the input was never declared complete: a stopped package does not
  // wait for the finish.
  ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
  // Both lists are still in the queue and nobody will take them, so a teardown that waited for an
  // empty queue would hang here.
  RunWithin(10s, [] { UninitPackageData(); });
  EXPECT_EQ(0u, probe_.TakenCount());
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
}

TEST_F(PackageApi, StopDuringWorkDealsNoFurtherItem) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  OccupyEveryWorker();
  for (const char* src : {"/q1", "/q2", "/q3"}) Add(src);
  // Stopped while every worker is inside an item. Those items run to their end, but the three
  // queued lists stay untouched, so the count remains at the number of workers.
  StopPackage();
  probe_.Release();
  ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
  RunWithin(10s, [] { UninitPackageData(); });
  EXPECT_EQ(workers_, probe_.TakenCount());
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
}

TEST_F(PackageApi, UninitWaitsForTheQueueToDrain) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  OccupyEveryWorker();
  Add("/q1");
  Add("/q2");
  // Runs on a thread of its own so that this one can release the workers. No finish was called
  // before, so the teardown has to complete the input itself.
  std::future<void> uninit = std::async(std::launch::async, [] { UninitPackageData(); });
  // It cannot return while workers hold items; a short look can only miss a fault.
  EXPECT_EQ(std::future_status::timeout, uninit.wait_for(200ms));
  probe_.Release();
  ASSERT_EQ(std::future_status::ready, uninit.wait_for(10s));
  EXPECT_EQ(workers_ + 2, probe_.TakenCount());
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
  // The total is 2 and not workers_ + 2, because the held items were taken before the input was
  // complete and only the two queued ones count as steps.
  EXPECT_EQ(GetProgressString(2, 2), host_.OfCode(kMsgProgressStep).back().text);
  EXPECT_LT(log_.IndexOf("Package End"), log_.IndexOf("Exit thread pool!"));
}

// Every worker has returned when a late list arrives: the queue never
// empties, yet the teardown must end and 74 go out once.
TEST_F(PackageApi, UninitEndsWhenALateListHasNoWorkerLeft) {
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  OccupyEveryWorker();
  AddPackageFileFinish();
  probe_.Release();
  // The list may be added only after the last worker has left, otherwise one of them could still
  // take it.
  ASSERT_TRUE(probe_.WaitExited(workers_));
  Add("/late");
  RunWithin(10s, [] { UninitPackageData(); });
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
  EXPECT_EQ(workers_, probe_.TakenCount());
}

TEST_F(PackageApi, ACallbackCallingBackIntoThePackageIsRefused) {
  const std::string config = config_.path();
  // Calls back from three kinds of thread: the host's own inside StartPackage, a worker, and the
  // listener. Each call must be refused, as carrying it out would have the package wait for the
  // very thread that is calling.
  host_.SetHandler([&](const kit::HostMessage& m) {
    if (m.code == kMsgProgressBegin) StopPackage();  // host thread, inside StartPackage
    if (m.code == kMsgProgressStep) Add("/from/worker");
    if (m.code == kMsgPackageEnd) {
      UninitPackageData();  // listener thread
      InitPackageData("x", config.c_str(), config.c_str());
    }
  });
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  OccupyEveryWorker();
  // This is the only item taken after the finish, so there is one progress step and therefore one
  // refused AddPackageFile.
  Add("/queued");
  AddPackageFileFinish();
  probe_.Release();
  ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
  RunWithin(10s, [] { UninitPackageData(); });

  EXPECT_EQ(0u, log_.Count(1, "Stop package!"));
  for (const char* entry : {"StopPackage", "AddPackageFile", "UninitPackageData", "InitPackageData"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(1u, log_.Count(3, std::string(entry) + " refused"));
  }
  // The list offered from the worker's callback is not among the items, and the single start line
  // below shows that no second package came up.
  EXPECT_EQ(workers_ + 1, probe_.TakenCount());
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
  EXPECT_EQ(1u, log_.Count(1, "brindle package sdk"));
}

// A host may hold one lock of its own around AddPackageFile and around its
// callback; a progress message must not be sent under the queue's lock.
TEST_F(PackageApi, ProgressIsSentOutsideTheQueueLock) {
  std::mutex hostLock;
  std::mutex m;
  std::condition_variable cv;
  bool inProgress = false;
  bool added = false;
  bool timedOut = false;
  // Holds the first progress message open until the other thread has added a list. If the message
  // were sent under the queue's lock, that call would block and the wait would run into its five
  // seconds.
  host_.SetHandler([&](const kit::HostMessage& msg) {
    if (msg.code != kMsgProgressStep) return;
    std::unique_lock<std::mutex> lock(m);
    // Later steps return at once, so only the first one plays the scenario.
    if (inProgress) return;
    inProgress = true;
    cv.notify_all();
    timedOut = !cv.wait_for(lock, 5s, [&] { return added; });
    // Gives up the test's own lock before asking for the host's, so the handler never holds both.
    lock.unlock();
    std::lock_guard<std::mutex> host(hostLock);
  });
  Init();
  StartPackage(&kit::HostRecorder::Callback);
  OccupyEveryWorker();
  Add("/queued");
  AddPackageFileFinish();
  probe_.Release();
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inProgress; }));
  }
  {
    // Adds under the host's lock while a worker is still inside the callback, as such a host
    // would.
    std::lock_guard<std::mutex> host(hostLock);
    Add("/while/the/host/is/called");
  }
  {
    std::lock_guard<std::mutex> lock(m);
    added = true;
  }
  cv.notify_all();
  // Has to happen in the test body: the handler uses local locks and flags that are gone by the
  // time TearDown runs.
  RunWithin(10s, [] { UninitPackageData(); });
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(workers_ + 2, probe_.TakenCount());
}

// The real per-file dealing files a calendar store; the final pass runs on
// the thread tearing down, after the package end.
TEST(PackageEndToEnd, TheFinalPassFollowsThePackageEndOnTheUninitThread) {
  kit::GlobalsGuard globals;
  kit::TempDir backup;
  kit::HostRecorder host;
  DriverRecorder drivers;
  // Makes the reminders driver fail with result 6, while the calendar driver sends a document
  // through the probe below. One store thus yields a success and an error.
  drivers.SetResult(DriverKind::kReminders, 6);
  drivers.SetProbe([](DriverCall& call, DriverMaps&) {
    if (call.kind == DriverKind::kCalendar) SendHostMessage(call.callback, kMsgCalendar, "{}");
  });
  // The file name is the hash a device backup gives to this domain and path, in a subfolder named
  // by its first two digits. The content is no database, as the recorded drivers take the place of
  // the real ones.
  const std::string store = backup.Path("20/2041457d5fe04d39d0ab481178355df6781e6858");
  ASSERT_TRUE(kit::WriteFile(store, "calendar"));
  const std::string list =
      serialization_add_file_info({{store, "HomeDomain", "Library/Calendar/Calendar.sqlitedb"}});

  InitPackageData("brindle-tests", BRINDLE_CONFIG_DIR, backup.path().c_str());
  AddTypeNeedScan(kScanTypeCalendar);
  AddTypeNeedScan(kScanTypeReminders);
  StartPackage(&kit::HostRecorder::Callback);
  AddPackageFile(list.c_str(), static_cast<int>(list.size()));
  AddPackageFileFinish();
  UninitPackageData();

  // The list may be taken before or after the input is complete (76 or not).
  std::vector<kit::HostMessage> got;
  for (const kit::HostMessage& m : host.Messages()) {
    // Progress steps depend on timing, so they are left out before the order is checked.
    if (m.code != kMsgProgressStep) got.push_back(m);
  }
  ASSERT_EQ(4u, got.size()) << ::testing::PrintToString(host.Codes());
  EXPECT_EQ(kMsgProgressBegin, got[0].code);
  EXPECT_EQ(kMsgPackageEnd, got[1].code);
  // The end comes from another thread, but the calendar document and the error both arrive on this
  // one, after it. A host must therefore expect messages until UninitPackageData has returned.
  EXPECT_NE(std::this_thread::get_id(), got[1].thread);
  EXPECT_EQ(kMsgCalendar, got[2].code);
  EXPECT_EQ(std::this_thread::get_id(), got[2].thread);
  EXPECT_EQ(kMsgError, got[3].code);
  EXPECT_EQ(std::this_thread::get_id(), got[3].thread);
  EXPECT_EQ(GenerateErrorJsonString(6, "reminder", 1407), got[3].text);
  // Both drivers ran for the one store, the calendar first, and the failure of the second did not
  // hold back the document of the first.
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kCalendar, DriverKind::kReminders}), drivers.Kinds());
}

}  // namespace
