// The host's entry points (besides the backup-folder calls). C++ linkage:
// the exported names encode the parameter types the host binds to.
//
// Calling order: InitPackageData; AddTypeNeedScan as often as needed;
// StartPackage; AddPackageFile any number of times; AddPackageFileFinish;
// StopPackage at any time; UninitPackageData last. The five calls that take
// `uninti_lock` (all but InitPackageData and AddTypeNeedScan) refuse, with
// a level-3 log line, to run from the host callback while it is called on a
// package thread or inside one of them; so does InitPackageData. No entry
// point throws.
#ifndef BRINDLE_API_PACKAGE_API_H
#define BRINDLE_API_PACKAGE_API_H

#include <vector>

#include "api/PackageTypes.h"
#include "pipeline/InputFiles.h"

// Starts a new package: tears down an existing one first (final pass
// included), resets the input flags, opens the companion layer's log and
// backup analysis with `pass_on` (not read here) and `config_folder`,
// stores both folders, creates the package object and the stop word (0) and
// clears the wanted types. Does nothing when an argument is null.
BRINDLE_API void InitPackageData(const char* pass_on, const char* config_folder,
                                 const char* temp_folder);

// Marks the input complete and tears the package down on this thread: waits
// for the queue to drain and every pool thread to end (74 is sent by then),
// runs the final pass, frees the package and the stop word's pointer, and
// closes the backup analysis. Without a package only logs.
BRINDLE_API void UninitPackageData();

// Stores `callback` (null allowed: nothing is sent) and starts the pool,
// sending 75 from this thread. A second call changes nothing. Returns 0.
BRINDLE_API int StartPackage(int (*callback)(CallbackTypeExtend, const char*, int));

// Writes 2 into the stop word and stops the companion layer's search at
// once, without the package lock, so a teardown running on another thread
// (its final pass included) sees the stop; then, under the lock, logs
// "Stop package!" and wakes the pool's listener; while a teardown holds
// the lock it only logs. Never waits for a teardown. Returns 0; loops
// notice the word at their next check.
BRINDLE_API int StopPackage();

// Queues the file list `json` of `length` bytes (NUL right after them) as
// one task. A list that does not parse, or that comes before StartPackage,
// is dropped. Returns 0.
BRINDLE_API int AddPackageFile(const char* json, int length);

// Marks the input complete; workers end once the queue is empty.
BRINDLE_API void AddPackageFileFinish();

// Adds `type` to the wanted types (0: all; any value is stored). Returns 0.
BRINDLE_API int AddTypeNeedScan(ScanType type);

// Inside the library (not exported): AddPackageFile for lists read
// already, each item of `items` queued as one task, in order, under one
// package lock; `items` is left empty. Refused like AddPackageFile.
void AddPackageItems(std::vector<PackageFileItem>& items);

struct ErrorSite;

// Not exported: sends the host message 69 with `code` at `site` through the
// started package's callback, under the package lock, from this thread
// (the backup-folder calls report a damaged manifest so). Nothing without a
// started package. Never throws.
void SendPackageError(int code, const ErrorSite& site) noexcept;

#endif  // BRINDLE_API_PACKAGE_API_H
