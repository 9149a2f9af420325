/*
 * Walks a property list recursively and calls the typed readers on its keys or indexes, ignoring
 * what they return, so that damaged input shows itself as a crash or leak. Dictionary and array
 * walks call each other for children, and a depth count passed down bounds the recursion.
 * ConvertBoth is a separate exercise that writes a container in both formats and loads the results
 * into a new one.
 */
#include "kit/PListExercise.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/KeyedArchive.h"

namespace kit {
namespace {

void ExerciseArray(CPListArray& array, int depth);

// The dictionary's keys as its XML form names them (libplist's own key
// reader asserts on a key holding a NUL byte, which a damaged binary list
// can have; a reader never asks for such a key).
std::vector<std::string> KeyNames(const CPListDictionary& dict) {
  std::vector<std::string> names;
  char* xml = nullptr;
  if (dict.plist_to_xml(xml) > 0) {
    pugi::xml_document doc;
    if (doc.load_string(xml)) {
      for (pugi::xml_node key : doc.child("plist").child("dict").children("key")) names.emplace_back(key.text().get());
    }
  }
  // Still null if nothing was written, which free accepts.
  std::free(xml);
  return names;
}


void ExerciseDictionary(CPListDictionary& dict, int depth) {
  // The root has depth 0, so depths 0 to 12 are read and a container at depth 13 returns at once.
  if (!dict.IsValid() || depth > 12) return;
  void** keys = nullptr;
  void** values = nullptr;
  dict.ReadKeyAndValue(keys, values);
  // Only the two arrays are freed here; the call is made for its own sake, as the names below come
  // from the XML form.
  std::free(keys);
  std::free(values);
  const std::vector<std::string> names = KeyNames(dict);
  for (const std::string& name : names) {
    const char* k = name.c_str();
    // These may stay unset when a read fails, which does no harm because their values are not
    // used. Each key goes to all the readers, whatever its real type, so mismatched reads are
    // covered too.
    bool b;
    signed char i8;
    short i16;
    int i32;
    long long i64;
    float f;
    double d;
    std::string s;
    dict.IsExist(k);
    dict.ReadBool(k, b);
    dict.ReadInt8(k, i8);
    dict.ReadInt16(k, i16);
    dict.ReadInt32(k, i32);
    dict.ReadInt64(k, i64);
    dict.ReadLong(k, i64);
    dict.ReadFloat(k, f);
    dict.ReadDouble(k, d);
    dict.ReadString(k, s);
    dict.ReadData(k, s);
    dict.ReadDatetime(k, s);
    // The returned wrapper belongs to the caller. It is released at the end of this pass, while
    // the parent is still alive.
    std::unique_ptr<CPListArray> a(dict.ReadArray(k));
    if (a) ExerciseArray(*a, depth + 1);
    std::unique_ptr<CPListDictionary> child(dict.ReadDictionary(k));
    if (child) ExerciseDictionary(*child, depth + 1);
  }
}

void ExerciseArray(CPListArray& array, int depth) {
  if (!array.IsValid() || depth > 12) return;
  ReadPlistArrayKeyValueIndexMap(&array);
  const long count = array.GetCount();
  // Covers one index before the start and one past the end: a count of 3 reads -1 to 3, and a
  // count of 100 stops at 63.
  for (int i = -1; i <= count && i < 64; ++i) {
    bool b;
    int i32;
    long l;
    double d;
    std::string s;
    array.ReadBool(i, b);
    array.ReadInt32(i, i32);
    array.ReadLong(i, l);
    array.ReadDouble(i, d);
    array.ReadString(i, s);
    array.ReadData(i, s);
    array.ReadDatetime(i, s);
    std::unique_ptr<CPListArray> a(array.ReadArray(i));
    if (a) ExerciseArray(*a, depth + 1);
    std::unique_ptr<CPListDictionary> child(array.ReadDictionary(i));
    if (child) ExerciseDictionary(*child, depth + 1);
  }
}

template <typename Container>
void ConvertBoth(Container& c) {
  if (!c.IsValid()) return;
  char* xml = nullptr;
  const int n = c.plist_to_xml(xml);
  char* bin = nullptr;
  const int m = c.plist_to_bin(bin);
  Container again;
  // The lengths are passed on unchecked, so the loaders also meet the outcome of a failed write.
  // The binary form is loaded into the object that already took the XML.
  again.plist_from_xml(xml, n);
  again.plist_from_bin(bin, m);
  std::free(xml);
  std::free(bin);
}


}  // namespace

void ExercisePList(CPListDictionary& dict) { ExerciseDictionary(dict, 0); }
void ExercisePList(CPListArray& array) { ExerciseArray(array, 0); }
void ConvertAndWrite(CPListDictionary& dict) { ConvertBoth(dict); }
void ConvertAndWrite(CPListArray& array) { ConvertBoth(array); }

}  // namespace kit
