// The backup-folder calls: the host hands over a whole folder and the
// library feeds its files through AddPackageFile itself, in the input-file
// document. They run on the host's thread, take no lock of their own (each
// AddPackageFile takes the package lock), and must come after StartPackage:
// lists queued earlier are dropped. They return once every list is queued,
// not when it has been dealt. None of them throws.
//
// An iPhone backup is read from the first of these that exists under the
// folder F: F/Manifest.db, F/Snapshot/Manifest.db, F/Manifest.mbdb,
// F/Snapshot/Manifest.mbdb; the backup's files lie beside the manifest.
#ifndef BRINDLE_API_BACKUP_FOLDER_H
#define BRINDLE_API_BACKUP_FOLDER_H

#include "api/PackageTypes.h"

// Result codes of the backup-folder calls. Any other non-zero result is
// SQLite's code from the Manifest.db query.
constexpr int kFolderQueued = 0;
constexpr int kFolderNoManifest = 70;     // no manifest, or the app folder's store missing;
                                          // also a Manifest.mbdb that cannot be read
constexpr int kFolderNotMbdb = 71;        // a Manifest.mbdb without its signature
constexpr int kFolderCannotOpenDb = 72;   // SQLite cannot open the Manifest.db
constexpr int kFolderNull = 73;           // the folder argument is null

// Wants every data type (0 goes into the wanted types, even for a null
// folder), then reads the backup at `folder`: clears the photo- and
// voice-memo-folder flags; with no manifest returns 70 and changes nothing
// else; clears `is_device_backup`. A Manifest.db is opened (72 and nothing
// queued when it cannot be) and every usable row is queued as one list of
// one file (see query_callback), each fileID once (a repeated row is
// skipped with a level-3 line); the result is the query's SQLite code.
// A Manifest.mbdb sets `is_low_ios_ver` and its records are queued as one
// list, each under base folder + "/" + its backup name, each backup name
// once (a repeated record skipped with a level-3 line); a manifest that
// cannot be read is logged and its code (70 or 71) returned. Last, the
// manifest itself is queued as a one-file list (domain and relative path
// empty), whose arrival releases what waits for it.
// A damaged manifest loses only what it must: a Manifest.mbdb cut short (or
// with a length past its end) queues the records before the damage and
// returns 6; a Manifest.db whose query fails part way queues the rows read
// before it and returns the query's code. Either is also reported to the
// host as message 69 ("search_type" "manifest", line 225; 435 for
// AddTypeBackupFolder). A Manifest.db that cannot be opened or read while a
// Manifest.mbdb lies beside it (at the top or under Snapshot) is stood in
// for by that one: its records not queued yet are queued (found in a
// two-character subfolder or flat), it is queued as the manifest, the
// Manifest.db's failure is reported (69) and the result is the older
// manifest's (0, or 6 when it is damaged too); `is_low_ios_ver` is left
// alone.
BRINDLE_API int AddBackupFolder(const char* folder);

// As AddBackupFolder, but a null folder returns 73 before anything
// changes, the wanted types stay those given with AddTypeNeedScan, and the
// manifest itself is not queued.
BRINDLE_API int AddTypeBackupFolder(const char* folder);

// A bare Photos folder: wants photos (17); 73 for null; 70 when
// F/Photos.sqlite is missing; otherwise sets `is_photo_folder` and queues
// Photos.sqlite and Thumbnails/thumbnailConfiguration (listed whether or
// not it exists) in one list under their relative paths in a backup.
// Returns 0.
BRINDLE_API int AddPhotoBackupFolder(const char* folder);

// A bare Voice Memos folder: wants voice memos (6); 73 for null; queues
// F/Recordings.db and F/CloudRecordings.db, each that exists in a list of
// its own, setting `is_voice_memo_folder`; 70 when neither exists, else 0.
BRINDLE_API int AddVoiceMemosBackupFolder(const char* folder);

// The row callback of the Manifest.db query "select fileID, relativePath,
// domain from Files"; `context` is the base folder as a C string. Skips a
// row with fewer than three columns or a null among them, and a fileID
// that is not 40 hexadecimal digits (level-3 line: it names the file
// opened). The file lies at base/ab/fileID, else flat at base/fileID (a
// file found there clears `has_subdirectory`; with neither the flat path
// is used). A row with an empty relative path (folders, domain roots) is
// not queued; any other is queued alone, unless the query AddBackupFolder
// or AddTypeBackupFolder runs on this thread has queued its fileID already.
// Always returns 0, so the query walks every row.
BRINDLE_API int query_callback(void* context, int columnCount, char** values, char** names);

#endif  // BRINDLE_API_BACKUP_FOLDER_H
