/*
 * Feeds hand-built calendar and reminder records to the packaging functions and checks the JSON
 * they give. PackageCalendarDataToJsonExtend and PackageReminderDataToJsonExtend return a
 * Json::Value, while PackageCalendarDataToJson hands back an allocated text buffer with its
 * length, which the caller frees. A calendar record's texts are positional, so Item fixes the one
 * order that the calendar tests share. Comparing whole documents pins missing or additional keys
 * as well as values, and tells a null list from an empty one.
 */
#include "extract/system/CalendarDocuments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/ParseJson.h"

namespace {

// Fills the 12 positional texts in the order the expected documents spell out, from title and
// description through to location, list and unique_identifier. Changing the order here moves
// values under other keys. Invitees and attachments stay empty unless a test sets them.
CalendarInfoExtend Item(const std::string& title, const std::string& id) {
  CalendarInfoExtend item;
  item.fields = {title, "desc", "01-05-2020 10:40:00", "01-05-2020 11:40:00", "UTC", "0",
                 "https://example.org", "3", "1", "Office", "Work", id};
  return item;
}

TEST(PackageCalendarDataToJsonExtend, WritesEveryFieldAndList) {
  CalendarInfoExtend item = Item("Standup", "EV-1");
  TableColumnInfo ann, nobody, file;
  ann.InsertNameProp("email", std::string("ann@example.org"));
  ann.InsertNameProp("display_name", std::string("Ann"));
  file.InsertNameProp("filename", std::string("a.pdf"));
  file.InsertNameProp("file_path", std::string("/b/aa/aa11"));
  // The second invitee has no columns and still takes its place, as {} in invite_list. Lunch has
  // no rows at all and gets null for both lists.
  item.invitees = {ann, nobody};
  item.attachments = {file};

  Json::Value doc = PackageCalendarDataToJsonExtend({item, Item("Lunch", "EV-2")},
                                                    kScanCalendar, 0);
  EXPECT_EQ(kit::ParseJson(R"({"size": 2, "is_exist": true, "calendar_content": [
      {"title": "Standup", "description": "desc", "start_date_time": "01-05-2020 10:40:00",
       "end_date_time": "01-05-2020 11:40:00", "area": "UTC", "all_day": "0",
       "url": "https://example.org", "priority": "3", "status": "1", "location": "Office",
       "list": "Work", "unique_identifier": "EV-1",
       "invite_list": [{"display_name": "Ann", "email": "ann@example.org"}, {}],
       "media_list": [{"file_path": "/b/aa/aa11", "filename": "a.pdf"}]},
      {"title": "Lunch", "description": "desc", "start_date_time": "01-05-2020 10:40:00",
       "end_date_time": "01-05-2020 11:40:00", "area": "UTC", "all_day": "0",
       "url": "https://example.org", "priority": "3", "status": "1", "location": "Office",
       "list": "Work", "unique_identifier": "EV-2", "invite_list": null, "media_list": null}
    ]})"),
            doc);
}

TEST(PackageCalendarDataToJsonExtend, ListKeyAndEmptyDocuments) {
  struct Case {
    const char* what;
    ScanDataType type;
    int deletedFlag;
    const char* expected;
  };
  // The type chooses the list key and the flag sets is_exist: 0 gives true, 1 gives false. With no
  // records the list key stays, holding null.
  const Case cases[] = {
      {"no event", kScanCalendar, 0, R"({"size": 0, "is_exist": true, "calendar_content": null})"},
      {"no older reminder", kScanReminders, 0,
       R"({"size": 0, "is_exist": true, "reminder_content": null})"},
      {"a deleted flag", kScanCalendar, 1,
       R"({"size": 0, "is_exist": false, "calendar_content": null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kit::ParseJson(c.expected), PackageCalendarDataToJsonExtend({}, c.type, c.deletedFlag));
  }
  Json::Value doc = PackageCalendarDataToJsonExtend({Item("Milk", "RE-1")}, kScanReminders, 0);
  EXPECT_EQ("Milk", doc["reminder_content"][0]["title"].asString());
  EXPECT_FALSE(doc.isMember("calendar_content"));
}

TEST(PackageReminderDataToJsonExtend, WritesColumnsAndMedia) {
  ReminderItemInfo withMedia;
  // Integers come out as JSON numbers and strings as JSON strings; the comparison tells them
  // apart, since Json::Value equality checks the type too.
  withMedia.columns.InsertNameProp("Z_PK", 12LL);
  withMedia.columns.InsertNameProp("status", 0LL);
  withMedia.columns.InsertNameProp("title", std::string("Marked"));
  withMedia.columns.InsertNameProp("tag", std::string("deleted"));
  TableColumnInfo image;
  image.InsertNameProp("media_identifier", std::string("IMG-1"));
  image.InsertNameProp("media_path", std::string("/b/ab/abcd"));
  image.InsertNameProp("media_device_path", std::string("Library/x/Image.png"));
  withMedia.attachments = {image};
  ReminderItemInfo plain;
  plain.columns.InsertNameProp("title", std::string("Plain"));

  // Unlike the calendar documents, this one has no is_exist and leaves a list out when there is
  // nothing to put in it: Plain gets no media_info, and empty input gives size alone.
  EXPECT_EQ(kit::ParseJson(R"({"size": 2, "reminder_content": [
      {"Z_PK": 12, "status": 0, "title": "Marked", "tag": "deleted",
       "media_info": [{"media_identifier": "IMG-1", "media_path": "/b/ab/abcd",
                       "media_device_path": "Library/x/Image.png"}]},
      {"title": "Plain"}]})"),
            PackageReminderDataToJsonExtend({withMedia, plain}));
  EXPECT_EQ(kit::ParseJson(R"({"size": 0})"), PackageReminderDataToJsonExtend({}));
}

TEST(PackageCalendarDataToJson, OlderFormInABuffer) {
  struct Case {
    const char* what;
    ScanDataType type;
    const char* listKey;
    bool hasList;
  };
  const Case cases[] = {
      {"events: no list field", kScanCalendar, "calendar_content", false},
      {"older reminders name their list", kScanReminders, "reminder_content", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char* out = nullptr;
    int length = 0;
    PackageCalendarDataToJson({Item("Standup", "EV-1")}, c.type, &out, &length, 0);
    ASSERT_NE(nullptr, out);
    // The buffer holds the text alone, no NUL after it.
    std::string text(out, static_cast<size_t>(length));
    std::free(out);
    Json::Value doc = kit::ParseJson(text);
    EXPECT_EQ(1, doc["size"].asInt());
    EXPECT_TRUE(doc["is_exist"].asBool());
    // The const reference matters: reading an absent key through a non-const Json::Value adds it,
    // which would upset the isMember and size checks below.
    const Json::Value& item = doc[c.listKey][0];
    EXPECT_EQ("Office", item["location"].asString());
    EXPECT_EQ(c.hasList, item.isMember("list"));
    EXPECT_FALSE(item.isMember("unique_identifier"));
    EXPECT_FALSE(item.isMember("invite_list"));
    EXPECT_FALSE(item.isMember("media_list"));
    // Of the 12 texts the older form drops unique_identifier, leaving 11 for reminders, and for
    // events the list name too, leaving 10.
    EXPECT_EQ(c.hasList ? 11u : 10u, item.size());
  }
  char* out = nullptr;
  int length = 0;
  PackageCalendarDataToJson({}, kScanReminders, &out, &length, 1);
  ASSERT_NE(nullptr, out);
  Json::Value doc = kit::ParseJson(std::string(out, static_cast<size_t>(length)));
  std::free(out);
  EXPECT_EQ(kit::ParseJson(R"({"size": 0, "is_exist": false, "reminder_content": null})"), doc);
}

}  // namespace
