// What a backup folder holds, read once: the names lying flat in it and in
// its two-character subfolders, with the kind of each entry. The intake of
// a manifest of hundreds of thousands of rows then finds each row's file
// without a question per file to the file system; it asks only about
// entries the listing cannot answer for (links, entries of unknown kind,
// folders that could not be read).
#ifndef BRINDLE_COMMON_BACKUP_LISTING_H
#define BRINDLE_COMMON_BACKUP_LISTING_H

#include <string>
#include <vector>

#include "common/BackupNameTable.h"

class BackupListing {
 public:
  // Lists `base` and every entry of it with a two-character name as a
  // folder. Reads no file; never throws but std::bad_alloc.
  explicit BackupListing(const std::string& base);

  enum class Answer { kAbsent, kPresent, kAsk };

  // Whether a path to `name` flat in the folder (`inSubfolder` false) or in
  // the subfolder named by its first two characters (true) exists, as
  // access() with F_OK would tell: kAbsent when the folder was read and
  // does not list it; kPresent when it lists an entry that is no link in a
  // folder this process may search; kAsk otherwise (then ask access()).
  Answer Find(const std::string& name, bool inSubfolder) const;

 private:
  void ListSubfolder(const std::string& base, const std::string& sub);

  bool listed_ = false;    // the folder itself was read through
  bool searched_ = false;  // and may be searched (its flat files reached)
  BackupNameTable names_;  // value: 1 for an entry that exists whatever access() resolves
  // Each two-character name, by its two bytes.
  enum Subfolder : unsigned char { kNoFolder, kSearchable, kUnsearchable, kUnreadable };
  std::vector<unsigned char> subfolders_ = std::vector<unsigned char>(65536, kNoFolder);
};

#endif  // BRINDLE_COMMON_BACKUP_LISTING_H
