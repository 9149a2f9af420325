#include "drivers/SafariDrivers.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "common/PListDictionary.h"
#include "common/ResultCodes.h"
#include "drivers/DriverFrame.h"
#include "common/StoreQuery.h"
#include "extract/system/BookReader.h"
#include "extract/system/PhotoReader.h"
#include "extract/system/SafariBookmarkReader.h"
#include "extract/system/SafariHistoryReader.h"
#include "filter/SafariFilter.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSearchSafariLine[] = "ERROR CODE : %d, fail to search safari, at line : %d\n";
constexpr char kSearchBookLine[] = "ERROR CODE : %d, fail to search ibook, at line : %d\n";
constexpr char kSearchPhotoLine[] = "ERROR CODE : %d, fail to search photo, at line : %d\n";
constexpr char kPhotoDbLine[] = "photo db : %s\n";
constexpr char kBooksListName[] = "Backup-Books.plist";
constexpr char kThumbnailFormatKey[] = "PLThumbnailManagerThumbnailFormatKey";
constexpr int kBookSearchLine = 3783;
constexpr int kPhotoOpenLine = 3852;
constexpr int kPhotoSearchLine = 3871;

DriverFrame BookmarksFrame() {
  DriverFrame frame;
  frame.name = "SearchSafariDataExtend";
  frame.rootKey = "safari_backup_dbs";
  frame.fields = {FrameField{"safari_db", 1325, "safari db : %s\n"}};
  frame.extract = ReadFirstDatabase(&SearchBookMarkInfo, &PackageSafariDataToJsonExtend);
  frame.searchLineFormat = kSearchSafariLine;
  frame.searchLine = 1336;
  frame.deletedSearch = &SearchSafariDeleteData;
  frame.filter = [](Json::Value& first, Json::Value& deleted) { return FilterSafariData(first, deleted, kScanSafari); };
  frame.scanType = kScanTypeSafari;
  frame.messageCode = kMsgSafari;
  frame.parseLine = 1304;
  frame.deletedParseLine = 1378;
  return frame;
}

DriverFrame HistoryFrame() {
  DriverFrame frame;
  frame.name = "SearchSafariHisDataExtend";
  frame.rootKey = "safari_his_backup_dbs";
  frame.fields = {FrameField{"safari_his_db", 1494, "safari his db : %s\n"}};
  frame.extract = ReadFirstDatabase(&SearchSafariHisItem, &PackageSafariHisDataToJsonExtend);
  frame.searchLineFormat = kSearchSafariLine;
  frame.searchLine = 1505;
  frame.deletedSearch = &SearchSafariHisDeleteData;
  frame.filter = [](Json::Value& first, Json::Value& deleted) {
    return FilterSafariData(first, deleted, kScanSafariHistory);
  };
  frame.scanType = kScanTypeSafariHistory;
  frame.messageCode = kMsgSafariHistory;
  frame.parseLine = 1473;
  frame.deletedParseLine = 1548;
  return frame;
}

// The text before the first "Backup-Books.plist", so with its "/".
std::string BooksFolderOf(const std::string& listPath) {
  const size_t at = listPath.find(kBooksListName);
  return at == std::string::npos ? std::string() : listPath.substr(0, at);
}

// The text before the last "/", or the whole text without one.
std::string BeforeLastSlash(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

int ThumbnailFormat(const std::string& configPath) {
  int format = 0;
  if (configPath.empty()) return format;
  CPListDictionary config(configPath.c_str());
  // A missing key or a value that is no number leaves 0.
  if (config.IsValid()) config.ReadInt32(kThumbnailFormatKey, format);
  return format;
}

// The camera-roll files on disk beside a bare photo folder's library, as
// deleted items of `document`; "size" keeps counting the library's assets.
void AddDcimItems(const std::string& photoRoot, Json::Value& document) {
  std::vector<std::string> files;
  if (!GetFiles(BeforeLastSlash(photoRoot) + "/DCIM", files)) return;
  std::map<std::string, int> typeOfSuffix;  // one configuration look-up per suffix
  for (const std::string& file : files) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string suffix = file.substr(dot);
    auto known = typeOfSuffix.find(suffix);
    if (known == typeOfSuffix.end()) known = typeOfSuffix.emplace(suffix, GetBackupFileType(suffix, 0)).first;
    if (known->second != kFileImage && known->second != kFileVideo) continue;
    Json::Value item;
    item["is_video"] = known->second == kFileVideo ? 1 : 0;
    item["other_file_path"] = file;
    item["tag"] = "deleted";
    document["photo_data"].append(std::move(item));
  }
}

// Closes the photo library on every path out of its element.
struct OpenLibrary {
  sqlite3* db;
  ~OpenLibrary() { Release(); }
  void Release() {
    FreeSqlite(db, nullptr);
    db = nullptr;
  }
};

}  // namespace

int SearchSafariDataExtend(const char* json, int length, HostCallback callback) {
  static const DriverFrame frame = BookmarksFrame();
  return RunDriverFrame(frame, json, length, callback);
}

int SearchSafariHisDataExtend(const char* json, int length, HostCallback callback) {
  static const DriverFrame frame = HistoryFrame();
  return RunDriverFrame(frame, json, length, callback);
}

int SearchIBookDataExtend(const char* json, int length, HostCallback callback) {
  // A list that cannot be read costs only itself: it is logged, the later
  // lists are still read, and its code is the driver's result (the host
  // gets the books read and a 69).
  int first = kResultOk;
  DriverFrame frame;
  frame.name = "SearchIBookDataExtend";
  frame.rootKey = "ibook_backup_files";
  frame.scanType = kScanTypeBooks;
  frame.messageCode = kMsgBooks;
  frame.parseLine = 3746;
  frame.handleElement = [&first](const Json::Value& element, std::vector<Json::Value>& results) {
    if (StopRequested()) return kResultStopped;
    // The list's own paths are only reported; no book file is opened.
    const std::string path = FramePathOf(element, "book_plist");
    CPListDictionary list(path.c_str());
    std::vector<IBookInfo> books;
    const int rc = SearchIBookItemDataExtend(list, BooksFolderOf(path), books);
    if (rc == kResultStopped) return rc;
    if (rc != kResultOk) {
      Log(3, kSearchBookLine, rc, kBookSearchLine);
      KeepFirstFailure(first, rc);
      return kResultOk;
    }
    results.push_back(PackageIBookStructsToJsonExtend(books, 0));
    return kResultOk;
  };
  const int rc = RunDriverFrame(frame, json, length, callback);
  return rc != kResultOk ? rc : first;
}

int SearchPhotoDataExtend(const char* json, int length, PhotoPathMap& photoPaths, HostCallback callback) {
  // A library that does not open or breaks part way costs only what it
  // cannot read: the assets read go to the host, the later libraries are
  // read, and the first failure's code is the driver's result.
  int first = kResultOk;
  DriverFrame frame;
  frame.name = "SearchPhotoDataExtend";
  frame.rootKey = "photo_backup_dbs";
  frame.scanType = kScanTypePhotos;
  frame.messageCode = kMsgPhotos;
  frame.parseLine = 3809;
  frame.handleElement = [&first, &photoPaths](const Json::Value& element, std::vector<Json::Value>& results) {
    const std::string dbPath = FramePathOf(element, "photo_db");
    const std::string configPath = FramePathOf(element, "thumbnail_configuration");
    // SQLite would open "" as an empty temporary database.
    if (dbPath.empty()) return kResultOk;
    const bool photoFolder = is_photo_folder.load();
    const std::string photoRoot = photoFolder ? BeforeLastSlash(dbPath) : GetBackupPath(dbPath);

    sqlite3* db = nullptr;
    if (OpenFrameDatabase(dbPath, kPhotoOpenLine, db) != kResultOk) {
      KeepFirstFailure(first, kResultOpenFailed);
      return kResultOk;
    }
    OpenLibrary open{db};
    const std::string format = std::to_string(ThumbnailFormat(configPath));
    std::vector<PhotoInfo> records;
    // The map learns only the assets the host gets: those of a document
    // that goes out.
    PhotoPathMap found;
    const int rc = SearchPhotoInfoExtend(db, format, photoRoot, found, records);
    if (rc != kResultOk) {
      Log(3, kSearchPhotoLine, rc, kPhotoSearchLine);
      Log(3, kPhotoDbLine, sqlite3_errmsg(db));
      if (rc == kResultStopped) return rc;
      KeepFirstFailure(first, rc);
      if (!FrameKeepsRecords(rc, records.size())) return kResultOk;
    }
    open.Release();
    for (auto& entry : found) photoPaths.emplace(entry.first, std::move(entry.second));
    Json::Value document = PackagePhotoInfoToJsonExtend(records, 0);
    if (photoFolder) AddDcimItems(photoRoot, document);
    results.push_back(std::move(document));
    return kResultOk;
  };
  const int rc = RunDriverFrame(frame, json, length, callback);
  return rc != kResultOk ? rc : first;
}
