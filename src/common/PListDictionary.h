// Property-list dictionary with typed reads and writes by UTF-8 key, and
// conversion to and from XML and binary property-list text.
//
// Ownership: an object made from a path (or an empty one) owns its
// dictionary. Children handed out by ReadArray/ReadDictionary borrow their
// element: they are valid only while the parent object lives and the
// element stays in place (Delete, a write to the same key, Parse, Close and
// plist_from_* on the parent free it). The caller deletes every child
// object; deleting a child never changes the parent. A dictionary is freed
// only by an owning object and only while it has no parent.
//
// Keys: a null key or one that is not valid UTF-8 matches nothing; reads
// with it fail and writes store nothing and return false. Every operation
// on an invalid object fails the same way. Nothing here throws.
#ifndef BRINDLE_COMMON_PLIST_DICTIONARY_H
#define BRINDLE_COMMON_PLIST_DICTIONARY_H

#include <string>

class CPListArray;

class CPListDictionary {
 public:
  // Non-empty path: the file parsed (XML or binary, backslashes read as
  // "/"); invalid when it cannot be read, is no property list or its top
  // level is not a dictionary. Null or empty path: a new empty dictionary.
  explicit CPListDictionary(const char* path = nullptr);
  // Wraps `dict` (a property-list node) without copying it; `owns` says
  // whether this object frees it. A node that is not a dictionary gives an
  // invalid object (and is freed when owned).
  CPListDictionary(const void* dict, bool owns);
  // As the path constructor, the wide path (one code point per wchar_t)
  // converted to UTF-8 first.
  explicit CPListDictionary(const wchar_t* path);
  virtual ~CPListDictionary();
  CPListDictionary(const CPListDictionary&) = delete;
  CPListDictionary& operator=(const CPListDictionary&) = delete;

  // Frees the dictionary when owned; the object is invalid afterwards.
  void Close();
  // Close, then parse the file as the path constructor does; true when it
  // holds a dictionary (owned) afterwards.
  bool Parse(const char* path);
  // Writes the dictionary to `path` as a binary property list (SavePList).
  bool Save(const char* path) const;

  bool IsValid() const { return dict != nullptr; }
  bool IsExist(const char* key) const;
  long GetCount() const;
  // Removes the key and frees its value; false when absent.
  bool Delete(const char* key);

  // Borrowed child when the value is an array/dictionary; null otherwise.
  CPListArray* ReadArray(const char* key) const;
  CPListDictionary* ReadDictionary(const char* key) const;
  // The array/dictionary under the key, borrowed; when the key is absent or
  // holds another kind, a new empty one is stored there first and the child
  // is marked owning (the dictionary keeps it: it is not freed while it has
  // a parent). Null for a bad key or an invalid object.
  CPListArray* WriteArray(const char* key);
  CPListDictionary* WriteDictionary(const char* key);

  // The entry count. For a non-empty dictionary, `keys` and `values` get
  // malloc'ed arrays of that many borrowed nodes, in the dictionary's
  // order: key nodes (libplist PLIST_KEY) and their values. The caller
  // frees the two arrays with free(), never the nodes. Otherwise both are
  // set to null.
  int ReadKeyAndValue(void**& keys, void**& values) const;

  // The dictionary as an XML (version 1.0) or binary property list: a
  // malloc'ed buffer of n + 1 bytes, the n written followed by a NUL, stored
  // in `out` (the caller frees it); returns n. When the list cannot be
  // written, n is 0 and `out` still gets a one-byte buffer holding a NUL.
  // An invalid object returns 0 and leaves `out` alone.
  int plist_to_xml(char*& out) const;
  int plist_to_bin(char*& out) const;
  // Replaces the dictionary by the one parsed from `length` bytes: XML
  // only, or XML or binary. Not a dictionary, or no property list: the
  // object becomes invalid.
  void plist_from_xml(const char* bytes, int length);
  void plist_from_bin(const char* bytes, int length);

  // Stores the current local wall-clock time read as UTC (the current
  // instant shifted by the local zone's offset) as a date.
  bool WriteCurrentTime(const char* key);

  // Readers: true when the key holds a value of the matching kind. Numeric
  // readers take any number (integer or real, not boolean) and convert it
  // to their type, lossy when they must (3.7 reads as 3); ReadBool takes
  // booleans only. On false the numeric and boolean outputs are untouched;
  // ReadString, ReadData and ReadDatetime clear theirs first ("" on false).
  bool ReadBool(const char* key, bool& out) const;
  bool ReadInt8(const char* key, signed char& out) const;
  bool ReadInt16(const char* key, short& out) const;
  bool ReadInt32(const char* key, int& out) const;
  bool ReadInt64(const char* key, long long& out) const;
  bool ReadLong(const char* key, long long& out) const;
  bool ReadFloat(const char* key, float& out) const;
  bool ReadDouble(const char* key, double& out) const;
  // UTF-8 text without trailing NUL bytes.
  bool ReadString(const char* key, std::string& out) const;
  // The bytes as they are (binary-safe).
  bool ReadData(const char* key, std::string& out) const;
  // "yyyy-MM-dd HH:mm:ss" in the local time zone; false for a date outside
  // the 32-bit seconds from 2001 that a date node holds (about 1932-12 to
  // 2069-01).
  bool ReadDatetime(const char* key, std::string& out) const;

  // Writers store the value under the key, replacing a value of any kind,
  // and return true. False, storing nothing: WriteString with an empty
  // text or one that is not valid UTF-8 (text after a NUL is dropped);
  // WriteDatetime with a text that is not "yyyy-MM-dd HH:mm:ss" local time
  // or lies outside the date node's 32-bit seconds from 2001 (about
  // 1932-12 to 2069-01).
  bool WriteBool(const char* key, bool value);
  bool WriteInt8(const char* key, signed char value);
  bool WriteInt16(const char* key, short value);
  bool WriteInt32(const char* key, int value);
  bool WriteInt64(const char* key, long long value);
  bool WriteLong(const char* key, long value);
  bool WriteFloat(const char* key, float value);
  bool WriteDouble(const char* key, double value);
  bool WriteString(const char* key, const std::string& value);
  bool WriteData(const char* key, const std::string& value);
  bool WriteDatetime(const char* key, const std::string& value);

 private:
  void* Item(const char* key) const;
  // Stores `node` under the key, taking it over; frees it on failure.
  bool Put(const char* key, void* node);
  void Hold(void* node, bool owning);

  bool owns = false;
  void* dict = nullptr;
};

#include "common/PListArray.h"

#endif  // BRINDLE_COMMON_PLIST_DICTIONARY_H
