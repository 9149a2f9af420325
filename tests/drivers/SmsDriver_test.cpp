/*
 * Runs the SMS driver on stores built from SQL inside a temporary backup and checks its return
 * code, its log lines and the JSON the host callback receives. The fixture puts process-wide
 * settings into a known state; a test may then plant deleted records through
 * SalvageSetDeletedRecords, and Run writes the store and calls SearchSMSDataExtend. The last test
 * builds the expected document a second way, from the reader's records through merge and naming,
 * and compares the texts byte for byte.
 */
#include "drivers/SmsDriver.h"

#include <gtest/gtest.h>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "extract/system/SmsReader.h"
#include "extract/system/SmsStoreFixture.h"
#include "filter/SmsFilter.h"
#include "common/BackupFiles.h"
#include "drivers/PhoneNameMap.h"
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
    // The store has to lie where a backup would keep it, because the backup root is worked out
    // from this path and later compared with backup().
    dbPath_ = kit::BackupFilePath(backup(), "HomeDomain", "Library/SMS/sms.db", kit::BackupLayout::kSubfolders);
    // The number is punctuated here while the deleted records hold +12125550123, so finding Ada
    // also shows that the look-up ignores formatting. Positions count: 0 comes out as first, 2 as
    // last and 4 as thumb_data.
    phones_.emplace("+1 (212) 555-0123", std::vector<std::string>{"Ada", "King", "Lovelace", "/i/ada", "/t/ada"});
  }
  // The planted records live outside the fixture, so they are cleared again to keep them out of
  // the next test.
  void TearDown() override { SalvageSetDeletedRecords(kScanMessages, nullptr, 0); }

  std::string backup() const { return dir_.Path("backup"); }
  std::string Input() const { return R"({"sms_backup_dbs": [{"sms_db": ")" + dbPath_ + R"("}]})"; }
  int Run(const std::string& sql) {
    // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ("", kit::MakeSqliteFromSql(dbPath_, sql));
    std::string input = Input();
    return SearchSMSDataExtend(input.c_str(), static_cast<int>(input.size()), phones_, &HostRecorder::Callback);
  }
  Json::Value Reported() {
    auto sent = host_.OfCode(kMsgMessages);
    EXPECT_EQ(1u, sent.size());
    // A null value keeps the caller's checks from reading sent[0] of an empty vector when nothing
    // was sent.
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
  // M1 is already in the store and adds nothing, D1 names the room of the first conversation and
  // joins it, and D2 has no room and becomes a conversation of its own.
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
  // Index 5 comes after the five conversations read from the store: the merge appends the ones it
  // makes.
  const Json::Value& lost = doc["SMS_content"][5];
  EXPECT_EQ("deleted", lost["tag"].asString());
  EXPECT_EQ("Ada", lost["members"][0]["first"].asString());

  char word[8], root[1024];
  // The word is 12 for the subfolder layout; the flat layout further down is asked with 9.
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
  // A reader failure ends with 3 and no document. A failure on the deleted side still lets the
  // live messages through, while the return code becomes 6 when the search fails and 8 when its
  // text does not parse.
  const Case cases[] = {
      {"the reader fails", "CREATE TABLE unrelated (x);", "[]", 0, 3, false,
       {"ERROR CODE : 3, fail to search sms handle member, at line : 685", "sms db : no such table: chat_handle_join"}},
      {"the deleted-record search fails", store, "[]", 1, 6, true, {}},
      {"the deleted text is not JSON", store, "[{", 0, 8, true, {"fail to parse deleted json, at line : 727"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A recorder for each pass, so the counts start from zero in every case instead of adding up
    // in host_.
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
  // An empty text matches every line, so this counts all lines logged with 3: the one from the
  // store that did not open, and none from the second call.
  EXPECT_EQ(1u, log_.Count(3, ""));  // the empty path logs nothing
}

TEST_F(SmsDriverTest, FlatLayoutAsksWithNine) {
  // The flag and the path have to change together, since SetUp chose subfolders for both.
  has_subdirectory.store(false);
  dbPath_ = kit::BackupFilePath(backup(), "HomeDomain", "Library/SMS/sms.db", kit::BackupLayout::kFlat);
  ASSERT_EQ(0, Run(smsfixture::Store(smsfixture::Shape::kOldest)));
  char word[8], root[1024];
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanMessages, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("9", word);
  EXPECT_EQ(backup(), root);
  EXPECT_EQ(5, Reported()["size"].asInt());
}

// Where two texts part, with a little of each around it.
std::string Difference(const std::string& a, const std::string& b) {
  // Ends as the index of the first differing byte, or as the length of the shorter text when one
  // is the start of the other.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // from is never beyond the end of either text, so neither substr can throw. A difference at byte
  // 1000 shows bytes 800 to 1099; one at byte 50 shows the text from its start.
  size_t from = at > 200 ? at - 200 : 0;
  return "at byte " + std::to_string(at) + "\nexpected: ..." + a.substr(from, 300) + "\nwritten: ..." + b.substr(from, 300);
}

// A record's pairs as members, one look-up each: texts, then integers.
Json::Value PlainObject(const TableBasic& record) {
  // Starting as an object makes a record without pairs come out as {} and not as null. Integers
  // are written second, so they win where a key occurs in both lists.
  Json::Value object(Json::objectValue);
  for (const auto& pair : record.texts) object[pair.first] = pair.second;
  for (const auto& pair : record.integers) object[pair.first] = Json::Int64(pair.second);
  return object;
}

// The Messages document as it was packaged before: conversation by
// conversation, member by member, lists starting null.
Json::Value PlainDocument(const std::vector<SmsInfoExtend>& conversations) {
  Json::Value document;
  document["size"] = Json::Int64(conversations.size());
  document["is_exist"] = true;
  // A null value turns into an array at the first append, so without conversations this is written
  // as null and not as []. The same goes for members and content below.
  document["SMS_content"] = Json::Value();
  for (const SmsInfoExtend& conversation : conversations) {
    Json::Value object = PlainObject(conversation.chat);
    Json::Value members, content;
    for (const TableBasic& member : conversation.members) members.append(PlainObject(member));
    for (const TableBasic& message : conversation.messages) content.append(PlainObject(message));
    object["members"] = members;
    object["content"] = content;
    document["SMS_content"].append(object);
  }
  return document;
}

// What the host received before the document was built while reading:
// the reader's conversations packaged whole, merged, named and written by
// JsonCpp's own writer with the library's settings.
std::string DocumentOfTheRecords(const std::string& path, const char* deletedJson, const PhoneNameMap& phones) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  std::vector<SmsInfoExtend> conversations;
  EXPECT_EQ(0, SearchSMSHandleAndChatDataExtend(db, nullptr, GetBackupPath(path), conversations));
  sqlite3_close(db);
  Json::Value document = PlainDocument(conversations);
  Json::Value deleted = kit::ParseJson(deletedJson);
  // The merge comes before the naming, or the deleted messages and the conversations it adds would
  // go without names.
  EXPECT_EQ(0, FilterSMSData(document, deleted));
  FindSMSNameByPhoneNumber(document, phones);
  // The comparison is on text, so these settings have to equal those of the library's writer.
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "   ";
  return Json::writeString(builder, document);
}

TEST_F(SmsDriverTest, TheDocumentIsByteForByteTheOneOfTheRecords) {
  // Beside the fixture: a second chat under the first one's identifier (it
  // is folded into the first), a member row of a chat that is gone, texts
  // that need escapes or are no valid UTF-8, and two messages in no chat
  // from one sender (folded as well).
  const std::string extra = R"sql(
    INSERT INTO chat (ROWID, guid, chat_identifier, display_name, room_name) VALUES
      (4, 'iMessage;-;+12125550123', '+12125550123', 'again', NULL);
    INSERT INTO chat_handle_join VALUES (4, 1), (77, 2);
    INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me) VALUES
      (7, 'M7', 'quote " backslash \ tab	é 日本 😀', 1, 'iMessage', 600000400, 0),
      (8, 'M8', CAST(X'41C328FF0A01' AS TEXT), 1, 'SMS', 600000500, 1),
      (9, 'M9', 'first alone', 2, 'iMessage', 600000600, 0),
      (10, 'M10', 'second alone', 2, 'iMessage', 600000700, 0);
    INSERT INTO chat_message_join (chat_id, message_id) VALUES (4, 7), (4, 8), (2, 8);
  )sql";
  // M1 exists already, D1 joins the group, D2 names a room of its own and D3 has none. The last
  // two are malformed, with a text as handle_id and a number in place of a record, and both ways
  // of building the document have to treat them alike.
  const char* deleted = R"([
    {"uuid": "M1", "cache_roomnames": "+12125550123"},
    {"uuid": "D1", "cache_roomnames": "chat123456", "utf_conTent": "deleted in the group", "is_fromMe": 1},
    {"uuid": "D2", "cache_roomnames": "gone-room", "utf_PhoneNumber": "+12125550123", "utf_conTent": "new room"},
    {"uuid": "D3", "handle_id": 1, "utf_PhoneNumber": "+12125550123", "utf_conTent": "no room"},
    {"uuid": "D4", "handle_id": "x"}, 7])";
  for (smsfixture::Shape shape : {smsfixture::Shape::kCurrent, smsfixture::Shape::kCurrentOldAttach,
                                  smsfixture::Shape::kMiddle, smsfixture::Shape::kOldest}) {
    SCOPED_TRACE(static_cast<int>(shape));
    HostRecorder host;
    kit::TempDir dir;
    dbPath_ = kit::BackupFilePath(dir.Path("backup"), "HomeDomain", "Library/SMS/sms.db",
                                  kit::BackupLayout::kSubfolders);
    SalvageSetDeletedRecords(kScanMessages, deleted, 0);
    ASSERT_EQ(0, Run("BEGIN;\n" + smsfixture::Schema(shape) + smsfixture::Rows(shape) + extra + "COMMIT;\n"));
    const std::vector<kit::HostMessage> sent = host.OfCode(kMsgMessages);
    ASSERT_EQ(1u, sent.size());
    const std::string expected = DocumentOfTheRecords(dbPath_, deleted, phones_);
    // EXPECT_EQ would print both whole documents on a mismatch; this prints the excerpts from
    // Difference.
    EXPECT_TRUE(expected == sent[0].text) << Difference(expected, sent[0].text);
  }
}

}  // namespace
