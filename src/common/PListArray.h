// Property-list array with typed reads and writes by index, and conversion
// to and from XML and binary property-list text.
//
// Ownership is as for CPListDictionary: an object made from a path owns its
// array; children from ReadArray/ReadDictionary borrow their element and
// are valid only while the parent lives and the element stays in place;
// the caller deletes every child object. Nothing here throws.
//
// Indexes: reads at a negative index or one at or past GetCount() fail
// (false or null). Writes at 0 to GetCount() - 1 replace that element;
// writes at any other index, negative ones included, append.
#ifndef BRINDLE_COMMON_PLIST_ARRAY_H
#define BRINDLE_COMMON_PLIST_ARRAY_H

#include <string>

class CPListDictionary;

class CPListArray {
 public:
  // Non-empty path: the file parsed (XML or binary, backslashes read as
  // "/"); invalid when it cannot be read, is no property list or its top
  // level is not an array. Null or empty path: a new empty array.
  explicit CPListArray(const char* path = nullptr);
  // Wraps `array` (a property-list node) without copying it; `owns` says
  // whether this object frees it. A node that is not an array gives an
  // invalid object (and is freed when owned).
  CPListArray(const void* array, bool owns);
  explicit CPListArray(const wchar_t* path);
  virtual ~CPListArray();
  CPListArray(const CPListArray&) = delete;
  CPListArray& operator=(const CPListArray&) = delete;

  void Close();
  bool Parse(const char* path);
  bool Save(const char* path) const;

  bool IsValid() const { return array != nullptr; }
  // The index is from 0 to GetCount() - 1.
  bool IsExist(int index) const;
  long GetCount() const;
  // Removes the element at a valid index and frees it.
  bool Delete(int index);

  // Borrowed child when the element is an array/dictionary; null otherwise.
  CPListArray* ReadArray(int index) const;
  CPListDictionary* ReadDictionary(int index) const;
  // At a valid index: the element when it is of that kind (borrowed), or a
  // new empty container put in its place (marked owning). At any other
  // index: a new empty container appended (marked owning). The array keeps
  // what it holds: an owning child frees its container only once it has no
  // parent. Null on an invalid object.
  CPListArray* WriteArray(int index);
  CPListDictionary* WriteDictionary(int index);

  // As CPListDictionary's: malloc'ed buffer with a NUL after the n bytes
  // returned; 0 and `out` untouched for an invalid object.
  int plist_to_xml(char*& out) const;
  int plist_to_bin(char*& out) const;
  void plist_from_xml(const char* bytes, int length);
  void plist_from_bin(const char* bytes, int length);

  bool WriteCurrentTime(int index);

  // As CPListDictionary's readers.
  bool ReadBool(int index, bool& out) const;
  bool ReadInt8(int index, signed char& out) const;
  bool ReadInt16(int index, short& out) const;
  bool ReadInt32(int index, int& out) const;
  bool ReadInt64(int index, long long& out) const;
  bool ReadLong(int index, long& out) const;
  bool ReadFloat(int index, float& out) const;
  bool ReadDouble(int index, double& out) const;
  bool ReadString(int index, std::string& out) const;
  bool ReadData(int index, std::string& out) const;
  bool ReadDatetime(int index, std::string& out) const;

  // As CPListDictionary's writers, except that WriteString stores an empty
  // text too.
  bool WriteBool(int index, bool value);
  bool WriteInt8(int index, signed char value);
  bool WriteInt16(int index, short value);
  bool WriteInt32(int index, int value);
  bool WriteInt64(int index, long long value);
  bool WriteLong(int index, long value);
  bool WriteFloat(int index, float value);
  bool WriteDouble(int index, double value);
  bool WriteString(int index, const std::string& value);
  bool WriteData(int index, const std::string& value);
  bool WriteDatetime(int index, const std::string& value);

 private:
  void* Item(int index) const;
  // Stores `node` at the index (replace or append), taking it over; frees
  // it on failure.
  bool Put(int index, void* node);
  void Hold(void* node, bool owning);

  bool owns = false;
  void* array = nullptr;
};

#include "common/PListDictionary.h"

#endif  // BRINDLE_COMMON_PLIST_ARRAY_H
