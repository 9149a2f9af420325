// Merges the deleted notes the companion layer finds into the Notes
// document, in place.
#ifndef BRINDLE_FILTER_NOTE_FILTER_H
#define BRINDLE_FILTER_NOTE_FILTER_H

#include <json/json.h>

// Appends to existing["notes"] every deleted note (items of the `deleted`
// array) that has a "utf_Title" and a "utf_Snippet" and whose identity (row
// id, title, snippet, time) is neither an existing note's (id, title,
// snippet, datetime) nor one already appended; each appended note is tagged
// "deleted" and counted in existing["size"]. Members of deleted notes are
// read as text whatever their JSON type; a `deleted` that is not an array
// adds nothing. Returns 0; 1 when stopped (the document then partly
// merged); 6 when the merge failed for want of memory (partly merged too,
// no End line). Never throws.
int FilterNoteData(Json::Value& existing, Json::Value& deleted);

// Appends to `notes` (null becomes an array) a note object with "title",
// "snippet", "datetime" from the deleted note, "content" (only when its
// "NoteContents" has items) and "tag": "deleted".
void InsertIntoExistNoteArray(const Json::Value& deletedNote, Json::Value& notes);

// Appends to `content` an item with "row_id", "type", "content_data" (from
// "utf_Contents") and "tag": "deleted".
void InsertIntoExistNoteContent(const Json::Value& deletedItem, Json::Value& content);

#endif  // BRINDLE_FILTER_NOTE_FILTER_H
