/*
 * Wraps one libplist dictionary node and gives typed access to its values by key. Every look-up
 * goes through Item and every store through Put, so the checks for a valid object and a usable key
 * sit in those two places, repeated only where a new container is created. The plist_value helpers
 * convert between nodes and C++ values. Hold and Close keep `dict` and `owns` in step: a null
 * `dict` means an invalid object that owns nothing. Child objects share nodes with their parent
 * and copy nothing.
 */
#include "common/PListDictionary.h"

#include <plist/plist.h>

#include <cstdlib>
#include <new>

#include "common/PList.h"
#include "common/PListValue.h"

using namespace plist_value;

CPListDictionary::CPListDictionary(const char* path) {
  if (!path || !*path) {
    Hold(plist_new_dict(), true);
  } else {
    Parse(path);
  }
}

CPListDictionary::CPListDictionary(const void* node, bool owning) {
  Hold(const_cast<void*>(node), owning);
}

CPListDictionary::CPListDictionary(const wchar_t* path) {
  if (!path || !*path) {
    Hold(plist_new_dict(), true);
    return;
  }
  // Converting the path allocates memory and may throw; the handler then leaves an invalid object.
  // A path that cannot be converted becomes "", which also ends as invalid and not as a new empty
  // dictionary.
  try {
    Parse(CStringConverter::Unicode2Utf8(path).c_str());
  } catch (...) {
    Close();
  }
}

CPListDictionary::~CPListDictionary() { Close(); }

// Does not release the node held before, so outside the constructors Close must come first. An
// owned node of another kind, such as the array at the top of a parsed file, is freed here instead
// of leaking.
void CPListDictionary::Hold(void* node, bool owning) {
  if (node && plist_get_node_type(node) == PLIST_DICT) {
    dict = node;
    owns = owning;
  } else {
    ReleaseIfOwned(node, owning);
    dict = nullptr;
    owns = false;
  }
}

void CPListDictionary::Close() {
  ReleaseIfOwned(dict, owns);
  dict = nullptr;
  owns = false;
}

bool CPListDictionary::Parse(const char* path) {
  // The old dictionary is given up before the file is read, so a failed parse does not bring it
  // back, and children borrowed from it must no longer be used.
  Close();
  Hold(ParsePList(path), true);
  return IsValid();
}

bool CPListDictionary::Save(const char* path) const { return SavePList(dict, path); }

void* CPListDictionary::Item(const char* key) const {
  if (!dict || !IsKey(key)) return nullptr;
  return plist_dict_get_item(dict, key);
}

bool CPListDictionary::Put(const char* key, void* node) {
  if (!node) return false;
  if (!dict || !IsKey(key)) {
    // The caller has already handed the node over and keeps no other way to free it, so a refused
    // store must free it here.
    plist_free(node);
    return false;
  }
  // Frees the value the key held before.
  plist_dict_set_item(dict, key, node);
  return true;
}

bool CPListDictionary::IsExist(const char* key) const { return Item(key) != nullptr; }

long CPListDictionary::GetCount() const {
  return dict ? static_cast<long>(plist_dict_get_size(dict)) : 0;
}

bool CPListDictionary::Delete(const char* key) {
  // Tested first so that the result tells whether the key was there.
  if (!Item(key)) return false;
  plist_dict_remove_item(dict, key);
  return true;
}

CPListArray* CPListDictionary::ReadArray(const char* key) const {
  void* node = Item(key);
  if (!node || plist_get_node_type(node) != PLIST_ARRAY) return nullptr;
  return new (std::nothrow) CPListArray(node, false);
}

CPListDictionary* CPListDictionary::ReadDictionary(const char* key) const {
  void* node = Item(key);
  // A value of another kind gives null, the same answer as an absent key; IsExist tells the two
  // apart.
  if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return new (std::nothrow) CPListDictionary(node, false);
}

CPListArray* CPListDictionary::WriteArray(const char* key) {
  // With the object and key checked here, Put cannot refuse and free the new array, which the
  // child below still points to.
  if (!dict || !IsKey(key)) return nullptr;
  void* node = Item(key);
  if (node && plist_get_node_type(node) == PLIST_ARRAY) {
    return new (std::nothrow) CPListArray(node, false);
  }
  // Reached when the key is absent or holds another kind; in the second case Put frees the old
  // value, so objects that borrowed it become unusable.
  void* fresh = plist_new_array();
  Put(key, fresh);
  return new (std::nothrow) CPListArray(fresh, true);
}

CPListDictionary* CPListDictionary::WriteDictionary(const char* key) {
  if (!dict || !IsKey(key)) return nullptr;
  void* node = Item(key);
  if (node && plist_get_node_type(node) == PLIST_DICT) {
    return new (std::nothrow) CPListDictionary(node, false);
  }
  void* fresh = plist_new_dict();
  Put(key, fresh);
  // Marked owning although the parent holds the node: ReleaseIfOwned leaves a node with a parent
  // alone, so deleting the child does not take the dictionary out of its parent.
  return new (std::nothrow) CPListDictionary(fresh, true);
}

int CPListDictionary::ReadKeyAndValue(void**& keys, void**& values) const {
  keys = nullptr;
  values = nullptr;
  const uint32_t count = dict ? plist_dict_get_size(dict) : 0;
  if (count == 0) return 0;
  void** k = static_cast<void**>(std::malloc(count * sizeof(void*)));
  void** v = static_cast<void**>(std::malloc(count * sizeof(void*)));
  plist_dict_iter iter = nullptr;
  if (k && v) plist_dict_new_iter(dict, &iter);
  // One test covers a failed allocation of either array and a failed iterator, since `iter` stays
  // null in all these cases; free() accepts the null pointers.
  if (!iter) {
    std::free(k);
    std::free(v);
    return 0;
  }
  uint32_t filled = 0;
  while (filled < count) {
    plist_t value = nullptr;
    // The key text is not asked for, because libplist would return a copy that had to be freed;
    // the key node is found from its value instead.
    plist_dict_next_item(dict, iter, nullptr, &value);
    // Ends the loop if the iterator runs out early. The result is the number filled, not `count`,
    // so a caller does not read unset slots.
    if (!value) break;
    k[filled] = plist_dict_item_get_key(value);
    v[filled] = value;
    ++filled;
  }
  std::free(iter);
  keys = k;
  values = v;
  return static_cast<int>(filled);
}

int CPListDictionary::plist_to_xml(char*& out) const { return WriteToBuffer(dict, true, out); }

int CPListDictionary::plist_to_bin(char*& out) const { return WriteToBuffer(dict, false, out); }

void CPListDictionary::plist_from_xml(const char* bytes, int length) {
  // Parsing comes before Close, so input stored inside the old dictionary is still valid while it
  // is read. Failed parsing yields null, and Hold then leaves the object invalid.
  void* parsed = ParseBytes(bytes, length, true);
  Close();
  Hold(parsed, true);
}

void CPListDictionary::plist_from_bin(const char* bytes, int length) {
  void* parsed = ParseBytes(bytes, length, false);
  Close();
  Hold(parsed, true);
}

bool CPListDictionary::WriteCurrentTime(const char* key) { return Put(key, NewCurrentTime()); }

bool CPListDictionary::ReadBool(const char* key, bool& out) const { return GetBool(Item(key), out); }
bool CPListDictionary::ReadInt8(const char* key, signed char& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadInt16(const char* key, short& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadInt32(const char* key, int& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadInt64(const char* key, long long& out) const {
  return GetNumber(Item(key), out);
}
// Fills a long long, whereas ReadLong of CPListArray fills a long.
bool CPListDictionary::ReadLong(const char* key, long long& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadFloat(const char* key, float& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadDouble(const char* key, double& out) const {
  return GetNumber(Item(key), out);
}
bool CPListDictionary::ReadString(const char* key, std::string& out) const {
  return GetString(Item(key), out);
}
bool CPListDictionary::ReadData(const char* key, std::string& out) const {
  return GetData(Item(key), out);
}
bool CPListDictionary::ReadDatetime(const char* key, std::string& out) const {
  return GetDatetime(Item(key), out);
}

bool CPListDictionary::WriteBool(const char* key, bool value) { return Put(key, NewBool(value)); }
bool CPListDictionary::WriteInt8(const char* key, signed char value) {
  return Put(key, NewInteger(value));
}
bool CPListDictionary::WriteInt16(const char* key, short value) {
  return Put(key, NewInteger(value));
}
bool CPListDictionary::WriteInt32(const char* key, int value) { return Put(key, NewInteger(value)); }
bool CPListDictionary::WriteInt64(const char* key, long long value) {
  return Put(key, NewInteger(value));
}
bool CPListDictionary::WriteLong(const char* key, long value) { return Put(key, NewInteger(value)); }
bool CPListDictionary::WriteFloat(const char* key, float value) { return Put(key, NewReal(value)); }
bool CPListDictionary::WriteDouble(const char* key, double value) {
  return Put(key, NewReal(value));
}
bool CPListDictionary::WriteString(const char* key, const std::string& value) {
  // Looks at the first byte, not the length, so a text that starts with NUL is refused like an
  // empty one. The value already under the key stays, so writing "" does not clear it; Delete
  // does.
  if (value.c_str()[0] == '\0') return false;
  return Put(key, NewString(value));
}
bool CPListDictionary::WriteData(const char* key, const std::string& value) {
  return Put(key, NewData(value));
}
bool CPListDictionary::WriteDatetime(const char* key, const std::string& value) {
  // A text that is no valid date gives a null node, which Put turns into false before it touches
  // the key, so the earlier value survives.
  return Put(key, NewDatetime(value));
}
