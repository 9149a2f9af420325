// Process-wide package state. Exported data: code in every layer, and the
// host, read these by name.
#ifndef BRINDLE_API_PACKAGE_GLOBALS_H
#define BRINDLE_API_PACKAGE_GLOBALS_H

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

#include "api/PackageTypes.h"
#include "pipeline/KoDealControl.h"

// The stop word of the running package, or null without one. Its storage
// lives for the process, so a reader never sees freed memory.
extern BRINDLE_API std::atomic<KoDealControl*> deal_control;

// Serialises the locked entry points.
extern BRINDLE_API std::mutex uninti_lock;

// Wanted data types (0 = all); guard every use with `need_scan_lock`.
extern BRINDLE_API std::unordered_set<ScanType> need_scan_set;
extern BRINDLE_API std::mutex need_scan_lock;

extern BRINDLE_API std::atomic<bool> has_subdirectory;
extern BRINDLE_API std::atomic<bool> is_device_backup;
extern BRINDLE_API std::atomic<bool> is_photo_folder;
extern BRINDLE_API std::atomic<bool> is_voice_memo_folder;
extern BRINDLE_API std::atomic<bool> is_low_ios_ver;

extern BRINDLE_API std::string s_config_folder;
extern BRINDLE_API std::string s_temp_folder;

// True when `type` or 0 is in `need_scan_set`.
bool IsScanWanted(ScanType type);

#endif  // BRINDLE_API_PACKAGE_GLOBALS_H
