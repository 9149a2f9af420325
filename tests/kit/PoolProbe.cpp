/*
 * Replaces the pool's dealing step with hooks that record, block and count, so that a test can
 * steer the workers and wait for them. Workers come in through Deal and Exited while the test
 * calls the public methods; one mutex guards the shared state and one condition variable announces
 * its changes. The hooks capture `this`, so they must not run after the probe is gone.
 */
#include "kit/PoolProbe.h"

#include <algorithm>
#include <thread>

#include "pipeline/KoThreadPool.h"

namespace kit {

PoolProbe::PoolProbe() { Install(std::chrono::milliseconds(0)); }

void PoolProbe::Install(std::chrono::milliseconds listenPoll) {
  PoolTestHooks hooks;
  hooks.deal = [this](const PackageFileItem& item) { Deal(item); };
  hooks.worker_exit = [this] { Exited(); };
  hooks.listen_poll = listenPoll;
  SetPoolTestHooks(std::move(hooks));
}

void PoolProbe::WithoutListenerPoll() { Install(std::chrono::hours(1)); }

PoolProbe::~PoolProbe() {
  // Comes first so that a worker held in Deal wakes up.
  Release();
  SetPoolTestHooks(PoolTestHooks());
}

void PoolProbe::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void PoolProbe::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void PoolProbe::SetAction(std::function<void(const PackageFileItem&)> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  action_ = std::move(action);
}

void PoolProbe::Deal(const PackageFileItem& item) {
  std::function<void(const PackageFileItem&)> action;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Recorded before the wait, so WaitTaken also counts an item that is being held.
    taken_.push_back(item.files.empty() ? std::string() : item.files[0].src_fullpath);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    action = action_;
  }
  // Runs on a copy with the mutex free, so an action may block, throw or call the probe.
  if (action) action(item);
}

void PoolProbe::Exited() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++exited_;
  }
  changed_.notify_all();
}

std::vector<std::string> PoolProbe::Taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

size_t PoolProbe::TakenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_.size();
}

size_t PoolProbe::ExitedWorkers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exited_;
}

bool PoolProbe::WaitTaken(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return taken_.size() >= count; });
}

bool PoolProbe::WaitExited(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return exited_ >= count; });
}

std::string FileListJson(const std::string& src) {
  return serialization_add_file_info({{src, "HomeDomain", "Library/x.db"}});
}

int MachineWorkerCount() {
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1, PoolThreadNumber(std::thread::hardware_concurrency()));
}

}  // namespace kit
