// The package object behind the entry points: the two folders, the callback
// record and the worker pool (both made by Start).
#ifndef BRINDLE_PIPELINE_KO_PACKAGE_DATA_H
#define BRINDLE_PIPELINE_KO_PACKAGE_DATA_H

#include <memory>
#include <string>

#include "api/PackageTypes.h"
#include "pipeline/KoCallback.h"
#include "pipeline/KoThreadPool.h"

class KoPackageData {
 public:
  // Copies both folders (a null one as "").
  KoPackageData(const char* config_folder, const char* temp_folder);

  // Clear(). Never throws.
  ~KoPackageData();

  KoPackageData(const KoPackageData&) = delete;
  KoPackageData& operator=(const KoPackageData&) = delete;

  // Only while there is no pool: makes the callback record {the global stop
  // word, `callback`} and the pool (which sends 75 from this thread) with
  // one worker fewer than the hardware threads, at least one, and starts
  // it. Returns the number of workers started, 0 when a pool was there.
  int Start(HostCallback callback);

  // Logs "Stop package!" and writes 2 into the global stop word when there
  // is one. Joins nothing.
  void Stop();

  // Parses the file list and queues it as one task when that succeeds and
  // the pool exists; drops it otherwise (nothing tells the host).
  void AddFile(const char* text, int length);

  // Queues every item of `items` (read already, e.g. from a backup's
  // manifest) as one task each, in order, when the pool exists; `items` is
  // left empty either way.
  void AddItems(std::vector<PackageFileItem>& items);

  // Marks the input complete when the pool exists; wakes no worker.
  void AddFileFinished();

  // Tears the pool down (joins, 74, final pass), then frees the callback
  // record. Never throws.
  void Clear() noexcept;

  bool HasPool() const { return pool != nullptr; }

  std::string config_folder;
  std::string temp_folder;
  std::unique_ptr<KoCallback> callback;
  std::unique_ptr<KoThreadPool> pool;
};

#endif  // BRINDLE_PIPELINE_KO_PACKAGE_DATA_H
