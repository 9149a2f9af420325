// The input-file document of AddPackageFile and the records it carries:
//   {"files": [{"src_fullpath": ..., "relative_fullpath": ..., "domain": ...}, ...]}
#ifndef BRINDLE_PIPELINE_INPUT_FILES_H
#define BRINDLE_PIPELINE_INPUT_FILES_H

#include <string>
#include <vector>

#include "backup/StoreCompanions.h"

// One file of a work item.
struct FileItem {
  std::string src_fullpath;       // where the library opens it on the local disk
  std::string relative_fullpath;  // its path on the phone, relative to its domain
  std::string domain;             // its backup domain; "" for manifests and bare folders
  // A store's "-wal" and hot "-journal", found when it is filed and handed
  // to its driver beside its path; never read from or written to the input.
  salvage_backup::StoreCompanionPaths companions{};
  // Whether whoever listed the file found it on disk: the backup-folder
  // intake asks the file system once per file and says so here, so that
  // the dealing does not ask again. Unknown for the host's own lists.
  enum class Presence : unsigned char { kUnknown, kPresent, kAbsent };
  Presence presence = Presence::kUnknown;
};

// One file to be written out; the domain comes second here, unlike FileItem.
struct FileInfoItem {
  std::string src_fullpath;
  std::string domain;
  std::string relative_fullpath;
};

// One queued unit of work: the files of one input document, in its order.
struct PackageFileItem {
  std::vector<FileItem> files;
};

// Parses `length` bytes of `text` and appends its files to `item.files`.
// The text must be NUL-terminated right after `length` bytes and hold no NUL
// inside; only `length` + 1 bytes are ever looked at. Returns false, and
// appends nothing, for a null text, a negative or mismatched length (not
// logged), a text that does not parse or a document of the wrong shape
// (logged at level 3). A member missing or null reads as "", a number or
// boolean as its JSON text; "null", {} or a "files" that is not an array
// (nor an object with members) give true with nothing appended. Never throws.
bool deserialization_input_files_info(const char* text, int length, PackageFileItem& item);

// The document for `files` in their order, written as JsonToString writes
// it; an empty list gives "null", which reads back as an empty item.
std::string serialization_add_file_info(const std::vector<FileInfoItem>& files);

// True when `text` goes through the document unchanged: strict UTF-8 (no
// stray, overlong or surrogate sequences, nothing above U+10FFFF). The
// writer turns other bytes into other characters.
bool KeepsBytesInFileList(const std::string& text);

// Appends to `item.files` what reading serialization_add_file_info(files)
// back with deserialization_input_files_info appends, without the text
// when every field keeps its bytes in the document (moved from `files`);
// the text is written and read only for a list with a field that does not.
// Returns false, with nothing appended, when the text does not read back.
// Throws only std::bad_alloc.
bool ItemAsListed(std::vector<FileInfoItem>& files, PackageFileItem& item);

#endif  // BRINDLE_PIPELINE_INPUT_FILES_H
