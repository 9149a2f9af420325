// DeviceSalvage: the companion device-data layer the SDK is built against.
// Logging, SHA-1 and the deleted-record searches, with C linkage so the SDK
// can be linked against any build of the layer.
#ifndef DEVICE_SALVAGE_H
#define DEVICE_SALVAGE_H

#ifdef __cplusplus
extern "C" {
#endif

#define SALVAGE_API __attribute__((visibility("default")))

// In C++ the enums take int as their fixed type, so any int a caller casts
// to them (an out-of-range type from the host, say) is a valid value.
#ifdef __cplusplus
#define SALVAGE_ENUM(name) enum name : int
#else
#define SALVAGE_ENUM(name) enum name
#endif

// The data-type numbering shared with the configuration database.
SALVAGE_ENUM(ScanDataType) {
  kScanContacts = 0,
  kScanMessages = 1,
  kScanNotes = 2,
  kScanCallHistory = 3,
  kScanReminders = 4,
  kScanCalendar = 5,
  kScanSafari = 6,
  kScanSafariHistory = 7,
  kScanWhatsApp = 8,
  kScanViber = 9,
  kScanKik = 10,
  kScanWeChat = 11
};

// Progress state handed to a search's progress function.
SALVAGE_ENUM(CallbackType) {
  kSearchBegin = 0,
  kSearchProgress = 1,
  kSearchEnd = 2
};

typedef int (*SalvageProgressFn)(enum ScanDataType, enum CallbackType, int, int);

// Opens the log. `configFolder` names where the log lives when
// `passOnText` is not itself a path to a log file. Returns 0.
SALVAGE_API int InitLog(const char* configFolder, const char* passOnText);

// One printf-style line with a timestamp and its level (1 milestone,
// 2 detail, 3 error).
SALVAGE_API void Log(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

SALVAGE_API int InitBackupAnalysisExtend(const char* passOnText, const char* configFolder);
SALVAGE_API int UninitBackupAnalysisExtend(void);

// Ends a running deleted-record search early.
SALVAGE_API void SetDeleteDataScanStop(void);

// Releases a buffer handed out by a successful search. Null is ignored.
SALVAGE_API void FreeRetDatas(char* buffer);

// Writes the 20-byte SHA-1 (FIPS 180-4) of `length` bytes of `data` into
// `digest`. Returns 0, or -1 when an argument is null or length negative.
SALVAGE_API int calc_sha1(const char* data, int length, unsigned char* digest);

// Deleted-record searches. The caller passes *buffer null and *bufferLength
// 0. Result 0: *buffer holds exactly *bufferLength bytes of JSON (no NUL
// after them), to be released with FreeRetDatas. Any other result: nothing
// was returned.
#define SALVAGE_SEARCH(name)                                                  \
  SALVAGE_API int name(char* versionWord, char* backupRoot, char** buffer,    \
                       int* bufferLength, SalvageProgressFn progress)
SALVAGE_SEARCH(SearchSmsDeleteData);
SALVAGE_SEARCH(SearchContactDeleteData);
SALVAGE_SEARCH(SearchCallHistoryDeleteData);
SALVAGE_SEARCH(SearchNotesDeleteData);
SALVAGE_SEARCH(SearchCalendarDeleteData);
SALVAGE_SEARCH(SearchReminderDeleteData);
SALVAGE_SEARCH(SearchSafariDeleteData);
SALVAGE_SEARCH(SearchSafariHisDeleteData);
SALVAGE_SEARCH(SearchWeChatDeleteData);
#undef SALVAGE_SEARCH
#undef SALVAGE_ENUM

// --- Seams for hosts and tests -------------------------------------------

// Receives every log line (without its timestamp) besides the log sink.
// Null removes the hook.
typedef void (*SalvageLogHook)(int level, const char* line, void* context);
SALVAGE_API void SalvageSetLogHook(SalvageLogHook hook, void* context);

// Replaces what the search of `type` returns: `json` (copied; null restores
// the built-in search) and the result code `result`.
SALVAGE_API void SalvageSetDeletedRecords(enum ScanDataType type, const char* json, int result);

// The arguments of the last search of `type` ("" before any), copied into
// the caller's buffers (NUL-terminated, cut at `size`). Returns the number
// of searches of that type since the last SalvageSetDeletedRecords reset.
SALVAGE_API int SalvageLastSearchArgs(enum ScanDataType type, char* versionWord, int versionSize,
                                      char* backupRoot, int rootSize);

#ifdef __cplusplus
}
#endif

#endif  // DEVICE_SALVAGE_H
