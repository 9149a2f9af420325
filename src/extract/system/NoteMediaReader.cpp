/*
 * Reads the media files of the current Notes store and the notes, with attachments, of the older
 * one, and works out where each file would lie in the backup. Both readers walk a query row by row
 * and append to the caller's vector, so what was read before a failure stays there. The older
 * store's reader runs a second query per note for its attachments and needs the store id for that,
 * because the id is part of the folder name. Paths are computed without looking for the files.
 */
#include "extract/system/NoteMediaReader.h"

#include <new>

#include "DeviceSalvage.h"
#include "common/StoreQuery.h"
#include "extract/system/NoteReader.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

// From the media object through its attachment (ZATTACHMENT1) and the
// attachment's note to the note's account; stores with folders keep the
// account in ZACCOUNT3, the others in ZACCOUNT2.
constexpr char kMediaAccount3Sql[] =
    "select strftime(\"%m-%d-%Y %H:%M:%S\",OBJECT.ZCREATIONDATE + 0978307200,'unixepoch','localtime') as "
    "datetime, OBJECT.ZFILENAME, OBJECT.ZIDENTIFIER, ACCOUNT_OBJECT.ZIDENTIFIER from ZICCLOUDSYNCINGOBJECT AS "
    "OBJECT LEFT JOIN ZICCLOUDSYNCINGOBJECT AS MEDIA_TYPE ON OBJECT.ZATTACHMENT1 = MEDIA_TYPE.Z_PK LEFT JOIN "
    "ZICCLOUDSYNCINGOBJECT AS ZNOTE_OBJECT ON MEDIA_TYPE.ZNOTE = ZNOTE_OBJECT.Z_PK LEFT JOIN "
    "ZICCLOUDSYNCINGOBJECT AS ACCOUNT_OBJECT ON ZNOTE_OBJECT.ZACCOUNT3 = ACCOUNT_OBJECT.Z_PK WHERE "
    "OBJECT.ZFILENAME IS NOT NULL";
// Differs from the query above only in the account join. Both must select the same four columns in
// the same order, since ReadMedia reads them by position.
constexpr char kMediaAccount2Sql[] =
    "select strftime(\"%m-%d-%Y %H:%M:%S\",OBJECT.ZCREATIONDATE + 0978307200,'unixepoch','localtime') as "
    "datetime, OBJECT.ZFILENAME, OBJECT.ZIDENTIFIER, ACCOUNT_OBJECT.ZIDENTIFIER from ZICCLOUDSYNCINGOBJECT AS "
    "OBJECT LEFT JOIN ZICCLOUDSYNCINGOBJECT AS MEDIA_TYPE ON OBJECT.ZATTACHMENT1 = MEDIA_TYPE.Z_PK LEFT JOIN "
    "ZICCLOUDSYNCINGOBJECT AS ZNOTE_OBJECT ON MEDIA_TYPE.ZNOTE = ZNOTE_OBJECT.Z_PK LEFT JOIN "
    "ZICCLOUDSYNCINGOBJECT AS ACCOUNT_OBJECT ON ZNOTE_OBJECT.ZACCOUNT2 = ACCOUNT_OBJECT.Z_PK WHERE "
    "OBJECT.ZFILENAME IS NOT NULL";

// The note key stays last: ReadOtherNotes copies the columns before it into the record and uses
// the last one only to find attachments. The dates count seconds from 2001, so adding 978307200
// gives Unix time; a stored 0 is 2001-01-01 00:00:00 UTC, shown in local time.
constexpr char kOtherNotesSql[] =
    "SELECT ZACCOUNT.ZNAME AS account, ZTITLE AS title, strftime(\"%m-%d-%Y %H:%M:%S\",ZMODIFICATIONDATE + "
    "0978307200,'unixepoch','localtime') as datetime, ZCONTENT AS text, ZNOTE.Z_PK FROM ZNOTE LEFT JOIN "
    "ZNOTEBODY ON ZNOTE.ZBODY = ZNOTEBODY.Z_PK LEFT JOIN ZSTORE ON ZNOTE.ZSTORE = ZSTORE.Z_PK LEFT JOIN "
    "ZACCOUNT ON ZSTORE.ZACCOUNT = ZACCOUNT.Z_PK";

NoteMediaInfo MediaRecord(const std::string& date, const std::string& backupDir, const std::string& path) {
  return {{"date_time", date}, {"backup_media", NoteGroupBackupPath(backupDir, path)}, {"media_path", path}};
}

int ReadMedia(sqlite3* db, const std::string& backupDir, std::vector<NoteMediaInfo>& out) {
  NoteStoreForm form = NoteStoreForm::kPlain;
  // The probe comes first because the form decides which account column is joined; the two forms
  // without folders share ZACCOUNT2.
  const int probe = ProbeNoteStoreForm(db, form);
  if (probe != 0) return probe;
  StoreQuery stmt(db, form == NoteStoreForm::kWithFolders ? kMediaAccount3Sql : kMediaAccount2Sql, "notes media");
  return WalkRows(stmt, [&] {
    sqlite3_stmt* s = stmt.get();
    const std::string date = GetSqliteColumnText(s, 0);
    const std::string file = GetSqliteColumnText(s, 1);
    const std::string media = GetSqliteColumnText(s, 2);
    const std::string account = GetSqliteColumnText(s, 3);
    // Both places are offered, as the row does not tell which one holds the file: media M1, file
    // a.jpg and account A1 give Media/M1/a.jpg and Accounts/A1/Media/M1/a.jpg.
    out.push_back(MediaRecord(date, backupDir, "Media/" + media + "/" + file));
    out.push_back(MediaRecord(date, backupDir, "Accounts/" + account + "/Media/" + media + "/" + file));
    return kResultOk;
  });
}

int ReadOtherNotes(sqlite3* db, const std::string& backupDir, const std::string& storeId,
                   std::vector<OtherNoteInfo>& out) {
  StoreQuery stmt(db, kOtherNotesSql, "other notes");
  if (!stmt) return kResultPrepareFailed;
  // Five columns give 4: columns 0 to 3 are copied and column 4 is the key.
  const int keyColumn = sqlite3_column_count(stmt.get()) - 1;
  return WalkRows(stmt, [&] {
    // Asked before the row is read, so a stop leaves no half-filled note in out.
    if (StopRequested()) return kResultStopped;
    sqlite3_stmt* s = stmt.get();
    OtherNoteInfo note;
    for (int c = 0; c < keyColumn; ++c) GetSqliteColumnValue(s, c, note.columns);
    const long long notePk = sqlite3_column_int64(s, keyColumn);
    // Attachments that cannot be read cost only themselves: the note goes
    // out with those read.
    int mediaRc = kResultOk;
    if (!storeId.empty()) mediaRc = SearchOtherAccountNoteMedia(db, backupDir, storeId, notePk, note.attachments);
    // Counts the attachments actually read, so an empty store id gives 1 for every note.
    note.columns.InsertNameProp("type", static_cast<long long>(note.attachments.empty() ? 1 : 2));
    out.push_back(std::move(note));
    return mediaRc;
  });
}

}  // namespace

int SearchNoteMediaInfo(sqlite3* notesDb, sqlite3* /*secondDb*/, const std::string& backupDir,
                        std::vector<NoteMediaInfo>& out) {
  try {
    return ReadMedia(notesDb, backupDir, out);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a result code; records already appended stay.
    return kResultStepFailed;
  }
}

int SearchOtherAccountNoteInfo(sqlite3* db, const std::string& backupDir, const std::string& storeId,
                               std::vector<OtherNoteInfo>& out) {
  try {
    return ReadOtherNotes(db, backupDir, storeId, out);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

int SearchOtherAccountNoteMedia(sqlite3* db, const std::string& backupDir, const std::string& storeId,
                                long long notePk, std::vector<TableColumnInfo>& out) {
  StoreQuery stmt(db, "SELECT ZFILENAME, Z_PK FROM ZNOTEATTACHMENT WHERE ZNOTE = ?1", "other note attachments");
  stmt.BindInt(1, notePk);
  return WalkRows(stmt, [&] {
    const std::string file = GetSqliteColumnText(stmt.get(), 0);
    // The key ends the folder name: store S, key 7 and file a.pdf give
    // Library/Notes/attachments/x-coredata:%2F%2FS%2FNoteAttachment%2Fp7/a.pdf.
    const long long attachmentPk = sqlite3_column_int64(stmt.get(), 1);
    // The attachment's Core Data address, with '/' written as %2F, names
    // its folder.
    const std::string path = "Library/Notes/attachments/x-coredata:%2F%2F" + storeId + "%2FNoteAttachment%2Fp" +
                             std::to_string(attachmentPk) + "/" + file;
    TableColumnInfo attachment;
    attachment.InsertNameProp("backup_media_path",
                              GetBackupFilePath(backupDir, DeviceFileName2BackupName("HomeDomain", path)));
    attachment.InsertNameProp("media_name", file);
    out.push_back(std::move(attachment));
    return kResultOk;
  });
}
