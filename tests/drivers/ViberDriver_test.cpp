/*
 * Runs the Viber driver on a sample Contacts.data store and checks the report, the return code and
 * the log. Run loads the sample SQL, applies the test's change to it and calls
 * SearchViberDataExtend with the photo map, and the host recorder then holds what was sent.
 * Through the change a test drops tables or columns or makes one row fail, to see that whatever
 * can still be read is reported.
 */
#include "drivers/ViberDriver.h"

#include <gtest/gtest.h>

#include <string>

#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

// The photo id under which SetUp files three paths; the sample's third message finds its origin
// path through it.
constexpr char kAsset[] = "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C41";

class ViberDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
    dbPath_ = kit::BackupFilePath(backup(), "AppDomainGroup-group.viber.share.container",
                                  "com.viber/database/Contacts.data", kit::BackupLayout::kSubfolders);
    // The second of the three paths is the one expected as origin_file_path.
    photos_[kAsset] = {"/photos/other.jpg", "/photos/origin.heic", "/photos/thumb.jpg"};
  }
  std::string backup() const { return dir_.Path("backup"); }
  // The change is appended after the sample, so it acts on filled tables.
  int Run(const std::string& change) {
    // WAL, to see that the driver leaves the journal alone.
    EXPECT_EQ("", kit::MakeSqliteFromSql(dbPath_, "PRAGMA journal_mode=wal;" +
                                                      kit::ReadSample("viber/Contacts.sql") +
                                                      change));
    const std::string input = R"({"viber_backup_dbs": [{"viber_db": ")" + dbPath_ + R"("}]})";
    return SearchViberDataExtend(input.c_str(), static_cast<int>(input.size()), photos_, &HostRecorder::Callback);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
  PhotoPathMap photos_;
  std::string dbPath_;
};

TEST_F(ViberDriverTest, IsTheViberDriverOfTheTable) {
  EXPECT_NE(nullptr, GetDriver(DriverKind::kViber));
  EXPECT_STREQ("SearchViberDataExtend", DriverName(DriverKind::kViber));
}

TEST_F(ViberDriverTest, ReportsConversationsAndCalls) {
  // Copied before the run, to show that the driver leaves the caller's map as it was.
  const PhotoPathMap before = photos_;
  ASSERT_EQ(0, Run(""));
  ASSERT_EQ(1u, host_.OfCode(kMsgViber).size());
  Json::Value doc = ParseJsonOrNull(host_.OfCode(kMsgViber)[0].text);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  ASSERT_EQ(2u, doc["viber_chat_session"].size());
  const Json::Value& ada = doc["viber_chat_session"][0];
  EXPECT_EQ("Ada Lovelace", ada["session_name"].asString());
  ASSERT_EQ(9u, ada["messages"].size());
  EXPECT_EQ("/photos/origin.heic", ada["messages"][2]["origin_file_path"].asString());
  // The voice message that is not JSON does not cost the Viber data.
  EXPECT_EQ("", ada["messages"][4]["duration"].asString());
  EXPECT_EQ("Bletchley", doc["viber_chat_session"][1]["session_name"].asString());
  ASSERT_EQ(3u, doc["viber_calls"].size());
  EXPECT_EQ(2, doc["viber_calls"][1]["type"].asInt());

  EXPECT_EQ(before, photos_);
  kit::SqliteDb db(dbPath_);
  // WAL mode is recorded in the database file itself, so a new connection still sees it unless the
  // driver has switched it.
  EXPECT_EQ("wal", db.Column("PRAGMA journal_mode")[0]);
  EXPECT_EQ(1u, log_.Count(1, "SearchViberDataExtend End."));
}

TEST_F(ViberDriverTest, AFailureCostsOnlyWhatItLeavesUnread) {
  // The first case loses the calls and keeps both conversations; the second loses the
  // conversations and keeps the three calls. In the third a view raises an error at the row with
  // Z_PK 5, because abs of the smallest 64-bit integer overflows in SQLite: the four messages
  // before it are kept and the second conversation is still read, giving 4 and 3. A missing table
  // gives the code 3, a row that fails during the walk gives 6.
  const struct {
    const char* what;
    const char* change;
    int expected;
    std::vector<Json::ArrayIndex> messages;  // per conversation reported
    Json::ArrayIndex calls;
    std::vector<std::string> lines;
  } cases[] = {
      {"the call list cannot be read after good conversations", "DROP TABLE ZPHONENUMBER;", 3, {9, 3}, 0,
       {"ERROR CODE : 3, fail to search viber, at line : 3526", "viber db : no such table: ZPHONENUMBER"}},
      {"the conversations cannot be read", "DROP TABLE Z_4PHONENUMINDEXES;", 3, {}, 3,
       {"ERROR CODE : 3, fail to search viber, at line : 3526"}},
      {"the first conversation's messages fail part way",
       "CREATE INDEX ZVIBERMESSAGE_ZCONVERSATION_INDEX ON ZVIBERMESSAGE (ZCONVERSATION);"
       "ALTER TABLE ZVIBERMESSAGE RENAME TO saved; CREATE VIEW ZVIBERMESSAGE AS SELECT * FROM saved"
       " WHERE CASE WHEN Z_PK = 5 THEN abs(-9223372036854775808) ELSE 1 END;",
       6, {4, 3}, 3, {"ERROR CODE : 6, fail to search viber, at line : 3526"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    EXPECT_EQ(c.expected, Run(c.change));
    // Even a failing run sends exactly one document, with the part that could be read.
    ASSERT_EQ(1u, host.OfCode(kMsgViber).size());
    const Json::Value doc = ParseJsonOrNull(host.OfCode(kMsgViber)[0].text);
    std::vector<Json::ArrayIndex> messages;
    // Iterating over a null value yields nothing, so a document without a conversation list gives
    // the empty vector the second case expects.
    for (const Json::Value& session : doc["viber_chat_session"]) messages.push_back(session["messages"].size());
    EXPECT_EQ(c.messages, messages);
    EXPECT_EQ(c.calls, doc["viber_calls"].size());
    for (const std::string& line : c.lines) EXPECT_EQ(1u, log_.Count(3, line)) << line;
  }

  // A store that does not open has its own code, 2, and its path appears in the log line.
  const std::string missing = R"({"viber_backup_dbs": [{"viber_db": "/nonexistent/Contacts.data"}]})";
  EXPECT_EQ(2, SearchViberDataExtend(missing.c_str(), static_cast<int>(missing.size()), photos_,
                                     &HostRecorder::Callback));
  EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 2, fail to open /nonexistent/Contacts.data, at line : 3499"));
}

// Another app version: a column a table lacks reads as NULL, so the field
// it gives is left out (or its default), and nothing else is lost.
TEST_F(ViberDriverTest, AColumnTheStoreLacksReadsAsAbsent) {
  // One column goes from each of five tables, so a single run covers members, conversations,
  // messages, attachments and calls.
  ASSERT_EQ(0, Run("ALTER TABLE ZMEMBER DROP COLUMN ZICONID;"
                   "ALTER TABLE ZCONVERSATION DROP COLUMN ZGROUPID;"
                   "ALTER TABLE ZVIBERMESSAGE DROP COLUMN ZSTATE;"
                   "ALTER TABLE ZATTACHMENT DROP COLUMN ZPHOTOLIBRARYASSETIDENTIFIER;"
                   "ALTER TABLE ZRECENT DROP COLUMN ZCALLTYPE;"));
  // The prefix catches any "fail to search" line logged with 3: a lacking column does not count as
  // an error.
  EXPECT_EQ(0u, log_.Count(3, "fail to s"));
  // The attachment statement is examined once per conversation (two with
  // attachments), not once per message.
  EXPECT_EQ(2u, log_.Count(1, "viber attachment: the store has no column ZPHOTOLIBRARYASSETIDENTIFIER"));
  ASSERT_EQ(1u, host_.OfCode(kMsgViber).size());
  const Json::Value doc = ParseJsonOrNull(host_.OfCode(kMsgViber)[0].text);
  ASSERT_EQ(2u, doc["viber_chat_session"].size());
  const Json::Value& ada = doc["viber_chat_session"][0];
  EXPECT_EQ("Ada Lovelace", ada["session_name"].asString());
  EXPECT_FALSE(ada.isMember("media_path"));  // no icon
  ASSERT_EQ(9u, ada["messages"].size());
  EXPECT_EQ("0", ada["messages"][1]["send_state"].asString());  // was pending
  EXPECT_FALSE(ada["messages"][2].isMember("origin_file_path"));
  // Without its asset id the attachment has no path to offer, but the message keeps its type.
  EXPECT_EQ(1, ada["messages"][2]["type"].asInt());
  EXPECT_EQ(0, ada["messages"][5]["call_type"].asInt());
  EXPECT_FALSE(doc["viber_chat_session"][1].isMember("media_path"));  // no group icon
  EXPECT_EQ(3u, doc["viber_chat_session"][1]["messages"].size());
  ASSERT_EQ(3u, doc["viber_calls"].size());
  EXPECT_FALSE(doc["viber_calls"][0].isMember("call_type"));
  EXPECT_EQ(0, doc["viber_calls"][0]["type"].asInt());
  EXPECT_EQ(125, doc["viber_calls"][2]["duration"].asInt());
}

TEST_F(ViberDriverTest, NotWantedOrStopped) {
  // With only Kik wanted the driver returns 0 and the host hears nothing.
  kit::WantScanTypes({kScanTypeKik});
  EXPECT_EQ(0, Run(""));
  kit::WantScanTypes({kScanTypeViber});
  // Viber is wanted again, so the silence of this second run comes from the stop alone, which also
  // shows as the code 1. The empty list checked at the end covers both runs.
  control_.word.store(kDealStop);
  EXPECT_EQ(1, Run(""));  // the reader sees the stop before the first conversation
  EXPECT_TRUE(host_.Messages().empty());
}

}  // namespace
