// The package's worker pool: a queue of file lists, workers that hand each
// to the shared KoDealFile, and a listener that sends the package end (74)
// once all queued input has been taken up.
#ifndef BRINDLE_PIPELINE_KO_THREAD_POOL_H
#define BRINDLE_PIPELINE_KO_THREAD_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/InputFiles.h"
#include "pipeline/KoCallback.h"
#include "pipeline/KoDealControl.h"
#include "pipeline/KoDealFile.h"
#include "pipeline/ProgressManager.h"

// The worker count the pool is asked for on a machine reporting
// `hardwareThreads`: one less, so the host keeps a thread (Start makes it at
// least one).
int PoolThreadNumber(unsigned hardwareThreads);

class KoThreadPool {
 public:
  // Borrows the stop word and the callback record (both outlive the pool),
  // makes the KoDealFile and sends the progress begin (75) from this thread.
  KoThreadPool(KoDealControl* deal_control, KoCallback* callback, int thread_num);

  // Clear(), then logs "Exit thread pool!". Never throws.
  ~KoThreadPool();

  KoThreadPool(const KoThreadPool&) = delete;
  KoThreadPool& operator=(const KoThreadPool&) = delete;

  // Starts the listener and max(thread_num, 1) workers; returns the number
  // of workers running (fewer only when the system refuses a thread).
  int Start();

  // Moves `item` to the back of the queue and wakes one idle worker.
  void AddTask(PackageFileItem& item);

  // Moves every item of `items` to the back of the queue, in order, under
  // one lock, and wakes as many idle workers as there are items.
  void AddTasks(std::vector<PackageFileItem>& items);

  // The input is complete. Wakes the listener but no worker: they see it
  // at their next wake-up.
  void SetFinished();

  // Has the listener test its conditions again now (after a stop).
  void WakeListener();

  // Teardown on the calling thread: wakes and joins every worker (they end
  // once the queue is drained, or at a stop), lets the listener end (74 goes
  // out exactly once) and joins it, drops items no worker is left to take,
  // then deletes the KoDealFile, whose destructor runs the final pass.
  // Must not run on a pool thread. Never throws.
  void Clear() noexcept;

  void DealFileThread();
  void ListenThread();

  int thread_num;
  std::vector<std::thread> threads;
  std::thread listener;
  std::queue<PackageFileItem> tasks;
  std::mutex task_mutex;  // over tasks, finished, first_progress, progress and the counters below
  std::condition_variable task_cond;
  int thread_count = 0;
  bool finished = false;
  bool first_progress = true;
  KoCallback* callback;
  KoDealControl* deal_control;
  KoDealFile* deal_file;
  ProgressManager progress;

 private:
  bool Stopped() const;
  // One turn of a worker: takes a list (before the input is complete, a
  // share of what waits) into `taken` and deals it; false when the worker
  // is to end.
  bool DealNextTask(std::vector<PackageFileItem>& taken);
  // Before a list taken in a share begins: after the input is complete it
  // takes its progress step, as a list taken from the queue then does.
  void BeginHeld();
  // Under task_mutex: the input complete (also in `held_`).
  void MarkFinishedLocked();
  // Under task_mutex: the next progress step's text and ticket.
  void StepProgressLocked(std::string& doc, uint64_t& ticket);
  // Under task_mutex: the input complete, nothing queued, nothing held.
  bool DrainedLocked() const;
  uint64_t HeldCount() const;
  // Sends the 76 of `ticket` once every earlier ticket's has gone, outside
  // task_mutex so a host that locks around AddPackageFile and its callback
  // cannot deadlock with a worker.
  void SendProgressInTurn(uint64_t ticket, const std::string& doc) noexcept;
  // Hands `item` over to the dealing, which takes it.
  void DealItem(PackageFileItem& item) noexcept;

  // Woken by every change the listener waits for: the input complete and
  // drained, the last pending 76 sent, a worker ended, a stop, the teardown.
  std::condition_variable listen_cond_;
  bool closing_ = false;           // workers joined: the listener ends now
  uint64_t next_ticket_ = 0;       // 76 messages handed out
  uint64_t pending_progress_ = 0;  // 76 messages handed out, not sent yet
  // Lists taken in shares and not begun yet, and kInputComplete once the
  // input is complete (set under task_mutex; read and counted down without
  // it before then).
  static constexpr uint64_t kInputComplete = uint64_t{1} << 63;
  std::atomic<uint64_t> held_{0};
  size_t workers_asked_ = 1;       // set before the workers start, never after

  std::mutex progress_mutex_;
  std::condition_variable progress_cond_;
  uint64_t serving_ticket_ = 0;  // the next 76 to send, under progress_mutex_
};

// Test seams: `deal` receives each item in place of KoDealFile::Deal;
// `worker_exit` runs when a worker thread ends; a positive `listen_poll`
// replaces the listener's fallback poll of one second; a positive `workers`
// replaces the pool's worker count (benchmarks at fixed counts). Empty
// values restore the normal path. Set them while no pool runs.
struct PoolTestHooks {
  std::function<void(const PackageFileItem&)> deal;
  std::function<void()> worker_exit;
  std::chrono::milliseconds listen_poll{0};
  int workers = 0;
};
void SetPoolTestHooks(PoolTestHooks hooks);

#endif  // BRINDLE_PIPELINE_KO_THREAD_POOL_H
