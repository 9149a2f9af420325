/*
 * Runs SearchContactPerson on small SQLite stores built from SQL text and checks the contacts,
 * image files, result codes and log lines it gives. The fixture's Read builds an address book and
 * an image store, runs the search and checks that no transaction stays open; tests that need
 * another book call the search directly. Images go to the folder named by the global
 * s_temp_folder, so that must be set before a search. The failure tests damage one table or index
 * and check both that the unharmed rows still arrive and that the result code reports the damage.
 */
#include "extract/system/ContactReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DeviceSalvage.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// Tables and columns as AddressBook.sqlitedb has them (the ones read).
constexpr char kAddressBook[] = R"sql(
  CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT,
    Middle TEXT, Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, JobTitle TEXT,
    Nickname TEXT, Prefix TEXT, Suffix TEXT, AlternateBirthday TEXT);
  CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,
    identifier INTEGER, label INTEGER, value TEXT, guid TEXT);
  CREATE TABLE ABMultiValueLabel (value TEXT);
  CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);
  CREATE TABLE ABMultiValueEntryKey (value TEXT);

  INSERT INTO ABMultiValueLabel (rowid, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_'),
    (3, '_$!<Work>!$_');
  INSERT INTO ABMultiValueEntryKey (rowid, value) VALUES (1, 'Street'), (9, 'City'),
    (3, 'username'), (4, 'service'), (5, 'url');

  -- 0 is 2001-01-01 00:00:00 UTC; 86400 a day later.
  INSERT INTO ABPerson VALUES (7, 'Ada', 'Lovelace', 'K', 'Engines', 'Math', 'first programmer',
    '0', 'Countess', 'Ada', 'Lady', 'II',
    '{"calendarIdentifier":"hebrew chinese","day":1}');
  INSERT INTO ABPerson VALUES (9, 'Alan', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL);

  INSERT INTO ABMultiValue VALUES
    (100, 7, 3, 0, 1, '+1 (212) 555-0123', NULL),
    (101, 7, 4, 0, 2, 'ada@example.com', NULL),
    (102, 7, 22, 0, NULL, 'https://ada.example', NULL),
    (103, 7, 23, 0, 3, 'Charles', NULL),
    (104, 7, 12, 0, 99, '86400', NULL),
    (105, 7, 5, 0, 2, NULL, NULL),
    (106, 7, 13, 0, 3, NULL, NULL),
    (107, 7, 46, 0, 1, NULL, NULL),
    (108, 7, 5, 0, 1, NULL, NULL),
    (200, 9, 3, 0, 1, '2125550199', NULL);
  -- The address 105 has a second entry whose key has no name: only its
  -- first entry is kept. The address 108 has no entries.
  INSERT INTO ABMultiValueEntry VALUES (105, 1, '12 St James''s Sq'), (105, 8, 'lost'),
    (105, 9, 'London'), (106, 4, 'jabber'), (106, 3, 'ada:k'), (107, 5, 'https://x.example/ada'),
    (107, 3, 'ada');
)sql";

// Person 7 has two full-size rows of different lengths, 4 bytes and 1, so the reported size tells
// which row was taken. Person 9 has no image at all.
constexpr char kImages[] = R"sql(
  CREATE TABLE ABFullSizeImage (record_id INTEGER, crop_x INTEGER, crop_y INTEGER,
    crop_width INTEGER, data BLOB);
  CREATE TABLE ABThumbnailImage (record_id INTEGER, format INTEGER, derived_from_format INTEGER,
    data BLOB);
  INSERT INTO ABFullSizeImage VALUES (7, 0, 0, 0, X'FFD8FFE0'), (7, 0, 0, 0, X'00');
  INSERT INTO ABThumbnailImage VALUES (7, 0, 0, X'0102');
)sql";

// Members are built in declaration order before SetUp runs, so globals_ exists before any global
// is changed and is destroyed after temp_.
class ContactReaderTest : public ::testing::Test {
 protected:
  // The expected dates are written in UTC, so a local time zone would shift them.
  void SetUp() override {
    kit::PinTimeZoneUtc();
    s_temp_folder = temp_.path();
  }
  // Uses EXPECT because ASSERT needs a function that returns void. A failure here therefore does
  // not stop the test, and callers must assert the size of the list before they index it. Both
  // stores close on return; the result stays usable because it holds its own strings.
  std::vector<ContactInfoExtend> Read(const std::string& imagesSql, int expected = kResultOk) {
    kit::TempStore book(kAddressBook, "AddressBook.sqlitedb");
    kit::TempStore images(imagesSql, "AddressBookImages.sqlitedb");
    EXPECT_EQ("", book.error());
    EXPECT_EQ("", images.error());
    std::vector<ContactInfoExtend> out;
    EXPECT_EQ(expected, SearchContactPerson(book.db(), images.db(), out));
    // The walk's read transactions are over, whatever its result.
    EXPECT_NE(0, sqlite3_get_autocommit(book.db()));
    // SQLite reports 0 here while a transaction is open.
    EXPECT_NE(0, sqlite3_get_autocommit(images.db()));
    return out;
  }
  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

using Rows = std::vector<std::vector<std::string>>;

// Person 7 owns values 100 to 108, and the property number decides the list each lands in: 3, 4
// and 22 go to valueRows, 23 to related names, 12 to dates, 5 to addresses, 13 to instant
// messaging and 46 to social profiles.
TEST_F(ContactReaderTest, ReadsEveryPropertyOfAPerson) {
  std::vector<ContactInfoExtend> people = Read(kImages);
  ASSERT_EQ(2u, people.size());
  const ContactInfoExtend& ada = people[0];
  ASSERT_EQ(static_cast<size_t>(kContactBaseTextCount), ada.baseTexts.size());
  EXPECT_EQ("7", ada.baseTexts[kContactId]);
  EXPECT_EQ("Ada", ada.baseTexts[kContactFirst]);
  EXPECT_EQ("Lovelace", ada.baseTexts[kContactLast]);
  EXPECT_EQ("K", ada.baseTexts[kContactMiddle]);
  // The stored '0' is the first second of 2001. The date row below turns 86400 into 01-02-2001,
  // which shows that the month comes before the day.
  EXPECT_EQ("01-01-2001 00:00:00", ada.baseTexts[kContactBirthday]);
  EXPECT_EQ("II", ada.baseTexts[kContactSuffix]);

  // A row holds property, label number, the value twice, and the label text. Value 102 has a NULL
  // label, which gives an empty number and the text "label_default".
  EXPECT_EQ((Rows{{"3", "1", "+1 (212) 555-0123", "+1 (212) 555-0123", "_$!<Mobile>!$_"},
                  {"4", "2", "ada@example.com", "ada@example.com", "_$!<Home>!$_"},
                  {"22", "", "https://ada.example", "https://ada.example", "label_default"}}),
            ada.valueRows);
  EXPECT_EQ((Rows{{"23", "3", "Charles", "Charles", "_$!<Work>!$_"}}), ada.relatedNameRows);
  // Label 99 has no row in ABMultiValueLabel.
  EXPECT_EQ((Rows{{"12", "99", "01-02-2001 00:00:00", "01-02-2001 00:00:00", "label_default"}}),
            ada.dateRows);
  // An address row holds label number and label text, then one "key:value" text per entry. Address
  // 105 has the keys 1, 8 and 9; key 8 has no name and ends the row, so 'London' under key 9 is
  // not kept either. Address 108 has no entries but still gives a row with its label.
  EXPECT_EQ((Rows{{"2", "_$!<Home>!$_", "Street:12 St James's Sq"}, {"1", "_$!<Mobile>!$_"}}),
            ada.addressRows);
  // Entries come in key-number order; a value keeps its own ":".
  EXPECT_EQ((Rows{{"3", "_$!<Work>!$_", "username:ada:k", "service:jabber"}}), ada.imRows);
  EXPECT_EQ((Rows{{"1", "_$!<Mobile>!$_", "username:ada", "url:https://x.example/ada"}}),
            ada.socialRows);

  const ContactInfoExtend& alan = people[1];
  // NULL columns come out as empty text. A NULL birthday must not be formatted as second 0, which
  // would read as a real date in 2001.
  EXPECT_EQ("", alan.baseTexts[kContactLast]);
  EXPECT_EQ("", alan.baseTexts[kContactBirthday]);
  EXPECT_TRUE(alan.addressRows.empty());
  EXPECT_TRUE(alan.dateRows.empty());
}

// File names are the person's ROWID plus ".jpg" or ".thumb", and sizes are byte counts as decimal
// text, so X'FFD8FFE0' gives "4".
TEST_F(ContactReaderTest, WritesImagesNamedByPersonId) {
  std::vector<ContactInfoExtend> people = Read(kImages);
  ASSERT_EQ(2u, people.size());
  const auto& ada = people[0].baseTexts;
  EXPECT_EQ(temp_.Path("7.jpg"), ada[kContactImagePath]);
  EXPECT_EQ("4", ada[kContactImageSize]);  // the first row only
  EXPECT_EQ(std::string("\xFF\xD8\xFF\xE0", 4), kit::ReadFile(temp_.Path("7.jpg")));
  EXPECT_EQ(temp_.Path("7.thumb"), ada[kContactThumbPath]);
  EXPECT_EQ("2", ada[kContactThumbSize]);
  EXPECT_EQ(std::string("\x01\x02", 2), kit::ReadFile(temp_.Path("7.thumb")));

  // Without image rows: both paths, sizes "0", no files.
  const auto& alan = people[1].baseTexts;
  EXPECT_EQ(temp_.Path("9.jpg"), alan[kContactImagePath]);
  EXPECT_EQ("0", alan[kContactImageSize]);
  EXPECT_EQ(temp_.Path("9.thumb"), alan[kContactThumbPath]);
  EXPECT_EQ("0", alan[kContactThumbSize]);
  struct stat st;
  // stat fails when nothing is at the path: a reported image path does not mean that a file was
  // written.
  EXPECT_NE(0, stat(temp_.Path("9.jpg").c_str(), &st));
}

// Read expects kResultOk here, so an absent image table is no failure, unlike an image row that
// cannot be read. The second case shows that the two tables are independent: the full image of 3
// bytes is still read without a thumbnail table.
TEST_F(ContactReaderTest, MissingImageTablesCostOnlyTheImages) {
  struct Case {
    const char* what;
    const char* imagesSql;
    const char* fullSize;
    const char* thumbSize;
  };
  const Case cases[] = {
      {"no image tables", "CREATE TABLE other (x);", "0", "0"},
      {"no thumbnail table",
       "CREATE TABLE ABFullSizeImage (record_id INTEGER, data BLOB);"
       "INSERT INTO ABFullSizeImage VALUES (7, X'AABBCC');",
       "3", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    std::vector<ContactInfoExtend> people = Read(c.imagesSql);
    ASSERT_EQ(2u, people.size());
    EXPECT_EQ(c.fullSize, people[0].baseTexts[kContactImageSize]);
    EXPECT_EQ(c.thumbSize, people[0].baseTexts[kContactThumbSize]);
    EXPECT_EQ("0", people[1].baseTexts[kContactThumbSize]);
    // Two persons are read, so a line logged for each of them would make this 2. The capture is
    // created inside the loop, so each case counts its own lines.
    int thumbLines = 0;
    for (const auto& line : log.Lines()) {
      if (line.level == 3 && line.text.find("ABThumbnailImage") != std::string::npos) ++thumbLines;
    }
    EXPECT_EQ(1, thumbLines) << "logged once, not per person";
  }
}

// 4294967303 is 2^32 + 7. Cut to 32 bits it would become 7, the id of the first person, and the
// image would be looked up and named under the wrong contact.
TEST_F(ContactReaderTest, ImageNamesFromIdsPastThirtyTwoBits) {
  kit::TempStore book(std::string(kAddressBook) +
                      "INSERT INTO ABPerson (ROWID, First) VALUES (4294967303, 'Big');");
  kit::TempStore images("CREATE TABLE ABFullSizeImage (record_id INTEGER, data BLOB);"
                        "CREATE TABLE ABThumbnailImage (record_id INTEGER, data BLOB);"
                        "INSERT INTO ABFullSizeImage VALUES (4294967303, X'AB');");
  std::vector<ContactInfoExtend> out;
  ASSERT_EQ(kResultOk, SearchContactPerson(book.db(), images.db(), out));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(temp_.Path("4294967303.jpg"), out[2].baseTexts[kContactImagePath]);
  EXPECT_EQ("1", out[2].baseTexts[kContactImageSize]);
  EXPECT_EQ("\xAB", kit::ReadFile(temp_.Path("4294967303.jpg")));
}

// Replaces the folder that SetUp chose with one that does not exist. The path is still reported,
// the sizes fall back to "0", the failure is logged, and the search as a whole still returns
// kResultOk.
TEST_F(ContactReaderTest, ImageThatCannotBeWrittenReportsNoBytes) {
  s_temp_folder = temp_.Path("missing-folder");
  kit::LogCapture log;
  std::vector<ContactInfoExtend> people = Read(kImages);
  ASSERT_EQ(2u, people.size());
  EXPECT_EQ(temp_.Path("missing-folder/7.jpg"), people[0].baseTexts[kContactImagePath]);
  EXPECT_EQ("0", people[0].baseTexts[kContactImageSize]);
  EXPECT_EQ("0", people[0].baseTexts[kContactThumbSize]);
  EXPECT_TRUE(log.Contains("7.jpg", 3));
}

TEST_F(ContactReaderTest, AlternateCalendarKind) {
  struct Case {
    const char* altBirthday;
    const char* kind;
  };
  // The kind is found by looking for words in the raw text, which need not be JSON. Order matters:
  // a text with both "hebrew" and "chinese" gives "0", so hebrew is decided first. "islamic"
  // without "-civil" gives "3", the same as an unknown or empty text.
  const Case cases[] = {
      {"hebrew and chinese", "0"}, {"islamic-civil", "1"}, {"islamic", "3"},
      {"chinese", "2"},           {"abc", "3"},           {"", "3"},
  };
  kit::TempStore images(kImages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altBirthday);
    // ABMultiValue stays in the schema although it has no rows, because a book without it ends in
    // kResultPrepareFailed.
    kit::TempStore book(std::string("CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First, Last,"
                                    " Middle, Organization, Department, Note, Birthday, JobTitle,"
                                    " Nickname, Prefix, Suffix, AlternateBirthday);"
                                    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY,"
                                    " record_id, property, label, value);"
                                    "INSERT INTO ABPerson (ROWID, AlternateBirthday) VALUES (1, '") +
                        c.altBirthday + "');");
    std::vector<ContactInfoExtend> out;
    ASSERT_EQ(kResultOk, SearchContactPerson(book.db(), images.db(), out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(c.kind, out[0].baseTexts[kContactAltBirthdayType]);
  }
}

TEST_F(ContactReaderTest, FailuresAndEmptyStores) {
  kit::TempStore images(kImages);
  // Needs a name of its own: the case below stores only the c_str() pointer, which must stay valid
  // through the loop.
  const std::string emptyBook = std::string(kAddressBook) + "DELETE FROM ABPerson;";
  struct Case {
    const char* what;
    const char* sql;
    int code;
    size_t people;
  };
  // An empty table is a success with no people, while an absent ABPerson is an error. Without
  // ABMultiValue the person already read is kept, and the code tells that the contact is
  // incomplete.
  const Case cases[] = {
      {"empty ABPerson", emptyBook.c_str(), kResultOk, 0},
      {"no ABPerson", "CREATE TABLE other (x);", kResultPrepareFailed, 0},
      {"no ABMultiValue",
       "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First, Last, Middle, Organization,"
       " Department, Note, Birthday, JobTitle, Nickname, Prefix, Suffix, AlternateBirthday);"
       "INSERT INTO ABPerson (ROWID) VALUES (1);",
       kResultPrepareFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore book(c.sql);
    ASSERT_EQ("", book.error());
    std::vector<ContactInfoExtend> out;
    EXPECT_EQ(c.code, SearchContactPerson(book.db(), images.db(), out));
    EXPECT_EQ(c.people, out.size());
    EXPECT_NE(0, sqlite3_get_autocommit(book.db()));
  }
}

// Sets the stop word when the first person's missing image table is
// logged, so the stop falls between the two persons.
KoDealControl g_control;
// Ignores level and text, so any log line sets the stop. Further calls store the same word again
// and change nothing.
void StopOnLog(int, const char*, void*) { g_control.word = kDealStop; }

TEST_F(ContactReaderTest, StopBetweenPersonsKeepsThoseRead) {
  // The control is global and keeps its value between runs of this test, so the word is set back
  // to run before the search can see it.
  g_control.word = kDealRun;
  deal_control = &g_control;
  SalvageSetLogHook(&StopOnLog, nullptr);
  std::vector<ContactInfoExtend> people = Read("CREATE TABLE other (x);", kResultStopped);
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // hook in place for later tests.
  SalvageSetLogHook(nullptr, nullptr);
  ASSERT_EQ(1u, people.size());
  EXPECT_EQ("7", people[0].baseTexts[kContactId]);
}

// The second person fails to step: the first is kept with everything it
// has, and the failure is reported rather than taken for the end.
TEST_F(ContactReaderTest, FailedPersonStepKeepsThoseReadAndIsReported) {
  // A view takes the place of ABPerson and computes Birthday for each row. For ROWID 9 it asks for
  // abs(-9223372036854775808), which has no 64-bit positive counterpart, so SQLite raises an
  // overflow error when that row is stepped. Row 7 takes the ELSE branch and reads normally. The
  // view names ROWID explicitly because a view has no row id of its own.
  kit::TempStore book(std::string(kAddressBook) + R"sql(
    ALTER TABLE ABPerson RENAME TO people;
    CREATE VIEW ABPerson AS SELECT ROWID AS ROWID, First, Last, Middle, Organization, Department,
      Note, CASE WHEN ROWID = 9 THEN abs(-9223372036854775808) ELSE Birthday END AS Birthday,
      JobTitle, Nickname, Prefix, Suffix, AlternateBirthday FROM people;
  )sql");
  kit::TempStore images(kImages);
  ASSERT_EQ("", book.error());
  std::vector<ContactInfoExtend> out;
  EXPECT_EQ(kResultStepFailed, SearchContactPerson(book.db(), images.db(), out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("7", out[0].baseTexts[kContactId]);
  EXPECT_FALSE(out[0].valueRows.empty());
}

// A person's look-up that breaks part way keeps the rows read, the person's
// other look-ups and every later person are read, and the failure is
// reported. (Indexes keep the damaged row out of the other look-ups, as
// they do on a real store.)
TEST_F(ContactReaderTest, ALookUpThatBreaksCostsOnlyItsOwnRows) {
  struct Case {
    const char* what;
    std::string damage;
    // Of the first person: every look-up in the damaged table meets the
    // damaged row, those in other tables do not.
    size_t values;
    size_t socialRows;
    size_t dates;
  };
  // In the first case the look-ups for person 7 go through the values in UID order: 100 is read,
  // 101 fails, and the date 104 and social profile 107 lie behind it, hence 1, 0, 0. In the second
  // case no entry has the value 0 until the update gives it to 'jabber', so only instant messaging
  // fails and the other look-ups give their full 3, 1 and 1.
  const Case cases[] = {
      {"a value row of the first person",
       "CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);" +
           kit::FailingRowSql("ABMultiValue", "UID", 101),
       1, 0, 0},
      {"an entry of the first person's instant messaging",
       "CREATE INDEX ABMultiValueEntryParent ON ABMultiValueEntry(parent_id);" +
           kit::FailingRowSql("ABMultiValueEntry", "value", 0) +
           "UPDATE ABMultiValueEntry_rows SET value = 0 WHERE value = 'jabber';",
       3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore book(std::string(kAddressBook) + c.damage);
    kit::TempStore images(kImages);
    ASSERT_EQ("", book.error());
    kit::LogCapture log;
    std::vector<ContactInfoExtend> out;
    EXPECT_EQ(kResultStepFailed, SearchContactPerson(book.db(), images.db(), out));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(c.values, out[0].valueRows.size()) << "the rows before the damage";
    EXPECT_EQ(c.socialRows, out[0].socialRows.size()) << "the person's later look-ups";
    EXPECT_EQ(c.dates, out[0].dateRows.size());
    ASSERT_EQ(1u, out[1].valueRows.size()) << "the next person whole";
    EXPECT_EQ("2125550199", out[1].valueRows[0][2]);
    EXPECT_TRUE(log.Contains("fail to search contact values of person 7", 3));
  }
}

TEST_F(ContactReaderTest, ADamagedValueIndexCostsNoValue) {
  const std::string indexed = std::string(kAddressBook) + "CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);";
  // The result from the undamaged store, used as the reference below.
  std::vector<ContactInfoExtend> intact;
  kit::TempStore images(kImages);
  {
    kit::TempStore book(indexed);
    ASSERT_EQ(kResultOk, SearchContactPerson(book.db(), images.db(), intact));
  }
  // The damage is done to pages of a database file, so this store is built on disk and opened only
  // after its index has been destroyed.
  kit::TempDir dir;
  const std::string path = dir.Path("AddressBook.sqlitedb");
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, indexed));
  ASSERT_TRUE(kit::DestroyPagesOf(path, "ABMultiValueRecordIDIndex"));
  kit::SqliteDb book(path);
  kit::LogCapture log;
  std::vector<ContactInfoExtend> out;
  // The failure is reported even though no value is lost. An index only repeats what its table
  // holds, so reading again without it finds every row.
  EXPECT_EQ(kResultStepFailed, SearchContactPerson(book.get(), images.db(), out));
  ASSERT_EQ(2u, out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(intact[i].valueRows, out[i].valueRows);
    EXPECT_EQ(intact[i].addressRows, out[i].addressRows);
    EXPECT_EQ(intact[i].dateRows, out[i].dateRows);
  }
  EXPECT_TRUE(log.Contains("contact values: read again with ABMultiValue without its indexes", 3));
}

// One image row that cannot be read costs that image only; the images of
// the persons after it are still read.
TEST_F(ContactReaderTest, AnImageRowThatFailsCostsOnlyThatImage) {
  kit::TempStore book(std::string(kAddressBook) + "INSERT INTO ABPerson (ROWID, First) VALUES (11, 'Cy');");
  // The failing row belongs to person 7 and sits only in the full-size table. That person's
  // thumbnail of 2 bytes still arrives, and so does the 1-byte image of person 11, who is read
  // later.
  kit::TempStore images(std::string(kImages) + "INSERT INTO ABFullSizeImage VALUES (11, 0, 0, 0, X'AB');" +
                        kit::FailingRowSql("ABFullSizeImage", "record_id", 7));
  std::vector<ContactInfoExtend> out;
  EXPECT_EQ(kResultStepFailed, SearchContactPerson(book.db(), images.db(), out));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ("0", out[0].baseTexts[kContactImageSize]);
  EXPECT_EQ("2", out[0].baseTexts[kContactThumbSize]);
  EXPECT_EQ("1", out[2].baseTexts[kContactImageSize]);
}

TEST_F(ContactReaderTest, ColumnsTheStoreLacksGiveEmptyFields) {
  // Absent columns are read as NULL and the result stays kResultOk. The other fields keep their
  // places, and a value without its label column looks like one whose label is NULL: an empty
  // number and "label_default".
  kit::TempStore book(std::string(kAddressBook) +
                      "ALTER TABLE ABPerson DROP COLUMN Nickname; ALTER TABLE ABMultiValue DROP COLUMN label;");
  kit::TempStore images(kImages);
  std::vector<ContactInfoExtend> out;
  ASSERT_EQ(kResultOk, SearchContactPerson(book.db(), images.db(), out));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("", out[0].baseTexts[kContactNickname]);
  EXPECT_EQ("Countess", out[0].baseTexts[kContactJobTitle]);
  ASSERT_FALSE(out[0].valueRows.empty());
  EXPECT_EQ((std::vector<std::string>{"3", "", "+1 (212) 555-0123", "+1 (212) 555-0123", "label_default"}),
            out[0].valueRows[0]);
}

}  // namespace
