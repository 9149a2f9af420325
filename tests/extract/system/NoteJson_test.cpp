/*
 * Checks the JSON built from note lists held in memory, with no store behind it. SampleNote
 * supplies a note with text rows, an image and an audio attachment, which goes through two packers
 * that differ in what they keep; a third packer gets notes made of named columns. Expected
 * documents are parsed from text, so a comparison covers the whole tree and key order does not
 * matter.
 */
#include "extract/system/NoteJson.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/JsonText.h"
#include "kit/ParseJson.h"

namespace {

NoteInfo SampleNote() {
  NoteInfo note;
  // A key may repeat in the pairs. In the JSON object the later value replaces the earlier one, so
  // tag ends as "deleted" and the "1" is lost; the order of these two pairs matters.
  note.fields = {{"id", "7"}, {"title", "T"}, {"tag", "1"}, {"tag", "deleted"}};
  note.content = {{{"type", "1"}, {"content_data", "A"}, {"row_id", "7"}},
                  {{"type", "1"}, {"content_data", "B"}, {"row_id", "7"}}};
  NoteMediaIteminfo image;
  image.fields = {{"type", "2"}, {"content_data", "IMG"}, {"row_id", "7"}};
  image.rows = {{{"backup_draw_media", "b1"}, {"media_draw_path", "p1"}, {"backup_add_media_jpg", "b2"},
                 {"media_add_path_jpg", "p2"}, {"backup_add_media_png", "b3"}, {"media_add_path_png", "p3"}}};
  NoteMediaIteminfo audio;
  audio.fields = {{"type", "5"}, {"content_data", "AUD"}, {"row_id", "7"}};
  note.attachments = {image, audio};
  return note;
}

TEST(NotesDocument, EmptyListsAreNull) {
  EXPECT_EQ(kit::ParseJson(R"({"size": 0, "is_exist": true, "notes": null, "notes_media": null})"),
            PackageNotesDataToJsonExtend({}, {}, 0));
  // The lists are empty in both calls, so is_exist follows the last argument (0 gives true, 1
  // gives false) and not the number of notes.
  EXPECT_FALSE(PackageNotesDataToJsonExtend({}, {}, 1)["is_exist"].asBool());
}

TEST(NotesDocument, AttachmentsFollowAllRows) {
  NoteInfo bare;
  // With neither rows nor attachments, content comes out as null, not as an empty array.
  bare.fields = {{"id", "8"}};
  const std::vector<NoteMediaInfo> media = {{{"date_time", "d"}, {"backup_media", "b"}, {"media_path", "m"}}};
  const Json::Value expected = kit::ParseJson(R"({
    "size": 2, "is_exist": true,
    "notes": [
      {"id": "7", "title": "T", "tag": "deleted", "content": [
        {"type": "1", "content_data": "A", "row_id": "7"},
        {"type": "1", "content_data": "B", "row_id": "7"},
        {"type": "2", "content_data": "IMG", "row_id": "7", "media_items": [
          {"backup_draw_media": "b1", "media_draw_path": "p1", "backup_add_media_jpg": "b2",
           "media_add_path_jpg": "p2", "backup_add_media_png": "b3", "media_add_path_png": "p3"}]},
        {"type": "5", "content_data": "AUD", "row_id": "7"}]},
      {"id": "8", "content": null}],
    "notes_media": [{"date_time": "d", "backup_media": "b", "media_path": "m"}]})");
  EXPECT_EQ(expected, PackageNotesDataToJsonExtend({SampleNote(), bare}, media, 0));
}

TEST(NotesDocument, OlderFormHasRowsOnly) {
  char* out = nullptr;
  int length = 0;
  PackageNotesDataToJson({SampleNote()}, &out, &length, 0);
  ASSERT_NE(nullptr, out);
  // The text is copied by its reported length before the buffer, which the caller must release
  // with free, goes away.
  const Json::Value doc = kit::ParseJson(std::string(out, static_cast<size_t>(length)));
  std::free(out);
  EXPECT_FALSE(doc.isMember("notes_media"));
  // The sample has two text rows and two attachments, so 2 here, against 4 in the test above,
  // means the attachments were left out.
  EXPECT_EQ(2u, doc["notes"][0]["content"].size());
  EXPECT_EQ(1, doc["size"].asInt());
}

TEST(OtherNotesDocument, ColumnsAndAttachments) {
  OtherNoteInfo plain;
  plain.columns.InsertNameProp("title", std::string("Trip"));
  plain.columns.InsertNameProp("type", 1);
  // A blob column is skipped: the expected object has title and type but no body.
  plain.columns.InsertNameProp("body", std::vector<unsigned char>{1, 2});
  OtherNoteInfo withMedia;
  withMedia.columns.InsertNameProp("type", 2);
  TableColumnInfo attachment;
  attachment.InsertNameProp("backup_media_path", std::string("/b/x"));
  attachment.InsertNameProp("media_name", std::string("x.png"));
  withMedia.attachments = {attachment};
  const Json::Value expected = kit::ParseJson(R"({"size": 2, "notes": [
      {"title": "Trip", "type": 1},
      {"type": 2, "content": [{"backup_media_path": "/b/x", "media_name": "x.png"}]}]})");
  const Json::Value doc = PackageOtherNotesDataJson({plain, withMedia});
  EXPECT_EQ(expected, doc);
  EXPECT_TRUE(doc["notes"][0]["type"].isIntegral());
  EXPECT_EQ(kit::ParseJson(R"({"size": 0, "notes": null})"), PackageOtherNotesDataJson({}));
}

}  // namespace
