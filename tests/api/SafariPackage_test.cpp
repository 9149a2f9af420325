// Safari bookmarks and history, Books and Photos of a backup as the host
// receives them: the sample backup handed over through the entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "common/Common.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// Runs backups through the package entry points and checks the JSON documents that the host
// recorder collects. Scan is the shared path: it starts a package, adds a folder, finishes and
// uninitialises, and then the test reads the recorder. The deleted records merged into the results
// are set by global calls, so the fixture resets them around each test. A recorder must exist
// before Scan and is made anew for each scan, because the checks count messages.
const char kCameraRoll[] = "CameraRollDomain";
const char kThumbnails[] = "Media/PhotoData/Thumbnails/V2/";

// Gathers one field of a list, ignoring order but keeping duplicates. A missing field reads as an
// empty string, the same as an empty one.
std::multiset<std::string> Members(const Json::Value& list, const char* key) {
  std::multiset<std::string> out;
  for (const Json::Value& item : list) out.insert(item[key].asString());
  return out;
}

class SafariPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dates are checked as text, such as 04-13-2021 09:46:40, so the zone must be fixed.
    kit::PinTimeZoneUtc();
    for (ScanDataType t : {kScanSafari, kScanSafariHistory}) SalvageSetDeletedRecords(t, nullptr, 0);
  }
  void TearDown() override {
    // Scan has normally done this already. It matters when the assertion in Scan fails, which
    // leaves that function before its own cleanup.
    UninitPackageData();
    for (ScanDataType t : {kScanSafari, kScanSafariHistory}) SalvageSetDeletedRecords(t, nullptr, 0);
  }

  // Scans `folder` with `add` in a package that wants `types`.
  void Scan(const std::vector<ScanType>& types, const std::string& folder, int (*add)(const char*)) {
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    ASSERT_EQ(0, add(folder.c_str()));
    // The tests read the recorder as soon as Scan returns, without waiting, so all messages have
    // to be in by the end of these two calls.
    AddPackageFileFinish();
    UninitPackageData();
  }

  // Expects exactly one message of this code. With none it returns a null value, so later checks
  // fail as ordinary mismatches instead of indexing an empty vector.
  Json::Value Only(const HostRecorder& host, CallbackTypeExtend code) {
    const auto sent = host.OfCode(code);
    EXPECT_EQ(1u, sent.size()) << code;
    return sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
  }

  // No error message names one of these types.
  void ExpectNoErrorOfOurs(const HostRecorder& host) {
    // Errors about other types are let through. The comparison is exact, so each word must be
    // spelled as it appears in search_type.
    for (const HostMessage& m : host.OfCode(kMsgError)) {
      const std::string word = kit::ParseJson(m.text)["search_type"].asString();
      for (const char* ours : {"safari", "safari hisotry", "ibook", "photo"}) EXPECT_NE(ours, word) << m.text;
    }
  }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(SafariPackage, SampleBackupSendsSafariBooksAndPhotos) {
  for (kit::BackupLayout layout : {kit::BackupLayout::kSubfolders, kit::BackupLayout::kFlat}) {
    const bool subfolders = layout == kit::BackupLayout::kSubfolders;
    SCOPED_TRACE(subfolders ? "subfolders" : "flat");
    // Of these two records only Concert tickets is expected below, as one of five bookmarks; the
    // title Weather is not among them.
    SalvageSetDeletedRecords(kScanSafari,
                             R"([{"Url": "https://weather.example.org/today", "utf_Title": "Weather"},
                                 {"Url": "https://tickets.example.com/", "utf_Title": "Concert tickets", "type": 0}])",
                             0);
    SalvageSetDeletedRecords(kScanSafariHistory,
                             R"([{"Url": "https://bank.example.com/login", "utf_Title": "Sign in", "type": 2}])", 0);
    kit::TempDir dir;
    const std::string backup = dir.Path("backup");
    ASSERT_EQ("", kit::BuildSampleBackup(backup, layout));
    HostRecorder host;
    Scan({kScanTypeAll}, backup, &AddBackupFolder);
    ExpectNoErrorOfOurs(host);

    const Json::Value bookmarks = Only(host, kMsgSafari);
    EXPECT_EQ(5, bookmarks["size"].asInt());
    EXPECT_TRUE(bookmarks["is_exist"].asBool());
    EXPECT_EQ((std::multiset<std::string>{"Weather forecast", "Lentil soup", "Train timetable", "",
                                          "Concert tickets"}),
              Members(bookmarks["safari_content"], "title"));
    // The empty name stands for the deleted bookmark, which has no folder field at all; Members
    // turns that into an empty string.
    EXPECT_EQ((std::multiset<std::string>{"BookmarksBar", "Recipes", "BookmarksMenu", "com.apple.ReadingList", ""}),
              Members(bookmarks["safari_content"], "folder"));
    EXPECT_EQ("deleted", bookmarks["safari_content"][4]["tag"].asString());
    EXPECT_FALSE(bookmarks["safari_content"][4].isMember("folder"));

    const Json::Value history = Only(host, kMsgSafariHistory);
    EXPECT_EQ(4, history["size"].asInt());
    // Keying by address would hide a repeated entry, but a size of 4 and four keys together show
    // that each address comes once.
    std::map<std::string, std::string> titles;
    for (const Json::Value& item : history["safari_content"]) titles[item["url"].asString()] = item["title"].asString();
    EXPECT_EQ((std::map<std::string, std::string>{{"https://weather.example.org/today", "Weather: sunny spells"},
                                                  {"https://maps.example.com/route?from=home&to=work", "Route planner"},
                                                  {"https://shop.example.net/basket", ""},
                                                  {"https://bank.example.com/login", "Sign in"}}),
              titles);
    // asString turns a JSON number into text too, so 2 passes whether it was sent as a number or a
    // string.
    EXPECT_EQ((std::multiset<std::string>{"2", "2", "2", "2"}), Members(history["safari_content"], "type"));
    char word[16], root[1024];
    // Has to be read within the same pass, since the expected word depends on the layout: 12 with
    // subfolders, 9 when flat.
    ASSERT_EQ(1, SalvageLastSearchArgs(kScanSafariHistory, word, sizeof word, root, sizeof root));
    EXPECT_STREQ(subfolders ? "12" : "9", word);
    EXPECT_EQ(backup, root);

    // The list lies outside the hashed files; the books' paths are
    // reported, not opened.
    const std::string booksFolder = backup + "/BooksDomain/";
    const Json::Value books = Only(host, kMsgBooks);
    EXPECT_EQ(2, books["size"].asInt());
    EXPECT_FALSE(books.isMember("is_exist"));
    EXPECT_EQ("Moby-Dick", books["book_items"][0]["book_name"].asString());
    // Book paths keep the plain domain folder in both layouts, unlike the photo paths below, which
    // BackupFilePath works out for the layout in use.
    EXPECT_EQ(booksFolder + "Books/3F2A9C1E7B5D4086.epub", books["book_items"][0]["book_file_path"].asString());
    EXPECT_EQ(booksFolder + "Books/Purchases/network-map.pdf", books["book_items"][1]["book_file_path"].asString());
    EXPECT_FALSE(IsFileExist(booksFolder + "Books")) << "a book need not be in the backup to be listed";

    const Json::Value photos = Only(host, kMsgPhotos);
    EXPECT_EQ(4, photos["size"].asInt());
    ASSERT_EQ(4u, photos["photo_data"].size());
    const Json::Value& first = photos["photo_data"][0];
    EXPECT_EQ("IMG_0001.JPG", first["name"].asString());
    EXPECT_EQ("04-13-2021 09:46:40", first["date"].asString());
    EXPECT_EQ(2456789, first["filesize"].asInt());
    const std::string thumb = std::string(kThumbnails) + "DCIM/100APPLE/IMG_0001.JPG/5005.JPG";
    EXPECT_EQ(kit::BackupFilePath(backup, kCameraRoll, thumb, layout), first["thumb_file_path"].asString());
    EXPECT_EQ(kit::BackupFilePath(backup, kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", layout),
              first["origin_file_path"].asString());
    EXPECT_FALSE(first.isMember("tag"));
    EXPECT_EQ("deleted", photos["photo_data"][2]["tag"].asString()) << "in Recently Deleted";
    EXPECT_EQ(kit::BackupFilePath(backup, kCameraRoll, "Media/DCIM/101APPLE/IMG_0004.PNG", layout),
              photos["photo_data"][3]["other_file_path"].asString());
  }
}

TEST_F(SafariPackage, OnlyTheWantedTypesAreSent) {
  struct Case {
    ScanType wanted;
    std::vector<CallbackTypeExtend> sent;
  };
  // Each row gives the full set allowed for its type: for kScanTypeBooks the four counts checked
  // below are 0, 0, 1, 0.
  const Case cases[] = {
      {kScanTypeSafari, {kMsgSafari}},
      {kScanTypeSafariHistory, {kMsgSafariHistory}},
      {kScanTypeBooks, {kMsgBooks}},
      {kScanTypePhotos, {kMsgPhotos}},
      {kScanTypeViber, {}},  // the photos run for Viber's sake reports nothing
  };
  kit::TempDir dir;
  // One backup serves all the cases, so a scan must leave it unchanged.
  const std::string backup = dir.Path("backup");
  ASSERT_EQ("", kit::BuildSampleBackup(backup, kit::BackupLayout::kSubfolders));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    HostRecorder host;
    Scan({c.wanted}, backup, &AddTypeBackupFolder);
    for (CallbackTypeExtend code : {kMsgSafari, kMsgSafariHistory, kMsgBooks, kMsgPhotos}) {
      const bool expected = std::find(c.sent.begin(), c.sent.end(), code) != c.sent.end();
      EXPECT_EQ(expected ? 1u : 0u, host.OfCode(code).size()) << code;
    }
    ExpectNoErrorOfOurs(host);
  }
}

TEST_F(SafariPackage, BarePhotoFolderAddsItsCameraRoll) {
  kit::TempDir phone;
  // Only this folder is handed over. The camera roll is its sibling, Media/DCIM, which the library
  // has to find from this path.
  const std::string photoData = phone.Path("Media/PhotoData");
  ASSERT_EQ("", kit::MakeSqliteFromSql(photoData + "/Photos.sqlite", kit::ReadSample("photos/Photos.sql")));
  ASSERT_TRUE(kit::WriteFile(photoData + "/Thumbnails/thumbnailConfiguration",
                             kit::ReadSample("photos/thumbnailConfiguration.plist")));
  ASSERT_TRUE(kit::WriteFile(phone.Path("Media/DCIM/100APPLE/IMG_0007.JPG"), "jpeg"));
  ASSERT_TRUE(kit::WriteFile(phone.Path("Media/DCIM/100APPLE/IMG_0008.MOV"), "movie"));
  // If this file were picked up, the list would have seven entries instead of six.
  ASSERT_TRUE(kit::WriteFile(phone.Path("Media/DCIM/100APPLE/.MISC/Info.plist"), "hidden folder"));
  HostRecorder host;
  // No type is asked for; adding a photo folder must be enough to get the photos message.
  Scan({}, photoData, &AddPhotoBackupFolder);
  EXPECT_TRUE(host.OfCode(kMsgError).empty());

  const Json::Value photos = Only(host, kMsgPhotos);
  EXPECT_EQ(4, photos["size"].asInt()) << "the camera-roll files are not counted";
  ASSERT_EQ(6u, photos["photo_data"].size());
  // No thumbnail image was written above, so the path is reported without the file being there.
  EXPECT_EQ(photoData + "/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG",
            photos["photo_data"][0]["thumb_file_path"].asString());
  EXPECT_EQ("DCIM/100APPLE/IMG_0001.JPG", photos["photo_data"][0]["origin_file_path"].asString());
  std::map<std::string, int> camera;
  // The four photos of the store come first, so the files found on disk are at 4 and 5. A
  // directory listing has no fixed order, hence the map.
  for (Json::ArrayIndex i = 4; i < 6; ++i) {
    const Json::Value& item = photos["photo_data"][i];
    EXPECT_EQ("deleted", item["tag"].asString());
    camera[item["other_file_path"].asString()] = item["is_video"].asInt();
  }
  EXPECT_EQ((std::map<std::string, int>{{phone.Path("Media/DCIM/100APPLE/IMG_0007.JPG"), 0},
                                        {phone.Path("Media/DCIM/100APPLE/IMG_0008.MOV"), 1}}),
            camera);
}

}  // namespace
