// The Safari bookmarks, Safari history, Books and Photos drivers.
#ifndef BRINDLE_DRIVERS_SAFARI_DRIVERS_H
#define BRINDLE_DRIVERS_SAFARI_DRIVERS_H

#include "api/PackageTypes.h"
#include "extract/system/PhotoPathMap.h"

// {"safari_backup_dbs": [{"safari_db": path}]}: reads the bookmarks, merges
// the deleted ones the companion layer finds and reports the document under
// 42 when Safari bookmarks (9) are wanted. Returns 0 or the first failure's
// code (the parse code of the input, 2 open, the reader's code, 6 deleted
// search, the parse code of its buffer, 1 stopped while merging); after a
// failed deleted-record search or buffer the unmerged document is still
// reported. Never throws.
int SearchSafariDataExtend(const char* json, int length, HostCallback callback);

// {"safari_his_backup_dbs": [{"safari_his_db": path}]}: the same for the
// history store, reported under 50 when Safari history (15) is wanted.
int SearchSafariHisDataExtend(const char* json, int length, HostCallback callback);

// {"ibook_backup_files": [{"book_plist": path}]}: reads each Books list
// (the books folder is the path's text before "Backup-Books.plist", "" when
// it lacks that name) and reports the first document under 55 when Books
// (16) are wanted. A list that is missing or invalid only ends the walk
// with a log line. Returns 0; 1 when the host stopped the scan before an
// element; the parse code of an input that is not JSON. Never throws.
int SearchIBookDataExtend(const char* json, int length, HostCallback callback);

// {"photo_backup_dbs": [{"photo_db": path, "thumbnail_configuration":
// plist path}]}: reads the photo library (thumbnail format from the
// property list, 0 without one), adding its assets to `photoPaths`, and
// reports the first document under 56 when Photos (17) are wanted. With
// `is_photo_folder` the image and video files under the DCIM folder beside
// the library are added as deleted items (not counted in "size"). A store
// that does not open or read only ends the walk with log lines. Returns 0,
// or the parse code of an input that is not JSON. Never throws.
int SearchPhotoDataExtend(const char* json, int length, PhotoPathMap& photoPaths, HostCallback callback);

#endif  // BRINDLE_DRIVERS_SAFARI_DRIVERS_H
