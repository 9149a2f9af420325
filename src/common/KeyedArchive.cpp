/*
 * Turns the references in an archive's first object into a map from field name to object index.
 * Element 1 of the array supplies two parallel arrays, which are each rendered to XML and parsed
 * again, because the references are read from their XML form. The two documents are then walked
 * side by side: the index from the keys side is resolved to a string at once, the one from the
 * values side is stored unresolved.
 */
#include "common/KeyedArchive.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include <pugixml.hpp>

namespace {

struct MallocFree {
  void operator()(char* p) const { std::free(p); }
};
using XmlText = std::unique_ptr<char, MallocFree>;

// A reference written as XML is <dict><key>CF$UID</key><integer>N</integer>
// </dict>: N is the text of the element's first "integer" child. Read as
// atoi reads (no digits give 0), kept within int.
int ReferenceIndex(const pugi::xml_node& element) {
  // A missing "integer" child yields empty text, not null, so strtol gives 0.
  const char* text = element.child("integer").text().get();
  const long value = std::strtol(text, nullptr, 10);
  // Where long is wider than int, a plain cast could wrap a huge number onto a valid index;
  // 4294967297 would become 1.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool LoadArrayXml(const CPListArray* array, XmlText& text, pugi::xml_document& doc) {
  if (!array || !array->IsValid()) return false;
  char* raw = nullptr;
  if (array->plist_to_xml(raw) <= 0) {
    // `raw` may still be null here, which free accepts.
    std::free(raw);
    return false;
  }
  text.reset(raw);
  // parse_default (116): CDATA, escapes, end-of-line and attribute
  // whitespace handling; whitespace-only text between elements is dropped.
  return doc.load_string(text.get(), pugi::parse_default);
}

std::unordered_map<std::string, int> BuildMap(CPListArray* objects) {
  std::unordered_map<std::string, int> map;
  if (!objects || !objects->IsValid()) return map;
  std::unique_ptr<CPListDictionary> root(objects->ReadDictionary(1));
  if (!root || !root->IsValid()) return map;
  std::unique_ptr<CPListArray> keys(root->ReadArray("NS.keys"));
  std::unique_ptr<CPListArray> values(root->ReadArray("NS.objects"));
  if (!keys || !keys->IsValid() || !values || !values->IsValid()) return map;

  XmlText keysText, valuesText;
  pugi::xml_document keysDoc, valuesDoc;
  if (!LoadArrayXml(keys.get(), keysText, keysDoc) ||
      !LoadArrayXml(values.get(), valuesText, valuesDoc)) {
    return map;
  }
  pugi::xml_node k = keysDoc.child("plist").child("array").first_child();
  pugi::xml_node v = valuesDoc.child("plist").child("array").first_child();
  for (; k && v; k = k.next_sibling(), v = v.next_sibling()) {
    std::string name;
    // Breaking here, not skipping, keeps the entries already read.
    if (!objects->ReadString(ReferenceIndex(k), name)) break;
    map.emplace(std::move(name), ReferenceIndex(v));
  }
  return map;
}

}  // namespace

std::unordered_map<std::string, int> ReadPlistArrayKeyValueIndexMap(CPListArray* objects) {
  try {
    return BuildMap(objects);
  } catch (...) {
    // Unlike a break in the walk, an exception drops the entries gathered so far.
    return {};
  }
}
