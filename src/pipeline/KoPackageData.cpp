/*
 * Connects the package's entry calls to its worker pool. Start must come before the Add calls,
 * which queue work only on an existing pool, and Clear ends both.
 */
#include "pipeline/KoPackageData.h"

#include <thread>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "pipeline/InputFiles.h"

KoPackageData::KoPackageData(const char* config_folder, const char* temp_folder)
    : config_folder(config_folder != nullptr ? config_folder : ""),
      temp_folder(temp_folder != nullptr ? temp_folder : "") {}

KoPackageData::~KoPackageData() { Clear(); }

int KoPackageData::Start(HostCallback host_callback) {
  if (pool != nullptr) return 0;
  callback = std::make_unique<KoCallback>();
  callback->deal_control = deal_control.load();
  callback->callback = host_callback;
  // hardware_concurrency may return 0, giving -1 here; the pool's Start raises anything below 1 to
  // one worker.
  pool = std::make_unique<KoThreadPool>(callback->deal_control, callback.get(),
                                        PoolThreadNumber(std::thread::hardware_concurrency()));
  return pool->Start();
}

void KoPackageData::Stop() {
  Log(1, "Stop package!");
  if (KoDealControl* word = deal_control.load()) word->word.store(kDealStop);
  if (pool != nullptr) pool->WakeListener();
}

void KoPackageData::AddFile(const char* text, int length) {
  PackageFileItem item;
  if (!deserialization_input_files_info(text, length, item)) return;
  if (pool != nullptr) pool->AddTask(item);
}

void KoPackageData::AddItems(std::vector<PackageFileItem>& items) {
  if (pool != nullptr) pool->AddTasks(items);
  // AddTasks has moved the items out, so only emptied ones are left to drop.
  items.clear();
}

void KoPackageData::AddFileFinished() {
  if (pool != nullptr) pool->SetFinished();
}

void KoPackageData::Clear() noexcept {
  // The pool goes first: its teardown still sends messages through the callback record it borrows.
  pool.reset();
  callback.reset();
}
