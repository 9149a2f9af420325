// Reader of the current Notes store (NoteStore.sqlite): every note with its
// fields, its text and table rows in note order, and its attachments with
// the candidate image files in the backup.
#ifndef BRINDLE_EXTRACT_SYSTEM_NOTE_READER_H
#define BRINDLE_EXTRACT_SYSTEM_NOTE_READER_H

#include "api/PackageTypes.h"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

using NotePairs = std::vector<std::pair<std::string, std::string>>;

// One attachment of a note.
struct NoteMediaIteminfo {
  // ("type", kind), ("content_data", identifier), ("row_id", note id).
  NotePairs fields;
  // Kinds "2" and "4" only: six pairs per candidate preview file (see
  // SearchNoteAttachInfo).
  std::vector<NotePairs> rows;
};

// One note.
struct NoteInfo {
  // The query's columns as (name, text), then ("tag", "deleted") when the
  // note is marked deleted.
  NotePairs fields;
  // Text rows ("type" "1", "content_data", "row_id") and table rows
  // ("row_id", "type" "3", "table_summary", "content_data"), in note order.
  std::vector<NotePairs> content;
  std::vector<NoteMediaIteminfo> attachments;
};

// The three layouts of ZICCLOUDSYNCINGOBJECT, told apart by its definition.
enum class NoteStoreForm {
  kWithFolders,         // has ZFOLDER: folders, accounts through ZACCOUNT3
  kWithPasswordFlag,    // has ZISPASSWORDPROTECTED: accounts through ZACCOUNT2
  kPlain,               // neither
};

// Reads the definition of ZICCLOUDSYNCINGOBJECT and picks its form (a store
// without that table is kPlain). 0, 3 when the probe cannot be prepared, 6
// when its step fails; `form` is untouched on failure.
int ProbeNoteStoreForm(sqlite3* db, NoteStoreForm& form);

// Appends one NoteInfo per ZICNOTEDATA row with a body. The second handle
// is not read. Bodies that do not decode give notes without content. A
// failed attachment or table look-up drops only that attachment or table
// row (logged at level 3); the note and the rest of its rows stay.
// Returns 0; 1 when stopped (notes read so far stay); 3 when the probe or
// the note query cannot be prepared; 6 when the probe's or a note step
// fails (notes read so far stay). `db` is borrowed. Never throws.
int SearchNoteContentInfo(sqlite3* notesDb, sqlite3* secondDb, const std::string& backupDir,
                          std::vector<NoteInfo>& out);

// Resolves one attachment identifier: its kind from ZTYPEUTI (no object
// row: kind 6), and for kinds 2 and 4 one candidate row per preview object
// whose identifier starts with it (by ZHEIGHT), then the same rows under
// "Accounts/<accountId>/". Candidate rows hold "backup_draw_media",
// "media_draw_path", "backup_add_media_jpg", "media_add_path_jpg",
// "backup_add_media_png", "media_add_path_png". Sets out.fields to ("type",
// kind), ("content_data", identifier). 0; 3 when a query cannot be
// prepared; 6 when a step fails (fields already set stay).
int SearchNoteAttachInfo(sqlite3* db, const std::string& identifier, const std::string& backupDir,
                         const std::string& unused, const std::string& accountId,
                         const std::vector<NotePairs>& unusedRows, NoteMediaIteminfo& out);

// Appends ("type", "3"), ("table_summary", ZSUMMARY of the first object
// whose identifier contains `identifier`, "" when none), ("content_data",
// identifier) to `out`. 0; 3 when the query cannot be prepared; 6 when its
// step fails (nothing appended).
int SearchNoteTableInfo(sqlite3* db, const std::string& identifier, NotePairs& out);

// Appends the ZIDENTIFIER of every object whose identifier is LIKE
// `identifier` + '%', ordered by ZHEIGHT. 0; 3 when the query cannot be
// prepared; 6 when a step fails (ids read so far stay).
int SearchNoteImage(sqlite3* db, const std::string& identifier, std::vector<std::string>& out);

// Attachment kind of a type identifier: 4 video, 5 audio, 2 image, 6 other.
// The tests run in a fixed order and are case-sensitive, so some documents
// (e.g. "...wordprocessingml..." containing "rm") count as video.
int GetNoteAttachType(const std::string& typeIdentifier);

// Looks up the first Files row of a backup manifest whose relativePath
// contains `relativePath` ("%" and "_" in it are plain characters) and
// appends ("backup_media", its backup file path under backupDir, "" when its
// fileID is no backup name) and ("media_path", its relativePath). 0 (also when
// nothing matches); 3 when the query cannot be prepared; 6 when the step
// fails. Not used by the library itself.
BRINDLE_API int SearchNoteMediaPathInfo(sqlite3* manifestDb, const std::string& relativePath, const std::string& backupDir,
                            NotePairs& out);

// The backup path of a file inside the Notes group container.
std::string NoteGroupBackupPath(const std::string& backupDir, const std::string& relativePath);

#endif  // BRINDLE_EXTRACT_SYSTEM_NOTE_READER_H
