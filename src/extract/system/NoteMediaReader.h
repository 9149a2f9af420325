// Two readers beside the notes reader: the media files of the current Notes
// store, and the notes of the older store (notes.sqlite) of other accounts.
#ifndef BRINDLE_EXTRACT_SYSTEM_NOTE_MEDIA_READER_H
#define BRINDLE_EXTRACT_SYSTEM_NOTE_MEDIA_READER_H

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "common/Common.h"

// One candidate location of one media file: ("date_time", creation date),
// ("backup_media", backup file path), ("media_path", path inside the Notes
// group container).
using NoteMediaInfo = std::vector<std::pair<std::string, std::string>>;

// One note of the older store.
struct OtherNoteInfo {
  // Texts "account", "title", "datetime", "text" as SQLite typed them (NULL
  // columns absent), and the integer "type": 1 without attachments, 2 with.
  TableColumnInfo columns;
  // Texts "backup_media_path" and "media_name" per attachment.
  std::vector<TableColumnInfo> attachments;
};

// Appends two records per media object of the current store (one under
// "Media/", then one under "Accounts/<account id>/Media/"), whether or not
// the files are in the backup. The note's account is joined through the
// column of the store's form (see ProbeNoteStoreForm). The second handle is
// not read. 0; 3 when the probe or the query cannot be prepared; 6 when a
// step fails (records read so far stay). Never throws.
int SearchNoteMediaInfo(sqlite3* notesDb, sqlite3* secondDb, const std::string& backupDir,
                        std::vector<NoteMediaInfo>& out);

// Appends one OtherNoteInfo per note of the older store; with a non-empty
// store id each note's attachments too (HomeDomain backup paths). 0; 1 when
// stopped; 3 when the note query or an attachment query cannot be prepared;
// 6 when a step fails. Notes read before a failure stay; the note whose
// attachments failed is not appended. Never throws.
int SearchOtherAccountNoteInfo(sqlite3* db, const std::string& backupDir, const std::string& storeId,
                               std::vector<OtherNoteInfo>& out);

// Appends the attachments of note `notePk`: "backup_media_path" and
// "media_name". 0; 3 when the query cannot be prepared; 6 when a step fails.
int SearchOtherAccountNoteMedia(sqlite3* db, const std::string& backupDir, const std::string& storeId,
                                long long notePk, std::vector<TableColumnInfo>& out);

#endif  // BRINDLE_EXTRACT_SYSTEM_NOTE_MEDIA_READER_H
