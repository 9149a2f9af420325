/*
 * Builds note stores in SQLite, with compressed note bodies, and checks what the reader makes of
 * them: note fields, content rows and attachment rows with candidate backup paths. FolderStore and
 * the SQL constants cover three store forms, while BodyRow and GzipNote add the bodies. Expected
 * values come from TextRow and Candidate, whose pairs are compared in order, so changing the order
 * of pairs in the reader breaks the tests. Further tests cover lacking columns, damaged rows,
 * interrupted and stopped searches, and the helpers for attachment kinds, table summaries and
 * manifest paths.
 */
#include "extract/system/NoteReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/NoteBodyKit.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// These identifiers tie a marker in a note body to an object row. They must match the ones spelled
// out in the SQL text below, where preview rows add "-p1" or "-p2" to the image's identifier.
const std::string kImage = "AAAAAAAA-1111-4111-8111-00000000000A";
const std::string kTable = "BBBBBBBB-2222-4222-8222-00000000000B";
const std::string kAudio = "CCCCCCCC-3333-4333-8333-00000000000C";
// No store here has an object row with this identifier, so its look-up finds nothing.
const std::string kMissing = "DDDDDDDD-4444-4444-8444-00000000000D";
// Stands in the body text where an attachment sits. The reader splits the text at it.
const std::string kMarker = kit::kNoteMarker;

// The object table of a store with folders (iOS 11 and later), trimmed to
// the columns the reader uses.
constexpr char kFolderStoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZACCOUNT3 INTEGER,
  ZATTACHMENT1 INTEGER, ZFOLDER INTEGER, ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER,
  ZNOTE INTEGER, ZHEIGHT FLOAT, ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE1 TIMESTAMP,
  ZIDENTIFIER VARCHAR, ZNAME VARCHAR, ZSNIPPET VARCHAR, ZSUMMARY VARCHAR, ZTITLE1 VARCHAR,
  ZTITLE2 VARCHAR, ZTYPEUTI VARCHAR, ZFILENAME VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTE INTEGER, ZDATA BLOB);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZNAME) VALUES (1, 'ACCOUNT-1', 'iCloud');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE2) VALUES (2, 'Notes'), (3, 'Recently Deleted'),
  (4, 'recently deleted');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZISPASSWORDPROTECTED,
  ZFOLDER, ZACCOUNT3) VALUES
  (10, 'Shopping', 'Buy milk', 0, 0, 2, 1),
  (11, 'Old', 'gone', 86400, 1, 3, 1),
  (12, 'Case', 'kept', 60, 0, 4, NULL),
  (13, 'No body', 'never read', 0, 0, 2, 1),
  (14, 'Broken', 'bad body', 0, 0, 2, 1);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZTYPEUTI, ZHEIGHT, ZSUMMARY, ZNOTE) VALUES
  (20, 'AAAAAAAA-1111-4111-8111-00000000000A', 'public.jpeg', NULL, NULL, 10),
  (21, 'AAAAAAAA-1111-4111-8111-00000000000A-p2', NULL, 200, NULL, NULL),
  (22, 'AAAAAAAA-1111-4111-8111-00000000000A-p1', NULL, 100, NULL, NULL),
  (23, 'BBBBBBBB-2222-4222-8222-00000000000B', 'com.apple.notes.table', NULL, 'Fruit Price', 10),
  (24, 'CCCCCCCC-3333-4333-8333-00000000000C', 'com.apple.m4a-audio', NULL, NULL, 10);
)sql";

// Forms without folders keep the account in ZACCOUNT2 and a deletion flag.
constexpr char kFlagStoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZACCOUNT2 INTEGER,
  ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER, ZNOTE INTEGER, ZHEIGHT FLOAT,
  ZMODIFICATIONDATE1 TIMESTAMP, ZIDENTIFIER VARCHAR, ZNAME VARCHAR, ZSNIPPET VARCHAR,
  ZSUMMARY VARCHAR, ZTITLE1 VARCHAR, ZTYPEUTI VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZDATA BLOB);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNAME) VALUES (1, 'On My iPhone');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZISPASSWORDPROTECTED,
  ZMARKEDFORDELETION, ZACCOUNT2) VALUES (10, 'Kept', 'a', 0, 0, 0, 1), (11, 'Marked', 'b', 0, 1, 1, 1);
)sql";

// Like the form above but without ZISPASSWORDPROTECTED, so its notes have no is_lock field.
// ZACCOUNT2 is never filled, which gives an empty account.
constexpr char kPlainStoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZACCOUNT2 INTEGER,
  ZMARKEDFORDELETION INTEGER, ZNOTE INTEGER, ZHEIGHT FLOAT, ZMODIFICATIONDATE1 TIMESTAMP,
  ZIDENTIFIER VARCHAR, ZNAME VARCHAR, ZSNIPPET VARCHAR, ZSUMMARY VARCHAR, ZTITLE1 VARCHAR,
  ZTYPEUTI VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZDATA BLOB);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZMARKEDFORDELETION)
  VALUES (10, 'Kept', 'a', 0, 0), (11, 'Marked', 'b', 0, 1);
)sql";

// The body is written as a hex blob literal, since compressed bytes may include zeros and quotes
// that would break the SQL text. The closing semicolon and line break let calls be joined into one
// script.
std::string BodyRow(int pk, int note, const std::string& body) {
  return "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (" + std::to_string(pk) + ", " + std::to_string(note) +
         ", X'" + kit::Hex(body) + "');\n";
}

// The attachments belong to the markers in the text in the same order, so a text with four markers
// needs four pairs.
std::string GzipNote(const std::string& text, const std::vector<std::pair<std::string, std::string>>& attachments = {}) {
  return kit::GzipCompress(kit::NoteDocumentWith(text, attachments));
}

// Gives the five notes their different bodies: 10 has gzip with four attachments, 11 has zlib, 12
// has plain gzip text, 13 has NULL, and 14 starts with the two gzip signature bytes but holds no
// valid stream after them. A NULL body and a broken one are thus told apart.
std::string FolderStore() {
  return std::string(kFolderStoreSql) +
         BodyRow(1, 10,
                 GzipNote("Buy " + kMarker + " and " + kMarker + kMarker + "done" + kMarker,
                          {{kImage, "public.jpeg"},
                           {kTable, "com.apple.notes.table"},
                           {kAudio, "com.apple.m4a-audio"},
                           {kMissing, "public.heic"}})) +
         BodyRow(2, 11, kit::ZlibCompress(kit::NoteDocument("gone"))) + BodyRow(3, 12, GzipNote("kept")) +
         "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (4, 13, NULL);\n" +
         BodyRow(5, 14, "\x1F\x8B not gzip");
}

// Here row_id comes last, whereas the table row expected below has it first. The pairs are a
// sequence, so the two layouts are not interchangeable.
NotePairs TextRow(const std::string& text, const std::string& note) {
  return {{"type", "1"}, {"content_data", text}, {"row_id", note}};
}

// Goes through GetBackupFilePath because this fixture turns subfolders on: the first two digits of
// the hashed name become a folder, as in "/backup/8d/8d9f...".
std::string GroupPath(const std::string& relative) {
  return GetBackupFilePath("/backup", DeviceFileName2BackupName("AppDomainGroup-group.com.apple.notes", relative));
}

// One row of candidates names three files for one identifier: the drawing fallback, the jpg
// preview and the png preview, each as a backup path and a path on the device. The prefix is empty
// or an account folder with its closing slash, so "Accounts//" stands for an account without a
// name.
NotePairs Candidate(const std::string& prefix, const std::string& id) {
  const std::string draw = prefix + "FallbackImages/" + id + ".jpg";
  const std::string jpg = prefix + "Previews/" + id + ".jpg";
  const std::string png = prefix + "Previews/" + id + ".png";
  return {{"backup_draw_media", GroupPath(draw)}, {"media_draw_path", draw},
          {"backup_add_media_jpg", GroupPath(jpg)}, {"media_add_path_jpg", jpg},
          {"backup_add_media_png", GroupPath(png)}, {"media_add_path_png", png}};
}

class NoteReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // The opposite of the setting in the media tests, so here the paths have the two-digit folder
    // level.
    has_subdirectory = true;
  }
  kit::GlobalsGuard globals_;
};

TEST_F(NoteReaderTest, FolderStoreReadsFieldsBodiesAndAttachments) {
  kit::TempStore store(FolderStore(), "NoteStore.sqlite");
  ASSERT_EQ("", store.error());
  std::vector<NoteInfo> notes;
  ASSERT_EQ(0, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
  // Five notes are in the table, but note 13 has a NULL body and drops out. The notes keep their
  // key order, so index 3 is note 14.
  ASSERT_EQ(4u, notes.size()) << "the note without a body is not read";

  const NoteInfo& first = notes[0];
  EXPECT_EQ((NotePairs{{"id", "10"}, {"datetime", "01-01-2001 00:00:00"}, {"title", "Shopping"},
                       {"snippet", "Buy milk"}, {"is_lock", "0"}, {"folder", "Notes"}, {"account", "iCloud"},
                       {"ZIDENTIFIER", "ACCOUNT-1"}}),
            first.fields);
  const NotePairs table = {{"row_id", "10"}, {"type", "3"}, {"table_summary", "Fruit Price"}, {"content_data", kTable}};
  // The text is "Buy ", image, " and ", table, audio, "done", missing. Each marker closes the text
  // before it, so the neighbouring table and audio markers yield an empty row, while nothing
  // follows the last marker and no row is added there. The table is placed among the text rows;
  // the other three attachments go to the separate list.
  EXPECT_EQ((std::vector<NotePairs>{TextRow("Buy ", "10"), TextRow(" and ", "10"), table, TextRow("", "10"),
                                    TextRow("done", "10")}),
            first.content);

  ASSERT_EQ(3u, first.attachments.size());
  const NoteMediaIteminfo& image = first.attachments[0];
  EXPECT_EQ((NotePairs{{"type", "2"}, {"content_data", kImage}, {"row_id", "10"}}), image.fields);
  // The attachment's own row (no height) first, then its previews by height,
  // then the same under the account's folder.
  const std::string account = "Accounts/ACCOUNT-1/";
  // The -p2 row has the lower key, 21, but a height of 200 against 100 for -p1, so this order
  // shows sorting by height and not by key. Three identifiers under two prefixes make six rows.
  EXPECT_EQ((std::vector<NotePairs>{Candidate("", kImage), Candidate("", kImage + "-p1"), Candidate("", kImage + "-p2"),
                                    Candidate(account, kImage), Candidate(account, kImage + "-p1"),
                                    Candidate(account, kImage + "-p2")}),
            image.rows);
  // A literal path is needed here, because the rows above are compared with values from the same
  // naming helper and would change along with it.
  EXPECT_EQ("/backup/8d/8d9ffb01385ff731d288833b6ecbe282f0651b8c", GroupPath("Previews/x.jpg"))
      << "the Notes group domain names the files";
  EXPECT_EQ((NotePairs{{"type", "5"}, {"content_data", kAudio}, {"row_id", "10"}}), first.attachments[1].fields);
  // Only the image gets candidate paths; an audio attachment is listed by its fields alone.
  EXPECT_TRUE(first.attachments[1].rows.empty());
  EXPECT_EQ((NotePairs{{"type", "6"}, {"content_data", kMissing}, {"row_id", "10"}}), first.attachments[2].fields)
      << "an identifier without an object row is kind 6";

  // The deleted mark is a ninth pair added at the end, which is why it is read with back().
  EXPECT_EQ("deleted", notes[1].fields.back().second) << "in Recently Deleted";
  EXPECT_EQ(std::vector<NotePairs>{TextRow("gone", "11")}, notes[1].content) << "zlib body";
  EXPECT_EQ("recently deleted", notes[2].fields[5].second);
  EXPECT_EQ("", notes[2].fields[6].second) << "no account";
  // Eight pairs are what an undeleted note has, so the folder name is matched with regard to case.
  EXPECT_EQ(8u, notes[2].fields.size()) << "a folder differing in case is no deleted mark";
  // Unlike a NULL body, a broken one keeps the note in the result with its fields but without
  // rows, and the search still returns 0.
  EXPECT_TRUE(notes[3].content.empty() && notes[3].attachments.empty()) << "a body that does not inflate";
}

// In these forms the raw deletion flag is a field of its own, and a flagged note gets a second tag
// pair with "deleted" after it. The JSON step relies on that order, since the later value of a
// repeated key wins there.
TEST_F(NoteReaderTest, DeletionFlagFormsTagMarkedNotes) {
  struct Case {
    const char* what;
    const char* sql;
    NotePairs kept;
    NotePairs marked;
  };
  const Case cases[] = {
      {"password flag form", kFlagStoreSql,
       {{"id", "10"}, {"datetime", "01-01-2001 00:00:00"}, {"title", "Kept"}, {"snippet", "a"}, {"is_lock", "0"},
        {"account", "On My iPhone"}, {"tag", "0"}},
       {{"id", "11"}, {"datetime", "01-01-2001 00:00:00"}, {"title", "Marked"}, {"snippet", "b"}, {"is_lock", "1"},
        {"account", "On My iPhone"}, {"tag", "1"}, {"tag", "deleted"}}},
      {"plain form", kPlainStoreSql,
       {{"id", "10"}, {"datetime", "01-01-2001 00:00:00"}, {"title", "Kept"}, {"snippet", "a"}, {"account", ""},
        {"tag", "0"}},
       {{"id", "11"}, {"datetime", "01-01-2001 00:00:00"}, {"title", "Marked"}, {"snippet", "b"}, {"account", ""},
        {"tag", "1"}, {"tag", "deleted"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Object 20 is added to both forms so that the marker in note 10 finds an image; its key lies
    // clear of the notes at 10 and 11.
    kit::TempStore store(std::string(c.sql) +
                         "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZTYPEUTI) VALUES (20, '" + kImage +
                         "', 'public.png');" + BodyRow(1, 10, GzipNote("x" + kMarker, {{kImage, "public.png"}})) +
                         BodyRow(2, 11, GzipNote("y")));
    ASSERT_EQ("", store.error());
    std::vector<NoteInfo> notes;
    ASSERT_EQ(0, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(c.kept, notes[0].fields);
    EXPECT_EQ(c.marked, notes[1].fields);
    ASSERT_EQ(1u, notes[0].attachments.size());
    // Without an account identifier the second rows sit under "Accounts//".
    ASSERT_EQ(2u, notes[0].attachments[0].rows.size()) << "no preview objects: the attachment's own row";
    // Without an account identifier the prefix is "Accounts//", and without previews each prefix
    // has one row, so index 1 is the account variant.
    EXPECT_EQ(Candidate("Accounts//", kImage), notes[0].attachments[0].rows[1]);
  }
}

TEST_F(NoteReaderTest, AColumnTheStoreLacksReadsAsEmpty) {
  // No ZTYPEUTI: every attachment reads as one of another kind ("6").
  std::string sql = kPlainStoreSql;
  // The comma and line break go with the column, otherwise the CREATE statement would end in a
  // stray comma and not parse.
  sql.replace(sql.find(",\n  ZTYPEUTI VARCHAR"), std::string(",\n  ZTYPEUTI VARCHAR").size(), "");
  kit::TempStore store(sql + BodyRow(1, 10, GzipNote("before" + kMarker + "after", {{kImage, "public.jpeg"}})));
  ASSERT_EQ("", store.error());
  std::vector<NoteInfo> notes;
  EXPECT_EQ(0, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
  // Only note 10 is given a body, so note 11 is not read.
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ((std::vector<NotePairs>{TextRow("before", "10"), TextRow("after", "10")}), notes[0].content);
  ASSERT_EQ(1u, notes[0].attachments.size());
  // The body itself still names public.jpeg, yet the kind is 6: the kind is decided by the object
  // row and not by the type in the body.
  EXPECT_EQ("6", notes[0].attachments[0].fields[0].second);
}

// A failed look-up costs one attachment, not the note or the search. The code of the failure is
// held until the end and returned after the remaining notes have been read, so callers can get a
// non-zero result together with usable notes.
TEST_F(NoteReaderTest, FailedLookupKeepsTheNoteAndItsOtherRows) {
  // The attachment's object row is damaged: its look-up fails, the note
  // keeps its text, the next note is read, and the failure is reported.
  kit::TempStore store(std::string(kPlainStoreSql) +
                       "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZTYPEUTI) VALUES (20, '" + kImage +
                       "', 'public.jpeg');" +
                       BodyRow(1, 10, GzipNote("before" + kMarker + "after", {{kImage, "public.jpeg"}})) +
                       BodyRow(2, 11, GzipNote("second")) + kit::FailingRowSql("ZICCLOUDSYNCINGOBJECT", "Z_PK", 20));
  ASSERT_EQ("", store.error());
  // Must exist before the search starts, or the message would be written before anything captures
  // it.
  kit::LogCapture log;
  std::vector<NoteInfo> notes;
  // The statement for the attachment can be prepared and fails only when its row is read, which
  // gives 6 and not the 3 of a lacking table.
  EXPECT_EQ(6, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ((std::vector<NotePairs>{TextRow("before", "10"), TextRow("after", "10")}), notes[0].content);
  // Nothing is left behind for the failed attachment, not even an entry of kind 6, which is kept
  // for an identifier that has no object row.
  EXPECT_TRUE(notes[0].attachments.empty());
  EXPECT_EQ((std::vector<NotePairs>{TextRow("second", "11")}), notes[1].content);
  EXPECT_TRUE(log.Contains("fail to search note attachment", 3));
}

TEST_F(NoteReaderTest, StoreFailuresAreReported) {
  {
    SCOPED_TRACE("no note table");
    kit::TempStore store("CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY);");
    std::vector<NoteInfo> notes;
    // The object table exists, but the table with the bodies does not, so the search gives 3.
    EXPECT_EQ(3, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
  }
  {
    SCOPED_TRACE("a probe whose step fails");
    kit::TempStore store(kPlainStoreSql);
    std::vector<NoteInfo> notes;
    kit::SqliteDb(store.path()).Column("SELECT 1");
    // This first search must succeed before the handler is set. SQLite reads the schema on first
    // use, and an interruption there would fail at another point than the step this case is about.
    ASSERT_EQ(0, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));  // schema now loaded
    // SQLite calls the handler after about every virtual machine instruction, and its non-zero
    // result interrupts the running statement, so the step fails at once.
    sqlite3_progress_handler(store.db(), 1, [](void*) { return 1; }, nullptr);
    EXPECT_EQ(6, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
    // An interval of zero removes the handler again, so it cannot interrupt later work on this
    // connection.
    sqlite3_progress_handler(store.db(), 0, nullptr, nullptr);
  }
  {
    SCOPED_TRACE("stopped");
    kit::TempStore store(FolderStore());
    KoDealControl control;
    control.word = kDealStop;
    // The search reads the stop word through this global pointer, so control has to outlive the
    // call.
    deal_control = &control;
    std::vector<NoteInfo> notes;
    EXPECT_EQ(1, SearchNoteContentInfo(store.db(), nullptr, "/backup", notes));
    // The same store yields four notes in the first test, so an empty list means the stop took
    // effect before a note was added.
    EXPECT_TRUE(notes.empty());
  }
}

// The rules look for parts of the type name and the first match wins. "public.mpeg-4-audio" is
// therefore 4 although it names audio, while "com.apple.m4a-audio" reaches 5. Matching regards
// case, so "PUBLIC.JPEG" falls through to 6, as do unmatched names and the empty one. Moving a
// rule can change the kind of names that match more than one.
TEST(NoteAttachType, RulesApplyInOrder) {
  struct Case {
    const char* uti;
    int kind;
  };
  const Case cases[] = {
      {"com.apple.quicktime-movie", 4},
      {"public.3gpp", 4},
      {"org.openxmlformats.wordprocessingml.document", 4},  // contains "rm"
      {"public.mpeg-4-audio", 4},
      {"public.mpeg-4", 4},
      {"com.apple.m4v-video", 4},
      {"com.apple.m4a-audio", 5},
      {"public.jpeg", 2},
      {"com.apple.drawing.2", 2},
      {"public.png", 2},
      {"com.compuserve.gif", 2},
      {"com.apple.paper.sketch", 2},
      {"com.apple.notes.gallery", 2},
      {"public.heic", 6},
      {"PUBLIC.JPEG", 6},
      {"com.adobe.pdf", 6},
      {"", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uti);
    EXPECT_EQ(c.kind, GetNoteAttachType(c.uti));
  }
}

TEST(NoteTableInfo, SummaryOrEmpty) {
  kit::TempStore store(kPlainStoreSql + std::string("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZSUMMARY) "
                                                    "VALUES (30, 'T-1', 'Sum');"));
  NotePairs found;
  ASSERT_EQ(0, SearchNoteTableInfo(store.db(), "T-1", found));
  EXPECT_EQ((NotePairs{{"type", "3"}, {"table_summary", "Sum"}, {"content_data", "T-1"}}), found);
  NotePairs missing;
  // An unknown identifier is no error: the row is still produced with an empty summary, so the
  // table keeps its place in the note. The caller adds row_id, which is not part of this result.
  ASSERT_EQ(0, SearchNoteTableInfo(store.db(), "T-2", missing));
  EXPECT_EQ((NotePairs{{"type", "3"}, {"table_summary", ""}, {"content_data", "T-2"}}), missing);
}

TEST(NoteMediaPathInfo, FirstManifestRowContainingThePath) {
  // This test has no fixture, so it needs its own guard, constructed before has_subdirectory is
  // changed.
  kit::GlobalsGuard globals;
  has_subdirectory = false;
  kit::TempStore manifest(R"sql(
    CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
    INSERT INTO Files VALUES ('aa11000000000000000000000000000000000000', 'AppDomainGroup-group.com.apple.notes', 'Media/M1/a.jpg', 1, NULL);
  )sql");
  NotePairs out;
  // The search text "M1/a" is only a part of the stored path "Media/M1/a.jpg". The backup path is
  // made from the row's fileID, not by hashing, and with subfolders off it sits directly under
  // "/b".
  ASSERT_EQ(0, SearchNoteMediaPathInfo(manifest.db(), "M1/a", "/b", out));
  EXPECT_EQ((NotePairs{{"backup_media", "/b/aa11000000000000000000000000000000000000"}, {"media_path", "Media/M1/a.jpg"}}), out);
  NotePairs none;
  // No matching row still gives 0 and leaves the output empty, so a caller has to check the pairs
  // and not just the result.
  ASSERT_EQ(0, SearchNoteMediaPathInfo(manifest.db(), "nothing", "/b", none));
  EXPECT_TRUE(none.empty());
  kit::TempStore empty("CREATE TABLE other (x);");
  // Without a Files table the result is 3, which separates an unreadable manifest from a path that
  // is not in it.
  EXPECT_EQ(3, SearchNoteMediaPathInfo(empty.db(), "M1", "/b", none));
}

}  // namespace
