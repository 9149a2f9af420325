/*
 * Checks how FilterCallHistoryData merges deleted calls into a call history document in place. A
 * deleted call is dropped when its identifier is known or when its key of time, type, location,
 * provider and line is; the others are converted to the document's form and appended. Along the
 * way the marker for a location that was not found is blanked. IsiOS12DeletedData recognises a
 * record that is blank but for its type, and is tested on its own at the end.
 */
#include "filter/CallHistoryFilter.h"

#include <gtest/gtest.h>

#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// The second call carries the marker text as its location. Several cases depend on it, both for
// the key match and for the blanking.
constexpr char kExisting[] = R"({"size": 2, "is_exist": true, "callhistory_records": [
  {"uuid": "u1", "datetime": "01-01-2020 10:00:00", "flags": "1", "location": "Boston",
   "service_provider": "p", "belong": "QTE=", "address": "2125550123"},
  {"uuid": "u2", "datetime": "01-02-2020 10:00:00", "flags": "0",
   "location": "<<RecentsNumberLocationNotFound>>", "service_provider": "p", "belong": ""}
]})";

// A call without a uuid gives an empty text, and a null list gives no entries.
std::vector<std::string> Uuids(const Json::Value& doc) {
  std::vector<std::string> ids;
  for (const auto& r : doc["callhistory_records"]) ids.push_back(r["uuid"].asString());
  return ids;
}

class CallHistoryFilterTest : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
};

TEST_F(CallHistoryFilterTest, DropsKnownCallsAndAddsTheRest) {
  struct Case {
    const char* what;
    const char* deleted;
    std::vector<std::string> added;
  };
  // The two sides name their members differently: unique_id stands against uuid, time against
  // datetime, type against flags, and local_phone against belong. The phone number and the
  // duration are not in the key, which is why the second case is dropped in spite of its number
  // 999, and n2 in the fourth in spite of another number and duration. Blank iOS 12 records are
  // exempt from the key check, as they all have the same key and only n1 would survive. In the
  // last case the number 7 becomes the text "7", while an array or an object reads as empty.
  const Case cases[] = {
      {"a known uuid is dropped whatever else it holds",
       R"([{"unique_id": "u1", "time": "x"}])", {}},
      {"same time, type, location, provider and line is dropped",
       R"([{"unique_id": "n1", "time": "01-01-2020 10:00:00", "type": "1", "location": "Boston",
            "service_provider": "p", "local_phone": "QTE=", "PhoneNumber": "999"}])",
       {}},
      {"the marker location still matches the stored key",
       R"([{"unique_id": "n1", "time": "01-02-2020 10:00:00", "type": "0",
            "location": "<<RecentsNumberLocationNotFound>>", "service_provider": "p"}])",
       {}},
      {"two deleted calls with one key: the first only",
       R"([{"unique_id": "n1", "time": "t", "type": "1", "PhoneNumber": "1"},
           {"unique_id": "n2", "time": "t", "type": "1", "PhoneNumber": "2", "Duration": "9"}])",
       {"n1"}},
      {"blank iOS 12 records are all added",
       R"([{"unique_id": "n1", "type": "0"}, {"unique_id": "n2", "type": "0"},
           {"unique_id": "n3", "type": "0"}])",
       {"n1", "n2", "n3"}},
      // Joined without a separator both would read "t1" + "1" + ...
      {"key parts do not run together",
       R"([{"unique_id": "n1", "time": "t1", "type": "1"},
           {"unique_id": "n2", "time": "t", "type": "11"}])",
       {"n1", "n2"}},
      {"elements that are not objects are skipped", R"([5, "x", null, [1], {"unique_id": "n1"}])",
       {"n1"}},
      {"root that is not a list", R"("x")", {}},
      {"members of the wrong type read as text or empty",
       R"([{"unique_id": 7, "time": [1], "type": {"a": 1}, "Duration": 12.5}])", {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = kit::ParseJson(kExisting);
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterCallHistoryData(doc, deleted));
    // Existing calls stay in front and in order; additions follow in the order of the deleted
    // list.
    std::vector<std::string> expected{"u1", "u2"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(expected, Uuids(doc));
    EXPECT_EQ(static_cast<int>(expected.size()), doc["size"].asInt());
    // The marker is blanked in the existing call in each case, even when no deleted call is added.
    EXPECT_EQ("", doc["callhistory_records"][1]["location"].asString());
  }
}

TEST_F(CallHistoryFilterTest, AddedRecordForm) {
  Json::Value doc = kit::ParseJson(kExisting);
  // The four calls differ in type and Duration, from which connect_type is worked out below. The
  // first also carries the marker, which must not reach the added record.
  Json::Value deleted = kit::ParseJson(R"([
    {"unique_id": "n1", "time": "t1", "type": "1", "Duration": "0.5", "PhoneNumber": "2125550123",
     "location": "<<RecentsNumberLocationNotFound>>", "service_provider": "sp",
     "local_phone": "lp"},
    {"unique_id": "n2", "time": "t2", "type": "1", "Duration": ""},
    {"unique_id": "n3", "time": "t3", "type": "0", "Duration": "0"},
    {"unique_id": "n4", "time": "t4", "type": "2", "Duration": "5"}
  ])");
  ASSERT_EQ(0, FilterCallHistoryData(doc, deleted));
  // Reading through a const reference keeps a lookup of a missing key from adding it, which would
  // upset the isMember checks.
  const Json::Value& records = doc["callhistory_records"];
  ASSERT_EQ(6u, records.size());
  const Json::Value& first = records[2];
  EXPECT_EQ("t1", first["datetime"].asString());
  EXPECT_EQ("2125550123", first["address"].asString());
  EXPECT_EQ("1", first["flags"].asString());
  EXPECT_EQ("0.5", first["duration"].asString());
  EXPECT_EQ("", first["location"].asString());
  EXPECT_EQ("sp", first["service_provider"].asString());
  EXPECT_EQ("lp", first["belong"].asString());
  EXPECT_EQ("deleted", first["tag"].asString());
  struct Case {
    int index;
    bool has;
    int connect;
  };
  // Type "1" gives 0 with a duration of 0.5 and 1 with an empty duration. Read as a whole number,
  // 0.5 would be zero, so the fraction matters. Type "0" with duration 0 gives 2, and type "2"
  // gets no connect_type at all.
  for (const Case& c : {Case{2, true, 0}, Case{3, true, 1}, Case{4, true, 2}, Case{5, false, 0}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.has, records[c.index].isMember("connect_type"));
    // Read only when present, because a null converts to 0, which is also a real value of
    // connect_type.
    if (c.has) {
      EXPECT_EQ(c.connect, records[c.index]["connect_type"].asInt());
    }
  }
}

TEST_F(CallHistoryFilterTest, EmptyUuidOfAnExistingCallAndStops) {
  Json::Value doc = kit::ParseJson(R"({"size": 1, "callhistory_records": [{"datetime": "d"}]})");
  Json::Value deleted = kit::ParseJson(R"([{"time": "t"}, {"unique_id": "", "time": "u"}, {"unique_id": "n"}])");
  // The existing call without an id keeps no deleted call without one out.
  ASSERT_EQ(0, FilterCallHistoryData(doc, deleted));
  // The first empty text is the existing call. The next two are the deleted calls without an
  // identifier, kept because their times differ from each other and from "d".
  EXPECT_EQ((std::vector<std::string>{"", "", "", "n"}), Uuids(doc));

  // A null list is replaced by a new one. The same deleted calls give three additions again, so
  // the run before has not used them up.
  Json::Value none = kit::ParseJson(R"({"size": 0, "callhistory_records": null})");
  ASSERT_EQ(0, FilterCallHistoryData(none, deleted));
  EXPECT_EQ(3, none["size"].asInt());

  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  Json::Value stopped = kit::ParseJson(kExisting);
  kit::LogCapture log;
  EXPECT_EQ(1, FilterCallHistoryData(stopped, deleted));
  // Without the stop the three deleted calls would be new here, so a size of 2 shows that it took
  // effect before the first was added.
  EXPECT_EQ(2, stopped["size"].asInt());
  EXPECT_FALSE(log.Contains("FilterCallHistoryData End."));
}

// The second argument has to be "0" and the rest empty. Each negative call changes a single
// argument of the blank record, so no other difference can explain its result.
TEST(IsiOS12DeletedData, OnlyTheBlankRecord) {
  EXPECT_TRUE(IsiOS12DeletedData("", "0", "", "", "", ""));
  EXPECT_FALSE(IsiOS12DeletedData("", "1", "", "", "", ""));
  EXPECT_FALSE(IsiOS12DeletedData("t", "0", "", "", "", ""));
  EXPECT_FALSE(IsiOS12DeletedData("", "0", "1", "", "", ""));
  EXPECT_FALSE(IsiOS12DeletedData("", "0", "", "", "", "lp"));
}

}  // namespace
