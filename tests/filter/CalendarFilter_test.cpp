/*
 * Checks two merges that change a calendar or reminder document in place. FilterCalendarData
 * appends deleted items to the list chosen by the scan type, converting them to the document's
 * form and leaving out those already there. FilterReminderExistData appends the reminders of a
 * second document whose identifiers the first lacks. In both, existing items stay in front and
 * unchanged, and size is brought in line with the list. The tests mostly compare titles in order,
 * since these show what was kept, dropped and added.
 */
#include "filter/CalendarFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// An item without a title gives an empty text and not a gap, so the result has one entry for each
// item and shows the position of each.
std::vector<std::string> Titles(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& item : list) out.push_back(item["title"].asString());
  return out;
}

// One existing event as the calendar document holds it.
constexpr char kEvents[] = R"({"size": 1, "is_exist": true, "calendar_content": [
  {"title": "ab", "description": "c", "location": "Office", "url": "", "start_date_time":
   "01-05-2020 10:40:00", "end_date_time": "01-05-2020 11:40:00", "all_day": "0",
   "unique_identifier": "EV-1", "area": "UTC", "invite_list": null, "media_list": null}]})";

class CalendarFilterTest : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
};

// A deleted event is dropped for either of two reasons: the document already has its identifier,
// or its key texts together equal those of an event already in the list, including one added a
// moment before. Each case isolates one of these rules or one kind of malformed input.
TEST_F(CalendarFilterTest, MergesDeletedEvents) {
  struct Case {
    const char* what;
    const char* deleted;
    std::vector<std::string> titles;  // of the whole list afterwards
  };
  // Joined without a separator, "ab" + "c" and "a" + "bc" would be the same key. A number matches
  // its text, so all_day 0 equals "0". Identifiers of added events do not become known: both X1
  // events stay because their texts differ, while X1 and X2 with equal texts leave only the first.
  // A title of the wrong kind reads as empty, but that event still has a description, so its key
  // is not empty and it is added.
  const Case cases[] = {
      {"a known identifier is dropped whatever its texts",
       R"([{"unique_identifier": "EV-1", "utf_Title": "other"}])", {"ab"}},
      {"the texts of an existing event are dropped",
       R"([{"unique_identifier": "EV-9", "utf_Title": "ab", "utf_Description": "c",
            "utf_Address": "Office", "utf_Url": "", "start_date": "01-05-2020 10:40:00",
            "end_date": "01-05-2020 11:40:00", "all_day": 0}])",
       {"ab"}},
      {"texts split differently are another event",
       R"([{"unique_identifier": "EV-9", "utf_Title": "a", "utf_Description": "bc",
            "utf_Address": "Office", "utf_Url": "", "start_date": "01-05-2020 10:40:00",
            "end_date": "01-05-2020 11:40:00", "all_day": "0"}])",
       {"ab", "a"}},
      {"all key texts empty", R"([{"unique_identifier": "EV-9"}])", {"ab"}},
      {"the same texts twice: the first only",
       R"([{"unique_identifier": "X1", "utf_Title": "t"},
           {"unique_identifier": "X2", "utf_Title": "t"}])",
       {"ab", "t"}},
      {"one new identifier, different texts: both",
       R"([{"unique_identifier": "X1", "utf_Title": "t1"},
           {"unique_identifier": "X1", "utf_Title": "t2"}])",
       {"ab", "t1", "t2"}},
      {"not a list", R"({"unique_identifier": "X1", "utf_Title": "t"})", {"ab"}},
      {"elements that are not objects are skipped", R"([1, "x", null, [], {"utf_Title": "t"}])",
       {"ab", "t"}},
      {"values of the wrong kind read as empty",
       R"([{"unique_identifier": {"a": 1}, "utf_Title": ["x"], "utf_Description": "d"}])",
       {"ab", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filter writes into doc, so each case needs its own copy. With a shared one, the event
    // titled "t" from an earlier case would make a later one look like a duplicate.
    Json::Value doc = kit::ParseJson(kEvents);
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterCalendarData(doc, deleted, kScanCalendar));
    EXPECT_EQ(c.titles, Titles(doc["calendar_content"]));
    // size counts the whole list, not the additions: one existing event and two added ones give 3.
    EXPECT_EQ(static_cast<int>(c.titles.size()), doc["size"].asInt());
  }
}

TEST_F(CalendarFilterTest, AppendedItemsTakeTheDocumentForm) {
  struct Case {
    const char* what;
    ScanDataType type;
    const char* listKey;
    const char* startDate;
  };
  // The deleted item below carries both start_date "S" and utf_Time "T", so the expected start
  // shows which of them the type selects.
  const Case cases[] = {
      {"an event starts at start_date", kScanCalendar, "calendar_content", "S"},
      {"a reminder starts at utf_Time", kScanReminders, "reminder_content", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // There is no list yet, so the filter has to create one under the key that belongs to the
    // type.
    Json::Value doc = kit::ParseJson(R"({"size": 0, "is_exist": true})");
    Json::Value deleted = kit::ParseJson(R"([{"unique_identifier": "D-1", "utf_Title": "Gone",
        "utf_Description": "d", "utf_Address": "Park", "utf_Url": "u", "start_date": "S",
        "end_date": "E", "all_day": 1, "status": 1, "utf_Time": "T", "priority": 5,
        "utf_List": "Home", "extra": "not copied"}])");
    ASSERT_EQ(0, FilterCalendarData(doc, deleted, c.type));
    // Numbers arrive as text in the document: status 1 becomes "1" and priority 5 becomes "5".
    // Comparing the whole object also proves that "extra" is not carried over, and the tag marks
    // the item as deleted.
    Json::Value expected = kit::ParseJson(R"({"title": "Gone", "description": "d", "status": "1",
        "location": "Park", "url": "u", "end_date_time": "E", "all_day": "1", "priority": "5",
        "list": "Home", "unique_identifier": "D-1", "tag": "deleted"})");
    expected["start_date_time"] = c.startDate;
    // Checked before the element is read, since jsoncpp does not allow an index on a value that is
    // neither an array nor null.
    ASSERT_TRUE(doc[c.listKey].isArray());
    EXPECT_EQ(expected, doc[c.listKey][0]);
    EXPECT_EQ(1, doc["size"].asInt());
  }
}

TEST_F(CalendarFilterTest, RemindersMatchOnTheirOwnKeys) {
  // An iOS 13 reminder (integers, no location) and an older-store one.
  Json::Value doc = kit::ParseJson(R"({"size": 2, "reminder_content": [
      {"Z_PK": 10, "title": "Pay rent", "list": "Home", "status": 0, "priority": 5,
       "start_date_time": "01-05-2020 10:40:00", "unique_identifier": "R-10"},
      {"title": "Milk", "description": "", "location": "", "status": "1", "priority": "0",
       "start_date_time": "", "list": "Groceries", "unique_identifier": ""}]})");
  // Reminders are compared by a different set of texts, with utf_Time against start_date_time and
  // utf_List against list. A text missing on both sides does not prevent a match.
  Json::Value deleted = kit::ParseJson(R"([
      {"unique_identifier": "D-1", "utf_Title": "Pay rent", "status": 0, "priority": 5,
       "utf_Time": "01-05-2020 10:40:00", "utf_List": "Home"},
      {"unique_identifier": "", "utf_Title": "Eggs", "status": "0", "utf_List": "Groceries"},
      {"unique_identifier": "D-3", "utf_Title": "Pay rent", "status": 1, "priority": 5,
       "utf_Time": "01-05-2020 10:40:00", "utf_List": "Home"}])");
  ASSERT_EQ(0, FilterCalendarData(doc, deleted, kScanReminders));
  // The first has the iOS 13 reminder's texts; an empty identifier matches
  // nothing; the third differs in its status.
  EXPECT_EQ((std::vector<std::string>{"Pay rent", "Milk", "Eggs", "Pay rent"}),
            Titles(doc["reminder_content"]));
  // Two existing reminders plus "Eggs" and the "Pay rent" whose status is 1.
  EXPECT_EQ(4, doc["size"].asInt());
  // Existing items are read, not changed: no null members appear.
  EXPECT_FALSE(doc["reminder_content"][0].isMember("location"));
  EXPECT_FALSE(doc["reminder_content"][0].isMember("description"));
  // The seven members it was parsed with. Looking up a missing key through a non-const operator[]
  // would add a null member and raise this count.
  EXPECT_EQ(7u, doc["reminder_content"][0].size());
}

TEST_F(CalendarFilterTest, StopsOnRequest) {
  Json::Value doc = kit::ParseJson(kEvents);
  Json::Value deleted = kit::ParseJson(R"([{"utf_Title": "t"}])");
  KoDealControl control;
  // The request is in place before the call, so the filter has to give up before it appends the
  // event, which would otherwise be new.
  control.word = kDealStop;
  deal_control = &control;
  // Created before the call so that the opening message is captured. A stopped run writes no
  // closing one.
  kit::LogCapture log;
  EXPECT_EQ(1, FilterCalendarData(doc, deleted, kScanCalendar));
  EXPECT_EQ(1u, doc["calendar_content"].size());
  EXPECT_TRUE(log.Contains("FilterCalendarData Begin:", 1));
  EXPECT_FALSE(log.Contains("FilterCalendarData End."));
}

// A null document of deleted items is an ordinary case: the run reaches its closing message and
// returns 0. The comparison covers the whole document, size included.
TEST_F(CalendarFilterTest, NullDeletedDocumentChangesNothing) {
  Json::Value doc = kit::ParseJson(kEvents);
  const Json::Value before = doc;
  Json::Value deleted;
  kit::LogCapture log;
  EXPECT_EQ(0, FilterCalendarData(doc, deleted, kScanCalendar));
  EXPECT_EQ(before, doc);
  EXPECT_TRUE(log.Contains("FilterCalendarData End.", 1));
}

// Only the identifiers the target had at the start keep an item out. "A again" is dropped for R-1,
// while "C" and "C twin" share R-3 and both come in. An empty identifier matches nothing, not even
// "B", which has none, and the text element is skipped. That makes 2 + 3 = 5.
TEST(FilterReminderExistData, AppendsUnknownIdentifiers) {
  Json::Value target = kit::ParseJson(R"({"size": 2, "reminder_content": [
      {"title": "A", "unique_identifier": "R-1"}, {"title": "B"}]})");
  const Json::Value source = kit::ParseJson(R"({"size": 5, "is_exist": true, "reminder_content": [
      {"title": "A again", "unique_identifier": "R-1"},
      {"title": "C", "unique_identifier": "R-3"},
      {"title": "C twin", "unique_identifier": "R-3"},
      {"title": "no id", "unique_identifier": ""},
      "not an object"]})");
  const Json::Value sourceBefore = source;
  FilterReminderExistData(target, source);
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "C twin", "no id"}),
            Titles(target["reminder_content"]));
  EXPECT_EQ(5, target["size"].asInt());
  // The source is only read; its items are copied into the target.
  EXPECT_EQ(sourceBefore, source);
}

TEST(FilterReminderExistData, TargetWithoutList) {
  struct Case {
    const char* what;
    const char* source;
    const char* expected;
  };
  // Whole documents are compared, so an empty or null reminder_content added to the target would
  // fail the last two cases. The key may appear only together with an item.
  const Case cases[] = {
      {"items come in a new list", R"({"reminder_content": [{"unique_identifier": "R-1"}]})",
       R"({"size": 1, "reminder_content": [{"unique_identifier": "R-1"}]})"},
      {"nothing to add leaves the key out", R"({"reminder_content": null})", R"({"size": 0})"},
      {"a source of the wrong kind", R"([1, 2])", R"({"size": 0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value target = kit::ParseJson(R"({"size": 0})");
    FilterReminderExistData(target, kit::ParseJson(c.source));
    EXPECT_EQ(kit::ParseJson(c.expected), target);
  }
}

}  // namespace
