/*
 * Runs the media search and the older-store note search against small SQLite stores built from SQL
 * text, and compares the paths they derive for files in a backup. The media search follows a chain
 * of keys from media object to account and lists two possible places for each file. The
 * older-store search returns notes as named columns and looks up attachments when it is given a
 * store id. The fixture fixes the time zone and the path layout first, because both show up in the
 * expected strings.
 */
#include "extract/system/NoteMediaReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/TestKit.h"

namespace {

// Media objects point at their attachment (ZATTACHMENT1), which points at
// its note, which points at its account.
constexpr char kMediaStoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZACCOUNT3 INTEGER, ZATTACHMENT1 INTEGER,
  ZFOLDER INTEGER, ZNOTE INTEGER, ZCREATIONDATE TIMESTAMP, ZIDENTIFIER VARCHAR, ZFILENAME VARCHAR);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER) VALUES (1, 'ACCOUNT-1');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZACCOUNT3) VALUES (10, 1), (11, NULL);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTE) VALUES (20, 10), (21, 11);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZATTACHMENT1, ZCREATIONDATE, ZIDENTIFIER, ZFILENAME) VALUES
  (30, 20, 60, 'MEDIA-1', 'photo.jpg'), (31, 21, 0, 'MEDIA-2', 'scan.pdf');
)sql";

// A store without folders: the note's account is in ZACCOUNT2.
constexpr char kAccount2StoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZACCOUNT2 INTEGER, ZATTACHMENT1 INTEGER,
  ZISPASSWORDPROTECTED INTEGER, ZNOTE INTEGER, ZCREATIONDATE TIMESTAMP, ZIDENTIFIER VARCHAR, ZFILENAME VARCHAR);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER) VALUES (1, 'LOCAL');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZACCOUNT2) VALUES (10, 1);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTE) VALUES (20, 10);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZATTACHMENT1, ZCREATIONDATE, ZIDENTIFIER, ZFILENAME) VALUES
  (30, 20, 0, 'M', 'a.png');
)sql";

// The older notes store (notes.sqlite) of other accounts.
constexpr char kOlderStoreSql[] = R"sql(
CREATE TABLE ZACCOUNT (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR);
CREATE TABLE ZSTORE (Z_PK INTEGER PRIMARY KEY, ZACCOUNT INTEGER, ZNAME VARCHAR);
CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZCONTENT VARCHAR);
CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZBODY INTEGER, ZSTORE INTEGER, ZTITLE VARCHAR,
  ZMODIFICATIONDATE TIMESTAMP);
CREATE TABLE ZNOTEATTACHMENT (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZFILENAME VARCHAR);
INSERT INTO ZACCOUNT VALUES (1, 'Gmail');
INSERT INTO ZSTORE VALUES (1, 1, 'Notes');
INSERT INTO ZNOTEBODY VALUES (1, 1, '<div>Trip plan</div>'), (2, 2, 'untitled body');
INSERT INTO ZNOTE VALUES (1, 1, 1, 'Trip', 86400), (2, 2, 1, NULL, 0);
INSERT INTO ZNOTEATTACHMENT VALUES (7, 1, 'pic.png'), (8, 1, 'map.jpg');
)sql";

// Each test gets a new fixture object, so globals_ is constructed before SetUp changes
// has_subdirectory and is destroyed after the test body has ended.
class NoteMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // With this flag off, a backup path is the root followed directly by the hashed name, as in
    // "/b/68de...", with no folder level between them.
    has_subdirectory = false;
  }
  kit::GlobalsGuard globals_;
};

// Builds the expected path with the same naming helper the program has, so it cannot reveal a
// change in that helper. The tests therefore also compare one path with a literal hash.
std::string GroupPath(const std::string& relative) {
  return "/b/" + DeviceFileName2BackupName("AppDomainGroup-group.com.apple.notes", relative);
}

TEST_F(NoteMediaTest, TwoCandidatesPerMediaObjectPlainFirst) {
  kit::TempStore store(kMediaStoreSql);
  ASSERT_EQ("", store.error());
  std::vector<NoteMediaInfo> media;
  ASSERT_EQ(0, SearchNoteMediaInfo(store.db(), nullptr, "/b", media));
  // Times are seconds from the start of 2001, so 60 becomes 00:01:00. Object 30 leads through
  // attachment 20 and note 10 to ACCOUNT-1. Object 31 ends at note 11, whose account is NULL: the
  // account name is then empty, which leaves the double slash in
  // "Accounts//Media/MEDIA-2/scan.pdf". The plain path comes before the account path for each
  // object.
  const std::vector<NoteMediaInfo> expected = {
      {{"date_time", "01-01-2001 00:01:00"},
       {"backup_media", "/b/68de93ac6b55584543e20d5bae2bae91e77c0166"},
       {"media_path", "Media/MEDIA-1/photo.jpg"}},
      {{"date_time", "01-01-2001 00:01:00"},
       {"backup_media", GroupPath("Accounts/ACCOUNT-1/Media/MEDIA-1/photo.jpg")},
       {"media_path", "Accounts/ACCOUNT-1/Media/MEDIA-1/photo.jpg"}},
      {{"date_time", "01-01-2001 00:00:00"},
       {"backup_media", GroupPath("Media/MEDIA-2/scan.pdf")},
       {"media_path", "Media/MEDIA-2/scan.pdf"}},
      {{"date_time", "01-01-2001 00:00:00"},
       {"backup_media", GroupPath("Accounts//Media/MEDIA-2/scan.pdf")},
       {"media_path", "Accounts//Media/MEDIA-2/scan.pdf"}},
  };
  EXPECT_EQ(expected, media);
}

TEST_F(NoteMediaTest, AccountColumnFollowsTheStoreForm) {
  kit::TempStore store(kAccount2StoreSql);
  ASSERT_EQ("", store.error());
  std::vector<NoteMediaInfo> media;
  ASSERT_EQ(0, SearchNoteMediaInfo(store.db(), nullptr, "/b", media));
  ASSERT_EQ(2u, media.size());
  // Index 1 is the account candidate of the only media object, and pair 2 in it is media_path, so
  // this depends on the order of both candidates and pairs.
  EXPECT_EQ("Accounts/LOCAL/Media/M/a.png", media[1][2].second);

  // A store without the attachment columns: the chain reads NULL, the
  // files are listed without an account.
  kit::TempStore noAttachments(
      "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZFILENAME VARCHAR);"
      "INSERT INTO ZICCLOUDSYNCINGOBJECT VALUES (1, 'b.png');");
  // The vector still holds the two entries from the first store. The search appends without
  // clearing, so two more make four, and the new account candidate is at index 3.
  EXPECT_EQ(0, SearchNoteMediaInfo(noAttachments.db(), nullptr, "/b", media));
  ASSERT_EQ(4u, media.size());
  // The identifier column is lacking too, so both the account and the media folder names are empty
  // and two double slashes appear.
  EXPECT_EQ("Accounts//Media//b.png", media[3][2].second);
  kit::TempStore noObjects("CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY);");
  // Lacking columns are tolerated, but a store without the object table itself gives 3.
  EXPECT_EQ(3, SearchNoteMediaInfo(noObjects.db(), nullptr, "/b", media));
}

TEST_F(NoteMediaTest, OlderStoreNotesWithAndWithoutStoreId) {
  kit::TempStore store(kOlderStoreSql, "notes.sqlite");
  ASSERT_EQ("", store.error());

  std::vector<OtherNoteInfo> plain;
  ASSERT_EQ(0, SearchOtherAccountNoteInfo(store.db(), "/b", "", plain));
  ASSERT_EQ(2u, plain.size());
  // A date of 86400 is one day after the start of 2001 and prints as 01-02-2001, month first.
  EXPECT_EQ((std::map<std::string, std::string>{{"account", "Gmail"},
                                                {"datetime", "01-02-2001 00:00:00"},
                                                {"text", "<div>Trip plan</div>"},
                                                {"title", "Trip"}}),
            plain[0].columns.texts);
  EXPECT_EQ((std::map<std::string, long long>{{"type", 1}}), plain[0].columns.integers) << "no store id: no look-up";
  EXPECT_TRUE(plain[0].attachments.empty());
  EXPECT_EQ(0u, plain[1].columns.texts.count("title")) << "a NULL title is left out";

  std::vector<OtherNoteInfo> withId;
  ASSERT_EQ(0, SearchOtherAccountNoteInfo(store.db(), "/b", "STORE-UUID", withId));
  ASSERT_EQ(2u, withId.size());
  // The type goes from 1 to 2 for the same note once a store id lets its two attachments be found.
  EXPECT_EQ(2, withId[0].columns.integers.at("type"));
  ASSERT_EQ(2u, withId[0].attachments.size());
  EXPECT_EQ((std::map<std::string, std::string>{{"backup_media_path", "/b/4a3991dbde4113931b016bbca2c3864666e5138f"},
                                                {"media_name", "pic.png"}}),
            withId[0].attachments[0].texts);
  // The folder name is made of the store id and "p" plus the attachment's Z_PK, here 8, with the
  // slashes inside it written as %2F so that they do not split the path.
  EXPECT_EQ("/b/" + DeviceFileName2BackupName("HomeDomain",
                                              "Library/Notes/attachments/x-coredata:%2F%2FSTORE-UUID%2FNoteAttachment%2Fp8/map.jpg"),
            withId[0].attachments[1].texts.at("backup_media_path"));
  // The second note has no attachments, so it keeps type 1 even with a store id.
  EXPECT_EQ(1, withId[1].columns.integers.at("type"));
}

TEST_F(NoteMediaTest, OlderStoreFailures) {
  std::string sql = kOlderStoreSql;
  // Both the CREATE and the INSERT must be renamed: the store then still builds without error, and
  // only the look-up of ZNOTEATTACHMENT fails.
  sql.replace(sql.find("CREATE TABLE ZNOTEATTACHMENT"), std::string("CREATE TABLE ZNOTEATTACHMENT").size(),
              "CREATE TABLE OTHER_ATTACHMENT");
  sql.replace(sql.find("INSERT INTO ZNOTEATTACHMENT"), std::string("INSERT INTO ZNOTEATTACHMENT").size(),
              "INSERT INTO OTHER_ATTACHMENT");
  kit::TempStore noAttachments(sql);
  ASSERT_EQ("", noAttachments.error());
  std::vector<OtherNoteInfo> notes;
  EXPECT_EQ(3, SearchOtherAccountNoteInfo(noAttachments.db(), "/b", "S", notes));
  EXPECT_EQ(2u, notes.size()) << "the notes whose attachments failed are kept";
  notes.clear();
  EXPECT_EQ(0, SearchOtherAccountNoteInfo(noAttachments.db(), "/b", "", notes)) << "no store id: no look-up";

  kit::TempStore empty("CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY);");
  EXPECT_EQ(3, SearchOtherAccountNoteInfo(empty.db(), "/b", "", notes));

  kit::TempStore store(kOlderStoreSql);
  KoDealControl control;
  control.word = kDealStop;
  // The global points at a local variable, so control has to stay in scope for as long as the
  // search runs.
  deal_control = &control;
  std::vector<OtherNoteInfo> stopped;
  // A stop gives 1, distinct from the 3 of a lacking table, and no note is delivered although the
  // store holds two.
  EXPECT_EQ(1, SearchOtherAccountNoteInfo(store.db(), "/b", "", stopped));
  EXPECT_TRUE(stopped.empty());
}

}  // namespace
