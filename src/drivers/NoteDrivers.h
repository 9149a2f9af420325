// The Notes, other-account notes and Voice Memos drivers.
#ifndef BRINDLE_DRIVERS_NOTE_DRIVERS_H
#define BRINDLE_DRIVERS_NOTE_DRIVERS_H

#include <string>

#include "api/PackageTypes.h"

// {"notes_backup_dbs": [{"notes_db": path}]}: reads the current Notes store
// (notes, then its media listing), merges the deleted notes the companion
// layer finds (always asked with the version word "12") and reports the
// document under 47 when notes (12) are wanted. A media listing that fails
// is logged and the notes are reported without media. Returns 0 or the
// first failure's code (2 open, the notes reader's code, 6 deleted search,
// the parse code of its buffer, 1 stopped while merging). Never throws.
int SearchNoteDataExtend(const char* json, int length, HostCallback callback);

// {"other_notes_backup_dbs": [{"other_notes_db": path, "media_config":
// plist path}]}: reads the older Notes store with the attachments of the
// store named in the property list, and reports the document (no
// "is_exist", no deleted records) under 62 when type 18 is wanted. A
// missing or malformed property list only leaves the store id empty.
// Returns 0, 2 or the reader's code. Never throws.
int SearchOtherNoteData(const char* json, int length, HostCallback callback);

// {"voice_memos_backup_dbs": [{"recordings_db": path, "cloud_recordings_db":
// path}]}, each path optional: reads the recordings, then the cloud
// recordings, into one document reported under 54 when type 6 is wanted
// (an element without either store reports an empty document). Returns 0,
// 2 when a store cannot be opened (every store released), or a reader's
// code. Never throws.
int SearchVoiceMemosDataExtend(const char* json, int length, HostCallback callback);

// The store id of the older Notes store: characters 13 to 44 of
// ArchivedInfo/NotesArchiveDisplayedCollectionID in the property list at
// `plistPath` (after "x-coredata://"); "" when the list, the dictionary or
// the text is missing, or the text has 13 characters or fewer.
std::string ReadOtherNotesStoreId(const std::string& plistPath);

#endif  // BRINDLE_DRIVERS_NOTE_DRIVERS_H
