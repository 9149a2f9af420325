// The Notes result documents, built from the records of the notes readers.
#ifndef BRINDLE_EXTRACT_SYSTEM_NOTE_JSON_H
#define BRINDLE_EXTRACT_SYSTEM_NOTE_JSON_H

#include <json/json.h>

#include <vector>

#include "extract/system/NoteMediaReader.h"
#include "extract/system/NoteReader.h"

// {"size", "is_exist": deletedFlag == 0, "notes": [...], "notes_media":
// [...]}. Each note object holds its fields as strings (a later pair of the
// same key wins, so a deleted note ends with "tag": "deleted") and
// "content": its text and table rows, then its attachments (each with
// "media_items" when it has candidate rows); lists without entries are
// null. Never throws but for allocation failure.
Json::Value PackageNotesDataToJsonExtend(const std::vector<NoteInfo>& notes, const std::vector<NoteMediaInfo>& media,
                                         int deletedFlag);

// {"size", "notes": [...]} with no "is_exist": each note's integer, real
// and text columns, and "content" with its attachments only when it has
// some.
Json::Value PackageOtherNotesDataJson(const std::vector<OtherNoteInfo>& notes);

// The older form: {"size", "is_exist", "notes"} whose notes' "content"
// holds only the text and table rows, serialised into a malloc'ed buffer
// (no NUL after it) that the caller frees with free(). *out is null and
// *outLen 0 when the buffer cannot be made.
void PackageNotesDataToJson(const std::vector<NoteInfo>& notes, char** out, int* outLen, int deletedFlag);

#endif  // BRINDLE_EXTRACT_SYSTEM_NOTE_JSON_H
