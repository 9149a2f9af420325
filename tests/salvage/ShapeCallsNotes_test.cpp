/*
 * Checks how deleted calls and notes are turned into JSON, from stores that are filled, partly
 * deleted and read back with live and carved rows side by side. The notes tests then alter the
 * carved rows by hand before shaping, to get losses that a plain delete would not reliably give.
 * Two things are checked throughout: an old copy of a live record must not come out as deleted,
 * and a record that lost its partner row must still give what it has. Dates count seconds from
 * 2001 and are shown in UTC.
 */
#include <gtest/gtest.h>

#include "kit/NoteBodyKit.h"
#include "salvage/ShapeTestKit.h"

namespace {

using shape_test::Fields;
using shape_test::Shaped;

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
};

TEST_F(ShapeTest, CallsInTheReadersForms) {
  const std::string sql = kit::SampleSchema("callhistory/CallHistory.sql") + R"sql(
INSERT INTO ZCALLRECORD (Z_PK, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS, ZLOCATION, ZSERVICE_PROVIDER,
                         ZUNIQUE_ID, ZLOCALPARTICIPANTUUID) VALUES
  (1, 1, 631152000, 61.5, '+1 (212) 555-0100', 'New York', 'com.apple.Telephony', 'U-1', 'LINE-A'),
  (2, 0, 631152600.25, 0.0, '+1 (212) 555-0199', '<<RecentsNumberLocationNotFound>>', 'com.apple.Telephony',
   'U-2', NULL),
  (3, 1, NULL, 12, X'2B3132313235353530313030', NULL, NULL, 'U-3', 'LINE-A');
)sql";
  std::string error;
  // Rows 2 and 3 are deleted. Rewriting row 1 is meant to leave its old version behind, which must
  // be matched to the live call by ZUNIQUE_ID and dropped.
  salvage_search::StoreContent store = kit::ContentAfter(
      sql, "DELETE FROM ZCALLRECORD WHERE Z_PK > 1; UPDATE ZCALLRECORD SET ZDURATION = 62 WHERE Z_PK = 1;",
      salvage_search::CallTables(), error);
  ASSERT_EQ("", error);
  const Json::Value out = Shaped(salvage_search::ShapeCalls, store);
  ASSERT_EQ(2u, out.size()) << "the live call's older copy shares its unique id: " << out.toStyledString();
  const auto keys = {"unique_id", "time", "type", "location", "service_provider", "local_phone", "PhoneNumber",
                     "Duration"};
  // The date is 600.25 seconds into 2021 and reads 00:10:00. Blanks, brackets and the dash are
  // taken out of the number, while the location text is passed on as stored.
  EXPECT_EQ("U-2|01-01-2021 00:10:00|0|<<RecentsNumberLocationNotFound>>|com.apple.Telephony||+12125550199|0.0",
            Fields(out[0], keys))
      << "fractions of a second dropped as strftime drops them; no line, no Base64";
  // The missing date stays empty and does not become the start of 2001. 'LINE-A' comes out as
  // TElORS1B, and the whole number 12 as 12.0.
  EXPECT_EQ("U-3||1|||TElORS1B|+12125550100|12.0", Fields(out[1], keys))
      << "the line in Base64 as the reader keeps it; an address stored as a blob; a float column's text";
}

// Notes bodies as the store keeps them.
std::string Body(const std::string& text) { return kit::Hex(kit::GzipCompress(kit::NoteDocument(text))); }

TEST_F(ShapeTest, NotesWithTheirBodies) {
  // Z_ENT 12 marks the notes and 15 the folder. ZNOTE in the body table holds the Z_PK of its
  // note: 11 has both rows, 12 has no body row at all, and body 5 names note 99, which does not
  // exist, with a single byte that is not gzip data.
  const std::string sql = kit::SampleSchema("notes/NoteStore.sql") + "INSERT INTO ZICCLOUDSYNCINGOBJECT "
      "(Z_PK, Z_ENT, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZIDENTIFIER) VALUES "
      "(10, 12, 'Live', 'still here', 631152000, 'N-10'), (11, 12, 'Gone', 'with its body', 631152060, 'N-11'), "
      "(12, 12, 'Bodiless', 'body gone for good', 631152120, 'N-12'), "
      "(13, 12, 'Orphan', 'object gone for good', 631152180, 'N-13'), (14, 15, NULL, NULL, NULL, 'FOLDER');\n"
      "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (1, 10, X'" + Body("Live\nstill here") + "'), "
      "(2, 11, X'" + Body("Gone\nwith its body") + "'), (4, 13, X'" + Body("Orphan\n\nobject gone\nfor good ") +
      "'), (5, 99, X'00');\n";
  // The body of 12 is never carved; the object of 13 is not either (below).
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(
      sql,
      "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK > 10; DELETE FROM ZICNOTEDATA WHERE ZNOTE <> 10;"
      "UPDATE ZICNOTEDATA SET ZDATA = X'" + Body("Live\nstill here, edited") + "' WHERE ZNOTE = 10;",
      salvage_search::NoteTables(), error);
  ASSERT_EQ("", error);
  // A reference, so that the erase below changes the store that is shaped. The name is checked
  // first because the position in the table list is an assumption.
  auto& objects = store.tables[0];
  ASSERT_EQ("ZICCLOUDSYNCINGOBJECT", objects.name);
  objects.carved.erase(std::remove_if(objects.carved.begin(), objects.carved.end(),
                                      [](const salvage_search::Row& r) { return r.rowid == 13; }),
                       objects.carved.end());

  const Json::Value out = Shaped(salvage_search::ShapeNotes, store);
  ASSERT_EQ(3u, out.size()) << "the folder is no note; the live note's old body is no note; "
                               "a body that does not decode is none: "
                            << out.toStyledString();
  EXPECT_EQ("11|Gone|with its body|01-01-2021 00:01:00", Fields(out[0], {"row_id", "utf_Title", "utf_Snippet", "time"}));
  EXPECT_EQ(kit::ParseJson(R"([{"row_id": "11", "type": "1", "utf_Contents": "Gone\nwith its body"}])"),
            out[0]["NoteContents"]);
  EXPECT_EQ("12|Bodiless|body gone for good", Fields(out[1], {"row_id", "utf_Title", "utf_Snippet"}));
  // A note without a body still has the key, with an empty array.
  EXPECT_EQ(Json::Value(Json::arrayValue), out[1]["NoteContents"]);
  // The blank line after the title and the blank at the end are trimmed from the snippet, but the
  // line break inside it is kept. The time is empty because the date was stored in the lost object
  // row.
  EXPECT_EQ("13|Orphan|object gone\nfor good|", Fields(out[2], {"row_id", "utf_Title", "utf_Snippet", "time"}))
      << "a body without its object: the first line is the title, the rest the snippet";
  EXPECT_EQ(1u, out[2]["NoteContents"].size());
}

TEST_F(ShapeTest, ANoteWithoutItsRowidTakesTheBodyWhoseFirstLineIsItsTitle) {
  const std::string sql = kit::SampleSchema("notes/NoteStore.sql") + "INSERT INTO ZICCLOUDSYNCINGOBJECT "
      "(Z_PK, Z_ENT, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZIDENTIFIER) VALUES "
      "(20, 12, 'Groceries', 'Milk', 631152000, 'N-20'), (21, 12, 'Ideas', 'A boat', 631152060, 'N-21');\n"
      "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (7, 20, X'" + Body("Groceries\nMilk") + "'), "
      "(8, 21, X'" + Body("Ideas\nA boat") + "');\n";
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(
      sql, "DELETE FROM ZICCLOUDSYNCINGOBJECT; DELETE FROM ZICNOTEDATA;", salvage_search::NoteTables(), error);
  ASSERT_EQ("", error);
  // Both rebuilt from freeblocks: no rowids, the bodies still name their notes.
  for (salvage_search::TableContent& table : store.tables) {
    // With the flag cleared, a note's own number may no longer be used to join it with ZNOTE. What
    // remains is the text: "Groceries" is both the title and the first line of one body.
    for (salvage_search::Row& row : table.carved) row.rowidKnown = false;
  }
  const Json::Value out = Shaped(salvage_search::ShapeNotes, store);
  ASSERT_EQ(2u, out.size()) << out.toStyledString();
  // The row_id 20 can still be given, as the matched body carries it in ZNOTE.
  EXPECT_EQ("20|Groceries|Milk|01-01-2021 00:00:00", Fields(out[0], {"row_id", "utf_Title", "utf_Snippet", "time"}));
  EXPECT_EQ("Groceries\nMilk", out[0]["NoteContents"][0]["utf_Contents"].asString());
  EXPECT_EQ("20", out[0]["NoteContents"][0]["row_id"].asString());
  EXPECT_EQ("21|Ideas|A boat", Fields(out[1], {"row_id", "utf_Title", "utf_Snippet"}));
}

}  // namespace
