/*
 * Tests for SearchReminderInfo, which reads reminders with their list, alarm location and image
 * attachments, and for SearchAccountIdInfo, which reads the account id that goes into attachment
 * paths. All entities sit in one table and are told apart by the columns they fill, so the test
 * rows set just the columns that matter for their role. Most tests load the same schema and rows
 * into a temporary store, read it and look records up by Z_PK with ByPk. The reader appends to the
 * vector it is given, so a test that reads several times starts with a new one.
 */
#include "extract/system/ReminderReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/TestKit.h"

namespace {

// An iOS 13 reminders store: every entity is a row of ZREMCDOBJECT. Lists
// carry ZNAME1, reminders ZTITLE1 and ZLIST, alarms ZREMINDER, alarm
// locations ZALARM and ZTITLE, attachments ZREMINDER1. Dates count seconds
// from 2001-01-01 UTC: 600000000 is 2020-01-06 10:40:00.
constexpr char kSchema[] = R"sql(
  CREATE TABLE ZREMCDOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
    ZCKIDENTIFIER VARCHAR, ZMARKEDFORDELETION INTEGER, ZCOMPLETED INTEGER, ZPRIORITY INTEGER,
    ZLIST INTEGER, ZREMINDER INTEGER, ZALARM INTEGER, ZREMINDER1 INTEGER,
    ZDISPLAYDATEDATE TIMESTAMP, ZTITLE VARCHAR, ZTITLE1 VARCHAR, ZNAME1 VARCHAR,
    ZNOTES VARCHAR, ZURL VARCHAR, ZFILENAME VARCHAR, ZDACALENDARITEMUNIQUEIDENTIFIER VARCHAR);
  CREATE TABLE ZREMCDREPLICAMANAGER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
    ZIDENTIFIER VARCHAR, ZACCOUNT INTEGER);
)sql";

// The row numbers are grouped by role: lists below 10, reminders from 10, alarms from 20,
// locations from 30, attachments from 40. Reminder 11 points to list 99, which has no row, and
// reminder 14 to list 2, which has no name. The tests rely on these numbers and on the count of
// titled reminders.
constexpr char kRows[] = R"sql(
  INSERT INTO ZREMCDREPLICAMANAGER (Z_PK, ZIDENTIFIER) VALUES (1, 'ACC-1/replica');
  -- lists
  INSERT INTO ZREMCDOBJECT (Z_PK, ZNAME1) VALUES (1, 'Home'), (2, NULL);
  -- reminders
  INSERT INTO ZREMCDOBJECT (Z_PK, ZTITLE1, ZLIST, ZNOTES, ZCOMPLETED, ZDISPLAYDATEDATE,
      ZPRIORITY, ZMARKEDFORDELETION, ZDACALENDARITEMUNIQUEIDENTIFIER) VALUES
    (10, 'Pay rent', 1, 'by the 5th', 1, 600000000, 5, 0, 'R-10'),
    (11, 'Lost list', 99, NULL, 0, NULL, 0, 0, 'R-11'),
    (12, 'Marked', 1, NULL, 0, NULL, 0, 1, 'R-12'),
    (13, 'Plain', 1, NULL, 0, NULL, 0, NULL, NULL),
    (14, 'Unnamed list', 2, NULL, 0, NULL, 0, 0, 'R-14'),
    (15, NULL, 1, 'no title: not a reminder', 0, NULL, 0, 0, 'R-15');
  -- two alarms of reminder 10 with locations of different titles
  INSERT INTO ZREMCDOBJECT (Z_PK, ZREMINDER) VALUES (20, 10), (21, 10);
  INSERT INTO ZREMCDOBJECT (Z_PK, ZALARM, ZTITLE) VALUES (30, 20, 'Bank'), (31, 21, 'Office');
  -- attachments of reminder 12: an image, a link, one without identifier
  INSERT INTO ZREMCDOBJECT (Z_PK, ZREMINDER1, ZCKIDENTIFIER, ZURL, ZFILENAME) VALUES
    (40, 12, 'IMG-1', NULL, 'photo.png'),
    (41, 12, 'LNK-1', 'https://example.org', NULL),
    (42, 12, NULL, NULL, 'orphan.png');
)sql";

// Z_PK alone is not unique in the result, since a reminder is repeated for each alarm location;
// the location picks one of them, and an empty location accepts the first match. The pointer
// refers into the vector, so it is valid only until the vector changes.
const ReminderItemInfo* ByPk(const std::vector<ReminderItemInfo>& items, long long pk,
                             const std::string& location = "") {
  for (const ReminderItemInfo& item : items) {
    auto it = item.columns.integers.find("Z_PK");
    if (it == item.columns.integers.end() || it->second != pk) continue;
    auto loc = item.columns.texts.find("location");
    if (location.empty() || (loc != item.columns.texts.end() && loc->second == location)) {
      return &item;
    }
  }
  return nullptr;
}

// The attachment's identifier names the folder and the file is called Image.png. The stored
// ZFILENAME, such as photo.png, is not part of the path.
std::string ImagePath(const std::string& account, const std::string& media) {
  return "Library/Reminders/Container_v1/Files/Account-" + account + "/Attachment-" + media +
         "/Image.png";
}

class ReminderReaderTest : public ::testing::Test {
 protected:
  // Start dates are compared as formatted text, which would shift with the time zone of the
  // machine.
  void SetUp() override { kit::PinTimeZoneUtc(); }
  kit::GlobalsGuard globals_;
};

// The count of 6 is reminder 10 twice plus 11, 12, 13 and 14 once each. Lists, alarms, locations
// and attachments share the table but have no ZTITLE1, so they add no items of their own.
TEST_F(ReminderReaderTest, ReadsRemindersWithListsAndAlarmLocations) {
  kit::TempStore store(std::string(kSchema) + kRows, "Data-A.sqlite");
  ASSERT_EQ("", store.error());
  std::vector<ReminderItemInfo> items;
  ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
  // Reminder 10 once per alarm location; the untitled row is not read.
  EXPECT_EQ(6u, items.size());
  EXPECT_EQ(nullptr, ByPk(items, 15));

  const ReminderItemInfo* bank = ByPk(items, 10, "Bank");
  ASSERT_NE(nullptr, bank);
  ASSERT_NE(nullptr, ByPk(items, 10, "Office"));
  const TableColumnInfo& c = bank->columns;
  EXPECT_EQ("Pay rent", c.texts.at("title"));
  EXPECT_EQ("Home", c.texts.at("list"));
  EXPECT_EQ("by the 5th", c.texts.at("description"));
  EXPECT_EQ("01-06-2020 10:40:00", c.texts.at("start_date_time"));
  EXPECT_EQ("R-10", c.texts.at("unique_identifier"));
  EXPECT_EQ(1, c.integers.at("status"));
  EXPECT_EQ(5, c.integers.at("priority"));
  // A stored 0 is filed as 0, while reminder 13 with a NULL mark gets no key at all. Code that
  // uses the key has to allow for both.
  EXPECT_EQ(0, c.integers.at("ZMARKEDFORDELETION"));
  EXPECT_EQ(0u, c.texts.count("tag"));

  // NULL values are not filed at all.
  const TableColumnInfo& plain = ByPk(items, 13)->columns;
  for (const char* key : {"description", "start_date_time", "location", "unique_identifier"}) {
    EXPECT_EQ(0u, plain.texts.count(key)) << key;
  }
  EXPECT_EQ(0u, plain.integers.count("ZMARKEDFORDELETION"));
}

// A reminder is tagged when it is marked or when no list name can be found for it. Reminders 11
// and 14 have mark 0, so their tag comes from the list alone; reminder 12 is in the list 'Home',
// so its tag comes from the mark alone. A NULL mark counts as not marked.
TEST_F(ReminderReaderTest, TagsDeletedReminders) {
  struct Case {
    const char* what;
    long long pk;
    bool deleted;
  };
  const Case cases[] = {
      {"a list and not marked", 10, false},
      {"its list has no row", 11, true},
      {"marked for deletion, with a list", 12, true},
      {"mark NULL, with a named list", 13, false},
      {"its list has no name", 14, true},
  };
  kit::TempStore store(std::string(kSchema) + kRows);
  std::vector<ReminderItemInfo> items;
  ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReminderItemInfo* item = ByPk(items, c.pk);
    ASSERT_NE(nullptr, item);
    auto tag = item->columns.texts.find("tag");
    if (c.deleted) {
      // An ASSERT, because the next line dereferences the iterator.
      ASSERT_NE(item->columns.texts.end(), tag);
      EXPECT_EQ("deleted", tag->second);
    } else {
      EXPECT_EQ(item->columns.texts.end(), tag);
    }
  }
}

TEST_F(ReminderReaderTest, PlacesImageAttachmentsInTheBackup) {
  struct Case {
    const char* what;
    bool subfolders;
  };
  const Case cases[] = {{"subfolder layout", true}, {"flat backup", false}};
  kit::TempStore store(std::string(kSchema) + kRows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The layout is read from this global during the search, so it is set first. The store is the
    // same in both rounds; only media_path differs.
    has_subdirectory = c.subfolders;
    std::vector<ReminderItemInfo> items;
    ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
    const std::vector<TableColumnInfo>& media = ByPk(items, 12)->attachments;
    // The attachments are expected in Z_PK order: the image 40, the link 41, then 42 without
    // identifier. The count is asserted before they are indexed.
    ASSERT_EQ(3u, media.size());

    // ACC-1 is the part of 'ACC-1/replica' before the slash, taken from the replica manager's row
    // and not from the attachment.
    const std::string device = ImagePath("ACC-1", "IMG-1");
    const std::string name = DeviceFileName2BackupName("HomeDomain", device);
    EXPECT_EQ("IMG-1", media[0].texts.at("media_identifier"));
    EXPECT_EQ("photo.png", media[0].texts.at("media_name"));
    EXPECT_EQ(device, media[0].texts.at("media_device_path"));
    EXPECT_EQ(c.subfolders ? "/b/" + name.substr(0, 2) + "/" + name : "/b/" + name,
              media[0].texts.at("media_path"));

    // A link and an attachment without identifier get no file.
    EXPECT_EQ("https://example.org", media[1].texts.at("url"));
    EXPECT_EQ(0u, media[1].texts.count("media_path"));
    EXPECT_EQ("orphan.png", media[2].texts.at("media_name"));
    EXPECT_EQ(0u, media[2].texts.count("media_path"));
    EXPECT_EQ(0u, media[2].texts.count("media_device_path"));

    EXPECT_TRUE(ByPk(items, 13)->attachments.empty());
  }
}

TEST_F(ReminderReaderTest, ReadsTheAccountId) {
  struct Case {
    const char* what;
    const char* rows;
    const char* id;
  };
  // Only a slash after at least one character cuts the text: 'ACC/x/y' gives "ACC", while in
  // '/ACC/x' the slash at position 0 is treated as if there were none, so the id is not empty.
  const Case cases[] = {
      {"the text before the first slash", "('ACC/x/y')", "ACC"},
      {"a leading slash: the whole text", "('/ACC/x')", "/ACC/x"},
      {"no slash: the whole text", "('ACC')", "ACC"},
      {"the last row wins", "('FIRST/x'), ('SECOND/y')", "SECOND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(std::string(kSchema) +
                         "INSERT INTO ZREMCDREPLICAMANAGER (ZIDENTIFIER) VALUES " + c.rows + ";");
    ASSERT_EQ("", store.error());
    // Starts with a value no case expects, which shows that the call replaces the text rather than
    // adding to it.
    std::string id = "old";
    ASSERT_EQ(0, SearchAccountIdInfo(store.db(), id));
    EXPECT_EQ(c.id, id);
  }
}

TEST_F(ReminderReaderTest, WithoutReplicaManagerTheAccountIsEmpty) {
  kit::TempStore store(std::string(kSchema) + kRows + "DROP TABLE ZREMCDREPLICAMANAGER;");
  ASSERT_EQ("", store.error());
  std::string id = "old";
  EXPECT_EQ(3, SearchAccountIdInfo(store.db(), id));
  // On failure the caller's string is left untouched, so the result code has to be checked before
  // the id is used.
  EXPECT_EQ("old", id);
  std::vector<ReminderItemInfo> items;
  ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
  // The reminder search does not fail with the account look-up. It goes on with an empty account,
  // and the path becomes ".../Files/Account-/Attachment-IMG-1/Image.png".
  EXPECT_EQ(ImagePath("", "IMG-1"),
            ByPk(items, 12)->attachments.at(0).texts.at("media_device_path"));
}

TEST_F(ReminderReaderTest, AppendsAcrossStoresAndFails) {
  kit::TempStore store(std::string(kSchema) + kRows);
  // One default item is there before the search, so the 6 reminders of the store make 7.
  std::vector<ReminderItemInfo> items(1);
  ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
  EXPECT_EQ(7u, items.size());  // appended, not cleared

  kit::TempStore older("CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY);");
  std::vector<ReminderItemInfo> none;
  EXPECT_EQ(3, SearchReminderInfo(older.db(), "/b", none));
  EXPECT_TRUE(none.empty());

  KoDealControl control;
  control.word = kDealStop;
  // The stop comes last in this test because the global would also end the searches before it. The
  // store is one that was read with success above, so the result 1 is due to the stop word alone.
  deal_control = &control;
  EXPECT_EQ(1, SearchReminderInfo(store.db(), "/b", none));
  EXPECT_TRUE(none.empty());
}

// Each titled reminder has a ZPRIORITY and reminder 10 has notes, so the keys are missing only
// because the columns are. The other columns are read as before and no reminder is lost.
TEST_F(ReminderReaderTest, ColumnsTheStoreLacksAreAbsent) {
  kit::TempStore store(std::string(kSchema) + kRows +
                       "ALTER TABLE ZREMCDOBJECT DROP COLUMN ZPRIORITY; ALTER TABLE ZREMCDOBJECT DROP COLUMN ZNOTES;");
  ASSERT_EQ("", store.error());
  std::vector<ReminderItemInfo> items;
  ASSERT_EQ(0, SearchReminderInfo(store.db(), "/b", items));
  ASSERT_EQ(6u, items.size());
  for (const ReminderItemInfo& item : items) {
    EXPECT_EQ(0u, item.columns.integers.count("priority"));
    EXPECT_EQ(0u, item.columns.texts.count("description"));
    EXPECT_EQ(1u, item.columns.texts.count("title"));
  }
}

}  // namespace
