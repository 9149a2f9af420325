/*
 * Merges deleted notes into the "notes" list of an existing document. The existing notes are first
 * reduced to identity keys; each deleted note is then keyed from its own member names and appended
 * only if its key is new, which also raises "size". The keys are built from the same four values
 * in the same order on both sides, so a change to one key function needs the same change in the
 * other. A stop request ends the merge with 1 and keeps the notes already added.
 */
#include "filter/NoteFilter.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kFilterName[] = "FilterNoteData";

// `key` of `object` as asString would give it (numbers as decimal text,
// absent as ""), without throwing on arrays, objects or non-objects.
std::string MemberText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return "";
  const Json::Value& v = object[key];
  if (v.isString() || v.isNumeric() || v.isBool()) return v.asString();
  return "";
}

// Each part behind its length, so no two different lists of parts give the
// same key, whatever the parts hold.
std::string IdentityKey(const std::vector<std::string>& parts) {
  // The parts "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
  std::string key;
  for (const std::string& part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

std::string ExistingKey(const Json::Value& note) {
  return IdentityKey({MemberText(note, "id"), MemberText(note, "title"), MemberText(note, "snippet"),
                      MemberText(note, "datetime")});
}

std::string DeletedKey(const Json::Value& note) {
  return IdentityKey({MemberText(note, "row_id"), MemberText(note, "utf_Title"), MemberText(note, "utf_Snippet"),
                      MemberText(note, "time")});
}

int Merge(Json::Value& existing, const Json::Value& deleted) {
  if (!existing.isObject() && !existing.isNull()) return 0;
  std::unordered_set<std::string> known;
  // The const view returns null for a missing list, where the non-const operator[] would add the
  // member even if no note is merged.
  const Json::Value& notes = static_cast<const Json::Value&>(existing)["notes"];
  if (notes.isArray()) {
    for (const Json::Value& note : notes) {
      if (StopRequested()) return 1;
      known.insert(ExistingKey(note));
    }
  }
  if (!deleted.isArray()) return 0;
  for (const Json::Value& note : deleted) {
    if (StopRequested()) return 1;
    // A note must have both a title and a snippet to be taken over. Elements that are not objects
    // read as empty text and drop out here too.
    if (MemberText(note, "utf_Title").empty() || MemberText(note, "utf_Snippet").empty()) continue;
    // Adding the key keeps a second copy of the same deleted note out.
    if (!known.insert(DeletedKey(note)).second) continue;
    Json::Value& list = existing["notes"];
    // Another type under "notes" cannot take the append, so the merge ends with the document
    // unchanged.
    if (!list.isArray() && !list.isNull()) return 0;
    InsertIntoExistNoteArray(note, list);
    const Json::Value& size = existing["size"];
    existing["size"] = (size.isIntegral() ? size.asInt64() : 0) + 1;
  }
  return 0;
}

}  // namespace

void InsertIntoExistNoteContent(const Json::Value& deletedItem, Json::Value& content) {
  Json::Value item;
  item["row_id"] = MemberText(deletedItem, "row_id");
  item["type"] = MemberText(deletedItem, "type");
  item["content_data"] = MemberText(deletedItem, "utf_Contents");
  item["tag"] = "deleted";
  content.append(item);
}

void InsertIntoExistNoteArray(const Json::Value& deletedNote, Json::Value& notes) {
  Json::Value note;
  note["title"] = MemberText(deletedNote, "utf_Title");
  note["snippet"] = MemberText(deletedNote, "utf_Snippet");
  note["datetime"] = MemberText(deletedNote, "time");
  const Json::Value& contents = deletedNote.isObject() ? deletedNote["NoteContents"] : Json::Value::nullSingleton();
  if (contents.isArray()) {
    // The "content" member is created by the first item, so a note without contents gets no such
    // member.
    for (const Json::Value& item : contents) InsertIntoExistNoteContent(item, note["content"]);
  }
  note["tag"] = "deleted";
  notes.append(note);
}

int FilterNoteData(Json::Value& existing, Json::Value& deleted) {
  return RunMergeFilter(kFilterName, [&] { return Merge(existing, deleted); });
}
