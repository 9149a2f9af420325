/*
 * Reads the notes of the current Notes store into records of named texts, decoded body rows and
 * attachments. ProbeNoteStoreForm first settles which of three queries fits the table; ReadNotes
 * then walks the chosen query, decodes each body and hands its rows to ResolveRows, which looks up
 * attachments and tables by identifier. The queries, DeletionFlagColumn and ReadNotes share column
 * positions, so they must change together. Preview locations are candidates built from
 * identifiers, not checked against the backup. SearchNoteMediaPathInfo stands apart and asks the
 * backup's manifest instead.
 */
#include "extract/system/NoteReader.h"

#include <new>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "common/StoreQuery.h"
#include "extract/system/NoteBody.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kNotesGroupDomain[] = "AppDomainGroup-group.com.apple.notes";
// The Notes app files a note into this folder when it is deleted.
constexpr char kDeletedFolder[] = "Recently Deleted";

constexpr char kProbeSql[] =
    "SELECT sql FROM sqlite_master WHERE type = 'table' AND tbl_name= 'ZICCLOUDSYNCINGOBJECT'";

// Read by position: the folder title must stay column 5, the account identifier next to last and
// the body last. LEFT JOIN keeps a note whose folder or account row is gone, with NULL in those
// columns. ZMODIFICATIONDATE1 counts seconds from 2001; adding 978307200 makes it Unix time.
constexpr char kNotesWithFoldersSql[] =
    "SELECT ZICNOTEDATA.ZNOTE AS id, strftime(\"%m-%d-%Y %H:%M:%S\", object1.ZMODIFICATIONDATE1 + 0978307200, "
    "'unixepoch', 'localtime') as datetime, object1.ZTITLE1 AS title, object1.ZSNIPPET AS snippet, "
    "object1.ZISPASSWORDPROTECTED AS is_lock, object2.ZTITLE2 AS folder, object3.ZNAME AS account, "
    "object3.ZIDENTIFIER, ZICNOTEDATA.ZDATA FROM ZICNOTEDATA LEFT JOIN ZICCLOUDSYNCINGOBJECT AS object1 ON "
    "ZICNOTEDATA.ZNOTE = object1.rowid LEFT JOIN ZICCLOUDSYNCINGOBJECT AS object2 ON object1.ZFOLDER = "
    "object2.rowid LEFT JOIN ZICCLOUDSYNCINGOBJECT AS object3 ON object1.ZACCOUNT3 = object3.rowid WHERE "
    "ZICNOTEDATA.ZDATA IS NOT NULL";

// With no folder to go by, deletion comes from the flag selected as tag, which must stay column 6.
constexpr char kNotesWithPasswordFlagSql[] =
    "SELECT ZICNOTEDATA.ZNOTE AS id, strftime(\"%m-%d-%Y %H:%M:%S\", object1.ZMODIFICATIONDATE1 + 0978307200, "
    "'unixepoch', 'localtime') as datetime, object1.ZTITLE1 AS title, object1.ZSNIPPET AS snippet, "
    "object1.ZISPASSWORDPROTECTED AS is_lock, object3.ZNAME AS account, object1.ZMARKEDFORDELETION AS tag, "
    "ZICNOTEDATA.ZDATA FROM ZICNOTEDATA LEFT JOIN ZICCLOUDSYNCINGOBJECT AS object1 ON ZICNOTEDATA.ZNOTE = "
    "object1.rowid LEFT JOIN ZICCLOUDSYNCINGOBJECT AS object3 ON object1.ZACCOUNT2 = object3.rowid WHERE "
    "ZICNOTEDATA.ZDATA IS NOT NULL";

constexpr char kNotesPlainSql[] =
    "SELECT ZICNOTEDATA.ZNOTE AS id, strftime(\"%m-%d-%Y %H:%M:%S\", object1.ZMODIFICATIONDATE1 + 0978307200, "
    "'unixepoch', 'localtime') as datetime, object1.ZTITLE1 AS title, object1.ZSNIPPET AS snippet, "
    "object3.ZNAME AS account, object1.ZMARKEDFORDELETION AS tag, ZICNOTEDATA.ZDATA FROM ZICNOTEDATA LEFT "
    "JOIN ZICCLOUDSYNCINGOBJECT AS object1 ON ZICNOTEDATA.ZNOTE = object1.rowid LEFT JOIN "
    "ZICCLOUDSYNCINGOBJECT AS object3 ON object1.ZACCOUNT2 = object3.rowid WHERE ZICNOTEDATA.ZDATA IS NOT NULL";

// Column of the ZMARKEDFORDELETION flag ("tag") by form; -1 for the folder form.
int DeletionFlagColumn(NoteStoreForm form) {
  // Counted from 0: id, datetime, title, snippet, is_lock, account, tag puts the flag at 6, and
  // without is_lock it is at 5.
  switch (form) {
    case NoteStoreForm::kWithFolders:
      return -1;
    case NoteStoreForm::kWithPasswordFlag:
      return 6;
    case NoteStoreForm::kPlain:
      return 5;
  }
  return -1;
}

// Builds three guesses for one identifier, each as backup path and container path. Prefix
// Accounts/A1/ and id P1 give Accounts/A1/FallbackImages/P1.jpg, Accounts/A1/Previews/P1.jpg and
// Accounts/A1/Previews/P1.png; an empty prefix starts at the container root.
NotePairs CandidateRow(const std::string& backupDir, const std::string& prefix, const std::string& id) {
  const std::string draw = prefix + "FallbackImages/" + id + ".jpg";
  const std::string jpg = prefix + "Previews/" + id + ".jpg";
  const std::string png = prefix + "Previews/" + id + ".png";
  return {{"backup_draw_media", NoteGroupBackupPath(backupDir, draw)},
          {"media_draw_path", draw},
          {"backup_add_media_jpg", NoteGroupBackupPath(backupDir, jpg)},
          {"media_add_path_jpg", jpg},
          {"backup_add_media_png", NoteGroupBackupPath(backupDir, png)},
          {"media_add_path_png", png}};
}

// Resolves the decoded rows of one note into its content and attachments.
// A row whose look-up fails is logged and left out; the note's other rows
// are still resolved. Returns 0 or the first failure's code.
int ResolveRows(sqlite3* db, const NoteContentRows& rows, const std::string& noteId, const std::string& backupDir,
                 const std::string& accountId, NoteInfo& note) {
  int first = kResultOk;
  for (const NoteContentRow& row : rows) {
    // Pairs are taken by position, type then data, so a decoded row needs at least two. Types
    // other than 1, 2 and 3 are dropped.
    const std::string& type = row[0].second;
    const std::string& data = row[1].second;
    if (type == "1") {
      NotePairs text = row;
      text.emplace_back("row_id", noteId);
      note.content.push_back(std::move(text));
    } else if (type == "2") {
      // Local to this row: when the look-up fails half way, the fields it had already added go
      // with it.
      NoteMediaIteminfo attachment;
      const int rc = SearchNoteAttachInfo(db, data, backupDir, std::string(), accountId, {}, attachment);
      if (rc != 0) {
        Log(3, "ERROR CODE : %d, fail to search note attachment %s of note %s, error msg : %s\n", rc, data.c_str(),
            noteId.c_str(), sqlite3_errmsg(db));
        KeepFirstFailure(first, rc);
        continue;
      }
      attachment.fields.emplace_back("row_id", noteId);
      note.attachments.push_back(std::move(attachment));
    } else if (type == "3") {
      NotePairs table = {{"row_id", noteId}};
      const int rc = SearchNoteTableInfo(db, data, table);
      if (rc != 0) {
        Log(3, "ERROR CODE : %d, fail to search note table %s of note %s, error msg : %s\n", rc, data.c_str(),
            noteId.c_str(), sqlite3_errmsg(db));
        KeepFirstFailure(first, rc);
        continue;
      }
      note.content.push_back(std::move(table));
    }
  }
  return first;
}

int ReadNotes(sqlite3* notesDb, const std::string& backupDir, std::vector<NoteInfo>& out) {
  NoteStoreForm form = NoteStoreForm::kPlain;
  const int probe = ProbeNoteStoreForm(notesDb, form);
  if (probe != 0) return probe;

  const char* sql = form == NoteStoreForm::kWithFolders        ? kNotesWithFoldersSql
                    : form == NoteStoreForm::kWithPasswordFlag ? kNotesWithPasswordFlagSql
                                                               : kNotesPlainSql;
  StoreQuery stmt(notesDb, sql, "notes");
  if (!stmt) return kResultPrepareFailed;
  const int columns = sqlite3_column_count(stmt.get());
  const int bodyColumn = columns - 1;
  return WalkRows(stmt, [&] {
    if (StopRequested()) return kResultStopped;
    sqlite3_stmt* s = stmt.get();
    NoteInfo note;
    for (int c = 0; c < bodyColumn; ++c) note.fields.emplace_back(GetSqliteColumnName(s, c), GetSqliteColumnText(s, c));
    const int flagColumn = DeletionFlagColumn(form);
    // The folder form has no flag: column 5 is the folder title and must equal kDeletedFolder.
    const bool deleted = flagColumn < 0 ? GetSqliteColumnText(s, 5) == kDeletedFolder
                                        : sqlite3_column_int64(s, flagColumn) != 0;
    // Appended after the query's own tag field, so that a reader taking the last pair of a name
    // sees "deleted" rather than the raw flag.
    if (deleted) note.fields.emplace_back("tag", "deleted");
    const std::string noteId = GetSqliteColumnText(s, 0);
    // Just the folder query selects the account identifier; the other forms pass an empty one on.
    const std::string accountId = form == NoteStoreForm::kWithFolders ? GetSqliteColumnText(s, bodyColumn - 1) : "";

    // Pointer before length, the order SQLite recommends. The pointer lives only until this
    // statement steps again, so the body is decoded within this row.
    const void* body = sqlite3_column_blob(s, bodyColumn);
    const int bodyLength = sqlite3_column_bytes(s, bodyColumn);
    int rc = kResultOk;
    // SQLite gives null for a blob of length zero, which the query lets through; that note goes
    // out with its fields alone.
    if (body) {
      NoteContentRows rows;
      GetNoteContentFromNoteBlob(static_cast<const unsigned char*>(body), bodyLength, rows);
      rc = ResolveRows(notesDb, rows, noteId, backupDir, accountId, note);
    }
    // Added before the code is returned, so a failed look-up costs the note only the rows it
    // concerns.
    out.push_back(std::move(note));
    return rc;
  });
}

}  // namespace

// Candidate rows and media records both come through here, so the Notes group domain is set in one
// place.
std::string NoteGroupBackupPath(const std::string& backupDir, const std::string& relativePath) {
  return GetBackupFilePath(backupDir, DeviceFileName2BackupName(kNotesGroupDomain, relativePath));
}

int ProbeNoteStoreForm(sqlite3* db, NoteStoreForm& form) {
  StoreQuery stmt(db, kProbeSql, "notes schema probe");
  if (!stmt) return kResultPrepareFailed;
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  // No row means the table is absent: the definition stays empty and the form becomes kPlain, with
  // no failure. ZFOLDER is tested first because a store with folders may have ZISPASSWORDPROTECTED
  // too.
  const std::string definition = row ? GetSqliteColumnText(stmt.get(), 0) : std::string();
  // The trailing blank keeps ZFOLDER from matching e.g. ZFOLDERTYPE.
  if (definition.find("ZFOLDER ") != std::string::npos) {
    form = NoteStoreForm::kWithFolders;
  } else if (definition.find("ZISPASSWORDPROTECTED ") != std::string::npos) {
    form = NoteStoreForm::kWithPasswordFlag;
  } else {
    form = NoteStoreForm::kPlain;
  }
  return kResultOk;
}

int SearchNoteContentInfo(sqlite3* notesDb, sqlite3* /*secondDb*/, const std::string& backupDir,
                          std::vector<NoteInfo>& out) {
  try {
    return ReadNotes(notesDb, backupDir, out);
  } catch (const std::bad_alloc&) {
    Log(3, "ERROR CODE : %d, out of memory reading notes\n", 6);
    return kResultStepFailed;
  }
}

// Sorts by case-sensitive substring, video words before image words, and the first hit wins:
// public.png gives 2, com.apple.m4a-audio gives 5, and an empty type gives 6.
int GetNoteAttachType(const std::string& uti) {
  auto has = [&uti](const char* word) { return uti.find(word) != std::string::npos; };
  if (uti == "com.apple.quicktime-movie") return 4;
  for (const char* video : {"3gp", "rm", "wmv", "m4v", "mpeg", "mpg", "mov", "mkv"}) {
    if (has(video)) return 4;
  }
  if (uti == "com.apple.m4a-audio") return 5;
  for (const char* image : {"jpeg", "drawing", "png", "gif", "sketch", "gallery"}) {
    if (has(image)) return 2;
  }
  return 6;  // any other kind
}

int SearchNoteAttachInfo(sqlite3* db, const std::string& identifier, const std::string& backupDir,
                         const std::string& /*unused*/, const std::string& accountId,
                         const std::vector<NotePairs>& /*unusedRows*/, NoteMediaIteminfo& out) {
  std::string uti;
  {
    StoreQuery stmt(db, "SELECT ZTYPEUTI FROM ZICCLOUDSYNCINGOBJECT WHERE ZIDENTIFIER = ?1", "note attachment");
    if (!stmt) return kResultPrepareFailed;
    stmt.BindText(1, identifier);
    const bool row = stmt.Next();
    if (const int failed = stmt.code()) return failed;
    if (row) uti = GetSqliteColumnText(stmt.get(), 0);
  }
  // An identifier without a row leaves uti empty, so the attachment becomes type 6 and is not a
  // failure.
  const int kind = GetNoteAttachType(uti);
  out.fields.emplace_back("type", std::to_string(kind));
  out.fields.emplace_back("content_data", identifier);
  if (kind != 2 && kind != 4) return kResultOk;

  std::vector<std::string> previews;
  const int rc = SearchNoteImage(db, identifier, previews);
  if (rc != 0) return rc;
  // The candidates at the container root come first, then the same previews under the account:
  // three previews give six rows.
  for (const std::string& id : previews) out.rows.push_back(CandidateRow(backupDir, "", id));
  const std::string accountPrefix = "Accounts/" + accountId + "/";
  for (const std::string& id : previews) out.rows.push_back(CandidateRow(backupDir, accountPrefix, id));
  return kResultOk;
}

int SearchNoteImage(sqlite3* db, const std::string& identifier, std::vector<std::string>& out) {
  StoreQuery stmt(db, "SELECT ZIDENTIFIER FROM ZICCLOUDSYNCINGOBJECT WHERE ZIDENTIFIER LIKE ?1 ORDER BY ZHEIGHT",
                  "note previews");
  // A prefix match: it finds the identifier's own row and those that extend it, smallest height
  // first, with NULL heights before them.
  stmt.BindText(1, identifier + "%");
  return WalkRows(stmt, [&] {
    out.push_back(GetSqliteColumnText(stmt.get(), 0));
    return kResultOk;
  });
}

int SearchNoteTableInfo(sqlite3* db, const std::string& identifier, NotePairs& out) {
  StoreQuery stmt(db, "SELECT ZSUMMARY FROM ZICCLOUDSYNCINGOBJECT WHERE ZIDENTIFIER LIKE ?1", "note table");
  if (!stmt) return kResultPrepareFailed;
  stmt.BindText(1, "%" + identifier + "%");
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  // Added only once the step has succeeded, so a failure leaves out as it was. No row still gives
  // a table, with an empty summary.
  out.emplace_back("type", "3");
  out.emplace_back("table_summary", row ? GetSqliteColumnText(stmt.get(), 0) : std::string());
  out.emplace_back("content_data", identifier);
  return kResultOk;
}

int SearchNoteMediaPathInfo(sqlite3* manifestDb, const std::string& relativePath, const std::string& backupDir,
                            NotePairs& out) {
  // The path's own "%" and "_" are plain characters, not wildcards.
  StoreQuery stmt(manifestDb, "SELECT fileID, relativePath FROM Files WHERE relativePath LIKE ?1 ESCAPE '\\'",
                  "manifest files");
  if (!stmt) return kResultPrepareFailed;
  stmt.BindText(1, "%" + EscapeLikePattern(relativePath) + "%");
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  // No match is not a failure: 0 comes back with out unchanged, so the caller must look at out to
  // tell.
  if (!row) return kResultOk;
  out.emplace_back("backup_media", ManifestRowPath(backupDir, GetSqliteColumnText(stmt.get(), 0)));
  out.emplace_back("media_path", GetSqliteColumnText(stmt.get(), 1));
  return kResultOk;
}
