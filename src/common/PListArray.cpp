/*
 * Wraps one libplist array node and gives typed access to its elements by index. Reads fetch the
 * node through Item and let the plist_value helpers convert it; writes build a new node and pass
 * it to Put, which takes it over. Nodes enter the object through Hold, which accepts arrays only,
 * and leave through Close. The pair `array` and `owns` is shared by all of this: a null `array`
 * marks an invalid object, and `owns` is then false.
 */
#include "common/PListArray.h"

#include <plist/plist.h>

#include <cstdint>
#include <new>

#include "common/PList.h"
#include "common/PListValue.h"

using namespace plist_value;

CPListArray::CPListArray(const char* path) {
  if (!path || !*path) {
    Hold(plist_new_array(), true);
  } else {
    Parse(path);
  }
}

CPListArray::CPListArray(const void* node, bool owning) { Hold(const_cast<void*>(node), owning); }

CPListArray::CPListArray(const wchar_t* path) {
  if (!path || !*path) {
    Hold(plist_new_array(), true);
    return;
  }
  try {
    // A path that cannot be converted arrives here as "", which Parse turns into an invalid
    // object, not into the new empty array that an empty argument gives.
    Parse(CStringConverter::Unicode2Utf8(path).c_str());
  } catch (...) {
    Close();
  }
}

CPListArray::~CPListArray() { Close(); }

// Overwrites the fields without releasing what they held, so it may run only in a constructor or
// after Close. A node of another kind is released here when owned, since nobody else would hold it
// afterwards.
void CPListArray::Hold(void* node, bool owning) {
  if (node && plist_get_node_type(node) == PLIST_ARRAY) {
    array = node;
    owns = owning;
  } else {
    ReleaseIfOwned(node, owning);
    array = nullptr;
    owns = false;
  }
}

void CPListArray::Close() {
  ReleaseIfOwned(array, owns);
  array = nullptr;
  owns = false;
}

bool CPListArray::Parse(const char* path) {
  // The old array goes first, so a file that fails to parse leaves the object invalid rather than
  // unchanged.
  Close();
  Hold(ParsePList(path), true);
  return IsValid();
}

bool CPListArray::Save(const char* path) const { return SavePList(array, path); }

void* CPListArray::Item(int index) const {
  // The sign is tested before the cast: -1 as uint32_t would be 4294967295. The size test is
  // needed before libplist is asked for the element.
  if (!array || index < 0 || static_cast<uint32_t>(index) >= plist_array_get_size(array)) {
    return nullptr;
  }
  return plist_array_get_item(array, static_cast<uint32_t>(index));
}

// Item decides between replacing and appending. With three elements, index 1 replaces the second,
// while 3, 7 and -1 all append, and the new element lands at index 3. A null node, meaning that no
// value could be built, changes nothing.
bool CPListArray::Put(int index, void* node) {
  if (!node) return false;
  if (!array) {
    plist_free(node);
    return false;
  }
  if (Item(index)) {
    // Frees the element it replaces.
    plist_array_set_item(array, node, static_cast<uint32_t>(index));
  } else {
    plist_array_append_item(array, node);
  }
  return true;
}

bool CPListArray::IsExist(int index) const { return Item(index) != nullptr; }

long CPListArray::GetCount() const {
  return array ? static_cast<long>(plist_array_get_size(array)) : 0;
}

bool CPListArray::Delete(int index) {
  if (!Item(index)) return false;
  plist_array_remove_item(array, static_cast<uint32_t>(index));
  return true;
}

CPListArray* CPListArray::ReadArray(int index) const {
  void* node = Item(index);
  if (!node || plist_get_node_type(node) != PLIST_ARRAY) return nullptr;
  return new (std::nothrow) CPListArray(node, false);
}

CPListDictionary* CPListArray::ReadDictionary(int index) const {
  void* node = Item(index);
  if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return new (std::nothrow) CPListDictionary(node, false);
}

CPListArray* CPListArray::WriteArray(int index) {
  // Tested first because Put frees the node when there is no array, and the child made below would
  // then wrap freed memory.
  if (!array) return nullptr;
  void* node = Item(index);
  if (node && plist_get_node_type(node) == PLIST_ARRAY) {
    return new (std::nothrow) CPListArray(node, false);
  }
  void* fresh = plist_new_array();
  Put(index, fresh);
  // The child refers to the new container directly, because after an append `index` need not find
  // it: writing at 5 in an array of two stores it at 2.
  return new (std::nothrow) CPListArray(fresh, true);
}

CPListDictionary* CPListArray::WriteDictionary(int index) {
  if (!array) return nullptr;
  void* node = Item(index);
  if (node && plist_get_node_type(node) == PLIST_DICT) {
    return new (std::nothrow) CPListDictionary(node, false);
  }
  void* fresh = plist_new_dict();
  Put(index, fresh);
  return new (std::nothrow) CPListDictionary(fresh, true);
}

// Inside the class this name hides libplist's function of the same name, so an unqualified call
// here would find the member.
int CPListArray::plist_to_xml(char*& out) const { return WriteToBuffer(array, true, out); }

int CPListArray::plist_to_bin(char*& out) const { return WriteToBuffer(array, false, out); }

void CPListArray::plist_from_xml(const char* bytes, int length) {
  // Parsed before Close, so `bytes` may even lie in memory that belongs to the old array. The old
  // array is dropped whether or not parsing succeeds.
  void* parsed = ParseBytes(bytes, length, true);
  Close();
  Hold(parsed, true);
}

void CPListArray::plist_from_bin(const char* bytes, int length) {
  void* parsed = ParseBytes(bytes, length, false);
  Close();
  Hold(parsed, true);
}

bool CPListArray::WriteCurrentTime(int index) { return Put(index, NewCurrentTime()); }

bool CPListArray::ReadBool(int index, bool& out) const { return GetBool(Item(index), out); }
bool CPListArray::ReadInt8(int index, signed char& out) const {
  // An index out of range reaches the getter as a null node and fails there like a value of the
  // wrong kind. The type of `out` selects the conversion.
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadInt16(int index, short& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadInt32(int index, int& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadInt64(int index, long long& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadLong(int index, long& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadFloat(int index, float& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadDouble(int index, double& out) const {
  return GetNumber(Item(index), out);
}
bool CPListArray::ReadString(int index, std::string& out) const {
  return GetString(Item(index), out);
}
bool CPListArray::ReadData(int index, std::string& out) const {
  return GetData(Item(index), out);
}
bool CPListArray::ReadDatetime(int index, std::string& out) const {
  return GetDatetime(Item(index), out);
}

bool CPListArray::WriteBool(int index, bool value) { return Put(index, NewBool(value)); }
bool CPListArray::WriteInt8(int index, signed char value) {
  return Put(index, NewInteger(value));
}
bool CPListArray::WriteInt16(int index, short value) {
  return Put(index, NewInteger(value));
}
bool CPListArray::WriteInt32(int index, int value) { return Put(index, NewInteger(value)); }
bool CPListArray::WriteInt64(int index, long long value) {
  return Put(index, NewInteger(value));
}
bool CPListArray::WriteLong(int index, long value) { return Put(index, NewInteger(value)); }
bool CPListArray::WriteFloat(int index, float value) { return Put(index, NewReal(value)); }
bool CPListArray::WriteDouble(int index, double value) {
  return Put(index, NewReal(value));
}
bool CPListArray::WriteString(int index, const std::string& value) {
  return Put(index, NewString(value));
}
bool CPListArray::WriteData(int index, const std::string& value) {
  return Put(index, NewData(value));
}
bool CPListArray::WriteDatetime(int index, const std::string& value) {
  return Put(index, NewDatetime(value));
}
