#include "drivers/SmsDriver.h"

#include <gtest/gtest.h>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "extract/system/SmsStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

class SmsDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
    deal_control.store(&control_);
    {
      std::lock_guard<std::mutex> lock(need_scan_lock);
      need_scan_set = {kScanTypeAll};
    }
    SalvageSetDeletedRecords(kScanMessages, nullptr, 0);
    dbPath_ = kit::BackupFilePath(backup(), "HomeDomain", "Library/SMS/sms.db", kit::BackupLayout::kSubfolders);
    phones_.emplace("+1 (212) 555-0123", std::vector<std::string>{"Ada", "King", "Lovelace", "/i/ada", "/t/ada"});
  }
  void TearDown() override { SalvageSetDeletedRecords(kScanMessages, nullptr, 0); }

  std::string backup() const { return dir_.Path("backup"); }
  std::string Input() const { return R"({"sms_backup_dbs": [{"sms_db": ")" + dbPath_ + R"("}]})"; }
  int Run(const std::string& sql) {
    EXPECT_EQ("", kit::MakeSqliteFromSql(dbPath_, sql));
    std::string input = Input();
    return SearchSMSDataExtend(input.c_str(), static_cast<int>(input.size()), phones_, &HostRecorder::Callback);
  }
  Json::Value Reported() {
    auto sent = host_.OfCode(kMsgMessages);
    EXPECT_EQ(1u, sent.size());
    return sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
  PhoneNameMap phones_;
  std::string dbPath_;
};

TEST_F(SmsDriverTest, IsTheMessagesDriverOfTheTable) {
  EXPECT_NE(nullptr, GetDriver(DriverKind::kSms));
  EXPECT_STREQ("SearchSMSDataExtend", DriverName(DriverKind::kSms));
}

TEST_F(SmsDriverTest, ReportsTheMergedNamedDocument) {
  SalvageSetDeletedRecords(kScanMessages, R"([
    {"uuid": "M1", "cache_roomnames": "+12125550123"},
    {"uuid": "D1", "cache_roomnames": "+12125550123", "utf_conTent": "deleted hello"},
    {"uuid": "D2", "handle_id": 1, "utf_PhoneNumber": "+12125550123", "utf_conTent": "lost"}])", 0);
  ASSERT_EQ(0, Run(smsfixture::Store(smsfixture::Shape::kCurrent)));
  Json::Value doc = Reported();
  EXPECT_TRUE(doc["is_exist"].asBool());
  EXPECT_EQ(6, doc["size"].asInt());  // five read, one new from the deleted side
  const Json::Value& direct = doc["SMS_content"][0];
  EXPECT_EQ("Ada", direct["members"][0]["first"].asString());
  EXPECT_EQ("/t/ada", direct["members"][0]["thumb_data"].asString());
  ASSERT_EQ(4u, direct["content"].size());  // M1, M2 twice, D1
  EXPECT_EQ("Ada", direct["content"][0]["first"].asString());
  EXPECT_EQ("Lovelace", direct["content"][0]["last"].asString());
  EXPECT_FALSE(direct["content"][0].isMember("img_data"));
  EXPECT_EQ("deleted", direct["content"][3]["tag"].asString());
  EXPECT_TRUE(direct["content"][3]["from_id"].isNull());  // added by the name look-up
  const Json::Value& lost = doc["SMS_content"][5];
  EXPECT_EQ("deleted", lost["tag"].asString());
  EXPECT_EQ("Ada", lost["members"][0]["first"].asString());

  char word[8], root[1024];
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanMessages, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("12", word);
  EXPECT_EQ(backup(), root);
  kit::SqliteDb db(dbPath_);
  EXPECT_EQ("delete", db.Column("PRAGMA journal_mode")[0]);
}

TEST_F(SmsDriverTest, FailuresAndTheirLines) {
  struct Case {
    const char* what;
    std::string sql;
    const char* deleted;
    int deletedResult;
    int expected;
    bool reported;
    std::vector<std::string> lines;
  };
  const std::string store = smsfixture::Store(smsfixture::Shape::kMiddle);
  const Case cases[] = {
      {"the reader fails", "CREATE TABLE unrelated (x);", "[]", 0, 3, false,
       {"ERROR CODE : 3, fail to search sms handle member, at line : 685", "sms db : no such table: chat_handle_join"}},
      {"the deleted-record search fails", store, "[]", 1, 6, true, {}},
      {"the deleted text is not JSON", store, "[{", 0, 8, true, {"fail to parse deleted json, at line : 727"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    SalvageSetDeletedRecords(kScanMessages, c.deleted, c.deletedResult);
    EXPECT_EQ(c.expected, Run(c.sql));
    EXPECT_EQ(c.reported ? 1u : 0u, host.OfCode(kMsgMessages).size());
    for (const std::string& line : c.lines) EXPECT_EQ(1u, log_.Count(3, line)) << line;
    EXPECT_EQ(1u, log_.Count(1, "SearchSMSDataExtend End."));
  }
}

TEST_F(SmsDriverTest, MissingStoreAndEmptyPath) {
  std::string input = R"({"sms_backup_dbs": [{"sms_db": "/nonexistent/sms.db"}]})";
  EXPECT_EQ(2, SearchSMSDataExtend(input.c_str(), static_cast<int>(input.size()), phones_, &HostRecorder::Callback));
  EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 2, fail to open /nonexistent/sms.db, at line : 656"));
  input = R"({"sms_backup_dbs": [{"sms_db": ""}]})";
  EXPECT_EQ(0, SearchSMSDataExtend(input.c_str(), static_cast<int>(input.size()), phones_, &HostRecorder::Callback));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(1u, log_.Count(3, ""));  // the empty path logs nothing
}

TEST_F(SmsDriverTest, FlatLayoutAsksWithNine) {
  has_subdirectory.store(false);
  dbPath_ = kit::BackupFilePath(backup(), "HomeDomain", "Library/SMS/sms.db", kit::BackupLayout::kFlat);
  ASSERT_EQ(0, Run(smsfixture::Store(smsfixture::Shape::kOldest)));
  char word[8], root[1024];
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanMessages, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("9", word);
  EXPECT_EQ(backup(), root);
  EXPECT_EQ(5, Reported()["size"].asInt());
}

}  // namespace
