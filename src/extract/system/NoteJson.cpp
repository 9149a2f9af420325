/*
 * Turns note and media records into JSON trees, one form of which is also serialised to a buffer.
 * Notes of the current store pass through NotesRoot and NoteObject, with a flag that decides
 * whether attachments join the content; notes of the older store take their own path through
 * WriteColumns. Nothing is kept between calls.
 */
#include "extract/system/NoteJson.h"

#include "common/Common.h"

namespace {

// Starts as null and becomes an object at the first assignment, so an empty pair list gives null,
// not {}.
Json::Value PairsObject(const NotePairs& pairs) {
  Json::Value object;
  for (const auto& kv : pairs) object[kv.first] = kv.second;
  return object;
}

Json::Value NoteObject(const NoteInfo& note, bool withAttachments) {
  Json::Value object = PairsObject(note.fields);
  Json::Value content;
  for (const NotePairs& row : note.content) content.append(PairsObject(row));
  if (withAttachments) {
    for (const NoteMediaIteminfo& attachment : note.attachments) {
      Json::Value item = PairsObject(attachment.fields);
      if (!attachment.rows.empty()) {
        Json::Value mediaItems;
        for (const NotePairs& row : attachment.rows) mediaItems.append(PairsObject(row));
        item["media_items"] = mediaItems;
      }
      content.append(item);
    }
  }
  object["content"] = content;
  return object;
}

// Integer, real and text columns; the older store's notes have no blobs
// the host can use.
void WriteColumns(const TableColumnInfo& row, Json::Value& object) {
  // Written in this order, a text replaces a number of the same name.
  for (const auto& kv : row.integers) object[kv.first] = static_cast<Json::Int64>(kv.second);
  for (const auto& kv : row.reals) object[kv.first] = kv.second;
  for (const auto& kv : row.texts) object[kv.first] = kv.second;
}

Json::Value NotesRoot(const std::vector<NoteInfo>& notes, int deletedFlag, bool withAttachments) {
  Json::Value root;
  // The cast fixes the number type that Json::Value stores, whatever type size_t is on the
  // platform.
  root["size"] = static_cast<Json::Int64>(notes.size());
  // Follows the flag alone: an empty list with flag 0 still gives true.
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const NoteInfo& note : notes) list.append(NoteObject(note, withAttachments));
  root["notes"] = list;
  return root;
}

}  // namespace

Json::Value PackageNotesDataToJsonExtend(const std::vector<NoteInfo>& notes, const std::vector<NoteMediaInfo>& media,
                                         int deletedFlag) {
  Json::Value root = NotesRoot(notes, deletedFlag, true);
  Json::Value mediaList;
  for (const NoteMediaInfo& record : media) mediaList.append(PairsObject(record));
  root["notes_media"] = mediaList;
  return root;
}

Json::Value PackageOtherNotesDataJson(const std::vector<OtherNoteInfo>& notes) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(notes.size());
  Json::Value list;
  for (const OtherNoteInfo& note : notes) {
    Json::Value object;
    WriteColumns(note.columns, object);
    for (const TableColumnInfo& attachment : note.attachments) {
      Json::Value item;
      WriteColumns(attachment, item);
      // operator[] makes the array at the first attachment, so a note without any gets no key.
      object["content"].append(item);
    }
    list.append(object);
  }
  root["notes"] = list;
  return root;
}

void PackageNotesDataToJson(const std::vector<NoteInfo>& notes, char** out, int* outLen, int deletedFlag) {
  SerializeJsonToString(NotesRoot(notes, deletedFlag, false), out, outLen);
}
