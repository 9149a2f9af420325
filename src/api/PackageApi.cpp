#include "api/PackageApi.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/ConfigDatabase.h"
#include "common/StoreOpener.h"
#include "pipeline/HostMessages.h"
#include "pipeline/KoDealControl.h"
#include "pipeline/KoPackageData.h"
#include "pipeline/PackageThreads.h"

namespace {

constexpr const char* kVersionText = "1, 0, 0, 136";

// Guarded by uninti_lock.
KoPackageData* g_package_data = nullptr;

// Teardowns waiting for or holding uninti_lock. UninitPackageData holds the
// lock through the joins and the final pass; StopPackage must not wait
// behind it.
std::atomic<int> g_teardowns{0};

// How long StopPackage waits for the package lock held by anything but a
// teardown: the brief holders (lists being queued) are waited for.
constexpr std::chrono::milliseconds kStopLockWait{50};

struct TeardownScope {
  TeardownScope() { ++g_teardowns; }
  ~TeardownScope() { --g_teardowns; }
};

// A call from the host callback on a package thread (or under the package
// lock) would wait on its own thread; it is refused instead.
bool Refused(const char* entry) {
  if (!InPackageThread()) return false;
  Log(3, "%s refused: called back from the package's callback\n", entry);
  return true;
}

void LogException(const char* entry, const char* what) {
  Log(3, "%s failed: %s\n", entry, what != nullptr ? what : "unknown exception");
}

// Runs `body` under the package lock with this thread marked.
template <typename Body>
void Locked(const char* entry, Body body) noexcept {
  if (Refused(entry)) return;
  try {
    std::lock_guard<std::mutex> lock(uninti_lock);
    PackageThreadScope marked;
    body();
  } catch (const std::exception& e) {
    LogException(entry, e.what());
  } catch (...) {
    LogException(entry, nullptr);
  }
}

}  // namespace

void InitPackageData(const char* pass_on, const char* config_folder, const char* temp_folder) {
  if (pass_on == nullptr || config_folder == nullptr || temp_folder == nullptr) return;
  if (Refused("InitPackageData")) return;
  try {
    bool exists;
    {
      std::lock_guard<std::mutex> lock(uninti_lock);
      exists = g_package_data != nullptr || deal_control.load() != nullptr;
    }
    if (exists) UninitPackageData();

    has_subdirectory.store(true);
    is_photo_folder.store(false);
    is_voice_memo_folder.store(false);
    is_low_ios_ver.store(false);
    is_device_backup.store(true);

    InitLog(config_folder, pass_on);
    InitBackupAnalysisExtend(pass_on, config_folder);

    s_config_folder = config_folder;
    s_temp_folder = temp_folder;
    ForgetConfigRules();

    KoPackageData* package = new KoPackageData(config_folder, temp_folder);
    {
      std::lock_guard<std::mutex> lock(uninti_lock);
      g_package_data = package;
    }
    KoDealControl* word = PackageStopWord();
    word->word.store(kDealRun);
    deal_control.store(word);

    {
      std::lock_guard<std::mutex> lock(need_scan_lock);
      need_scan_set.clear();
    }
    Log(1, "brindle package sdk: %s", kVersionText);
  } catch (const std::exception& e) {
    LogException("InitPackageData", e.what());
  } catch (...) {
    LogException("InitPackageData", nullptr);
  }
}

void UninitPackageData() {
  // Counted before the lock is taken, so a stop never waits for it.
  TeardownScope teardown;
  Locked("UninitPackageData", [] {
    Log(1, "%s, at line %d", "UninitPackageData", 74);
    if (g_package_data != nullptr) {
      g_package_data->AddFileFinished();
      delete g_package_data;  // joins the pool and runs the final pass
      g_package_data = nullptr;
    }
    // Every driver has ended: no private copy of a store is in use.
    RemoveStoreCopies();
    if (deal_control.load() != nullptr) {
      // Every reader has ended; the word's storage stays for late ones.
      deal_control.store(nullptr);
      UninitBackupAnalysisExtend();
    }
  });
}

int StartPackage(int (*callback)(CallbackTypeExtend, const char*, int)) {
  Locked("StartPackage", [callback] {
    Log(1, "%s, at line %d", "StartPackage", 92);
    if (g_package_data != nullptr && !g_package_data->HasPool()) g_package_data->Start(callback);
  });
  return 0;
}

int StopPackage() {
  if (Refused("StopPackage")) return 0;
  try {
    Log(1, "%s, at line %d", "StopPackage", 103);
    // The stop word and the companion's stop take effect at once, without
    // the lock: a teardown holds it until its final pass is over, and that
    // pass must see the stop.
    KoDealControl* word = deal_control.load();
    if (word == nullptr) return 0;
    word->word.store(kDealStop);
    SetDeleteDataScanStop();
    // The rest (the log line, waking the pool's listener) under the lock,
    // unless a teardown holds it (it ends the pool itself) or it stays
    // held: another entry point may hold it while the host's callback runs
    // (a backup folder's error, the progress-begin message), and that
    // callback may be waiting for the very thread that called this. The
    // listener's own poll sees the stop word.
    const auto giveUp = std::chrono::steady_clock::now() + kStopLockWait;
    std::unique_lock<std::mutex> lock(uninti_lock, std::defer_lock);
    while (!lock.try_lock()) {
      if (g_teardowns.load() > 0 || std::chrono::steady_clock::now() >= giveUp) {
        Log(1, "Stop package!");
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PackageThreadScope marked;
    if (g_package_data != nullptr) g_package_data->Stop();
  } catch (const std::exception& e) {
    LogException("StopPackage", e.what());
  } catch (...) {
    LogException("StopPackage", nullptr);
  }
  return 0;
}

int AddPackageFile(const char* json, int length) {
  Locked("AddPackageFile", [json, length] {
    if (g_package_data != nullptr) g_package_data->AddFile(json, length);
  });
  return 0;
}

void AddPackageItems(std::vector<PackageFileItem>& items) {
  if (Refused("AddPackageFile")) {
    // One line per list, as each AddPackageFile call would give.
    for (size_t i = 1; i < items.size(); ++i) Refused("AddPackageFile");
    items.clear();
    return;
  }
  Locked("AddPackageFile", [&items] {
    if (g_package_data != nullptr) g_package_data->AddItems(items);
  });
  items.clear();
}

void AddPackageFileFinish() {
  Locked("AddPackageFileFinish", [] {
    Log(1, "%s, at line %d", "AddPackageFileFinish", 126);
    if (g_package_data != nullptr) g_package_data->AddFileFinished();
  });
}

int AddTypeNeedScan(ScanType type) {
  try {
    Log(1, "%s, at line %d", "AddTypeNeedScan", 551);
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set.insert(type);
  } catch (const std::exception& e) {
    LogException("AddTypeNeedScan", e.what());
  }
  return 0;
}

void SendPackageError(int code, const ErrorSite& site) noexcept {
  Locked("SendPackageError", [code, &site] {
    if (g_package_data != nullptr && g_package_data->callback != nullptr) {
      SendScanError(g_package_data->callback->callback, code, site);
    }
  });
}
