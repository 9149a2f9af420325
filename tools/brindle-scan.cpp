// brindle-scan: a small host of the SDK. It loads the library the way the
// desktop application does, hands it one backup folder and prints every
// message the host would receive, one JSON line each:
//   {"code": 46, "message": "messages", "document": {...}}
// With no folder it builds the sample backup from samples/ and scans that.
#include <dlfcn.h>
#include <ftw.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "kit/BackupBuilder.h"

namespace {

// Exit codes, also listed by --help.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;          // library, configuration or scratch folder
constexpr int kExitNoFolder = 4;       // the backup folder does not exist
constexpr int kExitNoManifest = 5;     // the library found no manifest (70)
constexpr int kExitBadManifest = 6;    // the manifest cannot be opened or read (71, 72, SQLite)

// The library's result codes of the backup-folder call.
constexpr int kNoManifest = 70;

const char* const kUsage =
    "usage: brindle-scan [options] [BACKUP_FOLDER]\n"
    "\n"
    "Scans an iTunes-style backup folder with the Brindle Package SDK and prints\n"
    "every message the host receives as one JSON line on standard output:\n"
    "  {\"code\": N, \"message\": NAME, \"document\": the message's JSON or null}\n"
    "With no folder it builds the sample backup (samples/) in a temporary folder\n"
    "and scans that. Progress goes to standard error when it is a terminal, and a\n"
    "summary (messages per code, errors, time) at the end.\n"
    "\n"
    "options:\n"
    "  -t, --type LIST     data types to ask for, names or numbers separated by\n"
    "                      commas (default: all); --type help lists them\n"
    "  -o, --out DIR       write each message into DIR as NNNNNN-CODE-NAME.json\n"
    "                      instead of standard output\n"
    "  -c, --config DIR    configuration folder holding KoConfiger.db\n"
    "                      (default: the one built with this program)\n"
    "  -l, --log FILE      keep the library's log in FILE (default: discarded)\n"
    "      --library PATH  the SDK to load (default: the one built with this program)\n"
    "  -h, --help          this text\n"
    "\n"
    "exit codes: 0 scanned, 2 usage, 3 the library or configuration cannot be\n"
    "loaded, 4 no such folder, 5 no manifest in the folder, 6 the manifest\n"
    "cannot be opened or read.\n";

// One row of the type table. ParseTypes accepts the number or the name, and ListTypes prints both.
struct TypeName {
  int type;
  const char* name;
};

// ScanType values by name.
const TypeName kTypes[] = {
    {0, "all"},          {1, "wechat"},           {2, "line"},           {3, "whatsapp"},
    {4, "kik"},          {5, "viber"},            {6, "voice-memos"},    {7, "voicemail"},
    {8, "call-history"}, {9, "safari"},           {10, "contacts"},      {11, "messages"},
    {12, "notes"},       {13, "calendar"},        {14, "reminders"},     {15, "safari-history"},
    {16, "books"},       {17, "photos"},          {18, "other-notes"},   {19, "image-media"},
    {20, "audio-media"}, {21, "video-media"},     {22, "document-media"},
};

// Message names; the media kinds are named as the shipped configuration
// types them (1 image, 2 audio, 3 video, 4 document).
const char* MessageName(int code) {
  // The names go into the JSON lines, the file names and the summary, so they keep to lower-case
  // letters and underscores. A code without an entry is named "unknown" and is still counted under
  // its own number.
  switch (code) {
    case 38: return "kik";
    case 39: return "kik_media";
    case 40: return "viber";
    case 41: return "call_history";
    case 42: return "safari";
    case 43: return "line";
    case 45: return "contacts";
    case 46: return "messages";
    case 47: return "notes";
    case 48: return "calendar";
    case 49: return "reminders";
    case 50: return "safari_history";
    case 51: return "whatsapp";
    case 52: return "wechat";
    case 53: return "voicemail";
    case 54: return "voice_memos";
    case 55: return "books";
    case 56: return "photos";
    case 58: return "audio_media";
    case 59: return "document_media";
    case 60: return "image_media";
    case 61: return "video_media";
    case 62: return "other_notes";
    case 63: return "whatsapp_media_file";
    case 64: return "line_media_file";
    case 65: return "kik_media_file";
    case 66: return "viber_media_file";
    case 67: return "wechat_media_file";
    case 69: return "error";
    case 74: return "package_end";
    case 75: return "progress_begin";
    case 76: return "progress";
    case 77: return "progress_end";
    default: return "unknown";
  }
}

// The entry points, found under the names that encode their types.
struct Sdk {
  // Owned by this struct. The pointers below lead into the loaded library and must not be called
  // after the destructor has closed it.
  void* handle = nullptr;
  void (*InitPackageData)(const char*, const char*, const char*) = nullptr;
  void (*UninitPackageData)() = nullptr;
  int (*StartPackage)(HostCallback) = nullptr;
  int (*AddPackageFile)(const char*, int) = nullptr;
  void (*AddPackageFileFinish)() = nullptr;
  int (*AddTypeNeedScan)(ScanType) = nullptr;
  int (*AddBackupFolder)(const char*) = nullptr;
  int (*AddTypeBackupFolder)(const char*) = nullptr;

  ~Sdk() {
    if (handle != nullptr) dlclose(handle);
  }

  template <typename Fn>
  bool Bind(Fn& fn, const char* name, std::string& missing) {
    // dlsym knows no types, so the cast takes the member's type on trust: a changed signature
    // means changing the member and the encoded name together. Absent names are collected instead
    // of stopping at the first, so one run reports them all.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) missing += std::string(" ") + name;
    return fn != nullptr;
  }

  // "" when loaded, else what went wrong.
  std::string Load(const std::string& path) {
    // RTLD_NOW resolves the library's functions at once, so an unresolved one is reported here and
    // not in the middle of a scan. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return dlerror();
    std::string missing;
    // The names follow the C++ ABI's encoding: 15 is the length of InitPackageData, PKc is a const
    // char*, and each S0_ repeats that type. A library whose parameters differ exports another
    // name, and the load fails instead of calling with wrong arguments.
    Bind(InitPackageData, "_Z15InitPackageDataPKcS0_S0_", missing);
    Bind(UninitPackageData, "_Z17UninitPackageDatav", missing);
    Bind(StartPackage, "_Z12StartPackagePFi18CallbackTypeExtendPKciE", missing);
    Bind(AddPackageFile, "_Z14AddPackageFilePKci", missing);
    Bind(AddPackageFileFinish, "_Z20AddPackageFileFinishv", missing);
    Bind(AddTypeNeedScan, "_Z15AddTypeNeedScan8ScanType", missing);
    Bind(AddBackupFolder, "_Z15AddBackupFolderPKc", missing);
    Bind(AddTypeBackupFolder, "_Z19AddTypeBackupFolderPKc", missing);
    return missing.empty() ? "" : "missing entry points:" + missing;
  }
};

// Receives every message; the library calls it from several threads.
class Recorder {
 public:
  Recorder(std::string outDir, bool progress) : outDir_(std::move(outDir)), progress_(progress) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    writer_.reset(builder.newStreamWriter());
  }

  void Receive(int code, const char* text, int length) {
    // A null pointer or a length of zero or less counts as an empty message. The text is taken by
    // its length, so it needs no closing NUL.
    const std::string raw = text != nullptr && length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
    Json::Value document;  // null for the package end
    // An empty message counts as parsed: its line then carries a null document and no "text" key.
    bool parsed = raw.empty();
    if (!raw.empty()) {
      // The parsing needs no shared state and is done before the lock, so several library threads
      // can parse at once.
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      std::string error;
      parsed = reader->parse(raw.data(), raw.data() + raw.size(), &document, &error);
    }
    // Held to the end of the call, so that a message's number, its count and its output belong
    // together and two threads cannot mix their lines.
    std::lock_guard<std::mutex> lock(mutex_);
    ++total_;
    ++counts_[code];
    // The whole error document is kept, because Summary prints its details after the scan.
    if (code == 69) errors_.push_back(document);
    if (!outDir_.empty()) {
      WriteFile(code, raw);
    } else {
      Json::Value line(Json::objectValue);
      line["code"] = code;
      line["message"] = MessageName(code);
      line["document"] = parsed ? document : Json::Value();
      // Text that is not valid JSON is not lost: the document is null and the raw text goes beside
      // it.
      if (!parsed) line["text"] = raw;
      std::ostringstream out;
      writer_->write(line, &out);
      out << '\n';
      std::fwrite(out.str().data(), 1, out.str().size(), stdout);
      // Flushed after each message, so a program reading the pipe sees it at once and a later
      // crash does not take it away.
      std::fflush(stdout);
    }
    if (progress_) ShowProgress(code, document);
  }

  void Summary(double seconds, const std::string& folder) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "brindle-scan: %zu messages in %.2f s from %s\n", total_, seconds, folder.c_str());
    std::fprintf(stderr, "  code  message               count\n");
    // The map is ordered, so the rows come out by rising code.
    for (const auto& entry : counts_) {
      std::fprintf(stderr, "  %4d  %-20s %6zu\n", entry.first, MessageName(entry.first), entry.second);
    }
    std::fprintf(stderr, "errors: %zu\n", errors_.size());
    for (const Json::Value& error : errors_) {
      // An error without an object is counted above but has no details to print.
      if (!error.isObject()) continue;
      // On a const value, [] gives null for a missing key and adds nothing; the line then shows
      // "?" or -1.
      const Json::Value& type = error["search_type"];
      const Json::Value& code = error["error_code"];
      const Json::Value& line = error["line"];
      std::fprintf(stderr, "  %s: code %d (line %d)\n", type.isString() ? type.asCString() : "?",
                   code.isInt() ? code.asInt() : -1, line.isInt() ? line.asInt() : -1);
    }
  }

  bool WriteFailed() const { return writeFailed_; }

 private:
  // Called by Receive with the mutex held and total_ already raised, so the first message becomes
  // "/000001-75-progress_begin.json" when its code is 75. The text is written as received, not
  // parsed and printed again.
  void WriteFile(int code, const std::string& raw) {
    char name[64];
    std::snprintf(name, sizeof name, "/%06zu-%d-%s.json", total_, code, MessageName(code));
    FILE* file = std::fopen((outDir_ + name).c_str(), "wb");
    if (file == nullptr) {
      writeFailed_ = true;
      return;
    }
    // An empty message is written as null, so the file is still valid JSON.
    const std::string body = raw.empty() ? "null" : raw;
    writeFailed_ |= std::fwrite(body.data(), 1, body.size(), file) != body.size();
    // Closing writes out what is still buffered, so its result counts as much as that of fwrite.
    writeFailed_ |= std::fclose(file) != 0;
  }

  void ShowProgress(int code, const Json::Value& document) {
    if (code == 75) std::fprintf(stderr, "scanning...\n");
    // The kinds are checked first because jsoncpp can throw when a value of another kind is
    // indexed or read as an int.
    if (code == 76 && document.isObject() && document["current"].isInt() && document["total"].isInt()) {
      // The carriage return without a line feed draws each step over the last one. The text for
      // code 74 overwrites the counter in the same way and then ends the line.
      std::fprintf(stderr, "\r  %d/%d items", document["current"].asInt(), document["total"].asInt());
    }
    if (code == 74) std::fprintf(stderr, "\r  all input taken up, finishing...\n");
  }

  std::string outDir_;
  bool progress_;
  std::unique_ptr<Json::StreamWriter> writer_;
  // Guards the writer and the fields below, which the library's threads share. It is mutable so
  // that the const Summary can lock it too.
  mutable std::mutex mutex_;
  size_t total_ = 0;
  std::map<int, size_t> counts_;
  std::vector<Json::Value> errors_;
  // Stays true after the first failure; the scan goes on and Run reports it at the end.
  bool writeFailed_ = false;
};

// The callback has no parameter for the host's own data, so the recorder is reached through this
// pointer. It does not own the object, a local of Run, which sets it before StartPackage and
// clears it after UninitPackageData.
Recorder* g_recorder = nullptr;

int HostCallbackFn(CallbackTypeExtend code, const char* text, int length) {
  if (g_recorder != nullptr) g_recorder->Receive(code, text, length);
  return 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a folder as well as a file, so a folder named Manifest.db counts as a manifest that was
// found.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// remove deletes files and empty folders alike. A result other than zero ends the walk of nftw.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A fresh scratch folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/brindle-scan.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp writes the chosen name over the X's, hence the writable copy with its own NUL. On
    // failure path_ stays empty, which Run checks.
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchFolder() {
    // FTW_DEPTH visits the contents before their folder, as a folder must be empty to be removed.
    // FTW_PHYS does not follow links, so what they point to outside the folder stays.
    if (!path_.empty()) nftw(path_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The types of a --type list; false (with the offending word) for one
// that names nothing.
bool ParseTypes(const std::string& list, std::vector<int>& types, std::string& bad) {
  std::stringstream words(list);
  std::string word;
  while (std::getline(words, word, ',')) {
    // Empty words are passed over, so "messages,,notes" gives two types and an empty list gives
    // none, which HandOver reads as everything.
    if (word.empty()) continue;
    bool found = false;
    for (const TypeName& t : kTypes) {
      // Numbers are compared as text: "11" and "messages" both give type 11, "011" gives none.
      if (word == t.name || word == std::to_string(t.type)) {
        types.push_back(t.type);
        found = true;
      }
    }
    if (!found) {
      bad = word;
      return false;
    }
  }
  return true;
}

void ListTypes() {
  std::printf("data types for --type:\n");
  for (const TypeName& t : kTypes) std::printf("  %2d  %s\n", t.type, t.name);
}

// The manifest the library reads, in its probe order; "" when none.
std::string FindManifest(const std::string& folder) {
  // The first match wins: a folder holding both Manifest.db and Manifest.mbdb gives the former.
  for (const char* place : {"/Manifest.db", "/Snapshot/Manifest.db", "/Manifest.mbdb", "/Snapshot/Manifest.mbdb"}) {
    if (Exists(folder + place)) return folder + place;
  }
  return "";
}

// Empty fields have a meaning that Run and HandOver act on: no types asks for everything, no
// outDir prints to standard output, no log puts it in the scratch folder, and no folder builds the
// sample.
struct Options {
  std::vector<int> types;
  std::string outDir;
  std::string config = BRINDLE_CONFIG_DIR;
  std::string log;
  std::string library = BRINDLE_SDK_PATH;
  std::string folder;
};

// kExitOk when the options are usable; otherwise the exit code (the
// message is printed).
int ParseOptions(int argc, char** argv, Options& options, bool& done) {
  const option longOptions[] = {
      {"type", required_argument, nullptr, 't'},   {"out", required_argument, nullptr, 'o'},
      {"config", required_argument, nullptr, 'c'}, {"log", required_argument, nullptr, 'l'},
      {"library", required_argument, nullptr, 'L'}, {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  // 'L' is missing from the short options, so the library can be named only as --library. A
  // repeated --type adds to the list, while the other options keep their last value.
  while ((c = getopt_long(argc, argv, "t:o:c:l:h", longOptions, nullptr)) != -1) {
    std::string bad;
    switch (c) {
      case 't':
        if (std::strcmp(optarg, "help") == 0) {
          ListTypes();
          // Tells Run to stop although the code is kExitOk: the help asked for has been printed
          // and nothing is to be scanned.
          done = true;
          return kExitOk;
        }
        if (!ParseTypes(optarg, options.types, bad)) {
          std::fprintf(stderr, "brindle-scan: unknown data type '%s' (--type help lists them)\n", bad.c_str());
          return kExitUsage;
        }
        break;
      case 'o': options.outDir = optarg; break;
      case 'c': options.config = optarg; break;
      case 'l': options.log = optarg; break;
      case 'L': options.library = optarg; break;
      case 'h':
        std::fputs(kUsage, stdout);
        done = true;
        return kExitOk;
      default:
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
  }
  if (argc - optind > 1) {
    std::fprintf(stderr, "brindle-scan: one backup folder at most\n%s", kUsage);
    return kExitUsage;
  }
  // GNU getopt_long moves the plain arguments behind the options, so the folder may stand before
  // or after them.
  if (optind < argc) options.folder = argv[optind];
  return kExitOk;
}

// Hands the folder over: everything wanted through AddBackupFolder, named
// types through AddTypeBackupFolder followed by the manifest itself (the
// calendar's attachments and the media of the chat apps are found through
// it). Returns the library's result code.
int HandOver(const Sdk& sdk, const Options& options) {
  // A 0 anywhere in the list asks for everything, so "notes,all" is handled as if no type had been
  // named.
  bool all = options.types.empty();
  for (int type : options.types) all |= type == 0;
  if (all) return sdk.AddBackupFolder(options.folder.c_str());
  for (int type : options.types) sdk.AddTypeNeedScan(static_cast<ScanType>(type));
  const int result = sdk.AddTypeBackupFolder(options.folder.c_str());
  // After these two results no manifest is handed over. With any other result the manifest
  // follows, and that result is still the one returned.
  if (result == kNoManifest || result == 72) return result;
  Json::Value manifest;
  manifest["src_fullpath"] = FindManifest(options.folder);
  manifest["relative_fullpath"] = "";
  manifest["domain"] = "";
  Json::Value list;
  // The list has the form {"files": [{...}]}, here with the manifest as its single entry.
  list["files"].append(manifest);
  const std::string text = Json::writeString(Json::StreamWriterBuilder(), list);
  sdk.AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  return result;
}

int Run(int argc, char** argv) {
  Options options;
  bool done = false;
  const int parsed = ParseOptions(argc, argv, options, done);
  if (parsed != kExitOk || done) return parsed;

  // Declared before the library and the recorder, so it is destroyed after them: the sample, the
  // temporary files and the default log are removed once the library is closed.
  ScratchFolder scratch;
  if (scratch.path().empty()) {
    std::fprintf(stderr, "brindle-scan: cannot make a temporary folder: %s\n", std::strerror(errno));
    return kExitSetup;
  }
  if (options.folder.empty()) {
    options.folder = scratch.path() + "/sample-backup";
    const std::string problem =
        kit::BuildSampleBackup(options.folder, kit::BackupLayout::kSubfolders, kit::ManifestKind::kManifestDb);
    if (!problem.empty()) {
      std::fprintf(stderr, "brindle-scan: cannot build the sample backup: %s\n", problem.c_str());
      return kExitSetup;
    }
    std::fprintf(stderr, "brindle-scan: no folder given; scanning the sample backup built in %s (removed afterwards)\n",
                 options.folder.c_str());
  } else if (!IsDirectory(options.folder)) {
    std::fprintf(stderr, "brindle-scan: %s: no such folder\n", options.folder.c_str());
    return kExitNoFolder;
  }
  if (!Exists(options.config + "/KoConfiger.db")) {
    std::fprintf(stderr, "brindle-scan: no KoConfiger.db in %s (--config names the folder)\n",
                 options.config.c_str());
    return kExitSetup;
  }
  if (!options.outDir.empty()) {
    // The result is not looked at, because a folder that already exists is fine; the next check
    // decides. Only the last part of the path is made, so its parent has to exist.
    mkdir(options.outDir.c_str(), 0755);
    if (!IsDirectory(options.outDir)) {
      std::fprintf(stderr, "brindle-scan: cannot make %s\n", options.outDir.c_str());
      return kExitSetup;
    }
  }
  Sdk sdk;
  const std::string loadProblem = sdk.Load(options.library);
  if (!loadProblem.empty()) {
    std::fprintf(stderr, "brindle-scan: cannot load %s: %s\n", options.library.c_str(), loadProblem.c_str());
    return kExitSetup;
  }

  const std::string temp = scratch.path() + "/temp";
  mkdir(temp.c_str(), 0700);
  // A log nobody asked for goes into the scratch folder and disappears with it.
  const std::string log = options.log.empty() ? scratch.path() + "/brindle.log" : options.log;
  Recorder recorder(options.outDir, isatty(STDERR_FILENO) != 0);
  // Set before StartPackage hands the callback over, so that the first message already finds its
  // recorder.
  g_recorder = &recorder;

  const auto start = std::chrono::steady_clock::now();
  sdk.InitPackageData(log.c_str(), options.config.c_str(), temp.c_str());
  sdk.StartPackage(&HostCallbackFn);
  const int result = HandOver(sdk, options);
  // Called whatever HandOver returned, so the input is declared complete even after a manifest
  // error.
  sdk.AddPackageFileFinish();
  // Messages that arrive before this call returns are still recorded, as g_recorder is cleared
  // only afterwards. The measured time includes it.
  sdk.UninitPackageData();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_recorder = nullptr;

  recorder.Summary(seconds, options.folder);
  // Checked before the manifest's result, so a run with both problems ends with the setup code.
  if (recorder.WriteFailed()) {
    std::fprintf(stderr, "brindle-scan: some messages could not be written into %s\n", options.outDir.c_str());
    return kExitSetup;
  }
  // Both conditions are needed: a 70 for a folder where a manifest does exist goes on to the next
  // check and is reported as unreadable, with exit code 6.
  if (result == kNoManifest && FindManifest(options.folder).empty()) {
    std::fprintf(stderr, "brindle-scan: %s: no Manifest.db or Manifest.mbdb, not a backup folder (70)\n",
                 options.folder.c_str());
    return kExitNoManifest;
  }
  if (result != 0) {
    std::fprintf(stderr, "brindle-scan: %s: the manifest %s cannot be read (%d)\n", options.folder.c_str(),
                 FindManifest(options.folder).c_str(), result);
    return kExitBadManifest;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Catching the exception here makes the stack unwind, so the scratch folder is removed; an
  // uncaught one could end the process without running destructors.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindle-scan: %s\n", e.what());
  }
  return kExitSetup;
}
