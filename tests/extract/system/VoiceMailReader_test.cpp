/*
 * Builds small SQLite stores from SQL text and checks what the voicemail reader makes of them.
 * Rows go from SearchVoiceMailItems into a vector, which PackageVoiceMailDataToJsonExtend turns
 * into the JSON document, so most tests check both steps in one pass. The layout switch
 * has_subdirectory and the stop pointer deal_control are globals, which a test sets before the
 * search. GetVoiceMailBackupFile is tested apart, against a manifest store.
 */
#include "extract/system/VoiceMailReader.h"

#include <gtest/gtest.h>

#include "kit/TestKit.h"

namespace {

// Table voicemail as voicemail.db has it; date holds Unix seconds.
constexpr char kVoiceMail[] = R"sql(
  CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER,
    date INTEGER, token TEXT, sender TEXT, callback_num TEXT, duration INTEGER,
    expiration INTEGER, trashed_date INTEGER, flags INTEGER);
  INSERT INTO voicemail (ROWID, date, sender, duration) VALUES
    (12, 1000000000, '+12125550123', 31), (13, 0, NULL, NULL);
)sql";

// Pinning UTC before each test keeps the expected dates independent of the machine: 1000000000 is
// 01:46:40 on 9 September 2001 only in UTC.
class VoiceMailReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  kit::GlobalsGuard globals_;
};

TEST_F(VoiceMailReaderTest, ReadsItemsWithTheirRecordingPath) {
  struct Case {
    const char* what;
    bool subfolders;
    std::string path;
  };
  // ROWID 12 gives the recording its name, 12.amr. Building the expected name from domain and path
  // checks that the reader picks these two and not others.
  const std::string name = DeviceFileName2BackupName("HomeDomain", "Library/Voicemail/12.amr");
  // With subfolders a file lies in a folder named by the first two characters of its backup name,
  // so a name starting "ab12" is under /b/ab/. A flat backup has it directly under /b.
  const Case cases[] = {
      {"backup with subfolders", true, "/b/" + name.substr(0, 2) + "/" + name},
      {"flat backup", false, "/b/" + name},
  };
  kit::TempStore store(kVoiceMail, "voicemail.db");
  ASSERT_EQ("", store.error());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before both the search and the packing, so whichever of them builds the path sees the
    // layout of this case.
    has_subdirectory = c.subfolders;
    std::vector<VoiceMailInfo> items;
    ASSERT_EQ(kResultOk, SearchVoiceMailItems(store.db(), nullptr, "/b", items));
    // Row 13 has neither sender nor duration and still counts as an item.
    ASSERT_EQ(2u, items.size());
    Json::Value doc = PackageVoiceMailDataToJsonExtend(items, 0);
    EXPECT_EQ(2, doc["size"].asInt());
    EXPECT_TRUE(doc["is_exist"].asBool());
    // The key has to be spelled just as the packer writes it: on a non-const Json::Value,
    // operator[] with an unknown key adds a null member instead of failing.
    const Json::Value& first = doc["voicd_mail_items"][0];
    // ROWID stays a JSON integer, while the duration below is text.
    ASSERT_TRUE(first["ROWID"].isIntegral());
    EXPECT_EQ(12, first["ROWID"].asInt64());
    EXPECT_EQ("09-09-2001 01:46:40", first["datetime"].asString());
    EXPECT_EQ("31", first["duration"].asString());
    EXPECT_EQ("+12125550123", first["sender"].asString());
    EXPECT_EQ(c.path, first["media_backup"].asString());
    const Json::Value& second = doc["voicd_mail_items"][1];
    // A NULL sender reads as empty text, and date 0 is a real time, the Unix epoch, not a missing
    // one.
    EXPECT_EQ("", second["sender"].asString());
    EXPECT_EQ("01-01-1970 00:00:00", second["datetime"].asString());
  }
}

TEST_F(VoiceMailReaderTest, EmptyAndMissingTables) {
  // The rows are inserted and then deleted, which leaves a table that exists but is empty. That is
  // a success with no items.
  kit::TempStore empty(std::string(kVoiceMail) + "DELETE FROM voicemail;");
  std::vector<VoiceMailInfo> items;
  ASSERT_EQ(kResultOk, SearchVoiceMailItems(empty.db(), nullptr, "/b", items));
  Json::Value doc = PackageVoiceMailDataToJsonExtend(items, 0);
  EXPECT_EQ(0, doc["size"].asInt());
  // With no items the list is null, not an empty array.
  EXPECT_TRUE(doc["voicd_mail_items"].isNull());

  kit::TempStore missing("CREATE TABLE other (x);");
  // Without the table the statement cannot be prepared, and this code lets a caller tell that from
  // an empty table.
  EXPECT_EQ(kResultPrepareFailed, SearchVoiceMailItems(missing.db(), nullptr, "/b", items));
}

TEST_F(VoiceMailReaderTest, StopReturnsOne) {
  KoDealControl control;
  // The stop is already requested when the search begins, so not even the first row may be
  // collected.
  control.word = kDealStop;
  deal_control = &control;
  kit::TempStore store(kVoiceMail);
  std::vector<VoiceMailInfo> items;
  EXPECT_EQ(kResultStopped, SearchVoiceMailItems(store.db(), nullptr, "/b", items));
  EXPECT_TRUE(items.empty());
}

TEST(GetVoiceMailBackupFile, LooksUpTheManifest) {
  kit::TempStore manifest(R"sql(
    CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER,
      file BLOB);
    INSERT INTO Files VALUES ('ab12000000000000000000000000000000000000', 'HomeDomain', 'Library/Voicemail/12.amr', 1, NULL);
  )sql", "Manifest.db");
  // Starting from a filled id shows that the lookup overwrites its output. The same holds below,
  // where a path that is not found returns 0 and clears the id left by the call before.
  std::string id = "stale";
  EXPECT_EQ(0, GetVoiceMailBackupFile(manifest.db(), "Library/Voicemail/12.amr", id));
  EXPECT_EQ("ab12000000000000000000000000000000000000", id);
  EXPECT_EQ(0, GetVoiceMailBackupFile(manifest.db(), "Library/Voicemail/13.amr", id));
  EXPECT_EQ("", id);
  // Pasted into the SQL text, this path would make the condition true for every row and return the
  // ab12 id.
  EXPECT_EQ(0, GetVoiceMailBackupFile(manifest.db(), "' OR '1'='1", id));
  EXPECT_EQ("", id) << "the path is a bound value";

  kit::TempStore noFiles("CREATE TABLE other (x);");
  EXPECT_EQ(3, GetVoiceMailBackupFile(noFiles.db(), "x", id));
}

}  // namespace

namespace {

// 4294967308 is 2^32 + 12. Cut to 32 bits it would become 12, and the item would point to 12.amr,
// the recording of the first row.
TEST_F(VoiceMailReaderTest, RowIdsPastThirtyTwoBits) {
  kit::TempStore store(std::string(kVoiceMail) +
                       "INSERT INTO voicemail (ROWID, date, sender) VALUES (4294967308, 0, 'x');");
  std::vector<VoiceMailInfo> items;
  ASSERT_EQ(kResultOk, SearchVoiceMailItems(store.db(), nullptr, "/b", items));
  ASSERT_EQ(3u, items.size());
  Json::Value item = PackageVoiceMailDataToJsonExtend(items, 0)["voicd_mail_items"][2];
  EXPECT_EQ(4294967308LL, item["ROWID"].asInt64());
  EXPECT_EQ(GetBackupFilePath("/b", DeviceFileName2BackupName(
                                        "HomeDomain", "Library/Voicemail/4294967308.amr")),
            item["media_backup"].asString());
}

// The second item fails to step: the first stays and the failure is reported.
TEST_F(VoiceMailReaderTest, FailedStepKeepsTheItemsReadAndIsReported) {
  // The view takes the place of the table and prepares normally. SQLite's abs() raises an overflow
  // error for the smallest 64-bit integer, and the CASE reaches it only for row 2, so row 1 is
  // read before the step fails.
  kit::TempStore store(R"sql(
    CREATE TABLE items (ROWID INTEGER PRIMARY KEY, date INTEGER, sender TEXT, duration INTEGER);
    INSERT INTO items VALUES (1, 0, '+12125550123', 3), (2, 0, '+12125550124', 4);
    CREATE VIEW voicemail AS SELECT ROWID AS ROWID,
      CASE WHEN ROWID = 2 THEN abs(-9223372036854775808) ELSE date END AS date, sender, duration
      FROM items;
  )sql");
  ASSERT_EQ("", store.error());
  std::vector<VoiceMailInfo> items;
  EXPECT_EQ(kResultStepFailed, SearchVoiceMailItems(store.db(), nullptr, "/b", items));
  ASSERT_EQ(1u, items.size());
  // The first integer of an item is its ROWID. The value 1 cannot be the date or the duration of
  // that row, which are 0 and 3.
  EXPECT_EQ(1, items[0].integers[0].second);
}

}  // namespace
