/*
 * Tests for SearchPhotoInfoExtend, which turns the rows of a photo library into PhotoInfo records
 * and a path map keyed by ZUUID, and for PackagePhotoInfoToJsonExtend, which writes the records as
 * JSON. A test builds a small SQLite library from SQL text, runs the reader over it and checks
 * which keys a record carries and which device file each path stands for. Three globals steer the
 * paths: has_subdirectory, is_photo_folder and shared_stream_folder. They have to be set before
 * the reader is called. The fixture's map lives through a whole test, so several reads in one test
 * add to the same map.
 */
#include "extract/system/PhotoReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/TestKit.h"

namespace {

constexpr char kLibrarySchema[] = R"sql(
CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, ZKIND INTEGER, ZSAVEDASSETTYPE INTEGER,
  ZTRASHEDSTATE INTEGER, ZSORTTOKEN FLOAT, ZDURATION FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR,
  ZUUID VARCHAR);
CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER,
  ZORIGINALFILESIZE INTEGER);
)sql";

// Asset 1 is the plain photo and asset 2 a trashed video. Asset 3 has another saved type and a
// NULL trash state, asset 4 has no folder, and asset 5 has type 0 and no ZUUID. Only assets 1 and
// 2 have an attributes row. Tests index the records from 0 in this order, so a new row belongs at
// the end, and the expected counts of 5 records and 3 map entries change with it.
const std::string kLibrary = std::string(kLibrarySchema) + R"sql(
INSERT INTO ZGENERICASSET VALUES
  (1, 0, 3, 0, 0.0, 0.0, 'DCIM/100APPLE', 'IMG_0001.JPG', 'U1'),
  (2, 1, 3, 1, 86400.5, 12.25, 'DCIM/100APPLE', 'IMG_0002.MOV', 'U2'),
  (3, 0, 6, NULL, 640000000.0, 0.0, 'DCIM/101APPLE', 'IMG_0003.PNG', 'U3'),
  (4, 0, NULL, 0, NULL, NULL, NULL, 'IMG_0004.JPG', 'U4'),
  (5, 0, 0, 0, 0.0, 0.0, 'DCIM/100APPLE', 'IMG_0005.JPG', NULL);
INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (1, 1, 5000000000), (2, 2, 1234);
)sql";

// Expected ids are computed rather than written out, so the tests pin which device path is chosen
// and not how a backup name is derived from it.
std::string Id(const std::string& devicePath) { return DeviceFileName2BackupName("CameraRollDomain", devicePath); }

// The marker "<absent>" keeps a missing key apart from a key that holds an empty string, which a
// plain "" could not do.
std::string Text(const PhotoInfo& r, const char* key) {
  auto it = r.texts.find(key);
  return it == r.texts.end() ? "<absent>" : it->second;
}

class PhotoReaderTest : public ::testing::Test {
 protected:
  // The globals are process-wide, so each test starts from the same values here: a backup with
  // subfolders, not a bare photo folder, no shared stream setting. UTC is pinned because dates are
  // compared as formatted text.
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory = true;
    is_photo_folder = false;
    shared_stream_folder.clear();
  }
  void TearDown() override { shared_stream_folder.clear(); }

  // The store lasts only for this call, while map_ is carried from one call to the next. The
  // checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a value, so
  // a failed read still returns whatever records it got.
  std::vector<PhotoInfo> Read(const std::string& sql, const std::string& format, const std::string& base = "/b") {
    kit::TempStore store(sql, "Photos.sqlite");
    EXPECT_EQ("", store.error());
    std::vector<PhotoInfo> records;
    EXPECT_EQ(0, SearchPhotoInfoExtend(store.db(), format, base, map_, records));
    return records;
  }

  // As a member, the guard is built before SetUp touches the globals and destroyed after TearDown.
  // gtest makes a new fixture for each test, so map_ starts empty every time.
  kit::GlobalsGuard globals_;
  PhotoPathMap map_;
};

TEST_F(PhotoReaderTest, ColumnsOfEachAsset) {
  const std::vector<PhotoInfo> records = Read(kLibrary, "5005");
  ASSERT_EQ(5u, records.size());
  const PhotoInfo& first = records[0];
  EXPECT_EQ("DCIM/100APPLE", Text(first, "path"));
  EXPECT_EQ("IMG_0001.JPG", Text(first, "name"));
  EXPECT_EQ("01-01-2001 00:00:00", Text(first, "date")) << "from ZSORTTOKEN";
  // ZSORTTOKEN counts seconds from 2001-01-01: 86400.5 is one day and half a second, and the
  // fraction is not shown. The text puts the month first, so this is January 2.
  EXPECT_EQ("01-02-2001 00:00:00", Text(records[1], "date"));
  EXPECT_EQ(3, first.integers.at("type"));
  EXPECT_EQ(1, records[1].integers.at("is_video"));
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so a size narrowed to 32
  // bits on the way would show here.
  EXPECT_EQ(5000000000LL, first.integers.at("filesize")) << "a 64-bit size";
  EXPECT_DOUBLE_EQ(12.25, records[1].reals.at("duration"));
  EXPECT_EQ("U1", Text(first, "ZUUID"));
  // Asset 3 is still listed without an attributes row; only the file size key is left out.
  EXPECT_EQ(0u, records[2].integers.count("filesize")) << "no attributes row";
  EXPECT_EQ(0u, records[2].integers.count("is_deleted")) << "a NULL column is absent";
}

TEST_F(PhotoReaderTest, ColumnsTheLibraryLacksAreAbsent) {
  // An older library: no ZTRASHEDSTATE, no ZDURATION; the assets and their
  // files are read, those keys are absent as for NULL.
  const std::vector<PhotoInfo> records =
      Read(kLibrary + "ALTER TABLE ZGENERICASSET DROP COLUMN ZTRASHEDSTATE;"
                      "ALTER TABLE ZGENERICASSET DROP COLUMN ZDURATION;",
           "0");
  ASSERT_EQ(5u, records.size());
  // Asset 2 is checked because its row held 1 and 12.25 in the two dropped columns, so the keys
  // are gone for want of the column and not of a value. Its "deleted" tag goes with ZTRASHEDSTATE.
  EXPECT_EQ(0u, records[1].integers.count("is_deleted"));
  EXPECT_EQ(0u, records[1].reals.count("duration"));
  EXPECT_EQ("<absent>", Text(records[1], "tag"));
  EXPECT_EQ(1, records[1].integers.at("is_video"));
  EXPECT_NE("<absent>", Text(records[0], "origin_file_path"));
}

// The saved type decides where the origin file lies. For types 3 and 0 it is the file under Media,
// and the "other" file is its namesake in the V2 tree; for type 6 the two change places. The
// thumbnail is in the V2 tree in either case, named by the format, unless format "0" makes it the
// origin file itself.
TEST_F(PhotoReaderTest, FilesOverABackup) {
  struct Case {
    const char* what;
    bool subfolders;
    std::string format;
    size_t row;
    std::string origin;  // device paths
    std::string thumb;
    std::string other;
  };
  const std::string v2 = "Media/PhotoData/Thumbnails/V2/";
  const Case cases[] = {
      {"camera photo, format 5005", true, "5005", 0, "Media/DCIM/100APPLE/IMG_0001.JPG",
       v2 + "DCIM/100APPLE/IMG_0001.JPG/5005.JPG", v2 + "DCIM/100APPLE/IMG_0001.JPG"},
      {"format 0: the thumbnail is the origin file", true, "0", 0, "Media/DCIM/100APPLE/IMG_0001.JPG",
       "Media/DCIM/100APPLE/IMG_0001.JPG", v2 + "DCIM/100APPLE/IMG_0001.JPG"},
      {"another saved type: origin in the thumbnail tree, other in Media", true, "5005", 2,
       v2 + "DCIM/101APPLE/IMG_0003.PNG", v2 + "DCIM/101APPLE/IMG_0003.PNG/5005.JPG",
       "Media/DCIM/101APPLE/IMG_0003.PNG"},
      {"type 0 as type 3, flat backup", false, "5005", 4, "Media/DCIM/100APPLE/IMG_0005.JPG",
       v2 + "DCIM/100APPLE/IMG_0005.JPG/5005.JPG", v2 + "DCIM/100APPLE/IMG_0005.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be set before Read, as the reader builds the paths during the call.
    has_subdirectory = c.subfolders;
    const std::vector<PhotoInfo> records = Read(kLibrary, c.format);
    ASSERT_LT(c.row, records.size());
    const PhotoInfo& r = records[c.row];
    // With subfolders a file lies in a folder named by the first two characters of its id: an id
    // "ab12" would be at "/b/ab/ab12", and at "/b/ab12" in a flat backup.
    auto at = [&c](const std::string& id) { return c.subfolders ? "/b/" + id.substr(0, 2) + "/" + id : "/b/" + id; };
    EXPECT_EQ(Id(c.origin), Text(r, "origin_file_id"));
    EXPECT_EQ(Id(c.thumb), Text(r, "thumb_file_id"));
    EXPECT_EQ(at(Id(c.origin)), Text(r, "origin_file_path"));
    EXPECT_EQ(at(Id(c.thumb)), Text(r, "thumb_file_path"));
    EXPECT_EQ(at(Id(c.other)), Text(r, "other_file_path"));
  }
}

// Here the base is the PhotoData folder itself, and the three paths take three forms. The
// thumbnail is a readable path below the base, the origin is relative with no base, and the other
// file is the base plus a backup name. The ids are still those of the backup's device paths.
TEST_F(PhotoReaderTest, FilesInABarePhotoFolder) {
  is_photo_folder = true;
  has_subdirectory = false;
  for (const std::string format : {"5005", "0"}) {
    SCOPED_TRACE(format);
    const std::vector<PhotoInfo> records = Read(kLibrary, format, "/phone/Media/PhotoData");
    const PhotoInfo& r = records[0];
    // Format "0" has no special meaning here: it gives ".../IMG_0001.JPG/0.JPG", whereas over a
    // backup it would select the origin file.
    EXPECT_EQ("/phone/Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/" + format + ".JPG",
              Text(r, "thumb_file_path"));
    EXPECT_EQ("DCIM/100APPLE/IMG_0001.JPG", Text(r, "origin_file_path")) << "relative, as the host takes it";
    EXPECT_EQ("/phone/Media/PhotoData/" + Id("Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG"),
              Text(r, "other_file_path"));
    EXPECT_EQ(Id("Media/DCIM/100APPLE/IMG_0001.JPG"), Text(r, "origin_file_id"));
  }
}

// The cases fit a prefix rule: if the shared_stream_folder setting starts with the asset's folder,
// the other file is looked up under DCIM/100APPLE; otherwise the folder is kept. ".../42" leads
// ".../42/album" and is replaced, ".../42/album/more" is longer and stays. Only the empty folder
// leads an empty setting.
TEST_F(PhotoReaderTest, SharedStreamAssetsHaveTheirOtherFileInTheCameraRoll) {
  const std::string v2 = "Media/PhotoData/Thumbnails/V2/";
  const std::string library = std::string(kLibrarySchema) + R"sql(
    INSERT INTO ZGENERICASSET (Z_PK, ZSAVEDASSETTYPE, ZDIRECTORY, ZFILENAME, ZUUID) VALUES
      (1, 3, 'PhotoData/PhotoCloudSharingData/42', 'IMG_9.JPG', 'S1'),
      (2, 3, '', 'IMG_E.JPG', 'S2'),
      (3, 3, 'PhotoData/PhotoCloudSharingData/42/album/more', 'IMG_L.JPG', 'S3');
  )sql";
  struct Case {
    const char* what;
    std::string setting;
    size_t row;
    std::string otherDir;
  };
  const Case cases[] = {
      {"a folder that leads the setting", "PhotoData/PhotoCloudSharingData/42/album", 0, "DCIM/100APPLE"},
      {"a folder longer than the setting", "PhotoData/PhotoCloudSharingData/42/album", 2,
       "PhotoData/PhotoCloudSharingData/42/album/more"},
      {"default setting: only the empty folder", "", 1, "DCIM/100APPLE"},
      {"default setting: a named folder stays", "", 0, "PhotoData/PhotoCloudSharingData/42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared_stream_folder = c.setting;
    const std::vector<PhotoInfo> records = Read(library, "5005");
    const PhotoInfo& r = records[c.row];
    const std::string dir = Text(r, "path");
    const std::string name = Text(r, "name");
    EXPECT_EQ(GetBackupFilePath("/b", Id(v2 + c.otherDir + "/" + name)), Text(r, "other_file_path"));
    // For the asset with the empty folder this is "Media//IMG_E.JPG", with both slashes. The id is
    // derived from the exact text, so the doubled slash must stay. An empty folder still gets file
    // keys, unlike a NULL one.
    EXPECT_EQ(Id("Media/" + dir + "/" + name), Text(r, "origin_file_id")) << "the origin keeps its folder";
    EXPECT_EQ(Id(v2 + dir + "/" + name + "/5005.JPG"), Text(r, "thumb_file_id"));
  }
}

TEST_F(PhotoReaderTest, TrashAndMissingNames) {
  const std::vector<PhotoInfo> records = Read(kLibrary, "0");
  EXPECT_EQ("<absent>", Text(records[0], "tag")) << "ZTRASHEDSTATE 0";
  EXPECT_EQ("deleted", Text(records[1], "tag")) << "ZTRASHEDSTATE 1";
  EXPECT_EQ("<absent>", Text(records[2], "tag")) << "ZTRASHEDSTATE NULL";
  // No folder: the columns only, no file keys, no tag, no map entry.
  const PhotoInfo& noDir = records[3];
  EXPECT_EQ("<absent>", Text(noDir, "other_file_path"));
  EXPECT_EQ("<absent>", Text(noDir, "origin_file_id"));
  EXPECT_EQ("IMG_0004.JPG", Text(noDir, "name"));
  EXPECT_EQ(0u, map_.count("U4"));
}

TEST_F(PhotoReaderTest, MapKeepsTheFirstPathsOfAnAsset) {
  Read(kLibrary, "0", "/first");
  ASSERT_EQ(3u, map_.size()) << "U1 to U3; U4 has no folder, row 5 no id";
  // A copy, not a reference, so that the comparison after the second read would notice an entry
  // changed in place.
  const std::vector<std::string> first = map_.at("U1");
  Read(kLibrary, "5005", "/second");
  EXPECT_EQ(3u, map_.size());
  EXPECT_EQ(first, map_.at("U1"));
  const std::string other = Id("Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG");
  const std::string origin = Id("Media/DCIM/100APPLE/IMG_0001.JPG");
  // The other file comes first. With format "0" the thumbnail is the origin file, hence the same
  // path twice after it. A second read with another base and format leaves the entry as it was.
  EXPECT_EQ((std::vector<std::string>{"/first/" + other.substr(0, 2) + "/" + other,
                                      "/first/" + origin.substr(0, 2) + "/" + origin,
                                      "/first/" + origin.substr(0, 2) + "/" + origin}),
            first);
}

// A missing table gives 3 and a failing step gives 6, while an empty library is a success with no
// records. In the last case the view can be prepared, but abs() of the smallest 64-bit integer
// overflows when row 2 is computed, so the record of row 1 is already kept when the error comes.
TEST_F(PhotoReaderTest, Failures) {
  struct Case {
    const char* what;
    std::string sql;
    int result;
    size_t kept;
  };
  const Case cases[] = {
      {"a library without ZGENERICASSET", "CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY);", 3, 0},
      {"no asset", kLibrarySchema, 0, 0},
      {"a failing step",
       "CREATE TABLE raw (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY VARCHAR);"
       "INSERT INTO raw VALUES (1, 'a'), (2, 'b');"
       "CREATE VIEW ZGENERICASSET AS SELECT Z_PK, 0 AS ZKIND, 3 AS ZSAVEDASSETTYPE, 0 AS ZTRASHEDSTATE, "
       "0.0 AS ZSORTTOKEN, 0.0 AS ZDURATION, ZDIRECTORY, CASE WHEN Z_PK = 2 THEN "
       "abs(-9223372036854775807 - 1) ELSE 'x.jpg' END AS ZFILENAME, 'u' || Z_PK AS ZUUID FROM raw;"
       "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, "
       "ZORIGINALFILESIZE INTEGER);",
       6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql);
    ASSERT_EQ("", store.error());
    std::vector<PhotoInfo> records;
    PhotoPathMap map;
    EXPECT_EQ(c.result, SearchPhotoInfoExtend(store.db(), "0", "/b", map, records));
    EXPECT_EQ(c.kept, records.size());
  }
}

TEST_F(PhotoReaderTest, StopKeepsWhatWasRead) {
  kit::TempStore store(kLibrary);
  KoDealControl control;
  // The stop word is set before the call, so the reader returns 1 without taking a single row.
  control.word = kDealStop;
  deal_control = &control;
  std::vector<PhotoInfo> records;
  EXPECT_EQ(1, SearchPhotoInfoExtend(store.db(), "0", "/b", map_, records));
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(map_.empty());
}

TEST_F(PhotoReaderTest, Document) {
  std::vector<PhotoInfo> none;
  const Json::Value empty = PackagePhotoInfoToJsonExtend(none, 0);
  EXPECT_EQ(0, empty["size"].asInt());
  // Reading a missing key of a const Json::Value also yields null, so isMember is needed to show
  // that the key is written with a null value.
  EXPECT_TRUE(empty.isMember("photo_data"));
  EXPECT_TRUE(empty["photo_data"].isNull());
  EXPECT_FALSE(empty.isMember("is_exist"));

  std::vector<PhotoInfo> records = Read(kLibrary, "5005");
  records[0].InsertNameProp("preview", std::vector<unsigned char>{0xFF, 0xD8});
  const Json::Value doc = PackagePhotoInfoToJsonExtend(records, 1);
  EXPECT_EQ(5, doc["size"].asInt());
  const Json::Value& first = doc["photo_data"][0];
  EXPECT_EQ("IMG_0001.JPG", first["name"].asString());
  EXPECT_EQ(Json::Int64(5000000000LL), first["filesize"].asInt64());
  // Asset 1 has a duration of 0.0; it has to stay a floating-point number in the document and not
  // become an integer.
  EXPECT_TRUE(first["duration"].isDouble());
  EXPECT_FALSE(first.isMember("preview")) << "binary values are not written";
  EXPECT_EQ("deleted", doc["photo_data"][1]["tag"].asString());
}

}  // namespace
