/*
 * Defines the state that the package's entry points share and looks up whether a data type is
 * wanted.
 */
#include "api/PackageGlobals.h"

std::atomic<KoDealControl*> deal_control{nullptr};
std::mutex uninti_lock;
std::unordered_set<ScanType> need_scan_set;
std::mutex need_scan_lock;

// InitPackageData puts these same five values back for each new package.
std::atomic<bool> has_subdirectory{true};
std::atomic<bool> is_device_backup{true};
std::atomic<bool> is_photo_folder{false};
std::atomic<bool> is_voice_memo_folder{false};
std::atomic<bool> is_low_ios_ver{false};

std::string s_config_folder;
std::string s_temp_folder;

bool IsScanWanted(ScanType type) {
  std::lock_guard<std::mutex> lock(need_scan_lock);
  // An empty set wants nothing; kScanTypeAll matches even a type never added.
  return need_scan_set.count(kScanTypeAll) != 0 || need_scan_set.count(type) != 0;
}
