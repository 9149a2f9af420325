#include "pipeline/KoThreadPool.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "DeviceSalvage.h"
#include "pipeline/HostMessages.h"
#include "pipeline/PackageThreads.h"

namespace {

std::mutex g_hooks_mutex;
std::shared_ptr<const PoolTestHooks> g_hooks;

// Without hooks (outside the tests) a worker's look-up per item takes no lock.
std::atomic<bool> g_has_hooks{false};

std::shared_ptr<const PoolTestHooks> Hooks() {
  if (!g_has_hooks.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

// Every change the listener waits for wakes it; the poll only catches a stop
// word that a host writes through the exported `deal_control` while every
// worker is idle.
constexpr std::chrono::milliseconds kListenPoll(1000);

// The most lists a worker takes under one lock before the input is complete.
constexpr size_t kMostTakenAtOnce = 64;

}  // namespace

void SetPoolTestHooks(PoolTestHooks hooks) {
  std::shared_ptr<const PoolTestHooks> next;
  if (hooks.deal || hooks.worker_exit || hooks.listen_poll.count() > 0 || hooks.workers > 0) next.reset(new PoolTestHooks(std::move(hooks)));
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_has_hooks.store(next != nullptr, std::memory_order_release);
  g_hooks = std::move(next);
}

int PoolThreadNumber(unsigned hardwareThreads) { return static_cast<int>(hardwareThreads) - 1; }

KoThreadPool::KoThreadPool(KoDealControl* deal_control, KoCallback* callback, int thread_num)
    : thread_num(thread_num),
      callback(callback),
      deal_control(deal_control),
      deal_file(new KoDealFile(deal_control, callback)),
      progress(0, 0, 0, callback != nullptr ? callback->callback : nullptr) {
  progress.CallbackProgressBegin();
}

KoThreadPool::~KoThreadPool() {
  Clear();
  Log(1, "Exit thread pool!");
}

bool KoThreadPool::Stopped() const {
  return deal_control != nullptr && deal_control->word.load(std::memory_order_relaxed) == kDealStop;
}

int KoThreadPool::Start() {
  Log(1, "Start thread pool!");
  try {
    listener = std::thread(&KoThreadPool::ListenThread, this);
    std::shared_ptr<const PoolTestHooks> hooks = Hooks();
    const int asked = hooks && hooks->workers > 0 ? hooks->workers : thread_num;
    thread_count = asked > 0 ? asked : 1;
    workers_asked_ = static_cast<size_t>(thread_count);
    threads.reserve(static_cast<size_t>(thread_count));
    for (int i = 0; i < thread_count; ++i) threads.emplace_back(&KoThreadPool::DealFileThread, this);
  } catch (const std::exception& e) {
    Log(3, "thread pool started %zu of %d workers: %s\n", threads.size(), thread_count, e.what());
    thread_count = static_cast<int>(threads.size());
  }
  return thread_count;
}

void KoThreadPool::AddTask(PackageFileItem& item) {
  {
    std::lock_guard<std::mutex> lock(task_mutex);
    tasks.push(std::move(item));
  }
  task_cond.notify_one();
}

void KoThreadPool::AddTasks(std::vector<PackageFileItem>& items) {
  if (items.empty()) return;
  {
    std::lock_guard<std::mutex> lock(task_mutex);
    for (PackageFileItem& item : items) tasks.push(std::move(item));
  }
  if (items.size() >= static_cast<size_t>(thread_count)) {
    task_cond.notify_all();
  } else {
    for (size_t i = 0; i < items.size(); ++i) task_cond.notify_one();
  }
}

void KoThreadPool::MarkFinishedLocked() {
  finished = true;
  held_.fetch_or(kInputComplete);
}

void KoThreadPool::SetFinished() {
  {
    std::lock_guard<std::mutex> lock(task_mutex);
    MarkFinishedLocked();
  }
  listen_cond_.notify_all();
}

uint64_t KoThreadPool::HeldCount() const { return held_.load() & ~kInputComplete; }

bool KoThreadPool::DrainedLocked() const { return finished && tasks.empty() && HeldCount() == 0; }

void KoThreadPool::StepProgressLocked(std::string& doc, uint64_t& ticket) {
  if (first_progress) {
    progress.step = 1;
    // The list about to begin counts, as do the lists workers hold.
    progress.total = static_cast<int>(tasks.size() + HeldCount());
    first_progress = false;
  }
  doc = progress.Advance();
  ticket = next_ticket_++;
  ++pending_progress_;
}

void KoThreadPool::WakeListener() {
  // Taking the lock orders this wake-up after the listener's last test of
  // the stop word, so it cannot fall between that test and its wait.
  { std::lock_guard<std::mutex> lock(task_mutex); }
  listen_cond_.notify_all();
}

void KoThreadPool::DealFileThread() {
  PackageThreadScope marked;
  std::vector<PackageFileItem> taken;
  try {
    taken.reserve(kMostTakenAtOnce);
  } catch (const std::exception&) {
    // Then one list at a time.
  }
  for (;;) {
    try {
      if (!DealNextTask(taken)) break;
    } catch (const std::exception& e) {
      Log(3, "worker thread: %s, going on with the next item\n", e.what());
    } catch (...) {
      Log(3, "worker thread: unknown exception, going on with the next item\n");
    }
  }
  // A worker ends at a stop or once the input is drained: either may be
  // what the listener waits for.
  WakeListener();
  std::shared_ptr<const PoolTestHooks> hooks = Hooks();
  if (hooks && hooks->worker_exit) hooks->worker_exit();
}

bool KoThreadPool::DealNextTask(std::vector<PackageFileItem>& taken) {
  if (DealShouldStop(deal_control)) return false;

  taken.clear();
  bool report = false;
  uint64_t ticket = 0;
  std::string doc;
  bool drained = false;
  {
    std::unique_lock<std::mutex> lock(task_mutex);
    task_cond.wait(lock, [this] { return Stopped() || !tasks.empty() || finished; });
    if (Stopped()) return false;
    size_t share = 1;
    if (finished) {
      if (tasks.empty()) return false;
      StepProgressLocked(doc, ticket);
      report = true;
    } else if (taken.capacity() >= kMostTakenAtOnce) {
      // Before the input is complete a worker takes its share of what
      // waits, so that the workers of a backup of hundreds of thousands of
      // files meet here once per few lists, not once per list. The lists
      // it holds still count as waiting (BeginHeld).
      share = tasks.size() / (2 * workers_asked_);
      if (share < 1) share = 1;
      if (share > kMostTakenAtOnce) share = kMostTakenAtOnce;
    }
    for (size_t i = 0; i < share; ++i) {
      taken.push_back(std::move(tasks.front()));
      tasks.pop();
    }
    held_.fetch_add(taken.size() - 1);  // all but the one begun now
    drained = DrainedLocked();
  }
  if (drained) listen_cond_.notify_all();
  if (report) SendProgressInTurn(ticket, doc);
  DealItem(taken[0]);
  for (size_t i = 1; i < taken.size(); ++i) {
    if (DealShouldStop(deal_control)) {
      held_.fetch_sub(taken.size() - i);  // dropped, as a stop leaves the queue
      taken.clear();
      return false;
    }
    BeginHeld();
    DealItem(taken[i]);
  }
  taken.clear();
  return true;
}

void KoThreadPool::BeginHeld() {
  // Begun before the input is complete: no progress, as for a list taken
  // then. The completion and this test are one word, so a list is begun
  // either before it (and not counted) or after it (and counted).
  uint64_t state = held_.load();
  while ((state & kInputComplete) == 0) {
    if (held_.compare_exchange_weak(state, state - 1)) return;
  }
  // Begun after: as a list taken from the queue now, with its step.
  std::string doc;
  uint64_t ticket = 0;
  bool drained = false;
  {
    std::lock_guard<std::mutex> lock(task_mutex);
    StepProgressLocked(doc, ticket);
    held_.fetch_sub(1);
    drained = DrainedLocked();
  }
  if (drained) listen_cond_.notify_all();
  SendProgressInTurn(ticket, doc);
}

void KoThreadPool::SendProgressInTurn(uint64_t ticket, const std::string& doc) noexcept {
  {
    std::unique_lock<std::mutex> lock(progress_mutex_);
    progress_cond_.wait(lock, [&] { return serving_ticket_ == ticket; });
    SendHostMessage(progress.callback, kMsgProgressStep, doc);
    ++serving_ticket_;
  }
  progress_cond_.notify_all();
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(task_mutex);
    last = --pending_progress_ == 0 && DrainedLocked();
  }
  if (last) listen_cond_.notify_all();
}

void KoThreadPool::DealItem(PackageFileItem& item) noexcept {
  try {
    std::shared_ptr<const PoolTestHooks> hooks = Hooks();
    if (hooks && hooks->deal) {
      hooks->deal(item);
    } else {
      deal_file->Deal(std::move(item));
    }
  } catch (const std::exception& e) {
    Log(3, "dealing a file list of %zu files failed: %s\n", item.files.size(), e.what());
  } catch (...) {
    Log(3, "dealing a file list of %zu files failed: unknown exception\n", item.files.size());
  }
}

void KoThreadPool::ListenThread() {
  PackageThreadScope marked;
  try {
    std::shared_ptr<const PoolTestHooks> hooks = Hooks();
    const std::chrono::milliseconds poll = hooks && hooks->listen_poll.count() > 0 ? hooks->listen_poll : kListenPoll;
    std::unique_lock<std::mutex> lock(task_mutex);
    // 74 waits for the 76 messages already handed out, so it comes last.
    while (!(DrainedLocked() && pending_progress_ == 0) && !Stopped() && !closing_) {
      listen_cond_.wait_for(lock, poll);
    }
  } catch (const std::exception& e) {
    Log(3, "listener thread: %s\n", e.what());
  }
  Log(1, "Package End");
  SendHostMessage(callback != nullptr ? callback->callback : nullptr, kMsgPackageEnd);
}

void KoThreadPool::Clear() noexcept {
  try {
    {
      std::lock_guard<std::mutex> lock(task_mutex);
      MarkFinishedLocked();  // without it a pool torn down early would never end
    }
    task_cond.notify_all();
    for (std::thread& worker : threads) {
      if (worker.joinable()) worker.join();
    }
    {
      // A list queued after every worker had ended has no one to take it:
      // drop it as after a stop, and let the listener end.
      std::lock_guard<std::mutex> lock(task_mutex);
      closing_ = true;
      std::queue<PackageFileItem>().swap(tasks);
    }
    listen_cond_.notify_all();
    if (listener.joinable()) listener.join();
  } catch (const std::exception& e) {
    Log(3, "thread pool teardown: %s\n", e.what());
  }
  delete deal_file;  // runs the final pass; its destructor does not throw
  deal_file = nullptr;
  threads.clear();
}
