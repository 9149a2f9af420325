/*
 * Offers the deleted-record searches as C functions, with the log and settings they share. Every
 * exported search goes through RunSearch, which notes its arguments, checks the stop flag, and
 * answers from a preset document or by calling SearchDeletedRecords. The document leaves in a
 * malloc'ed buffer that the caller gives back to FreeRetDatas. InitBackupAnalysisExtend belongs
 * before the searches: it sets their configuration folder and clears an earlier stop. The log, the
 * presets and the folder each have their own mutex, and the stop flag is atomic.
 */
#include "DeviceSalvage.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "backup/BackupNames.h"
#include "search/DeletedSearch.h"

namespace {

// Guards the log file, the hook and the hook's context together.
std::mutex g_log_mutex;
FILE* g_log_file = nullptr;  // null: standard error
SalvageLogHook g_log_hook = nullptr;
void* g_log_hook_context = nullptr;
// No search clears it: once set, every search returns 1 until one of the Init or Uninit calls
// resets it.
std::atomic<bool> g_stop{false};

// Scan types index g_overrides directly, so a type's value must stay below this.
constexpr int kTypeCount = 12;
// Holds two separate things for a scan type: the preset answer (set, json, result) and a record of
// the latest call (version, root) with the number of calls.
struct SearchOverride {
  bool set = false;
  std::string json;
  int result = 0;
  int calls = 0;
  std::string version;
  std::string root;
};
SearchOverride g_overrides[kTypeCount];
std::mutex g_override_mutex;

// The configuration folder InitBackupAnalysisExtend was given: where the
// searches find the stores' locations.
std::mutex g_config_mutex;
std::string g_config_folder;

bool IsDirectory(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands out `json` the way every search does: malloc'ed, no NUL counted.
int HandOut(const std::string& json, char** buffer, int* bufferLength) {
  // The length travels as an int: a larger document cannot be handed out.
  if (json.size() > static_cast<size_t>(INT_MAX)) {
    Log(3, "deleted-record search: a document of %zu bytes is too large to hand out\n", json.size());
    return 6;
  }
  // The extra byte is for the NUL, which also means an empty document still gets a real buffer,
  // with length 0.
  char* out = static_cast<char*>(std::malloc(json.size() + 1));
  if (out == nullptr) return 6;
  std::memcpy(out, json.data(), json.size());
  out[json.size()] = '\0';
  *buffer = out;
  *bufferLength = static_cast<int>(json.size());
  return 0;
}

std::string ConfigFolder() {
  // Returns a copy made under the lock, so a later InitBackupAnalysisExtend cannot change the
  // string while a search uses it.
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_config_folder;
}

int RunSearch(ScanDataType type, char* versionWord, char* backupRoot, char** buffer,
              int* bufferLength, SalvageProgressFn progress) {
  // Both outputs are cleared right after this check, so on every later failure the caller finds a
  // null buffer and length 0.
  if (buffer == nullptr || bufferLength == nullptr) return 6;
  *buffer = nullptr;
  *bufferLength = 0;
  // Nothing may be thrown through the C interface, so exceptions are logged here and become 6.
  try {
    std::string json;
    bool overridden = false;
    int result = 0;
    const std::string word = versionWord ? versionWord : "";
    const std::string root = backupRoot ? backupRoot : "";
    {
      // Held only to note the call and copy the preset. It is free again before progress is
      // called, so that callback may use the override functions itself.
      std::lock_guard<std::mutex> lock(g_override_mutex);
      SearchOverride& o = g_overrides[type];
      ++o.calls;
      o.version = word;
      o.root = root;
      if (o.set) {
        overridden = true;
        json = o.json;
        result = o.result;
      }
    }
    // Comes after the bookkeeping: a stopped call is still counted and its arguments kept, but it
    // reports no progress and hands out nothing, preset or not.
    if (g_stop.load()) return 1;
    if (overridden) {
      if (progress) progress(type, kSearchBegin, 0, 0);
      // A preset error is returned after the begin report, with no end report and no buffer.
      if (result != 0) return result;
      const int rc = HandOut(json, buffer, bufferLength);
      if (progress) progress(type, kSearchEnd, 0, 0);
      return rc;
    }
    salvage_search::SearchEnvironment environment;
    environment.configFolder = ConfigFolder();
    // Passed by address, so a stop requested during the search can be seen by it.
    environment.stop = &g_stop;
    environment.progress = progress;
    const int rc = salvage_search::SearchDeletedRecords(type, word, root, environment, json);
    if (rc != salvage_search::kSearchOk) return rc;
    return HandOut(json, buffer, bufferLength);
  } catch (const std::exception& e) {
    Log(3, "deleted-record search: %s\n", e.what());
  } catch (...) {
    Log(3, "deleted-record search: unknown exception\n");
  }
  return 6;
}

}  // namespace

extern "C" {

int InitLog(const char* configFolder, const char* passOnText) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Closes the earlier file first, so a repeated call switches the log over, or back to standard
  // error if the new text names no usable file.
  if (g_log_file != nullptr) {
    std::fclose(g_log_file);
    g_log_file = nullptr;
  }
  // The pass-on text names the log file when it is a path in an existing
  // folder; otherwise the log goes to standard error.
  if (passOnText != nullptr && std::strchr(passOnText, '/') != nullptr) {
    std::string path(passOnText);
    std::string folder = path.substr(0, path.find_last_of('/'));
    // For /tmp/run.log the folder is /tmp. For /run.log it is empty, which stands for the root. If
    // the file cannot be opened the pointer stays null and standard error is used.
    if (folder.empty() || IsDirectory(folder.c_str())) g_log_file = std::fopen(passOnText, "a");
  }
  (void)configFolder;
  return 0;
}

void Log(int level, const char* format, ...) {
  if (format == nullptr) return;
  char stackBuf[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  // A va_list can be read only once, and a long message is formatted twice, so the second pass
  // needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
  va_end(args);
  std::string line;
  if (n < 0) {
    line = format;
  } else if (static_cast<size_t>(n) < sizeof stackBuf) {
    // n leaves out the NUL: 1023 characters still fit the buffer, 1024 take the branch below.
    line.assign(stackBuf, static_cast<size_t>(n));
  } else {
    // Makes room for the NUL that vsnprintf writes, then cuts it off again.
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&line[0], line.size(), format, copy);
    line.resize(static_cast<size_t>(n));
  }
  va_end(copy);

  char stamp[32];
  std::time_t now = std::time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);

  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Runs with g_log_mutex held, so a hook must not call Log, InitLog or SalvageSetLogHook, which
  // would lock it again on the same thread.
  if (g_log_hook != nullptr) g_log_hook(level, line.c_str(), g_log_hook_context);
  FILE* sink = g_log_file != nullptr ? g_log_file : stderr;
  // Quiets only standard error: the hook has already had the line, and a log file is still
  // written.
  if (g_log_file == nullptr && std::getenv("BRINDLE_QUIET_LOG") != nullptr) return;
  std::fprintf(sink, "%s [%d] %s%s", stamp, level, line.c_str(),
               (!line.empty() && line.back() == '\n') ? "" : "\n");
  std::fflush(sink);
}

int InitBackupAnalysisExtend(const char* passOnText, const char* configFolder) {
  (void)passOnText;
  try {
    std::lock_guard<std::mutex> lock(g_config_mutex);
    // Copying can run out of memory; then 6 is returned and the stop flag keeps its value.
    g_config_folder = configFolder != nullptr ? configFolder : "";
  } catch (...) {
    return 6;
  }
  g_stop.store(false);
  return 0;
}

int UninitBackupAnalysisExtend(void) {
  // Only the stop flag is reset; the configuration folder, the presets and the log stay as they
  // are.
  g_stop.store(false);
  return 0;
}

void SetDeleteDataScanStop(void) { g_stop.store(true); }

// Pairs with the malloc in HandOut, so buffers must come back here and not go to delete. Null is
// allowed.
void FreeRetDatas(char* buffer) { std::free(buffer); }

int calc_sha1(const char* data, int length, unsigned char* digest) {
  // A length of 0 is accepted as long as data is not null. The digest needs room for the 20 bytes
  // of a SHA-1.
  if (data == nullptr || digest == nullptr || length < 0) return -1;
  return salvage_backup::Sha1Digest(data, static_cast<size_t>(length), digest) ? 0 : -1;
}

// Keeps the exported signatures identical; a function differs from the others only in its name and
// the scan type it passes on.
#define SALVAGE_DEFINE(name, type)                                                   \
  int name(char* versionWord, char* backupRoot, char** buffer, int* bufferLength,    \
           SalvageProgressFn progress) {                                             \
    return RunSearch(type, versionWord, backupRoot, buffer, bufferLength, progress); \
  }
SALVAGE_DEFINE(SearchSmsDeleteData, kScanMessages)
SALVAGE_DEFINE(SearchContactDeleteData, kScanContacts)
SALVAGE_DEFINE(SearchCallHistoryDeleteData, kScanCallHistory)
SALVAGE_DEFINE(SearchNotesDeleteData, kScanNotes)
SALVAGE_DEFINE(SearchCalendarDeleteData, kScanCalendar)
SALVAGE_DEFINE(SearchReminderDeleteData, kScanReminders)
SALVAGE_DEFINE(SearchSafariDeleteData, kScanSafari)
SALVAGE_DEFINE(SearchSafariHisDeleteData, kScanSafariHistory)
SALVAGE_DEFINE(SearchWeChatDeleteData, kScanWeChat)
#undef SALVAGE_DEFINE

void SalvageSetLogHook(SalvageLogHook hook, void* context) {
  // Hook and context change under one lock, so Log never calls a hook with another one's context.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_hook = hook;
  g_log_hook_context = context;
}

void SalvageSetDeletedRecords(ScanDataType type, const char* json, int result) {
  if (type < 0 || type >= kTypeCount) return;
  std::lock_guard<std::mutex> lock(g_override_mutex);
  SearchOverride& o = g_overrides[type];
  // Resets the whole slot, including the call count and last arguments. With a null json it stays
  // that way and the real search runs again.
  o = SearchOverride();
  if (json != nullptr) {
    o.set = true;
    o.json = json;
    o.result = result;
  }
}

int SalvageLastSearchArgs(ScanDataType type, char* versionWord, int versionSize,
                          char* backupRoot, int rootSize) {
  if (type < 0 || type >= kTypeCount) return 0;
  std::lock_guard<std::mutex> lock(g_override_mutex);
  const SearchOverride& o = g_overrides[type];
  if (versionWord != nullptr && versionSize > 0) {
    // Cuts to fit and always ends with a NUL: 16.1 in a buffer of 4 becomes "16.".
    std::snprintf(versionWord, static_cast<size_t>(versionSize), "%s", o.version.c_str());
  }
  if (backupRoot != nullptr && rootSize > 0) {
    std::snprintf(backupRoot, static_cast<size_t>(rootSize), "%s", o.root.c_str());
  }
  return o.calls;
}

}  // extern "C"
