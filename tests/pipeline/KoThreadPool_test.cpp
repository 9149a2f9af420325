/*
 * Runs the worker pool and its progress counter against a recording host and a probe on the
 * workers, and checks which lists are taken, in what order, and which messages the host gets. Many
 * pool tests hold the workers inside their first lists, queue more behind them, then complete the
 * input or write a stop word and release. Holding first makes the numbers of taken and waiting
 * lists exact instead of a matter of timing. The tests wait for the package end message before
 * they read the record, and tear the pool down before they check that it came once.
 */
#include "pipeline/KoThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/JsonText.h"
#include "kit/HostRecorder.h"
#include "kit/PoolProbe.h"
#include "kit/TestKit.h"

namespace {

using namespace std::chrono_literals;

PackageFileItem Item(const std::string& src) {
  PackageFileItem item;
  item.files.push_back({src, "Library/x.db", "HomeDomain"});
  return item;
}

void Add(KoThreadPool& pool, const std::string& src) {
  PackageFileItem item = Item(src);
  pool.AddTask(item);
}

std::vector<std::string> ProgressTexts(const kit::HostRecorder& host) {
  std::vector<std::string> out;
  for (const kit::HostMessage& m : host.OfCode(kMsgProgressStep)) out.push_back(m.text);
  return out;
}

// An absent code gives codes.size(), so the callers' comparison with size() - 1 fails both when
// the code is missing and when another message follows it. With three codes, a match at the end
// gives 2 and no match gives 3.
size_t LastIndexOf(const std::vector<CallbackTypeExtend>& codes, CallbackTypeExtend code) {
  size_t at = codes.size();
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) at = i;
  }
  return at;
}

// Destroys the pool on another thread; a teardown that hangs fails the test
// instead of the whole run.
void TearDownWithin(std::unique_ptr<KoThreadPool>& pool, std::chrono::seconds limit) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  std::thread teardown([&] {
    pool.reset();
    done.set_value();
  });
  if (ended.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "teardown did not end";
    // Joining would wait on the stuck teardown, and destroying a joinable std::thread calls
    // std::terminate, so the process ends here without running destructors.
    std::_Exit(1);
  }
  teardown.join();
}

// A test body's pool is a local, so it is destroyed before these members, to which it holds
// pointers. The word is declared before the record because the record stores its address.
struct PoolFixture : ::testing::Test {
  KoDealControl word;
  KoCallback record{&word, &kit::HostRecorder::Callback};
  kit::HostRecorder host;
  kit::PoolProbe probe;
};

TEST(PoolThreadNumber, LeavesOneHardwareThreadToTheHost) {
  struct Case {
    unsigned hardware;
    int workers;
  };
  // The standard lets hardware_concurrency return 0 when the count is unknown. Both 0 and 1 must
  // still give one worker, since 1 - 1 would leave nobody to empty the queue.
  const Case cases[] = {{8, 7}, {2, 1}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hardware);
    KoDealControl word;
    KoCallback record{&word, nullptr};
    KoThreadPool pool(&word, &record, PoolThreadNumber(c.hardware));
    EXPECT_EQ(c.workers, pool.Start());
    EXPECT_EQ(static_cast<size_t>(c.workers), pool.threads.size());
    pool.SetFinished();
  }
}

TEST_F(PoolFixture, ProgressCountsItemsTakenAfterTheInputIsComplete) {
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
  // The constructor itself sends the begin message, on the calling thread and before any worker is
  // started, so it is already recorded here.
  ASSERT_EQ(1u, host.Messages().size());
  EXPECT_EQ(kMsgProgressBegin, host.Messages()[0].code);
  EXPECT_EQ(GetProgressString(0, 0), host.Messages()[0].text);
  EXPECT_EQ(std::this_thread::get_id(), host.Messages()[0].thread);

  ASSERT_EQ(2, pool->Start());
  Add(*pool, "/busy1");
  Add(*pool, "/busy2");
  ASSERT_TRUE(probe.WaitTaken(2));
  for (const char* src : {"/q1", "/q2", "/q3"}) Add(*pool, src);
  pool->SetFinished();
  probe.Release();

  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  // The total is what still waited when the input was completed: five lists added minus the two in
  // the workers' hands gives 3. The busy lists send no step of their own.
  EXPECT_EQ((std::vector<std::string>{GetProgressString(1, 3), GetProgressString(2, 3),
                                      GetProgressString(3, 3)}),
            ProgressTexts(host));
  std::vector<CallbackTypeExtend> codes = host.Codes();
  EXPECT_EQ(codes.size() - 1, LastIndexOf(codes, kMsgPackageEnd)) << "74 comes after every 76";
  pool.reset();
  // Counted again after the teardown, which must not send a second package end.
  EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
  EXPECT_EQ(5u, probe.TakenCount());
  EXPECT_TRUE(host.OfCode(kMsgProgressEnd).empty());
}

TEST_F(PoolFixture, NoProgressWhenTheQueueIsEmptyAtCompletion) {
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
  pool->Start();
  Add(*pool, "/a");
  Add(*pool, "/b");
  // Both lists have left the queue before SetFinished, so the total is 0 and no step is due.
  ASSERT_TRUE(probe.WaitTaken(2));
  pool->SetFinished();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  const kit::HostMessage end = host.OfCode(kMsgPackageEnd)[0];
  EXPECT_TRUE(end.null_text);
  EXPECT_EQ(0, end.length);
  pool.reset();
  EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgProgressBegin, kMsgPackageEnd}), host.Codes());
}

TEST_F(PoolFixture, ProgressGoesOneAtATimeInOrderOfCurrent) {
  constexpr int kWorkers = 8;
  constexpr int kItems = 200;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // fetch_add returns the count before the call, so a value other than 0 means another thread is
  // still inside the handler. The yield widens the window in which an overlap would show.
  host.SetHandler([&](const kit::HostMessage& m) {
    if (m.code != kMsgProgressStep) return;
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    inside.fetch_sub(1);
  });
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, kWorkers);
  pool->Start();
  for (int i = 0; i < kItems; ++i) Add(*pool, "/f" + std::to_string(i));
  ASSERT_TRUE(probe.WaitTaken(kWorkers));
  pool->SetFinished();
  probe.Release();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  pool.reset();

  // Eight held lists out of 200 leave 192 waiting, so the steps must run from 1 of 192 to 192 of
  // 192 without a gap or a swap.
  const int queued = kItems - kWorkers;
  std::vector<std::string> expected;
  for (int i = 1; i <= queued; ++i) expected.push_back(GetProgressString(i, queued));
  EXPECT_EQ(expected, ProgressTexts(host));
  EXPECT_FALSE(overlapped.load());
  std::vector<CallbackTypeExtend> codes = host.Codes();
  EXPECT_EQ(codes.size() - 1, LastIndexOf(codes, kMsgPackageEnd));
}

TEST_F(PoolFixture, StopLeavesQueuedItemsUndealt) {
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
  pool->Start();
  Add(*pool, "/busy1");
  Add(*pool, "/busy2");
  ASSERT_TRUE(probe.WaitTaken(2));
  for (const char* src : {"/q1", "/q2", "/q3"}) Add(*pool, src);
  // Written while both workers are held, so each meets the stop when it comes back for its next
  // list, and the three queued ones stay untaken.
  word.word = kDealStop;
  probe.Release();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  TearDownWithin(pool, 10s);
  EXPECT_EQ(2u, probe.TakenCount());
  EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
}

// Lists queued together under one lock are dealt in their order, each as
// its own task: a stop between two of them leaves the rest undealt.
TEST_F(PoolFixture, ListsQueuedTogetherGoInOrderAsTasksOfTheirOwn) {
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 1);
  pool->Start();
  Add(*pool, "/busy");
  ASSERT_TRUE(probe.WaitTaken(1));
  std::vector<PackageFileItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(Item("/s" + std::to_string(i)));
  pool->AddTasks(items);
  // The stop is written from inside the dealing of /s2, by the worker itself. That list still
  // counts as taken, and /s3 to /s39 must not be, even if the worker already holds some of them.
  probe.SetAction([this](const PackageFileItem& item) {
    if (item.files[0].src_fullpath == "/s2") word.word = kDealStop;
  });
  probe.Release();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  TearDownWithin(pool, 10s);
  EXPECT_EQ((std::vector<std::string>{"/busy", "/s0", "/s1", "/s2"}), probe.Taken());
}

// A worker takes several lists at once before the input is complete; those
// it has not begun when the input becomes complete count as waiting ones:
// each sends its progress step, in order, before the package end.
TEST_F(PoolFixture, ListsHeldWhenTheInputCompletesCountInTheProgress) {
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 1);
  pool->Start();
  Add(*pool, "/busy");
  ASSERT_TRUE(probe.WaitTaken(1));
  std::vector<PackageFileItem> items;
  std::vector<std::string> all = {"/busy"};
  for (int i = 0; i < 40; ++i) {
    items.push_back(Item("/s" + std::to_string(i)));
    all.push_back("/s" + std::to_string(i));
  }
  pool->AddTasks(items);
  probe.SetAction([going](const PackageFileItem& item) {
    if (item.files[0].src_fullpath == "/s0") going.wait();
  });
  probe.Release();
  ASSERT_TRUE(probe.WaitTaken(2));  // inside /s0, holding the lists after it
  pool->SetFinished();
  go.set_value();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  TearDownWithin(pool, 10s);
  EXPECT_EQ(all, probe.Taken());
  std::vector<std::string> expected;
  // /s0 was begun before the input was complete and sends no step, which leaves 39 of the 40
  // lists, whether they sat in the queue or with the worker.
  for (int i = 1; i <= 39; ++i) expected.push_back(GetProgressString(i, 39));
  EXPECT_EQ(expected, ProgressTexts(host));
  const std::vector<CallbackTypeExtend> codes = host.Codes();
  EXPECT_EQ(codes.size() - 1, LastIndexOf(codes, kMsgPackageEnd));
}

TEST_F(PoolFixture, PauseHoldsWorkersUntilTheWordIsBackAtZero) {
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
  pool->Start();
  Add(*pool, "/busy1");
  Add(*pool, "/busy2");
  ASSERT_TRUE(probe.WaitTaken(2));
  // The pause is set while both workers are held, so they finish their busy lists and then wait
  // before taking another.
  word.word = kDealPause;
  probe.Release();
  Add(*pool, "/later1");
  Add(*pool, "/later2");
  // Nothing may be taken while paused; a short look can only miss a fault.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(2u, probe.TakenCount());
  word.word = kDealRun;
  EXPECT_TRUE(probe.WaitTaken(4));
  pool->SetFinished();
  TearDownWithin(pool, 10s);
}

TEST_F(PoolFixture, AnItemThatThrowsIsLoggedAndTheWorkerGoesOn) {
  kit::LogCapture log;
  probe.SetAction([](const PackageFileItem& item) {
    if (item.files[0].src_fullpath == "/bad") throw std::runtime_error("bad row");
    // An int is no std::exception and has no text to log, so it needs a catch-all. With a single
    // worker, dealing /good proves that the same thread outlived both throws.
    if (item.files[0].src_fullpath == "/worse") throw 42;
  });
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 1);
  pool->Start();
  for (const char* src : {"/bad", "/worse", "/good"}) Add(*pool, src);
  pool->SetFinished();
  ASSERT_TRUE(host.WaitForCode(kMsgPackageEnd));
  pool.reset();
  EXPECT_EQ((std::vector<std::string>{"/bad", "/worse", "/good"}), probe.Taken());
  EXPECT_TRUE(log.Contains("bad row", 3));
  EXPECT_TRUE(log.Contains("unknown exception", 3));
}

// Every worker has returned when a late list arrives: nobody will empty the
// queue, yet the teardown must end and 74 go out once.
TEST_F(PoolFixture, TeardownEndsTheListenerWhenNoWorkerIsLeft) {
  probe.Hold();
  auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
  pool->Start();
  Add(*pool, "/a");
  Add(*pool, "/b");
  ASSERT_TRUE(probe.WaitTaken(2));
  pool->SetFinished();
  probe.Release();
  ASSERT_TRUE(probe.WaitExited(2));
  Add(*pool, "/late");
  TearDownWithin(pool, 10s);
  EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
  EXPECT_EQ(2u, probe.TakenCount());
}

// With the fallback poll stretched to an hour, a 74 that arrives at all was
// sent on the event it waits for.
TEST(PoolListener, PackageEndFollowsItsEventWithoutPolling) {
  using Run = std::function<void(KoThreadPool&, kit::PoolProbe&, KoDealControl&)>;
  struct Case {
    const char* what;
    Run run;
    size_t taken;
  };
  // Leaves two lists taken and three queued, with the workers still held. A failing ASSERT_TRUE
  // returns from this lambda alone, and the calling case goes on.
  const Run busyThenQueued = [](KoThreadPool& pool, kit::PoolProbe& probe, KoDealControl&) {
    probe.Hold();
    Add(pool, "/busy1");
    Add(pool, "/busy2");
    ASSERT_TRUE(probe.WaitTaken(2));
    for (const char* src : {"/q1", "/q2", "/q3"}) Add(pool, src);
  };
  const Case cases[] = {
      {"input complete with an empty queue",
       [](KoThreadPool& pool, kit::PoolProbe&, KoDealControl&) { pool.SetFinished(); }, 0},
      {"the last queued item taken",
       [&](KoThreadPool& pool, kit::PoolProbe& probe, KoDealControl& word) {
         busyThenQueued(pool, probe, word);
         pool.SetFinished();
         probe.Release();
       },
       5},
      {"a stop while every worker is idle",
       [](KoThreadPool& pool, kit::PoolProbe&, KoDealControl& word) {
         word.word = kDealStop;
         // Both workers are idle, so none comes back from a list to notice the stop; this call is
         // the event that the listener gets.
         pool.WakeListener();
       },
       0},
      {"a stop word written by the host while workers are busy",
       [&](KoThreadPool& pool, kit::PoolProbe& probe, KoDealControl& word) {
         busyThenQueued(pool, probe, word);
         word.word = kDealStop;
         probe.Release();
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KoDealControl word;
    KoCallback record{&word, &kit::HostRecorder::Callback};
    kit::HostRecorder host;
    kit::PoolProbe probe;
    probe.WithoutListenerPoll();
    auto pool = std::make_unique<KoThreadPool>(&word, &record, 2);
    pool->Start();
    c.run(*pool, probe, word);
    // Not an ASSERT, so that a failed case still reaches the stop, release and teardown below.
    EXPECT_TRUE(host.WaitForCode(kMsgPackageEnd));
    std::vector<CallbackTypeExtend> codes = host.Codes();
    EXPECT_EQ(codes.size() - 1, LastIndexOf(codes, kMsgPackageEnd)) << "74 comes after every 76";
    word.word = kDealStop;  // a failed case's workers end too
    probe.Release();
    TearDownWithin(pool, 10s);
    EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
    EXPECT_EQ(c.taken, probe.TakenCount());
  }
}

TEST(ProgressManager, SendsTheDocumentOfCurrentAndTotal) {
  kit::HostRecorder host;
  ProgressManager progress(0, 0, 0, &kit::HostRecorder::Callback);
  EXPECT_EQ(0, progress.CallbackProgressBegin());
  progress.step = 1;
  progress.total = 2;
  // Each call adds step to current before sending: from 0 with step 1 and total 2 the texts are 1
  // of 2, 2 of 2 and 3 of 2. The end message repeats the last numbers without adding.
  EXPECT_EQ(0, progress.CallbackProgressing());
  EXPECT_EQ(0, progress.CallbackProgressing());
  EXPECT_EQ(0, progress.CallbackProgressing());  // current may run past total
  EXPECT_EQ(0, progress.CallbackProgressEnd());
  std::vector<kit::HostMessage> got = host.Messages();
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ(kMsgProgressBegin, got[0].code);
  EXPECT_EQ(GetProgressString(0, 0), got[0].text);
  EXPECT_EQ(GetProgressString(1, 2), got[1].text);
  EXPECT_EQ(GetProgressString(3, 2), got[3].text);
  EXPECT_EQ(kMsgProgressEnd, got[4].code);
  EXPECT_EQ(GetProgressString(3, 2), got[4].text);
}

// Without a callback nothing is sent, but the count must advance all the same: two calls with step
// 1 take it from 0 to 2, and the begin call adds nothing.
TEST(ProgressManager, CountsWithoutACallback) {
  ProgressManager progress(1, 0, 5, nullptr);
  progress.CallbackProgressBegin();
  progress.CallbackProgressing();
  progress.CallbackProgressing();
  EXPECT_EQ(2, progress.current);
}

}  // namespace
