/*
 * Checks which deleted notes are added to the existing notes document and what they look like
 * there. FilterNoteData compares row id, title, snippet and time with the notes already present,
 * appends what is new to "notes" and raises "size". The table test covers that choice, the next
 * one compares a whole merged document, and the last two cover a stop request and documents that
 * cannot take a note.
 */
#include "filter/NoteFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/JsonText.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// The first note is the one the table repeats or varies. The second exists for the separator row:
// id "1" and title "23" run together as "123", just like "12" and "3".
constexpr char kExisting[] = R"({"size": 2, "is_exist": true, "notes": [
  {"id": "5", "title": "Trip", "snippet": "Pack", "datetime": "01-01-2020 10:00:00", "content": null},
  {"id": "1", "title": "23", "snippet": "s", "datetime": "d"}], "notes_media": null})";

// The titles of the notes after the first `from`.
std::vector<std::string> TitlesFrom(const Json::Value& doc, Json::ArrayIndex from) {
  // Starting past the existing notes leaves only what the merge appended, in order.
  std::vector<std::string> titles;
  for (Json::ArrayIndex i = from; i < doc["notes"].size(); ++i) titles.push_back(doc["notes"][i]["title"].asString());
  return titles;
}

TEST(NoteFilter, WhichDeletedNotesAreAppended) {
  struct Case {
    const char* what;
    const char* deleted;
    std::vector<std::string> appended;
  };
  // The first row gives the row id as the number 5 and still matches the stored "5", so ids are
  // compared as text. A changed time alone makes a note new. In the row of wrong types the title
  // ["x"] reads as empty and drops its note, while a snippet of true counts as text and lets "ok"
  // in.
  const Case cases[] = {
      {"same row id, title, snippet and time as an existing note",
       R"([{"row_id": 5, "utf_Title": "Trip", "utf_Snippet": "Pack", "time": "01-01-2020 10:00:00"}])", {}},
      {"differing only in the time",
       R"([{"row_id": "5", "utf_Title": "Trip", "utf_Snippet": "Pack", "time": "02-01-2020 10:00:00"}])", {"Trip"}},
      {"no title or no snippet",
       R"([{"row_id": "9", "utf_Title": "", "utf_Snippet": "x"}, {"row_id": "9", "utf_Title": "x"}])", {}},
      {"two equal deleted notes are appended once",
       R"([{"row_id": "9", "utf_Title": "Dup", "utf_Snippet": "x", "time": "t"},
           {"row_id": "9", "utf_Title": "Dup", "utf_Snippet": "x", "time": "t"}])", {"Dup"}},
      {"key parts do not run together (12+3 is not 1+23)",
       R"([{"row_id": "12", "utf_Title": "3", "utf_Snippet": "s", "time": "d"}])", {"3"}},
      {"members of the wrong JSON type read as empty",
       R"([{"row_id": {}, "utf_Title": ["x"], "utf_Snippet": "s"}, 7, "text", null,
           {"utf_Title": "ok", "utf_Snippet": true, "NoteContents": {"a": 1}}])", {"ok"}},
      {"a root that is not an array", R"({"utf_Title": "x", "utf_Snippet": "y"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = kit::ParseJson(kExisting);
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterNoteData(doc, deleted));
    // Both existing notes stay in front, so additions begin at index 2.
    EXPECT_EQ(c.appended, TitlesFrom(doc, 2));
    EXPECT_EQ(static_cast<int>(2 + c.appended.size()), doc["size"].asInt());
  }
}

TEST(NoteFilter, AppendedNoteShape) {
  Json::Value doc = kit::ParseJson(R"({"size": 0, "is_exist": true, "notes": null, "notes_media": null})");
  // The first note has a content list with one regular piece and one plain string; the second has
  // an empty list.
  Json::Value deleted = kit::ParseJson(R"([
    {"row_id": "3", "utf_Title": "Gone", "utf_Snippet": "was here", "time": "t1",
     "NoteContents": [{"row_id": 3, "type": "1", "utf_Contents": "body"}, "odd item"]},
    {"row_id": "4", "utf_Title": "Bare", "utf_Snippet": "s", "time": "t2", "NoteContents": []}])");
  kit::LogCapture log;
  ASSERT_EQ(0, FilterNoteData(doc, deleted));
  // Comparing the whole document also proves what is absent: an appended note carries no row id,
  // and the empty content list leaves no "content" member. The plain string becomes a piece with
  // empty fields instead of vanishing. JsonCpp equality also looks at types, so the piece's row id
  // must be the text "3", not the number it was.
  const Json::Value expected = kit::ParseJson(R"({"size": 2, "is_exist": true, "notes_media": null, "notes": [
    {"title": "Gone", "snippet": "was here", "datetime": "t1", "tag": "deleted", "content": [
      {"row_id": "3", "type": "1", "content_data": "body", "tag": "deleted"},
      {"row_id": "", "type": "", "content_data": "", "tag": "deleted"}]},
    {"title": "Bare", "snippet": "s", "datetime": "t2", "tag": "deleted"}]})");
  EXPECT_EQ(expected, doc);
  EXPECT_TRUE(log.Contains("FilterNoteData Begin:", 1));
  EXPECT_TRUE(log.Contains("FilterNoteData End.", 1));
}

TEST(NoteFilter, StopEndsTheMerge) {
  kit::GlobalsGuard globals;
  KoDealControl control;
  // The request is in place before the merge starts, so this otherwise acceptable note must not be
  // appended.
  control.word = kDealStop;
  deal_control = &control;
  Json::Value doc = kit::ParseJson(kExisting);
  Json::Value deleted = kit::ParseJson(R"([{"row_id": "9", "utf_Title": "x", "utf_Snippet": "y"}])");
  kit::LogCapture log;
  EXPECT_EQ(1, FilterNoteData(doc, deleted));
  EXPECT_EQ(2u, doc["notes"].size());
  // The closing line is logged by a completed run only, so its absence confirms the early return.
  EXPECT_FALSE(log.Contains("FilterNoteData End."));
}

TEST(NoteFilter, ExistingDocumentOfTheWrongShapeIsLeftAlone) {
  // "notes" holds a string, so there is no list to append to. The call still returns 0: a wrong
  // shape is not reported as a failure, and only a stop gives 1.
  Json::Value doc = kit::ParseJson(R"({"size": 1, "notes": "not a list"})");
  Json::Value deleted = kit::ParseJson(R"([{"row_id": "9", "utf_Title": "x", "utf_Snippet": "y"}])");
  EXPECT_EQ(0, FilterNoteData(doc, deleted));
  EXPECT_EQ("not a list", doc["notes"].asString());
  Json::Value array = kit::ParseJson("[1]");
  EXPECT_EQ(0, FilterNoteData(array, deleted));
}

}  // namespace
