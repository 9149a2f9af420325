/*
 * Checks how call records are read from a ZCALLRECORD table and written out as JSON.
 * SearchCallHistoryInfo settles on a query by the columns the store has, fills each record's texts
 * by key and puts connect_type, when there is one, into integers.
 * PackageCallHistoryDataToJsonExtend writes those keyed values, whereas the older
 * PackageCallhistoryDataToJson works from positional texts, which the reader leaves empty. Reader
 * tests run with UTC pinned and can steer the search through the global deal_control; document
 * tests build their records by hand.
 */
#include "extract/system/CallHistoryReader.h"

#include <gtest/gtest.h>

#include "extract/system/CallHistoryDocument.h"
#include "common/Common.h"
#include "kit/TestKit.h"

namespace {

// ZCALLRECORD as CallHistory.storedata has it; newer stores add
// ZLOCALPARTICIPANTUUID, the oldest lack ZLOCATION and ZSERVICE_PROVIDER.
constexpr char kCurrent[] = R"sql(
  CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
    ZANSWERED INTEGER, ZCALLTYPE INTEGER, ZORIGINATED INTEGER, ZDATE TIMESTAMP,
    ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR, ZSERVICE_PROVIDER VARCHAR,
    ZUNIQUE_ID VARCHAR, ZLOCALPARTICIPANTUUID VARCHAR);
  INSERT INTO ZCALLRECORD VALUES
    (1, 2, 1, 1, 1, 1, 0, 0.4, '+1 (212) 555-0123', 'New York', 'com.apple.Telephony', 'u1', 'A1'),
    (2, 2, 1, 0, 1, 0, 86400, 0, NULL, '<<RecentsNumberLocationNotFound>>', 'p', 'u2', NULL),
    (3, 2, 1, 1, 1, 1, 60, 61.5, '020-7946 0123', '', '', 'u3', 'B2'),
    (4, 2, 1, 1, 1, 2, 60, 5, '5', '', '', 'u4', 'B2');
)sql";

// Has location and provider but no line column, so its records carry no "belong".
constexpr char kWithoutParticipant[] = R"sql(
  CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZANSWERED INTEGER, ZCALLTYPE INTEGER,
    ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR,
    ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR);
  INSERT INTO ZCALLRECORD VALUES (1, 1, 1, 0, 0, 12, '2125550123', 'Boston', 'p', 'u1');
)sql";

// Here ZLOCATION and ZSERVICE_PROVIDER are gone as well, and the record lacks both keys rather
// than holding empty texts.
constexpr char kOldest[] = R"sql(
  CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZANSWERED INTEGER, ZCALLTYPE INTEGER,
    ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZUNIQUE_ID VARCHAR);
  INSERT INTO ZCALLRECORD VALUES (1, 1, 1, 0, 0, 0, '2125550123', 'u1');
)sql";

// Lists the keys of texts alone; connect_type sits in integers and so does not show up. The order
// is the container's own, and the expected lists are written alphabetically to match.
std::vector<std::string> Keys(const CallHistoryInfoExtend& r) {
  std::vector<std::string> keys;
  for (const auto& t : r.texts) keys.push_back(t.first);
  return keys;
}

// ZDATE becomes text, so UTC is pinned first. The guard spans each test because one of them points
// deal_control at a local variable.
class CallHistoryReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  kit::GlobalsGuard globals_;
};

TEST_F(CallHistoryReaderTest, PicksTheStatementTheStoreAllows) {
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"with the line column (A)", kCurrent,
       {"address", "answered", "belong", "call_type", "datetime", "duration", "flags", "location",
        "service_provider", "uuid"}},
      {"without the line column (B)", kWithoutParticipant,
       {"address", "answered", "call_type", "datetime", "duration", "flags", "location",
        "service_provider", "uuid"}},
      {"without location and provider (C)", kOldest,
       {"address", "answered", "call_type", "datetime", "duration", "flags", "uuid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql, "CallHistory.storedata");
    ASSERT_EQ("", store.error());
    std::vector<CallHistoryInfoExtend> records;
    ASSERT_EQ(kResultOk, SearchCallHistoryInfo(store.db(), records));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(c.keys, Keys(records[0]));
    // ZDATE 0 is the start of 2001 in UTC, the zero point of the store's dates.
    EXPECT_EQ("01-01-2001 00:00:00", records[0].texts.at("datetime"));
    EXPECT_EQ("u1", records[0].texts.at("uuid"));
    EXPECT_TRUE(records[0].positional.empty());
  }
}

TEST_F(CallHistoryReaderTest, ValuesOfTheCurrentStore) {
  kit::TempStore store(kCurrent, "CallHistory.storedata");
  std::vector<CallHistoryInfoExtend> records;
  ASSERT_EQ(kResultOk, SearchCallHistoryInfo(store.db(), records));
  ASSERT_EQ(4u, records.size());
  struct Case {
    const char* address;
    const char* belong;
    const char* datetime;
    bool hasConnect;
    long long connect;
  };
  // Blanks, hyphens and brackets leave the address; "belong" is Base64.
  // connect_type: 0.4 s reads as 0, so out and 0 s is 1; in and 0 s is 2;
  // out and 61.5 s is 0; ZORIGINATED 2 has none.
  const Case cases[] = {
      {"+12125550123", "QTE=", "01-01-2001 00:00:00", true, 1},
      {"", "", "01-02-2001 00:00:00", true, 2},
      {"02079460123", "QjI=", "01-01-2001 00:01:00", true, 0},
      {"5", "QjI=", "01-01-2001 00:01:00", false, 0},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const CallHistoryInfoExtend& r = records[i];
    EXPECT_EQ(cases[i].address, r.texts.at("address"));
    // The line id is encoded as stored: "A1" gives "QTE=", and a NULL column gives an empty text.
    EXPECT_EQ(cases[i].belong, r.texts.at("belong"));
    EXPECT_EQ(cases[i].datetime, r.texts.at("datetime"));
    // count() tells a missing connect_type from a stored 0, which row 3 has as a real value. For
    // row 4 the expected number is a filler that is not compared.
    EXPECT_EQ(cases[i].hasConnect, r.integers.count("connect_type") == 1);
    if (cases[i].hasConnect) {
      EXPECT_EQ(cases[i].connect, r.integers.at("connect_type"));
    }
  }
  // The text keeps the fraction even though connect_type was worked out from whole seconds.
  EXPECT_EQ("0.4", records[0].texts.at("duration"));
  EXPECT_EQ("<<RecentsNumberLocationNotFound>>", records[1].texts.at("location"));
}

TEST_F(CallHistoryReaderTest, StoresWithoutCallTable) {
  kit::TempStore store("CREATE TABLE other (x);");
  std::vector<CallHistoryInfoExtend> records;
  // With no ZCALLRECORD there is nothing to prepare a query on, and that has a result of its own,
  // distinct from a failed step.
  EXPECT_EQ(kResultPrepareFailed, SearchCallHistoryInfo(store.db(), records));
  EXPECT_TRUE(records.empty());
}

TEST_F(CallHistoryReaderTest, StopReturnsOne) {
  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  kit::TempStore store(kCurrent);
  std::vector<CallHistoryInfoExtend> records;
  // The stop word is set before the call, so the four rows of kCurrent give no records.
  EXPECT_EQ(kResultStopped, SearchCallHistoryInfo(store.db(), records));
  EXPECT_TRUE(records.empty());
}

TEST(PackageCallHistoryDataToJsonExtend, Documents) {
  Json::Value empty = PackageCallHistoryDataToJsonExtend({}, 0);
  EXPECT_EQ(0, empty["size"].asInt());
  EXPECT_TRUE(empty["is_exist"].asBool());
  EXPECT_TRUE(empty["callhistory_records"].isNull());

  CallHistoryInfoExtend call;
  call.texts = {{"address", "2125550123"}, {"duration", "12"}};
  call.integers = {{"connect_type", 2}};
  // The flag alone decides is_exist: 1 makes it false though two records are present. The second
  // record is blank, to show that connect_type is written only when integers holds it.
  Json::Value doc = PackageCallHistoryDataToJsonExtend({call, CallHistoryInfoExtend()}, 1);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_FALSE(doc["is_exist"].asBool());
  const Json::Value& first = doc["callhistory_records"][0];
  EXPECT_EQ("2125550123", first["address"].asString());
  ASSERT_TRUE(first["connect_type"].isInt64());
  EXPECT_EQ(2, first["connect_type"].asInt64());
  EXPECT_FALSE(doc["callhistory_records"][1].isMember("connect_type"));
}

TEST(PackageCallhistoryDataToJson, OlderDocumentFromPositionalTexts) {
  CallHistoryInfoExtend call;
  // Values are found by position here: index 1 is the address and index 3 the duration. The list
  // stops before the position of service_provider, which therefore comes out empty.
  call.positional = {"01-01-2001 00:00:00", "2125550123", "1", "12"};
  char* out = nullptr;
  int length = 0;
  PackageCallhistoryDataToJson({call}, &out, &length, 0);
  ASSERT_NE(nullptr, out);
  Json::Value doc;
  // The buffer is taken by its length; the std::string copy supplies the terminator behind c_str()
  // and lives until the call ends.
  ASSERT_EQ(0, ParseStringToJson(std::string(out, length).c_str(), length, doc));
  std::free(out);
  const Json::Value& record = doc["callhistory_records"][0];
  EXPECT_EQ("2125550123", record["address"].asString());
  EXPECT_EQ("12", record["duration"].asString());
  EXPECT_EQ("", record["service_provider"].asString()) << "missing positions read as empty";
  EXPECT_FALSE(record.isMember("connect_type"));

  // The first buffer was freed above; this call puts a new one in out, which needs its own free.
  PackageCallhistoryDataToJson({}, &out, &length, 0);
  ASSERT_EQ(0, ParseStringToJson(std::string(out, length).c_str(), length, doc));
  std::free(out);
  EXPECT_EQ(0, doc["size"].asInt());
  EXPECT_TRUE(doc["callhistory_records"].isNull());
}

// The second call row fails to step (abs() of the smallest integer
// overflows): the first call stays, and the failure is reported rather than
// taken for the end of the table.
TEST_F(CallHistoryReaderTest, FailedStepKeepsTheCallsReadAndIsReported) {
  // The CASE reaches abs() for Z_PK 2 alone, so row 1 steps normally. The view has no
  // ZLOCALPARTICIPANTUUID, so the query without the line column is the one that runs.
  kit::TempStore store(R"sql(
    CREATE TABLE calls (Z_PK INTEGER PRIMARY KEY, ZANSWERED INTEGER, ZCALLTYPE INTEGER,
      ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR,
      ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR);
    INSERT INTO calls VALUES (1, 1, 1, 0, 0, 12, '2125550123', 'Boston', 'p', 'u1'),
      (2, 1, 1, 0, 0, 12, '2125550124', 'Boston', 'p', 'u2');
    CREATE VIEW ZCALLRECORD AS SELECT Z_PK, ZANSWERED, ZCALLTYPE, ZORIGINATED,
      CASE WHEN Z_PK = 2 THEN abs(-9223372036854775808) ELSE ZDATE END AS ZDATE, ZDURATION,
      ZADDRESS, ZLOCATION, ZSERVICE_PROVIDER, ZUNIQUE_ID FROM calls;
  )sql");
  ASSERT_EQ("", store.error());
  std::vector<CallHistoryInfoExtend> records;
  EXPECT_EQ(kResultStepFailed, SearchCallHistoryInfo(store.db(), records));
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("u1", records[0].texts.at("uuid"));
}

}  // namespace
