// Property-list files and the small helpers the property-list classes use.
//
// A property-list reference here is a libplist node (plist_t) passed as a
// void pointer, so callers need no libplist header. libplist has single
// ownership: a node with a parent belongs to that parent, and only a node
// without one (a root) may be released.
#ifndef BRINDLE_COMMON_PLIST_H
#define BRINDLE_COMMON_PLIST_H

#include <string>

// Reads a whole XML or binary property-list file of any top-level type.
// Backslashes in `path` are read as "/". Returns the parsed root, or null
// for a null or empty path, a file that cannot be read, bytes that are no
// property list, and a list that CheckPListShape refuses (nested too deep,
// expanding too far, references out of bounds; logged at level 3). The
// caller releases the result with ReleasePList. Never throws.
void* ParsePList(const char* path);

// Writes `list` to `path` (backslashes read as "/") as a binary property
// list, replacing the file. False for a null list, a null or empty path,
// a list that cannot be written and a file that cannot be written in full.
// Never throws.
bool SavePList(const void* list, const char* path);

// Releases a root node and everything under it. Null and nodes that have a
// parent (they belong to it) are left alone.
void ReleasePList(const void* list);

// Scope guard of one property-list reference: it takes over the reference
// without adding one and releases it (ReleasePList) on destruction.
class CFObjectHandleKeeper {
 public:
  explicit CFObjectHandleKeeper(const void* object = nullptr) : object(object) {}
  virtual ~CFObjectHandleKeeper() { Free(); }
  CFObjectHandleKeeper(const CFObjectHandleKeeper&) = delete;
  CFObjectHandleKeeper& operator=(const CFObjectHandleKeeper&) = delete;

  // Releases the held object now; holds nothing afterwards.
  void Free();
  // Releases the held object and holds `other`, unless they are the same.
  void Attach(const void* other);
  // Hands the held object back without releasing it; holds nothing after.
  const void* Detach();

 private:
  const void* object;
};

class CStringConverter {
 public:
  // UTF-8 form of a wide text holding one code point per wchar_t, up to its
  // first NUL. A text with a surrogate or a value above U+10FFFF cannot be
  // converted and gives "".
  static std::string Unicode2Utf8(std::wstring text);
};

#endif  // BRINDLE_COMMON_PLIST_H
