/*
 * Builds small SQLite stores, deletes rows from them and checks the JSON that the shaping
 * functions make of what is left and what was carved. Each test passes the store's SQL, the
 * deleting SQL and a table list to kit::ContentAfter, checks that its error text is empty, and
 * then shapes the resulting StoreContent. Expected items are mostly compared as one string of
 * fields joined by bars, so the order of the keys matters. Calendar, reminder and history times
 * count seconds from 2001, while the WeChat ones count from 1970.
 */
#include <gtest/gtest.h>

#include "salvage/ShapeTestKit.h"

namespace {

using shape_test::Fields;
using shape_test::Shaped;

// The expected texts are UTC times, so the zone is pinned before each test; otherwise they would
// shift with the machine's own zone.
class ShapeTest2 : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
};

// The order of these twelve keys is the order of the fields in the expected strings below. A field
// that is missing or empty leaves nothing between its bars, so an expected string always has
// eleven bars.
const auto kItemKeys = {"unique_identifier", "utf_Title", "utf_Description", "utf_Address", "utf_Url",
                        "start_date",        "end_date",  "all_day",         "status",      "utf_Time",
                        "priority",          "utf_List"};

// 631152000 is 2021-01-01 00:00:00 counted from 2001 (7305 days of 86400 seconds). Items of
// entity_type 2 are the events and those of type 3 the reminders. Item 1 stays live as a control,
// item 3 has no location of its own but an alarm with one, and item 5 names calendar 9, which has
// no row.
std::string CalendarStore() {
  return kit::SampleSchema("calendar/Calendar.sql") + R"sql(
INSERT INTO Calendar (ROWID, title) VALUES (1, 'Work'), (2, 'Gone list');
INSERT INTO Location (ROWID, title, address) VALUES (1, 'Office', '1 Infinite Loop'), (2, 'Cafe', ''),
  (3, 'Park', NULL);
INSERT INTO CalendarItem (ROWID, summary, description, start_date, end_date, all_day, url, priority,
                          completion_date, location_id, calendar_id, unique_identifier, entity_type) VALUES
  (1, 'Live', NULL, 631152000, 631155600, 0, NULL, 0, NULL, 1, 1, 'E-1', 2),
  (2, 'Standup', 'daily', 631152000, 631153800.5, 0, 'https://meet.example', 0, NULL, 1, 1, 'E-2', 2),
  (3, 'Coffee', NULL, 631238400, NULL, 1, NULL, 0, NULL, 0, 2, 'E-3', 2),
  (4, 'Pay rent', 'by card', 631152000, NULL, 0, NULL, 5, 631160000, 0, 1, 'R-4', 3),
  (5, 'Water plants', NULL, NULL, NULL, 0, NULL, 0, 0, 3, 9, 'R-5', 3);
INSERT INTO Alarm (ROWID, calendaritem_owner_id, location_id) VALUES (1, 3, 2);
)sql";
}

// Deletes on both sides of the joins: calendar 2, the alarm and location 2 go together with their
// item, while calendar 1 and locations 1 and 3 stay. A carved item must therefore find its
// partners among live rows as well as carved ones.
constexpr char kCalendarDelete[] = R"sql(
DELETE FROM CalendarItem WHERE ROWID > 1;
DELETE FROM Calendar WHERE ROWID = 2;
DELETE FROM Alarm;
DELETE FROM Location WHERE ROWID = 2;
)sql";

TEST_F(ShapeTest2, EventsAndOlderRemindersOfTheCalendarStore) {
  std::string error;
  salvage_search::StoreContent store =
      kit::ContentAfter(CalendarStore(), kCalendarDelete, salvage_search::CalendarTables(), error);
  ASSERT_EQ("", error);
  // The lambda fixes the flag that picks events (false) or reminders (true), because Shaped takes
  // a function without that argument. The same store serves both calls, and neither may return the
  // other's items.
  const Json::Value events = Shaped(
      [](const salvage_search::StoreContent& s, salvage_search::ShapeContext& c, Json::Value& o) {
        return salvage_search::ShapeCalendarItems(s, false, c, o);
      },
      store);
  ASSERT_EQ(2u, events.size()) << events.toStyledString();
  // The end, 631153800.5, is 1800.5 seconds after the start and reads 00:30:00, the half second
  // dropped. The later time field repeats the start.
  EXPECT_EQ("E-2|Standup|daily|1 Infinite Loop|https://meet.example|01-01-2021 00:00:00|01-01-2021 00:30:00|0|0|"
            "01-01-2021 00:00:00|0|Work",
            Fields(events[0], kItemKeys));
  // The place is reached in two steps: alarm 1 belongs to item 3 and names location 2. The missing
  // end date gives an empty field, not a date in 2001.
  EXPECT_EQ("E-3|Coffee||Cafe||01-02-2021 00:00:00||1|0|01-02-2021 00:00:00|0|Gone list", Fields(events[1], kItemKeys))
      << "the place through the item's alarm, both gone too; a location without address gives its title";

  const Json::Value reminders = Shaped(
      [](const salvage_search::StoreContent& s, salvage_search::ShapeContext& c, Json::Value& o) {
        return salvage_search::ShapeCalendarItems(s, true, c, o);
      },
      store);
  ASSERT_EQ(2u, reminders.size()) << reminders.toStyledString();
  // The time field is the start. The completion date, 8000 seconds later (02:13:20), shows in the
  // status alone.
  EXPECT_EQ("R-4|Pay rent|by card|||01-01-2021 00:00:00||0|1|01-01-2021 00:00:00|5|Work", Fields(reminders[0], kItemKeys))
      << "a completion date makes the status 1";
  // A completion date of 0 counts as not completed, so the status stays 0, and without a start
  // both time fields are empty. Location 3 is live with a NULL address and gives its title.
  EXPECT_EQ("R-5|Water plants||Park||||0|0||0|", Fields(reminders[1], kItemKeys))
      << "a calendar that never existed gives no list";
}

TEST_F(ShapeTest2, RemindersOfAnIos13Store) {
  // One table holds every kind of object, told apart by Z_ENT: here 6 is a list, 7 a reminder, 3
  // an alarm and 4 a place. The place is found backwards: object 30 names alarm 20, which names
  // reminder 11. The first reminder's list is deleted with it, the second's stays live.
  const std::string sql = kit::SampleSchema("reminders/Data.sql") + R"sql(
INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZNAME1) VALUES (1, 6, 'Home'), (2, 6, 'Errands');
INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZTITLE1, ZNOTES, ZCOMPLETED, ZDISPLAYDATEDATE, ZPRIORITY, ZLIST,
                          ZDACALENDARITEMUNIQUEIDENTIFIER) VALUES
  (10, 7, 'Live one', NULL, 0, 631152000, 0, 1, 'RU-10'),
  (11, 7, 'Buy milk', '2 litres', 1, 631152000, 1, 2, 'RU-11'),
  (12, 7, 'Call mum', NULL, 0, NULL, 0, 1, 'RU-12');
INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZREMINDER) VALUES (20, 3, 11);
INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZALARM, ZTITLE) VALUES (30, 4, 20, 'Supermarket');
)sql";
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(
      sql, "DELETE FROM ZREMCDOBJECT WHERE Z_PK IN (2, 11, 12, 20, 30);", salvage_search::ReminderStoreTables(),
      error);
  ASSERT_EQ("", error);
  const Json::Value out = Shaped(salvage_search::ShapeReminderStore, store);
  ASSERT_EQ(2u, out.size()) << "lists, alarms and places are no reminders: " << out.toStyledString();
  // The display date fills the general time field and leaves start and end empty. The all-day
  // field is empty too, where the calendar store gives 0 or 1.
  EXPECT_EQ("RU-11|Buy milk|2 litres|Supermarket|||||1|01-01-2021 00:00:00|1|Errands", Fields(out[0], kItemKeys));
  EXPECT_EQ("RU-12|Call mum|||||||0||0|Home", Fields(out[1], kItemKeys));
}

TEST_F(ShapeTest2, BookmarksAndHistory) {
  // Type 0 is a link and type 1 a folder. The delete takes one of each, so the single expected
  // item shows that the folder was left out on purpose and not for want of a carved row.
  const std::string bookmarks = kit::SampleSchema("safari/Bookmarks.sql") + R"sql(
INSERT INTO bookmarks (id, parent, type, title, url, external_uuid, order_index) VALUES
  (1, 0, 1, 'BookmarksBar', NULL, 'B-1', 0), (2, 1, 0, 'Live', 'https://live.example/', 'B-2', 0),
  (3, 1, 0, 'Gone', 'https://gone.example/', 'B-3', 1), (4, 1, 1, 'Gone folder', NULL, 'B-4', 2);
)sql";
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(bookmarks, "DELETE FROM bookmarks WHERE id > 2;",
                                                         salvage_search::BookmarkTables(), error);
  ASSERT_EQ("", error);
  Json::Value out = Shaped(salvage_search::ShapeBookmarks, store);
  EXPECT_EQ(kit::ParseJson(R"([{"Url": "https://gone.example/", "utf_Title": "Gone", "type": "0"}])"), out)
      << "folders are no bookmarks";

  const std::string history = kit::SampleSchema("safari_history/History.sql") + R"sql(
INSERT INTO history_items (id, url, domain_expansion, visit_count, daily_visit_counts,
                           should_recompute_derived_visit_counts, visit_count_score) VALUES
  (1, 'https://live.example/', 'live', 1, X'', 0, 0), (2, 'https://gone.example/', 'gone', 2, X'', 0, 0),
  (3, 'https://lost.example/', 'lost', 1, X'', 0, 0), (4, 'https://untitled.example/', 'untitled', 0, X'', 0, 0);
INSERT INTO history_visits (id, history_item, visit_time, title) VALUES
  (1, 1, 631152000, 'Live page'), (2, 2, 631152000, 'Gone page'), (3, 2, 631152060, 'Gone again'),
  (4, 3, 631152000, 'Lost page'), (5, 3, 631152100, 'Lost again'), (6, 1, 631152200, 'Live again');
)sql";
  store = kit::ContentAfter(history,
                            "DELETE FROM history_visits WHERE id > 1; DELETE FROM history_items WHERE id > 1;",
                            salvage_search::HistoryTables(), error);
  ASSERT_EQ("", error);
  // The page of visits 4 and 5 was never carved.
  for (auto& table : store.tables) {
    // Drops the carved row of item 3 but keeps its visits, which then point to an item found
    // neither live nor carved. remove_if only moves the kept rows forward; the erase call is what
    // shortens the vector.
    if (table.name != "history_items") continue;
    table.carved.erase(std::remove_if(table.carved.begin(), table.carved.end(),
                                      [](const salvage_search::Row& r) { return r.rowid == 3; }),
                       table.carved.end());
  }
  out = Shaped(salvage_search::ShapeHistory, store);
  // Item 2 was visited at 631152000 and again 60 seconds later, and takes the first title. Item 4
  // has no visits and is still listed, with an empty title. Visits 4 and 5 share the lost item 3
  // and so make one entry, not two. Visit 6 belongs to live item 1 and adds nothing.
  EXPECT_EQ(kit::ParseJson(R"([{"Url": "https://gone.example/", "utf_Title": "Gone page", "type": "2"},
                               {"Url": "https://untitled.example/", "utf_Title": "", "type": "2"},
                               {"Url": "", "utf_Title": "Lost page", "type": "2"}])"),
            out)
      << "a page's title is its first visit's; visits of a live page add nothing; a lost page's visits give "
         "one item without url";
}

TEST_F(ShapeTest2, WeChatSearchStoreLiveAndCarved) {
  struct Case {
    const char* what;
    std::string sql;
    std::string deleteSql;
  };
  // The same two messages in two layouts. An FTS4 table keeps its column values in an ordinary
  // shadow table with the suffix _content, so in the second case the rows must be read from there.
  // The user id column is also named differently, usrid in one delete and usernameid in the other.
  const Case cases[] = {
      {"plain tables", kit::SampleSchema("wechat/fts_message.sql") + R"sql(
INSERT INTO fts_username_id VALUES ('wxid_ann', 1), ('20210101@chatroom', 2);
INSERT INTO fts_message_table_0 VALUES (1, 1, 7, 1609459200, 'kept'), (2, 2, 8, 1609459260, 'gone');
)sql",
       "DELETE FROM fts_message_table_0 WHERE docid = 2; DELETE FROM fts_username_id WHERE usrid = 2;"},
      {"full-text tables", R"sql(
CREATE TABLE fts_username_id (usrName TEXT, usernameid INTEGER);
CREATE VIRTUAL TABLE fts_message_table_3 USING fts4(usernameid, MesLocalID, CreateTime, Message);
INSERT INTO fts_username_id VALUES ('wxid_ann', 1), ('20210101@chatroom', 2);
INSERT INTO fts_message_table_3 (docid, usernameid, MesLocalID, CreateTime, Message) VALUES
  (1, 1, 7, 1609459200, 'kept'), (2, 2, 8, 1609459260, 'gone');
)sql",
       "DELETE FROM fts_message_table_3 WHERE docid = 2; DELETE FROM fts_username_id WHERE usernameid = 2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // One list of names serves both layouts, although each store lacks some of them; that must not
    // produce an error.
    salvage_search::StoreContent store = kit::ContentAfter(
        c.sql, c.deleteSql,
        salvage_search::WeChatTables({"fts_username_id", "fts_message_table_0", "fts_message_table_3_content",
                                      "fts_message_table_3_segments"}),
        error);
    ASSERT_EQ("", error);
    const Json::Value out = Shaped(salvage_search::ShapeWeChat, store);
    // Unlike the other shapes, this one returns live rows too: "kept" was not deleted. The second
    // sender's name row is gone and comes from its carved copy. 1609459260 is one minute past the
    // start of 2021 in Unix time.
    EXPECT_EQ(kit::ParseJson(R"([{"utf_usr_name": "wxid_ann", "utf_message": "kept", "utf_time": "01-01-2021 00:00:00",
                                  "mesLocalId": 7},
                                 {"utf_usr_name": "20210101@chatroom", "utf_message": "gone",
                                  "utf_time": "01-01-2021 00:01:00", "mesLocalId": 8}])"),
              out);
  }
  // A message table has a number after the prefix and then either nothing or _content. Other
  // shadow tables such as _segments, and a name without the number, are refused.
  EXPECT_TRUE(salvage_search::IsWeChatMessageTable("fts_message_table_12_content"));
  EXPECT_TRUE(salvage_search::IsWeChatMessageTable("fts_message_table_0"));
  EXPECT_FALSE(salvage_search::IsWeChatMessageTable("fts_message_table_0_segments"));
  EXPECT_FALSE(salvage_search::IsWeChatMessageTable("fts_message_table__content"));
}

}  // namespace
