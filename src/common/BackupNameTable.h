// A table of backup names, each with a small value, in a few bytes per
// name: a backup of hundreds of thousands of files keeps every name once
// (the folder's listing, the fileIDs queued so far) without a string and
// a node apiece. A name of 40 lower-case hexadecimal digits (every name a
// phone writes) is kept as its 20 bytes; any other as a string.
#ifndef BRINDLE_COMMON_BACKUP_NAME_TABLE_H
#define BRINDLE_COMMON_BACKUP_NAME_TABLE_H

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class BackupNameTable {
 public:
  // Adds `name` in place `where` (0 or 1: e.g. flat or in its subfolder)
  // with `value` (0 to 63). False, changing nothing, when the name is
  // there already in that place. Names are compared byte for byte. Throws
  // only std::bad_alloc.
  bool Insert(const std::string& name, int where, int value);

  // The value of `name` in `where`, or -1 when it is not there.
  int Find(const std::string& name, int where) const;

 private:
  // The 20 bytes, then where * 128 + value; kFree in a slot not taken.
  using Slot = std::array<unsigned char, 21>;
  static constexpr unsigned char kFree = 0xFF;
  static bool ToSlot(const std::string& name, int where, Slot& slot);
  size_t Home(const Slot& slot) const;
  // The slot holding `slot`'s name and place, or the free one it would take.
  size_t Probe(const Slot& slot) const;
  void Grow();

  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t used_ = 0;
  std::unordered_map<std::string, unsigned char> other_;  // "<where><name>" -> value
};

#endif  // BRINDLE_COMMON_BACKUP_NAME_TABLE_H
