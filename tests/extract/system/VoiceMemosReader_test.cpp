/*
 * Checks how rows of a recordings store become memos, and above all how the stored path of each is
 * turned into the place of its audio file. A memo is an ordered list of key and value texts, which
 * PackageVoiceMemosDataToJsonExtend puts into the JSON document. The globals is_voice_memo_folder
 * and has_subdirectory decide the form of the location, so they are set before each search that
 * checks one. The manifest lookup is tested separately.
 */
#include "extract/system/VoiceMemosReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/TestKit.h"

namespace {

// ZDATE counts seconds from 1 January 2001 UTC, which is Unix second 978307200. The six rows
// differ mainly in the shape of ZPATH: absolute, relative, the bare prefix, outside the prefix,
// NULL, and without a Recordings folder.
constexpr char kRecordingsSql[] = R"sql(
CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, ZDATE TIMESTAMP, ZDURATION FLOAT,
  ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR);
INSERT INTO ZRECORDING VALUES
  (1, 0, 12.5, 'Lecture', '/var/mobile/Media/Recordings/20200101 120000.m4a'),
  (2, 1.5, 3, NULL, 'Media/Recordings/relative.m4a'),
  (3, 10, 1, 'home only', '/var/mobile/'),
  (4, 10, 1, 'elsewhere', '/tmp/other/Recordings/x.m4a'),
  (5, 10, 1, 'no path', NULL),
  (6, 10, 1, 'no folder word', '/var/mobile/Media/Memos/y.m4a');
)sql";

// Gives "(none)" when the key is absent, which keeps a memo without a location apart from one
// whose location is empty.
std::string MediaBackup(const VoiceMemosInfo& memo) {
  for (const auto& kv : memo) {
    if (kv.first == "media_backup") return kv.second;
  }
  return "(none)";
}

class VoiceMemosTest : public ::testing::Test {
 protected:
  // A flat backup is assumed here, so the expected paths have no two-character folder after /base.
  void SetUp() override { has_subdirectory = false; }
  kit::GlobalsGuard globals_;
};

TEST_F(VoiceMemosTest, LocationsInBothModes) {
  kit::TempStore store(kRecordingsSql, "Recordings.db");
  ASSERT_EQ("", store.error());
  struct Case {
    const char* what;
    bool folder;
    std::vector<std::string> locations;
  };
  // In a backup the prefix /var/mobile/ is cut off and the rest is looked up in MediaDomain: row 6
  // becomes Media/Memos/y.m4a, and row 2, already relative, is used as it is. Rows 3, 4 and 5
  // leave nothing usable. In a bare folder only the part after Recordings counts, whatever stands
  // before it, so row 4 now has a location and row 6 loses its own. The double slash is part of
  // the expected text.
  const Case cases[] = {
      {"backup",
       false,
       {"/base/b1df3fa1fdb3c883df3c817fafe0b11dc9c1cb33",
        "/base/" + DeviceFileName2BackupName("MediaDomain", "Media/Recordings/relative.m4a"), "(none)", "(none)",
        "(none)", "/base/" + DeviceFileName2BackupName("MediaDomain", "Media/Memos/y.m4a")}},
      {"bare folder",
       true,
       {"/base//20200101 120000.m4a", "/base//relative.m4a", "(none)", "/base//x.m4a", "(none)", "(none)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    is_voice_memo_folder = c.folder;
    std::vector<VoiceMemosInfo> memos;
    ASSERT_EQ(0, SearchVoiceMemosItems(store.db(), nullptr, "ZRECORDING", "/base", memos));
    // Rows without a location are still memos, so all six must be present. A wrong count ends the
    // test here, before the loop indexes both lists.
    ASSERT_EQ(c.locations.size(), memos.size());
    for (size_t i = 0; i < memos.size(); ++i) EXPECT_EQ(c.locations[i], MediaBackup(memos[i])) << "row " << i;
  }
  // The last case left the folder mode on. It has to go off again, as the memo compared below
  // expects the backup form of the path.
  is_voice_memo_folder = false;
  std::vector<VoiceMemosInfo> memos;
  ASSERT_EQ(0, SearchVoiceMemosItems(store.db(), nullptr, "ZRECORDING", "/base", memos));
  // The date is Unix seconds as SQLite renders the sum, not formatted.
  EXPECT_EQ((VoiceMemosInfo{{"datetime", "978307200"},
                            {"duration", "12.5"},
                            {"label", "Lecture"},
                            {"media_path", "/var/mobile/Media/Recordings/20200101 120000.m4a"},
                            {"media_backup", "/base/b1df3fa1fdb3c883df3c817fafe0b11dc9c1cb33"}}),
            memos[0]);
  // 978307200 + 1.5 for row 2; the fraction is kept. Members are addressed by position here: 0 is
  // the date and 2 the label, which is empty for a NULL.
  EXPECT_EQ("978307201.5", memos[1][0].second);
  EXPECT_EQ("", memos[1][2].second);
}

TEST_F(VoiceMemosTest, TablesAndStops) {
  kit::TempStore store(kRecordingsSql);
  std::vector<VoiceMemosInfo> memos;
  EXPECT_EQ(3, SearchVoiceMemosItems(store.db(), nullptr, "ZCLOUDRECORDING", "/base", memos)) << "no such table";
  // The table name comes from the caller. A text that carries a second statement is refused with
  // the same code as an unknown table, and no memo is added.
  EXPECT_EQ(3, SearchVoiceMemosItems(store.db(), nullptr, "ZRECORDING; DROP TABLE ZRECORDING", "/base", memos));
  EXPECT_TRUE(memos.empty());

  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  // The return value alone does not tell a stopped search from an empty table, as both give 0 and
  // no memos.
  EXPECT_EQ(0, SearchVoiceMemosItems(store.db(), nullptr, "ZRECORDING", "/base", memos)) << "a stop is no failure";
  EXPECT_TRUE(memos.empty());
}

TEST_F(VoiceMemosTest, Document) {
  Json::Value empty = PackageVoiceMemosDataToJsonExtend({}, 0);
  EXPECT_EQ(0, empty["size"].asInt());
  EXPECT_TRUE(empty["is_exist"].asBool());
  // Has to come before the next line, because operator[] on a non-const value would itself create
  // the key.
  EXPECT_TRUE(empty.isMember("voice_memos_items"));
  EXPECT_TRUE(empty["voice_memos_items"].isNull());

  const Json::Value doc = PackageVoiceMemosDataToJsonExtend({{{"datetime", "1"}, {"label", "L"}}}, 0);
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_EQ("L", doc["voice_memos_items"][0]["label"].asString());
}

TEST_F(VoiceMemosTest, ManifestLookUp) {
  kit::TempStore manifest(R"sql(
    CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
    INSERT INTO Files VALUES ('ff00000000000000000000000000000000000000', 'MediaDomain', 'Media/Recordings/Recordings.db', 1, NULL);
  )sql");
  std::string id = "stale";
  ASSERT_EQ(0, GetVoiceMemosBackupFile(manifest.db(), "Media/Recordings/Recordings.db", id));
  EXPECT_EQ("ff00000000000000000000000000000000000000", id);
  // This path is only the beginning of the stored one. It counts as not found, which returns 0 and
  // clears the id of the lookup before.
  ASSERT_EQ(0, GetVoiceMemosBackupFile(manifest.db(), "Media/Recordings", id));
  EXPECT_EQ("", id) << "the path must match whole";
  kit::TempStore other("CREATE TABLE x (y);");
  EXPECT_EQ(3, GetVoiceMemosBackupFile(other.db(), "a", id));
}

}  // namespace
