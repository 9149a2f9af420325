// What a backup folder holds, read once: the names lying flat in it and in
// its two-character subfolders, with the kind of each entry. The intake of
// a manifest of hundreds of thousands of rows then finds each row's file
// without a question per file to the file system; it asks only about
// entries the listing cannot answer for (links, entries of unknown kind,
// folders that could not be read).
#ifndef BRINDLE_COMMON_BACKUP_LISTING_H
#define BRINDLE_COMMON_BACKUP_LISTING_H

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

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
  // A name of 40 lower-case hexadecimal digits as its 20 bytes, then a
  // flag: kInSubfolder and kCertain bits, or kEmpty for a free slot.
  using Key = std::array<unsigned char, 21>;
  static constexpr unsigned char kInSubfolder = 1;
  static constexpr unsigned char kCertain = 2;
  static constexpr unsigned char kEmpty = 0xFF;
  static bool ToKey(const std::string& name, unsigned char flag, Key& key);
  static size_t SubfolderIndex(const char* name);
  void Add(const char* name, bool inSubfolder, bool certain);
  void ListSubfolder(const std::string& base, const std::string& sub);
  // Open addressing over the SHA-1 digits, which spread by themselves.
  void BuildTable();
  size_t SlotOf(const Key& key) const;

  bool listed_ = false;    // the folder itself was read through
  bool searched_ = false;  // and may be searched (its flat files reached)
  std::vector<Key> keys_;  // while listing
  std::vector<Key> table_;  // a power of two, at most half full
  // Other names, by "<0|1><name>" (flat or in its subfolder): certain?
  std::unordered_map<std::string, bool> other_;
  // Each two-character name, by its two bytes.
  enum Subfolder : unsigned char { kNoFolder, kSearchable, kUnsearchable, kUnreadable };
  std::vector<unsigned char> subfolders_ = std::vector<unsigned char>(65536, kNoFolder);
};

#endif  // BRINDLE_COMMON_BACKUP_LISTING_H
