/*
 * Runs SearchCalendarItemInfo against small SQLite stores built from SQL text and checks the
 * records, the result code and the log. Store joins the schema, one of two Alarm forms and the
 * seed rows; a test may append SQL that drops tables, adds rows or breaks a look-up. Each item
 * kept has 12 positional texts plus invitees and attachments, the latter resolved through a
 * separate manifest database. The globals deal_control and has_subdirectory steer the search, so
 * they are set before the call. Results seen here are 0 for success, 1 for a stop, 3 without
 * CalendarItem and 6 for a broken look-up.
 */
#include "extract/system/CalendarReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// The tables and columns the reader uses, as the Calendar store has them
// (with a few of the columns it does not read). Dates count seconds from
// 2001-01-01 UTC: 600000000 is 2020-01-06 10:40:00.
constexpr char kSchema[] = R"sql(
  CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER,
    title TEXT, flags INTEGER, color TEXT, type TEXT);
  CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT,
    latitude REAL, longitude REAL, item_owner_id INTEGER);
  CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT,
    location_id INTEGER, description TEXT, start_date REAL, start_tz TEXT, end_date REAL,
    all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER, status INTEGER, url TEXT,
    unique_identifier TEXT, hidden INTEGER, entity_type INTEGER, priority INTEGER,
    due_date REAL, completion_date REAL, creation_date REAL);
  CREATE TABLE Participant (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, entity_type INTEGER,
    type INTEGER, status INTEGER, email TEXT, owner_id INTEGER, identity_id INTEGER);
  CREATE TABLE Identity (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT,
    address TEXT, first_name TEXT, last_name TEXT);
  CREATE TABLE Attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, filename TEXT,
    owner_id INTEGER, file_size INTEGER, UUID TEXT);
)sql";

// Has the same columns as kAlarmOld but for the owner's name, so runs over the same rows differ in
// nothing else.
constexpr char kAlarmNew[] = R"sql(
  CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, trigger_date REAL,
    trigger_interval INTEGER, type INTEGER, calendaritem_owner_id INTEGER, location_id INTEGER);
)sql";

// Stores before the owner column was renamed.
constexpr char kAlarmOld[] = R"sql(
  CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, trigger_date REAL,
    trigger_interval INTEGER, type INTEGER, owner_id INTEGER, location_id INTEGER);
)sql";

// The rows show each source of a location: item 1 has an address, item 2 an empty address and a
// title, item 3 a zero location id and two alarms, item 4 nothing. Alarm 1 points to Park and
// alarm 2 to Office, so taking the wrong one would give "1 Main St". Items 1 to 4 have entity_type
// 2, items 5 and 6 have 3, which separates events from reminders. Store replaces %OWNER%.
constexpr char kRows[] = R"sql(
  INSERT INTO Calendar (ROWID, title) VALUES (1, 'Work'), (2, 'Groceries');
  INSERT INTO Location (ROWID, title, address) VALUES
    (1, 'Office', '1 Main St'), (2, 'Gym', ''), (3, 'Park', NULL);
  INSERT INTO CalendarItem (ROWID, summary, location_id, description, start_date, start_tz,
      end_date, all_day, calendar_id, url, unique_identifier, entity_type, priority,
      completion_date) VALUES
    (1, 'Standup', 1, 'Daily', 600000000, 'Europe/Berlin', 600003600, 0, 1,
     'https://example.org/m', 'EV-1', 2, 0, NULL),
    (2, 'Climb', 2, NULL, 600086400, NULL, 600090000, 1, 9, NULL, 'EV-2', 2, 0, NULL),
    (3, 'Alarm place', 0, '', 600172800, 'UTC', 600176400, 0, 1, NULL, 'EV-3', 2, 0, NULL),
    (4, 'Nowhere', NULL, '', NULL, NULL, NULL, 0, 1, NULL, 'EV-4', 2, 0, NULL),
    (5, 'Buy milk', 0, 'two', 600000000, NULL, NULL, 0, 2, NULL, 'RE-1', 3, 1, 600001000),
    (6, 'Buy bread', 0, '', NULL, NULL, NULL, 0, 2, NULL, 'RE-2', 3, 5, 0);
  INSERT INTO Alarm (ROWID, type, %OWNER%, location_id) VALUES (1, 0, 3, 3), (2, 0, 3, 1);
)sql";

// Builds the SQL for one store. The owner must be the column that the given Alarm schema declares,
// or the last INSERT fails; 7 is the length of "%OWNER%". The text ends in a complete statement,
// so callers can append more SQL.
std::string Store(const char* alarm, const char* owner) {
  std::string rows = kRows;
  rows.replace(rows.find("%OWNER%"), 7, owner);
  return std::string(kSchema) + alarm + rows;
}

// Takes one text from each record, in result order, so a test can compare a whole column at once.
// at() throws on a record too short to have the field.
std::vector<std::string> Column(const std::vector<CalendarInfoExtend>& items, int field) {
  std::vector<std::string> out;
  for (const CalendarInfoExtend& item : items) out.push_back(item.fields.at(field));
  return out;
}

// Dates are turned into text, so the time zone is pinned before each test to keep the expected
// strings valid on machines in other zones. globals_ lives as long as the fixture and so spans the
// tests that change deal_control and has_subdirectory.
class CalendarReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  kit::GlobalsGuard globals_;
};

TEST_F(CalendarReaderTest, ReadsEventsWithEveryField) {
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id"), "Calendar.sqlitedb");
  ASSERT_EQ("", store.error());
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "/b", kScanCalendar, items));
  ASSERT_EQ(4u, items.size());
  for (const CalendarInfoExtend& item : items) EXPECT_EQ(12u, item.fields.size());

  // The zone name has its own field and does not shift the times: 600000000 stays 10:40 although
  // the row says Europe/Berlin. Dates are written month first. The location is the address, ahead
  // of the title Office, and a NULL completion_date gives the status "0".
  const std::vector<std::string> first = {
      "Standup", "Daily", "01-06-2020 10:40:00", "01-06-2020 11:40:00", "Europe/Berlin", "0",
      "https://example.org/m", "0", "0", "1 Main St", "Work", "EV-1"};
  EXPECT_EQ(first, items[0].fields);
  EXPECT_EQ("1", items[1].fields[kCalAllDay]);
  EXPECT_EQ("", items[3].fields[kCalStartDate]);  // NULL date
  EXPECT_TRUE(items[0].attachments.empty());      // no manifest handle
}

TEST_F(CalendarReaderTest, ResolvesLocationsAndLists) {
  struct Case {
    const char* what;
    const char* alarm;
    const char* owner;
  };
  const Case cases[] = {
      {"alarms keyed by calendaritem_owner_id", kAlarmNew, "calendaritem_owner_id"},
      {"older alarms keyed by owner_id", kAlarmOld, "owner_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(Store(c.alarm, c.owner));
    ASSERT_EQ("", store.error());
    std::vector<CalendarInfoExtend> items;
    ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
    // By id: the address, else the title; item 3 through its first alarm;
    // item 4 has neither an id nor an alarm.
    EXPECT_EQ((std::vector<std::string>{"1 Main St", "Gym", "Park", ""}),
              Column(items, kCalLocation));
    // Item 2's calendar 9 has no row.
    EXPECT_EQ((std::vector<std::string>{"Work", "", "Work", "Work"}), Column(items, kCalList));
  }
}

TEST_F(CalendarReaderTest, ReadsOlderRemindersByEntityType) {
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id"));
  ASSERT_EQ("", store.error());
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanReminders, items));
  EXPECT_EQ((std::vector<std::string>{"RE-1", "RE-2"}), Column(items, kCalUniqueIdentifier));
  // The status comes from completion_date: 600001000 gives "1", while the 0 of RE-2 counts as not
  // completed, as NULL does for an event.
  EXPECT_EQ((std::vector<std::string>{"1", "0"}), Column(items, kCalStatus));
  EXPECT_EQ((std::vector<std::string>{"1", "5"}), Column(items, kCalPriority));
  EXPECT_EQ((std::vector<std::string>{"Groceries", "Groceries"}), Column(items, kCalList));
}

TEST_F(CalendarReaderTest, MissingLocationOrCalendarTableLeavesFieldEmpty) {
  struct Case {
    const char* what;
    const char* drop;
    int field;
    std::vector<std::string> values;
  };
  // A missing look-up table is not a failure: the result stays 0, the field is empty and a message
  // is logged. Without Alarm, items 1 and 2 still resolve by location id, and item 3 loses Park.
  const Case cases[] = {
      {"no Location table", "DROP TABLE Location;", kCalLocation, {"", "", "", ""}},
      {"no Calendar table", "DROP TABLE Calendar;", kCalList, {"", "", "", ""}},
      {"no Alarm table: only items without a location id", "DROP TABLE Alarm;", kCalLocation,
       {"1 Main St", "Gym", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The drop goes last because the seed rows insert into that same table.
    kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") + c.drop);
    ASSERT_EQ("", store.error());
    kit::LogCapture log;
    std::vector<CalendarInfoExtend> items;
    ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
    ASSERT_EQ(4u, items.size());
    // An empty field must keep its slot; a shorter record would shift the later ones, and kCalList
    // or kCalUniqueIdentifier would then read another value.
    for (const CalendarInfoExtend& item : items) ASSERT_EQ(12u, item.fields.size());
    EXPECT_EQ(c.values, Column(items, c.field));
    EXPECT_EQ("Standup", items[0].fields[kCalTitle]);
    EXPECT_EQ("EV-1", items[0].fields[kCalUniqueIdentifier]);
    EXPECT_TRUE(log.Contains("search fail", 3));
  }
}

TEST_F(CalendarReaderTest, ReadsInvitees) {
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") + R"sql(
    INSERT INTO Participant (email, owner_id) VALUES
      ('ann@example.org', 1), ('', 1), ('bob@example.org', 1), (NULL, 2);
    INSERT INTO Identity (display_name, address) VALUES ('Ann Lee', 'mailto:ann@example.org');
  )sql");
  ASSERT_EQ("", store.error());
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  const std::vector<TableColumnInfo>& people = items[0].invitees;
  ASSERT_EQ(3u, people.size());
  EXPECT_EQ("ann@example.org", people[0].texts.at("email"));
  EXPECT_EQ("Ann Lee", people[0].texts.at("display_name"));
  EXPECT_TRUE(people[1].texts.empty());  // no e-mail: an empty record
  EXPECT_EQ("bob@example.org", people[2].texts.at("email"));
  EXPECT_EQ("", people[2].texts.at("display_name"));  // no identity
  ASSERT_EQ(1u, items[1].invitees.size());
  EXPECT_TRUE(items[1].invitees[0].texts.empty());
  EXPECT_TRUE(items[2].invitees.empty());
}

TEST_F(CalendarReaderTest, MissingParticipantTableKeepsItems) {
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") + "DROP TABLE Participant;");
  ASSERT_EQ("", store.error());
  kit::LogCapture log;
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  EXPECT_EQ(4u, items.size());
  EXPECT_TRUE(log.Contains("Invitee info search fail.", 3));
}

// Several rows are near misses: old-report.pdf ends in report.pdf without a slash before it,
// photoXjpg would fit the LIKE pattern photo_jpg, and Notes.TXT would fit notes.txt, because
// SQLite's LIKE ignores ASCII case by default.
constexpr char kManifest[] = R"sql(
  CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER,
    file BLOB);
  INSERT INTO Files VALUES
    ('a000000000000000000000000000000000000001', 'HomeDomain', 'Library/Calendar/Attachments/x/old-report.pdf', 1, NULL),
    ('b000000000000000000000000000000000000002', 'HomeDomain', 'Library/Calendar/Attachments/y/report.pdf', 1, NULL),
    ('c000000000000000000000000000000000000003', 'HomeDomain', 'Library/Calendar/Attachments/z/photoXjpg', 1, NULL),
    ('d000000000000000000000000000000000000004', 'HomeDomain', 'Library/Calendar/Attachments/w/Notes.TXT', 1, NULL),
    ('e000000000000000000000000000000000000005', 'HomeDomain', 'Library/SMS/sms.db', 1, NULL),
    ('../../../../etc/secret.txt', 'HomeDomain', 'Library/Calendar/Attachments/v/secret.txt', 1, NULL),
    ('f000000000000000000000000000000000000006', 'AppDomain-com.example.app', 'Library/Calendar/Attachments/u/planted.pdf', 1, NULL),
    ('ab00000000000000000000000000000000000007', 'HomeDomain', 'Library/Calendar/Attachments/t/100%.png', 1, NULL),
    ('ac00000000000000000000000000000000000008', 'HomeDomain', 'Library/Calendar/Attachments/agenda.pdf', 1, NULL);
)sql";

// The attachment is the file of that exact name in the calendar's
// attachments folder, or none: a name found elsewhere, matched only by
// case or by wildcards, of another domain, or a row whose fileID would
// lead out of the backup, is no attachment.
TEST_F(CalendarReaderTest, FindsAttachmentsThroughTheManifest) {
  struct Case {
    const char* what;
    const char* filename;  // NULL for a NULL column
    const char* filePath;  // null: an empty record
  };
  // An expected path is the backup root, a folder named by the first two characters of the fileID,
  // then the fileID itself: "/b", "b0" and the ID starting with b000 for report.pdf.
  const Case cases[] = {
      {"the row ending in /name, not the one merely containing it", "report.pdf",
       "/b/b0/b000000000000000000000000000000000000002"},
      {"straight in the attachments folder", "agenda.pdf", "/b/ac/ac00000000000000000000000000000000000008"},
      {"a '%' in the name is a plain character", "100%.png", "/b/ab/ab00000000000000000000000000000000000007"},
      {"a name that differs in case", "notes.txt", nullptr},
      {"'_' is no wildcard", "photo_jpg", nullptr},
      {"'%' alone matches nothing", "%", nullptr},
      {"a store of another app is no attachment", "sms.db", nullptr},
      {"a fileID that leads out of the backup", "secret.txt", nullptr},
      {"the attachments folder of another domain", "planted.pdf", nullptr},
      {"a name in no relative path", "minutes.doc", nullptr},
      {"an empty name matches nothing", "", nullptr},
      {"a NULL name matches nothing", nullptr, nullptr},
  };
  kit::TempStore manifest(kManifest, "Manifest.db");
  ASSERT_EQ("", manifest.error());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id"));
    ASSERT_EQ("", store.error());
    // The name is bound rather than pasted into the SQL, so '%' and the empty string arrive
    // unchanged. For the NULL case nothing is bound, and SQLite reads an unbound parameter as
    // NULL.
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(store.db(),
                                            "INSERT INTO Attachment (filename, owner_id) "
                                            "VALUES (?, 1)",
                                            -1, &raw, nullptr));
    if (c.filename) sqlite3_bind_text(raw, 1, c.filename, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(SQLITE_DONE, sqlite3_step(raw));
    sqlite3_finalize(raw);

    std::vector<CalendarInfoExtend> items;
    ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), manifest.db(), "/b", kScanCalendar, items));
    // An Attachment row that resolves to no file still yields one record, without texts: the count
    // follows the item's rows, not the files found.
    ASSERT_EQ(1u, items[0].attachments.size());
    const TableColumnInfo& a = items[0].attachments[0];
    if (c.filePath == nullptr) {
      EXPECT_TRUE(a.texts.empty());
    } else {
      EXPECT_EQ(c.filename, a.texts.at("filename"));
      EXPECT_EQ(c.filePath, a.texts.at("file_path"));
    }
    EXPECT_TRUE(items[1].attachments.empty());
  }
}

TEST_F(CalendarReaderTest, AttachmentPathsFollowTheBackupLayout) {
  kit::TempStore manifest(kManifest, "Manifest.db");
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") +
                       "INSERT INTO Attachment (filename, owner_id) VALUES ('report.pdf', 1);");
  ASSERT_EQ("", store.error());
  // With this off, the folder made of the fileID's first two characters drops out of the path, so
  // the ID follows "/b/" directly.
  has_subdirectory = false;
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), manifest.db(), "/b", kScanCalendar, items));
  EXPECT_EQ("/b/b000000000000000000000000000000000000002", items[0].attachments.at(0).texts.at("file_path"));
}

TEST_F(CalendarReaderTest, FailuresAndStop) {
  kit::TempStore empty("CREATE TABLE Other (x);");
  std::vector<CalendarInfoExtend> items;
  // Here the main table itself is absent, which ends the search, unlike the missing look-up tables
  // above.
  EXPECT_EQ(3, SearchCalendarItemInfo(empty.db(), nullptr, "", kScanCalendar, items));
  EXPECT_TRUE(items.empty());

  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id"));
  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  // The store has events to give, so the empty result comes from the stop word set beforehand, not
  // from a lack of rows.
  EXPECT_EQ(1, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  EXPECT_TRUE(items.empty());
}

// Sets the stop word when the walk reaches item 3.
void StopAt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The function is registered without user data, so it reaches the control through deal_control,
  // which must point to one before the search starts.
  if (sqlite3_value_int(argv[0]) == 3) deal_control.load()->word = kDealStop;
  // The id passes through unchanged, so the reader sees the ROWID values of the real table.
  sqlite3_result_int(ctx, sqlite3_value_int(argv[0]));
}

TEST_F(CalendarReaderTest, StopBetweenItemsKeepsTheItemsRead) {
  // CalendarItem as a view whose ROWID column raises the stop at item 3.
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") +
                       "ALTER TABLE CalendarItem RENAME TO Items;");
  ASSERT_EQ("", store.error());
  ASSERT_EQ(SQLITE_OK, sqlite3_create_function(store.db(), "stop_at", 1, SQLITE_UTF8, nullptr,
                                               &StopAt, nullptr, nullptr));
  // A view has no row id of its own, so ROWID is supplied as a named column, computed by stop_at
  // as rows are read. The rename above moved the real table to Items, which the view selects from.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(store.db(),
                         "CREATE TEMP VIEW CalendarItem AS SELECT summary, description, "
                         "start_date, end_date, start_tz, all_day, url, priority, "
                         "completion_date, location_id, calendar_id, stop_at(ROWID) AS ROWID, "
                         "unique_identifier, entity_type FROM Items",
                         nullptr, nullptr, nullptr));
  KoDealControl control;
  deal_control = &control;
  std::vector<CalendarInfoExtend> items;
  // The stop rises while row 3 is being produced: items 1 and 2 are complete and stay, item 3 is
  // not added, and the result is 1 even though records were read.
  EXPECT_EQ(1, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  EXPECT_EQ((std::vector<std::string>{"EV-1", "EV-2"}), Column(items, kCalUniqueIdentifier));
}

// A look-up that breaks (a damaged Location row) costs that item its
// location only: every item is kept and the failure is the result.
TEST_F(CalendarReaderTest, ALookUpThatBreaksCostsOnlyItsField) {
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") + kit::FailingRowSql("Location", "ROWID", 2),
                       "Calendar.sqlitedb");
  ASSERT_EQ("", store.error());
  std::vector<CalendarInfoExtend> items;
  // Item 2 points at the damaged row and loses Gym; item 3, read after it, still gets Park. The
  // result is 6, whereas a dropped Location table gives 0.
  EXPECT_EQ(6, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ((std::vector<std::string>{"1 Main St", "", "Park", ""}), Column(items, kCalLocation));
  EXPECT_EQ((std::vector<std::string>{"Work", "", "Work", "Work"}), Column(items, kCalList));
}

TEST_F(CalendarReaderTest, ColumnsTheStoreLacksGiveEmptyFields) {
  // Item 1 has a url and a zone in the seed rows, so the empty texts below come from the dropped
  // columns. The remaining fields must keep their positions.
  kit::TempStore store(Store(kAlarmNew, "calendaritem_owner_id") +
                           "ALTER TABLE CalendarItem DROP COLUMN url; ALTER TABLE CalendarItem DROP COLUMN start_tz;",
                       "Calendar.sqlitedb");
  ASSERT_EQ("", store.error());
  std::vector<CalendarInfoExtend> items;
  ASSERT_EQ(0, SearchCalendarItemInfo(store.db(), nullptr, "", kScanCalendar, items));
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ("", items[0].fields[kCalUrl]);
  EXPECT_EQ("", items[0].fields[kCalArea]);
  EXPECT_EQ("Standup", items[0].fields[kCalTitle]);
  EXPECT_EQ("1 Main St", items[0].fields[kCalLocation]);
}

}  // namespace
