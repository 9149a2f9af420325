/*
 * Runs the bookmark, history, book and photo searches end to end on small SQLite stores and
 * property lists written to a temporary folder. Each search takes a JSON text naming its files and
 * answers in three ways that the tests check: a return code, JSON messages to the host callback
 * and log lines. The photo search also fills a map that the caller passes in. Behaviour depends on
 * global settings such as need_scan_set, has_subdirectory, is_photo_folder and deal_control, so
 * these must be set before the search is called.
 */
#include "drivers/SafariDrivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "extract/system/PhotoReader.h"
#include "kit/HostRecorder.h"
#include "kit/PListFiles.h"
#include "kit/ParseJson.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// Two folder rows and one real bookmark. Only News counts as an entry in the report, and its
// parent's title becomes the entry's folder.
constexpr char kBookmarksSql[] = R"sql(
CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, parent INTEGER, type INTEGER, title TEXT, url TEXT);
INSERT INTO bookmarks VALUES (0, NULL, 1, 'Root', ''), (1, 0, 1, 'BookmarksBar', ''),
  (2, 1, 0, 'News', 'https://news.example.org/');
)sql";

constexpr char kHistorySql[] = R"sql(
CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);
CREATE TABLE history_visits (id INTEGER PRIMARY KEY, history_item INTEGER, visit_time REAL, title TEXT);
INSERT INTO history_items VALUES (1, 'https://a.example/');
INSERT INTO history_visits VALUES (1, 1, 10.0, 'A page');
)sql";

// Asset 1 is an ordinary photo. Asset 2 has a duration and a trashed state of 1, which the report
// turns into a "deleted" tag.
constexpr char kPhotosSql[] = R"sql(
CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, ZKIND INTEGER, ZSAVEDASSETTYPE INTEGER,
  ZTRASHEDSTATE INTEGER, ZSORTTOKEN FLOAT, ZDURATION FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR,
  ZUUID VARCHAR);
CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER,
  ZORIGINALFILESIZE INTEGER);
INSERT INTO ZGENERICASSET VALUES (1, 0, 3, 0, 0.0, 0.0, 'DCIM/100APPLE', 'IMG_0001.JPG', 'U1'),
  (2, 1, 3, 1, 0.0, 3.0, 'DCIM/100APPLE', 'IMG_0002.MOV', 'U2');
INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (1, 1, 100), (2, 2, 200);
)sql";

// The bare string among the books has to be skipped, so this list yields one book.
constexpr char kBooksBody[] = R"(<dict><key>Books</key><array>
  <dict><key>Name</key><string>Moby Dick</string><key>Path</key><string>moby-dick.epub</string></dict>
  <string>not a book</string>
</array></dict>)";

// The key is set to an array first, so an empty element list gives [] and not null. Elements may
// be any JSON value, which lets a test pass one that is not an object.
std::string Input(const char* rootKey, const std::vector<Json::Value>& elements) {
  Json::Value root;
  root[rootKey] = Json::arrayValue;
  for (const Json::Value& e : elements) root[rootKey].append(e);
  return JsonToString(root);
}

Json::Value Element(const char* key, const std::string& path) {
  Json::Value e;
  e[key] = path;
  return e;
}

class SafariDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    Want(kScanTypeAll);
    has_subdirectory = false;
    is_photo_folder = false;
    s_config_folder = BRINDLE_CONFIG_DIR;
    // Sets the deleted records that the searches will merge, as a JSON text with a result code. An
    // empty list and 0 mean success with nothing to add, so a test sees only its own store's rows
    // unless it sets more.
    for (ScanDataType t : {kScanSafari, kScanSafariHistory}) SalvageSetDeletedRecords(t, "[]", 0);
  }
  void TearDown() override {
    for (ScanDataType t : {kScanSafari, kScanSafariHistory}) SalvageSetDeletedRecords(t, nullptr, 0);
  }

  // Replaces the whole set, so asking for one type also drops kScanTypeAll from SetUp.
  void Want(ScanType type) {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = {type};
  }

  // A store at its hashed name in the backup, in its subfolder when
  // `has_subdirectory` is set.
  std::string Store(const std::string& domain, const std::string& relative, const std::string& sql) {
    // The path depends on has_subdirectory at this moment, so a test must set that flag before it
    // calls Store. Some tests write the same name again with other SQL, which relies on the helper
    // starting from a fresh database.
    const std::string path = GetBackupFilePath(dir_.Path("backup"), DeviceFileName2BackupName(domain, relative));
    EXPECT_EQ("", kit::MakeSqliteFromSql(path, sql));
    return path;
  }
  std::string Plist(const std::string& relative, const std::string& body) {
    const std::string path = dir_.Path(relative);
    EXPECT_TRUE(kit::WriteFile(path, kit::XmlPlistToBinary(kit::PlistXml(body))));
    return path;
  }

  int Safari(const std::string& path) {
    const std::string in = Input("safari_backup_dbs", {Element("safari_db", path)});
    return SearchSafariDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback);
  }
  int History(const std::string& path) {
    const std::string in = Input("safari_his_backup_dbs", {Element("safari_his_db", path)});
    return SearchSafariHisDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback);
  }
  int Books(const std::vector<Json::Value>& elements) {
    const std::string in = Input("ibook_backup_files", elements);
    return SearchIBookDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback);
  }
  int Photos(const std::string& db, const std::string& config) {
    Json::Value e = Element("photo_db", db);
    // The key is left out altogether when there is no configuration, so the search meets a missing
    // key and not an empty path.
    if (!config.empty()) e["thumbnail_configuration"] = config;
    const std::string in = Input("photo_backup_dbs", {e});
    return SearchPhotoDataExtend(in.c_str(), static_cast<int>(in.size()), map_, &HostRecorder::Callback);
  }

  // Returns null when nothing was sent, so the caller's checks fail in the normal way without
  // indexing an empty vector.
  Json::Value Only(CallbackTypeExtend code) {
    const auto sent = host_.OfCode(code);
    EXPECT_EQ(1u, sent.size()) << code;
    return sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
  }

  // Members are destroyed in reverse order of declaration, so this one goes last, after the
  // recorder, the log capture and the folder.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  HostRecorder host_;
  kit::LogCapture log_;
  PhotoPathMap map_;
};

// The first deleted record has the URL of the live News bookmark and is dropped although its title
// differs. The second is new and is appended with a tag, so the size is 1 + 1 = 2. Both backup
// layouts must give the same report.
TEST_F(SafariDriversTest, BookmarksMergedWithDeletedOnesAndReported) {
  SalvageSetDeletedRecords(
      kScanSafari,
      R"([{"Url": "https://news.example.org/", "utf_Title": "Known"}, {"Url": "https://gone.example/", "utf_Title": "Gone", "type": "0"}])",
      0);
  for (bool subfolders : {false, true}) {
    SCOPED_TRACE(subfolders);
    // A recorder made inside the loop collects this pass's messages alone, so the count of one
    // holds for each pass.
    HostRecorder host;
    has_subdirectory = subfolders;
    ASSERT_EQ(0, Safari(Store("HomeDomain", "Library/Safari/Bookmarks.db", kBookmarksSql)));
    char word[8] = {0};
    char root[1024] = {0};
    SalvageLastSearchArgs(kScanSafari, word, sizeof word, root, sizeof root);
    EXPECT_STREQ(subfolders ? "12" : "9", word);
    // The deleted-record search is given the backup's root in both layouts, even when the store
    // itself lies in a subfolder.
    EXPECT_EQ(dir_.Path("backup"), root);
    ASSERT_EQ(1u, host.OfCode(kMsgSafari).size());
    const Json::Value doc = kit::ParseJson(host.OfCode(kMsgSafari)[0].text);
    EXPECT_EQ(2, doc["size"].asInt());
    EXPECT_TRUE(doc["is_exist"].asBool());
    EXPECT_EQ("BookmarksBar", doc["safari_content"][0]["folder"].asString());
    EXPECT_EQ("https://gone.example/", doc["safari_content"][1]["url"].asString());
    EXPECT_EQ("deleted", doc["safari_content"][1]["tag"].asString());
  }
  EXPECT_TRUE(log_.Contains("SearchSafariDataExtend End.", 1));
}

// History entries sit under safari_content, the same key the bookmarks use, so a reader must tell
// the two reports apart by message code. The size counts the live visit and the deleted record
// together.
TEST_F(SafariDriversTest, HistoryKeepsTheSharedListKey) {
  SalvageSetDeletedRecords(kScanSafariHistory, R"([{"Url": "https://old.example/", "utf_Title": "Old", "type": 2}])",
                           0);
  ASSERT_EQ(0, History(Store("AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", kHistorySql)));
  const Json::Value doc = Only(kMsgSafariHistory);
  EXPECT_EQ(2, doc["size"].asInt());
  ASSERT_EQ(2u, doc["safari_content"].size());
  EXPECT_EQ("A page", doc["safari_content"][0]["title"].asString());
  EXPECT_EQ("2", doc["safari_content"][0]["type"].asString());
  EXPECT_EQ("deleted", doc["safari_content"][1]["tag"].asString());
  EXPECT_TRUE(host_.OfCode(kMsgSafari).empty());
}

// Failures fall into two groups. If the store was read but the deleted records could not be had
// (6) or parsed (8), the live entries are still reported. If the store is missing (2) or lacks its
// table (3), nothing is sent.
TEST_F(SafariDriversTest, SafariFailures) {
  struct Case {
    const char* what;
    bool history;
    std::string sql;  // "" for no file
    const char* deleted;
    int searchResult;
    int result;
    bool reported;
    // Empty when the case makes no demand on the log.
    std::string logged;
  };
  const Case cases[] = {
      {"bookmarks search fails: reported unmerged", false, kBookmarksSql, "[]", 1, 6, true, ""},
      {"bookmarks deleted text not JSON", false, kBookmarksSql, "{oops", 0, 8, true,
       "ERROR CODE : 8, fail to parse deleted json, at line : 1378"},
      {"history deleted text not JSON", true, kHistorySql, "{oops", 0, 8, true,
       "ERROR CODE : 8, fail to parse deleted json, at line : 1548"},
      {"no bookmarks table", false, "CREATE TABLE t (x);", "[]", 0, 3, false,
       "ERROR CODE : 3, fail to search safari, at line : 1336"},
      {"no history table", true, "CREATE TABLE t (x);", "[]", 0, 3, false,
       "ERROR CODE : 3, fail to search safari, at line : 1505"},
      {"bookmarks store missing", false, "", "[]", 0, 2, false, "at line : 1325"},
      {"history store missing", true, "", "[]", 0, 2, false, "at line : 1494"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    kit::LogCapture log;
    SalvageSetDeletedRecords(c.history ? kScanSafariHistory : kScanSafari, c.deleted, c.searchResult);
    const std::string path = c.sql.empty() ? dir_.Path("missing.db")
                                           : Store("HomeDomain", c.history ? "h.db" : "b.db", c.sql);
    EXPECT_EQ(c.result, c.history ? History(path) : Safari(path));
    EXPECT_EQ(c.reported ? 1u : 0u, host.OfCode(c.history ? kMsgSafariHistory : kMsgSafari).size());
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Contains(c.logged, 3)) << c.logged;
    }
    // A failed query logs a second entry, whose prefix tells which of the two databases it came
    // from.
    if (c.result == 3) {
      EXPECT_TRUE(log.Contains(c.history ? "safari his db : " : "safari db : ", 3));
    }
    EXPECT_FALSE(c.sql.empty() && kit::ReadFile(path).size() > 0) << "the missing store is not created";
  }
}

// The search still succeeds with 0 when its type is not wanted; only the message is held back.
TEST_F(SafariDriversTest, SafariReportOnlyWhenWanted) {
  Want(kScanTypeSafariHistory);
  EXPECT_EQ(0, Safari(Store("HomeDomain", "b.db", kBookmarksSql)));
  EXPECT_TRUE(host_.OfCode(kMsgSafari).empty());
}

// Both lists have the same body and differ only in where they are stored. The book's relative path
// is joined to the folder of the first list, while for the second it is reported as it stands.
TEST_F(SafariDriversTest, BooksWithTheListsFolder) {
  const std::string list = Plist("backup/BooksDomain/Backup-Books.plist", kBooksBody);
  const std::string elsewhere = Plist("lists/books.plist", kBooksBody);
  ASSERT_EQ(0, Books({Element("book_plist", list)}));
  Json::Value doc = Only(kMsgBooks);
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_FALSE(doc.isMember("is_exist"));
  EXPECT_EQ(dir_.Path("backup/BooksDomain/moby-dick.epub"), doc["book_items"][0]["book_file_path"].asString());
  EXPECT_EQ("Moby Dick", doc["book_items"][0]["book_name"].asString());

  HostRecorder host;
  ASSERT_EQ(0, Books({Element("book_plist", elsewhere)}));
  ASSERT_EQ(1u, host.OfCode(kMsgBooks).size());
  doc = kit::ParseJson(host.OfCode(kMsgBooks)[0].text);
  EXPECT_EQ("moby-dick.epub", doc["book_items"][0]["book_file_path"].asString()) << "no folder without the name";
}

// An error in one list is remembered in the return value but does not end the loop, whether the
// bad list comes before or after the good one.
TEST_F(SafariDriversTest, BooksFailuresCostOnlyTheirList) {
  const std::string good = Plist("backup/BooksDomain/Backup-Books.plist", kBooksBody);
  // A missing list is reported (7) and the good one after it is read.
  EXPECT_EQ(7, Books({Element("book_plist", dir_.Path("nowhere/Backup-Books.plist")), Element("book_plist", good)}));
  EXPECT_TRUE(log_.Contains("ERROR CODE : 7, fail to search ibook, at line : 3783", 3));
  EXPECT_EQ(1u, host_.OfCode(kMsgBooks).size());

  // A good list first is reported although a later one fails.
  HostRecorder host;
  EXPECT_EQ(7, Books({Element("book_plist", good), Json::Value("not an element")}));
  EXPECT_EQ(1u, host.OfCode(kMsgBooks).size());

  KoDealControl control;
  // The stop stays in force for the rest of the test, so this has to be the last search. It gives
  // 1 and sends nothing, although the list itself is readable.
  control.word = kDealStop;
  deal_control = &control;
  HostRecorder stopped;
  EXPECT_EQ(1, Books({Element("book_plist", good)}));
  EXPECT_TRUE(stopped.Messages().empty());
}

// The text breaks off inside the array. The closing log line must appear on this early exit too.
TEST_F(SafariDriversTest, BooksInputThatIsNoJson) {
  const std::string in = "{\"ibook_backup_files\": [";
  EXPECT_EQ(8, SearchIBookDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback));
  EXPECT_TRUE(log_.Contains("ERROR CODE : 8, fail to parse input param, at line : 3746", 3));
  EXPECT_TRUE(log_.Contains("SearchIBookDataExtend End.", 1));
}

TEST_F(SafariDriversTest, PhotosFromABackup) {
  struct Case {
    const char* what;
    std::string configBody;  // "" for none
    std::string format;
  };
  // A usable format selects a file in the thumbnail tree: 5005 gives .../IMG_0001.JPG/5005.JPG. In
  // the other cases the format counts as 0 and the photo's own path serves as its thumbnail. The
  // last case shows that digits stored as a string are not accepted as a number.
  const Case cases[] = {
      {"format from the configuration",
       "<dict><key>PLThumbnailManagerThumbnailFormatKey</key><integer>5005</integer></dict>", "5005"},
      {"no configuration", "", "0"},
      {"configuration without the key", "<dict><key>Other</key><integer>7</integer></dict>", "0"},
      {"a format that is no number", "<dict><key>PLThumbnailManagerThumbnailFormatKey</key><string>5005</string></dict>",
       "0"},
  };
  const std::string db = Store("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kPhotosSql);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    // The searches share this map, so entries from the previous case would otherwise satisfy the
    // checks below.
    map_.clear();
    const std::string config = c.configBody.empty() ? "" : Plist("config.plist", c.configBody);
    ASSERT_EQ(0, Photos(db, config));
    ASSERT_EQ(1u, host.OfCode(kMsgPhotos).size());
    const Json::Value doc = kit::ParseJson(host.OfCode(kMsgPhotos)[0].text);
    EXPECT_EQ(2, doc["size"].asInt());
    const std::string thumb =
        c.format == "0" ? "Media/DCIM/100APPLE/IMG_0001.JPG"
                        : "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/" + c.format + ".JPG";
    // The report names the file as it is stored in the backup, so the expected path is the hash of
    // domain and device path, not the readable name.
    const std::string thumbPath = dir_.Path("backup/" + DeviceFileName2BackupName("CameraRollDomain", thumb));
    EXPECT_EQ(thumbPath, doc["photo_data"][0]["thumb_file_path"].asString());
    EXPECT_EQ("deleted", doc["photo_data"][1]["tag"].asString()) << "a trashed asset";
    // The trashed asset is in the map as well, and the thumbnail path is the third value of an
    // entry.
    ASSERT_EQ(2u, map_.size());
    EXPECT_EQ(thumbPath, map_.at("U1")[2]);
  }
}

// Sending the photo report and filling the map are separate: with only Viber wanted, the host
// hears nothing but the map still gets both assets.
TEST_F(SafariDriversTest, PhotosWantedOnlyForViberFillTheMap) {
  Want(kScanTypeViber);
  EXPECT_EQ(0, Photos(Store("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kPhotosSql), ""));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(2u, map_.size());
}

TEST_F(SafariDriversTest, PhotosFailuresAreReported) {
  EXPECT_EQ(2, Photos(dir_.Path("backup/missing"), ""));
  EXPECT_TRUE(log_.Contains("at line : 3852", 3));
  EXPECT_EQ("", kit::ReadFile(dir_.Path("backup/missing"))) << "not created";

  kit::LogCapture log;
  // The database opens but has only a ZASSET table, so the query fails and SQLite's own message
  // reaches the log. The map must stay empty as well.
  EXPECT_EQ(3, Photos(Store("CameraRollDomain", "p.sqlite", "CREATE TABLE ZASSET (Z_PK INTEGER);"), ""));
  EXPECT_TRUE(log.Contains("ERROR CODE : 3, fail to search photo, at line : 3871", 3));
  EXPECT_TRUE(log.Contains("photo db : no such table: ZGENERICASSET", 3));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_TRUE(map_.empty());
}

// Reading fails at the row with key 2, after U1 has been read. The search returns 6 but still
// reports that one asset, and report and map agree on it.
TEST_F(SafariDriversTest, ALibraryBrokenPartWayGivesTheAssetsReadAndOnlyThoseInTheMap) {
  const std::string db = Store("CameraRollDomain", "Media/PhotoData/Photos.sqlite",
                               std::string(kPhotosSql) + kit::FailingRowSql("ZGENERICASSET", "Z_PK", 2));
  EXPECT_EQ(6, Photos(db, ""));
  const Json::Value doc = Only(kMsgPhotos);
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_EQ("U1", doc["photo_data"][0]["ZUUID"].asString());
  EXPECT_EQ(1u, map_.size());
  EXPECT_EQ(1u, map_.count("U1"));

  // Stopped: nothing reported, and the map learns nothing.
  map_.clear();
  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  HostRecorder stopped;
  EXPECT_EQ(1, Photos(Store("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kPhotosSql), ""));
  EXPECT_TRUE(stopped.Messages().empty());
  EXPECT_TRUE(map_.empty());
}

// The two media files found on disk are added after the library's two assets, which makes four
// items. The file without a suffix and the text file are passed over. The size stays at 2 because
// it does not count the added files.
TEST_F(SafariDriversTest, BarePhotoFolderAddsTheCameraRollFiles) {
  is_photo_folder = true;
  // The folder the host hands over: Media/PhotoData/Photos.sqlite with
  // Media/DCIM beside PhotoData.
  const std::string db = dir_.Path("phone/Media/PhotoData/Photos.sqlite");
  ASSERT_EQ("", kit::MakeSqliteFromSql(db, kPhotosSql));
  ASSERT_TRUE(kit::WriteFile(dir_.Path("phone/Media/DCIM/100APPLE/IMG_0009.JPG"), "jpeg"));
  ASSERT_TRUE(kit::WriteFile(dir_.Path("phone/Media/DCIM/100APPLE/IMG_0010.MOV"), "movie"));
  ASSERT_TRUE(kit::WriteFile(dir_.Path("phone/Media/DCIM/100APPLE/NOSUFFIX"), "x"));
  ASSERT_TRUE(kit::WriteFile(dir_.Path("phone/Media/DCIM/100APPLE/notes.txt"), "x"));
  ASSERT_EQ(0, Photos(db, ""));
  const Json::Value doc = Only(kMsgPhotos);
  EXPECT_EQ(2, doc["size"].asInt()) << "the library's assets only";
  ASSERT_EQ(4u, doc["photo_data"].size());
  // In this mode paths are plain and not hashed. Format 0 here still points into the thumbnail
  // tree, unlike in a backup, where it falls back to the photo itself.
  EXPECT_EQ(dir_.Path("phone/Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/0.JPG"),
            doc["photo_data"][0]["thumb_file_path"].asString());
  // Collected into a map because the order in which a folder lists its files is not fixed. Index 2
  // is the first slot after the library's assets.
  std::map<std::string, int> items;
  for (Json::ArrayIndex i = 2; i < 4; ++i) {
    const Json::Value& item = doc["photo_data"][i];
    EXPECT_EQ("deleted", item["tag"].asString());
    // Exactly the three members read here: tag, other_file_path and is_video.
    EXPECT_EQ(3u, item.size());
    items[item["other_file_path"].asString()] = item["is_video"].asInt();
  }
  EXPECT_EQ((std::map<std::string, int>{{dir_.Path("phone/Media/DCIM/100APPLE/IMG_0009.JPG"), 0},
                                        {dir_.Path("phone/Media/DCIM/100APPLE/IMG_0010.MOV"), 1}}),
            items);
}

// Each case changes one condition of the bare folder test, and both must give the library's two
// assets alone. A missing DCIM folder is no error, and existing DCIM files are ignored when the
// mode is off.
TEST_F(SafariDriversTest, DcimFolderOnlyInPhotoFolderMode) {
  struct Case {
    const char* what;
    bool photoFolder;
    bool dcim;
  };
  const Case cases[] = {
      {"photo folder without DCIM", true, false},
      {"a backup with files where DCIM would be", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    // A new folder for each pass, so files written for one case cannot turn up in another.
    kit::TempDir dir;
    is_photo_folder = c.photoFolder;
    const std::string db = dir.Path("phone/Media/PhotoData/Photos.sqlite");
    ASSERT_EQ("", kit::MakeSqliteFromSql(db, kPhotosSql));
    if (c.dcim) {
      ASSERT_TRUE(kit::WriteFile(dir.Path("phone/Media/DCIM/100APPLE/IMG_0009.JPG"), "jpeg"));
    }
    ASSERT_EQ(0, Photos(db, ""));
    ASSERT_EQ(1u, host.OfCode(kMsgPhotos).size());
    EXPECT_EQ(2u, kit::ParseJson(host.OfCode(kMsgPhotos)[0].text)["photo_data"].size());
  }
}

}  // namespace
