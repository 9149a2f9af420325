// Stands in for the per-file dealing of the worker pool: records each item
// a worker takes, can hold workers inside an item until released, and
// counts the workers that have ended.
#ifndef BRINDLE_TESTS_KIT_POOL_PROBE_H
#define BRINDLE_TESTS_KIT_POOL_PROBE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/InputFiles.h"

namespace kit {

// Installs itself as the pool's test hooks for its lifetime (one at a time).
class PoolProbe {
 public:
  PoolProbe();
  ~PoolProbe();
  PoolProbe(const PoolProbe&) = delete;
  PoolProbe& operator=(const PoolProbe&) = delete;

  // While held, a worker that takes an item waits inside it until Release.
  void Hold();
  void Release();

  // Stretches the listener's fallback poll to an hour (call before the pool
  // starts): a 74 that then comes at all was sent on its event.
  void WithoutListenerPoll();

  // Runs in the worker for each item, after it is recorded (e.g. to throw).
  void SetAction(std::function<void(const PackageFileItem&)> action);

  // The first file's source path of every item taken, in the order taken.
  std::vector<std::string> Taken() const;
  size_t TakenCount() const;
  size_t ExitedWorkers() const;

  bool WaitTaken(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitExited(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void Install(std::chrono::milliseconds listenPoll);
  void Deal(const PackageFileItem& item);
  void Exited();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool held_ = false;
  std::vector<std::string> taken_;
  size_t exited_ = 0;
  std::function<void(const PackageFileItem&)> action_;
};

// A one-file input document whose file's source path is `src`.
std::string FileListJson(const std::string& src);

// The worker count a pool has on this machine.
int MachineWorkerCount();

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_POOL_PROBE_H
