/*
 * Runs the contact, call history and voice mail searches on a small backup built anew for each
 * test, and checks the reports to the host, the return codes, the log and the phone map. SetUp
 * writes four stores from the SQL texts and hands over deleted contacts and calls. The contact
 * search fills map_ by phone number, and the other two searches take names from it, so a test that
 * expects names runs RunContacts first. The searches also depend on global settings: the stop
 * word, the wanted scan types, the temporary folder and has_subdirectory.
 */
#include "drivers/ContactDrivers.h"

#include <gtest/gtest.h>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// The label column holds the rowid of ABMultiValueLabel, which is why that rowid is given
// outright, and record_id holds the person's ROWID. The journal mode is stored in the file, so the
// tests can check later that a search left it at wal.
constexpr char kAddressBook[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT,
    Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, JobTitle TEXT, Nickname TEXT,
    Prefix TEXT, Suffix TEXT, AlternateBirthday TEXT);
  CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,
    identifier INTEGER, label INTEGER, value TEXT);
  CREATE TABLE ABMultiValueLabel (value TEXT);
  CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);
  CREATE TABLE ABMultiValueEntryKey (value TEXT);
  INSERT INTO ABMultiValueLabel (rowid, value) VALUES (1, '_$!<Mobile>!$_');
  INSERT INTO ABPerson (ROWID, First, Middle, Last) VALUES (1, 'Ada', 'King', 'Lovelace'),
    (2, 'Alan', '', 'Turing');
  INSERT INTO ABMultiValue VALUES (1, 1, 3, 0, 1, '+1 (212) 555-0123'),
    (2, 2, 3, 0, 1, '+44 7700 900123');
)sql";

// Only person 1, Ada, has a picture: a thumbnail of two bytes, which is where the expected
// thumb_size of "2" comes from. The table of full-size images stays empty.
constexpr char kImages[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE ABFullSizeImage (record_id INTEGER, data BLOB);
  CREATE TABLE ABThumbnailImage (record_id INTEGER, format INTEGER, data BLOB);
  INSERT INTO ABThumbnailImage VALUES (1, 0, X'0102');
)sql";

// The first address is Ada's number in another writing, without the country code, so a plain text
// comparison would not find her. The second belongs to no contact.
constexpr char kCalls[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZANSWERED INTEGER, ZCALLTYPE INTEGER,
    ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR,
    ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR, ZLOCALPARTICIPANTUUID VARCHAR);
  INSERT INTO ZCALLRECORD VALUES (1, 1, 1, 1, 0, 30, '212-555-0123', 'NY', 'p', 'u1', 'L'),
    (2, 0, 1, 0, 60, 0, '(646) 555-0188', 'NY', 'p', 'u2', 'L');
)sql";

// The sender is Alan's number without the spaces the address book has.
constexpr char kVoiceMail[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY, date INTEGER, sender TEXT,
    duration INTEGER);
  INSERT INTO voicemail VALUES (1, 0, '+447700900123', 12);
)sql";

// The deleted side: one new contact sharing Alan's number and one copy of Ada.
constexpr char kDeletedContacts[] = R"([
  {"pName_first": "Eve", "pPhoneNumber": [{"_$!<Mobile>!$_": "+1 555 0100"}]},
  {"pName_first": "Ada", "pPhoneNumber": [{"_$!<Mobile>!$_": "+1 (212) 555-0123"}]}
])";

std::string JournalMode(const std::string& path) {
  kit::SqliteDb db(path);
  std::vector<std::string> mode = db.Column("PRAGMA journal_mode;");
  return mode.empty() ? "" : mode[0];
}

// Replaces the whole set under its own lock, so types wanted earlier do not linger.
void Want(std::unordered_set<ScanType> types) {
  std::lock_guard<std::mutex> lock(need_scan_lock);
  need_scan_set = std::move(types);
}

class ContactDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // The global gets the address of a member, so a test can stop or resume the searches by
    // writing control_.word. The address is good only as long as the fixture lives.
    deal_control.store(&control_);
    // Goes with the kSubfolders layout used for the backup below. It also decides the version word
    // of the search for deleted records: "12" here, "9" when it is false.
    has_subdirectory = true;
    s_temp_folder = temp_.path();
    Want({kScanTypeAll});
    backup_ = dir_.Path("backup");
    ASSERT_EQ("", kit::BuildBackup(backup_,
                                   {kit::BackupFile::Sql("HomeDomain", kBookPath, kAddressBook),
                                    kit::BackupFile::Sql("HomeDomain", kImagesPath, kImages),
                                    kit::BackupFile::Sql("HomeDomain", kCallsPath, kCalls),
                                    kit::BackupFile::Sql("HomeDomain", kVoicePath, kVoiceMail)},
                                   kit::BackupLayout::kSubfolders));
    SalvageSetDeletedRecords(kScanContacts, kDeletedContacts, 0);
    // This deleted call carries Alan's number, so it must get his name just as a stored call
    // would.
    SalvageSetDeletedRecords(kScanCallHistory, R"([{"unique_id": "d1", "time": "t",
        "type": "1", "PhoneNumber": "+447700900123", "Duration": "5"}])", 0);
  }
  void TearDown() override {
    SalvageSetDeletedRecords(kScanContacts, nullptr, 0);
    SalvageSetDeletedRecords(kScanCallHistory, nullptr, 0);
  }

  // Uses the same domain and layout as SetUp; with another layout the path would not lead to the
  // files built there.
  std::string PathOf(const char* relative) const {
    return kit::BackupFilePath(backup_, "HomeDomain", relative, kit::BackupLayout::kSubfolders);
  }
  // An empty argument means the image store of the backup. Passing another path breaks the images
  // alone and leaves the address book sound.
  std::string ContactInput(const std::string& imagesPath = "") const {
    Json::Value element;
    element["contact_db"] = PathOf(kBookPath);
    element["contact_img_db"] = imagesPath.empty() ? PathOf(kImagesPath) : imagesPath;
    Json::Value root;
    root["contact_backup_dbs"].append(element);
    return JsonToString(root);
  }
  // JsonCpp creates the levels on first access, giving for example {"callhistory_backup_dbs":
  // [{"callhistory_db": path}]}.
  std::string Input(const char* rootKey, const char* field, const std::string& path) const {
    Json::Value root;
    root[rootKey][0][field] = path;
    return JsonToString(root);
  }
  int RunContacts(const std::string& input) {
    return SearchContactDataExtend(input.c_str(), static_cast<int>(input.size()), map_,
                                   &HostRecorder::Callback);
  }
  int RunCalls(const std::string& input) {
    return SearchCallHistoryDataExtend(input.c_str(), static_cast<int>(input.size()), map_,
                                       &HostRecorder::Callback);
  }
  int RunVoiceMail(const std::string& input) {
    return SearchVoiceMailDataExtend(input.c_str(), static_cast<int>(input.size()), map_,
                                     &HostRecorder::Callback);
  }

  static constexpr const char* kBookPath = "Library/AddressBook/AddressBook.sqlitedb";
  static constexpr const char* kImagesPath = "Library/AddressBook/AddressBookImages.sqlitedb";
  static constexpr const char* kCallsPath = "Library/CallHistoryDB/CallHistory.storedata";
  static constexpr const char* kVoicePath = "Library/Voicemail/voicemail.db";

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  std::string backup_;
  // Shared by all runs within a test. A test that runs contacts more than once clears it in
  // between, or the entries of the earlier run would hide a failure to fill it.
  PhoneNameMap map_;
  HostRecorder host_;
};

TEST_F(ContactDriversTest, ContactsAreReportedMergedThenFillTheMap) {
  ASSERT_EQ(0, RunContacts(ContactInput()));
  std::vector<HostMessage> sent = host_.OfCode(kMsgContacts);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = kit::ParseJson(sent[0].text);
  // Ada and Alan from the store plus the deleted Eve. The deleted Ada has the number of the stored
  // one and is left out as a copy.
  EXPECT_EQ(3, doc["size"].asInt());
  // Deleted contacts come after the stored ones, hence index 2.
  EXPECT_EQ("Eve", doc["contacts_info"][2]["first"].asString());
  EXPECT_EQ("deleted", doc["contacts_info"][2]["tag"].asString());
  EXPECT_EQ("2", doc["contacts_info"][0]["thumb_size"].asString());

  // Existing contacts only, by any writing of their numbers.
  EXPECT_EQ(2u, map_.size());
  // "+1 (212) 555-0123" is kept under its digits without the leading 1. The entry lists first,
  // middle and last name, then the image and thumbnail paths; the image path is there even though
  // the store has no full-size picture.
  ASSERT_EQ(1u, map_.count("2125550123"));
  EXPECT_EQ((std::vector<std::string>{"Ada", "King", "Lovelace", temp_.Path("1.jpg"),
                                      temp_.Path("1.thumb")}),
            map_.at("2125550123"));
  EXPECT_EQ(0u, map_.count("15550100")) << "a deleted contact never enters the map";

  // Both stores keep the journal mode the app gave them.
  EXPECT_EQ("wal", JournalMode(PathOf(kBookPath)));
  EXPECT_EQ("wal", JournalMode(PathOf(kImagesPath)));
  char version[8], root[512];
  // The return value is the number of searches for deleted contacts so far, one after a single
  // run. The two buffers receive the version word and the backup folder.
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanContacts, version, sizeof version, root, sizeof root));
  EXPECT_STREQ("12", version);
  EXPECT_EQ(backup_, root);
}

TEST_F(ContactDriversTest, ContactsFillTheMapWhenOnlyOthersAreWanted) {
  struct Case {
    const char* what;
    std::unordered_set<ScanType> wanted;
    size_t reports;
  };
  const Case cases[] = {
      {"messages only", {kScanTypeMessages}, 0},
      {"call history only", {kScanTypeCallHistory}, 0},
      {"contacts", {kScanTypeContacts}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    // Emptied so that the two entries checked below come from this case and not from the one
    // before.
    map_.clear();
    Want(c.wanted);
    // The map must be filled even when contacts are not wanted, because calls and voice mail take
    // their names from it. Only the report depends on the wanted types.
    ASSERT_EQ(0, RunContacts(ContactInput()));
    EXPECT_EQ(c.reports, host.OfCode(kMsgContacts).size());
    EXPECT_EQ(2u, map_.size());
  }
}

TEST_F(ContactDriversTest, AStopLeavesTheMapEmpty) {
  // Set before the run, so the search meets the stop from its start and returns 1 with neither a
  // report nor map entries.
  control_.word = kDealStop;
  EXPECT_EQ(1, RunContacts(ContactInput()));
  control_.word = kDealRun;
  EXPECT_TRUE(host_.OfCode(kMsgContacts).empty());
  EXPECT_TRUE(map_.empty());
}

TEST_F(ContactDriversTest, AFailureCostsOnlyWhatItCannotRead) {
  {
    SCOPED_TRACE("image store does not open: only the images are lost");
    kit::LogCapture log;
    HostRecorder host;
    EXPECT_EQ(0, RunContacts(ContactInput(dir_.Path("no-such-store"))));
    EXPECT_TRUE(log.Contains("fail to open " + dir_.Path("no-such-store") + ", at line : 943", 3));
    ASSERT_EQ(1u, host.OfCode(kMsgContacts).size());
    EXPECT_EQ(2u, map_.size());
  }
  {
    SCOPED_TRACE("no value table: the persons without their values");
    // The block above left two entries in the map; without this the check for an empty map at the
    // end would fail.
    map_.clear();
    kit::LogCapture log;
    HostRecorder host;
    // Closed before the run, so that the change reaches the main file.
    ASSERT_EQ("", kit::SqliteDb(PathOf(kBookPath)).Exec("DROP TABLE ABMultiValue;"));
    // The error code does not hold back the report: the persons were read and are still sent.
    EXPECT_EQ(3, RunContacts(ContactInput()));
    EXPECT_TRUE(log.Contains("ERROR CODE : 3, fail to search contact, at line : 955", 3));
    EXPECT_TRUE(log.Contains("fail to prepare contact values, error msg : no such table: ABMultiValue", 3));
    EXPECT_TRUE(log.Contains("contact img db : ", 3));
    std::vector<HostMessage> sent = host.OfCode(kMsgContacts);
    ASSERT_EQ(1u, sent.size());
    // One more than in a sound run. Without numbers the deleted Ada no longer matches the stored
    // one, so both are reported along with Alan and Eve.
    EXPECT_EQ(4, kit::ParseJson(sent[0].text)["size"].asInt());
    EXPECT_TRUE(map_.empty()) << "no phone number was read";
  }
}

TEST_F(ContactDriversTest, FailedDeletedSearchStillReportsTheContacts) {
  // The text is a valid empty list; the 5 is what makes the search for deleted records fail.
  SalvageSetDeletedRecords(kScanContacts, "[]", 5);
  has_subdirectory = false;  // version word "9"; paths below are still found
  EXPECT_EQ(6, RunContacts(ContactInput()));
  std::vector<HostMessage> sent = host_.OfCode(kMsgContacts);
  ASSERT_EQ(1u, sent.size());
  // Ada and Alan only. The failed search shows in the return code but does not cost the stored
  // contacts.
  EXPECT_EQ(2, kit::ParseJson(sent[0].text)["size"].asInt());
  char version[8], root[512];
  SalvageLastSearchArgs(kScanContacts, version, sizeof version, root, sizeof root);
  EXPECT_STREQ("9", version);
}

TEST_F(ContactDriversTest, CallsGetContactNamesAndDeletedCalls) {
  // Has to come first, since it fills the map the call search takes names from.
  ASSERT_EQ(0, RunContacts(ContactInput()));
  ASSERT_EQ(0, RunCalls(Input("callhistory_backup_dbs", "callhistory_db", PathOf(kCallsPath))));
  std::vector<HostMessage> sent = host_.OfCode(kMsgCallHistory);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = kit::ParseJson(sent[0].text);
  // Two stored calls and the deleted one, which comes last.
  ASSERT_EQ(3, doc["size"].asInt());
  const Json::Value& calls = doc["callhistory_records"];
  // Stored as '212-555-0123' and reported without the hyphens.
  EXPECT_EQ("2125550123", calls[0]["address"].asString());
  EXPECT_EQ("Ada", calls[0]["first"].asString());
  EXPECT_EQ("Lovelace", calls[0]["last"].asString());
  EXPECT_EQ(temp_.Path("1.thumb"), calls[0]["thumb_data"].asString());
  EXPECT_FALSE(calls[1].isMember("first")) << "a number no contact carries";
  EXPECT_EQ("deleted", calls[2]["tag"].asString());
  EXPECT_EQ("Alan", calls[2]["first"].asString()) << "deleted calls get names too";
  EXPECT_EQ("wal", JournalMode(PathOf(kCallsPath)));
}

TEST_F(ContactDriversTest, DamagedCallStoreStillReportsTheCallsBeforeTheDamage) {
  // Enough calls for many pages; then the last page is overwritten, as a
  // damaged store has it, so the walk fails part way.
  const std::string path = dir_.Path("damaged/CallHistory.storedata");
  // The page size must be set before the first table, as SQLite fixes it when the file gets its
  // content. Small pages spread the 400 calls over many of them, so losing one costs only part of
  // the calls.
  std::string sql = R"sql(
    PRAGMA page_size=1024;
    CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZANSWERED INTEGER, ZCALLTYPE INTEGER,
      ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR,
      ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR, ZLOCALPARTICIPANTUUID VARCHAR);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
    INSERT INTO ZCALLRECORD SELECT i, 1, 1, 1, i, 30, printf('+1212555%04d', i), 'NY', 'p',
      printf('u%d', i), 'L' FROM n;
  )sql";
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, sql));
  std::string bytes = kit::ReadFile(path);
  // More than eight pages of 1024 bytes, so that plenty of calls lie ahead of the damaged one.
  ASSERT_GT(bytes.size(), 8u * 1024);
  // Overwrites exactly one page. 0xff is not a valid type for a b-tree page, so SQLite reports
  // damage when the walk gets there, after it has returned the rows of earlier pages.
  std::fill(bytes.end() - 1024, bytes.end(), '\xff');
  kit::WriteFile(path, bytes);

  kit::LogCapture log;
  EXPECT_EQ(6, RunCalls(Input("callhistory_backup_dbs", "callhistory_db", path)));
  EXPECT_TRUE(log.Contains("ERROR CODE : 6, fail to search callhistory, at line : 1166", 3));
  std::vector<HostMessage> sent = host_.OfCode(kMsgCallHistory);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = kit::ParseJson(sent[0].text);
  // Loose bounds, because the exact number depends on how many rows fit on a page: well over one
  // page's worth, but not all 400.
  EXPECT_GT(doc["size"].asInt(), 100);
  EXPECT_LT(doc["size"].asInt(), 400);
  EXPECT_EQ("+12125550001", doc["callhistory_records"][0]["address"].asString());
}

TEST_F(ContactDriversTest, CallHistoryFailures) {
  kit::LogCapture log;
  ASSERT_EQ("", kit::SqliteDb(PathOf(kCallsPath)).Exec("DROP TABLE ZCALLRECORD;"));
  // The store opens but the query cannot be prepared, so no call was read. Unlike the damaged
  // store above, nothing is reported, not even the deleted call.
  EXPECT_EQ(3, RunCalls(Input("callhistory_backup_dbs", "callhistory_db", PathOf(kCallsPath))));
  EXPECT_TRUE(log.Contains("ERROR CODE : 3, fail to search callhistory, at line : 1166", 3));
  EXPECT_TRUE(log.Contains("callhsitory db : ", 3));
  // A store that cannot be opened gives 2, and input that is no complete JSON gives 8 before any
  // store is touched.
  EXPECT_EQ(2, RunCalls(Input("callhistory_backup_dbs", "callhistory_db", dir_.Path("none"))));
  EXPECT_TRUE(log.Contains("at line : 1155", 3));
  const std::string bad = "{\"callhistory_backup_dbs\": [";
  EXPECT_EQ(8, RunCalls(bad));
  EXPECT_TRUE(log.Contains("fail to parse input param, at line : 1134", 3));
  EXPECT_TRUE(host_.OfCode(kMsgCallHistory).empty());
}

TEST_F(ContactDriversTest, VoiceMailGetsNamesAndLeavesTheStoreAlone) {
  ASSERT_EQ(0, RunContacts(ContactInput()));
  // Taken after the contact run and compared at the end: a voice mail search must start no search
  // for deleted contacts or calls. The null buffers ask for the count alone.
  const int searches = SalvageLastSearchArgs(kScanContacts, nullptr, 0, nullptr, 0);
  ASSERT_EQ(0, RunVoiceMail(Input("voice_mail_backup_dbs", "voice_mail_db", PathOf(kVoicePath))));
  std::vector<HostMessage> sent = host_.OfCode(kMsgVoicemail);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = kit::ParseJson(sent[0].text);
  const Json::Value& item = doc["voicd_mail_items"][0];
  EXPECT_EQ("Alan", item["first"].asString());
  EXPECT_EQ("Turing", item["last"].asString());
  EXPECT_FALSE(item.isMember("img_data"));
  // The recording's path is built from the ROWID, so message 1 gives 1.amr. It is reported
  // although SetUp puts no such file in the backup.
  EXPECT_EQ(kit::BackupFilePath(backup_, "HomeDomain", "Library/Voicemail/1.amr",
                                kit::BackupLayout::kSubfolders),
            item["media_backup"].asString());
  EXPECT_EQ("wal", JournalMode(PathOf(kVoicePath)));
  EXPECT_EQ(searches, SalvageLastSearchArgs(kScanContacts, nullptr, 0, nullptr, 0));
  EXPECT_EQ(0, SalvageLastSearchArgs(kScanCallHistory, nullptr, 0, nullptr, 0));
}

TEST_F(ContactDriversTest, VoiceMailReaderFailure) {
  kit::LogCapture log;
  ASSERT_EQ("", kit::SqliteDb(PathOf(kVoicePath)).Exec("DROP TABLE voicemail;"));
  // Returns 3 like a failed contact search, but here no report is sent.
  EXPECT_EQ(3, RunVoiceMail(Input("voice_mail_backup_dbs", "voice_mail_db", PathOf(kVoicePath))));
  EXPECT_TRUE(log.Contains("voice mail db : no such table: voicemail", 3));
  EXPECT_FALSE(log.Contains("fail to search", 3));
  EXPECT_TRUE(host_.OfCode(kMsgVoicemail).empty());
}

}  // namespace
