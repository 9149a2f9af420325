/*
 * Produces property lists as bytes in two ways: XML text that libplist can convert to binary, and
 * binary lists assembled by hand for shapes a normal writer would not give. In the second,
 * BinaryContainer encodes one array or dictionary and BinaryPlist joins the objects with an offset
 * table and trailer. Objects refer to each other by their position in the vector, so the order in
 * which they are pushed decides what points where. The deep, shared and self-holding lists are
 * built on these.
 */
#include "kit/PListFiles.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kit {
namespace {

// Replaces every CF$UID dict under `node` by a UID node; returns the node
// that stands in `node`'s place (itself or its replacement).
plist_t PromoteUids(plist_t node) {
  const plist_type type = plist_get_node_type(node);
  if (type == PLIST_DICT) {
    plist_t uid = plist_dict_get_item(node, "CF$UID");
    // The dictionary must hold nothing else, so one that merely has such a key among others is
    // kept. A lone CF$UID of 5 becomes the UID 5.
    if (plist_dict_get_size(node) == 1 && uid && plist_get_node_type(uid) == PLIST_UINT) {
      uint64_t value = 0;
      plist_get_uint_val(uid, &value);
      // The old node is not freed here: setting the new one in the parent frees it, and
      // XmlPlistToBinary frees an old root itself.
      return plist_new_uid(value);
    }
    // Keys are gathered first, so no item is replaced while the iterator is in use.
    std::vector<std::string> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      if (!value) break;
      keys.emplace_back(key);
      // The iterator hands out an allocated copy of the key, which the caller must free.
      free(key);
    }
    free(iter);
    for (const std::string& key : keys) {
      plist_t child = plist_dict_get_item(node, key.c_str());
      plist_t promoted = PromoteUids(child);
      if (promoted != child) plist_dict_set_item(node, key.c_str(), promoted);
    }
  } else if (type == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      plist_t child = plist_array_get_item(node, i);
      plist_t promoted = PromoteUids(child);
      if (promoted != child) plist_array_set_item(node, promoted, i);
    }
  }
  return node;
}

}  // namespace

std::string PlistXml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

std::string XmlPlistToBinary(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (!root) return "";
  plist_t promoted = PromoteUids(root);
  // The root has no parent to swap it in, so a root that is itself a CF$UID dictionary is replaced
  // here.
  if (promoted != root) {
    plist_free(root);
    root = promoted;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  if (!bytes) return "";
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  return out;
}

namespace {

void PutBigEndian(std::string& out, uint64_t value, unsigned bytes) {
  // The highest byte goes first: 258 in 4 bytes is 00 00 01 02. Bits beyond the given width are
  // dropped.
  for (unsigned i = bytes; i > 0; --i) out += static_cast<char>((value >> (8 * (i - 1))) & 0xFF);
}

}  // namespace

std::string BinaryPlist(const std::vector<std::string>& objects, uint64_t top, unsigned refSize) {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string& object : objects) {
    // Taken before the object is added, so it marks the object's first byte. The first is at 8,
    // right after the header.
    offsets.push_back(out.size());
    out += object;
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) PutBigEndian(out, offset, 4);
  // The trailer starts here and must be exactly 32 bytes, as readers find it from the end of the
  // file: 6 zero bytes, two size bytes and three 8-byte numbers.
  out.append(6, '\0');
  out += static_cast<char>(4);
  // Must equal the refSize given to BinaryContainer for these objects, or their references are
  // read at the wrong width.
  out += static_cast<char>(refSize);
  PutBigEndian(out, objects.size(), 8);
  PutBigEndian(out, top, 8);
  PutBigEndian(out, table, 8);
  return out;
}

std::string BinaryContainer(unsigned char marker, const std::vector<uint64_t>& refs, unsigned refSize) {
  // A dictionary lists all its key references and then all its value references, but counts pairs:
  // 6 references give a count of 3 and the marker D3.
  const uint64_t count = (marker & 0xF0) == 0xD0 ? refs.size() / 2 : refs.size();
  std::string out;
  // The low four bits hold counts up to 14; 15 there means that an integer with the count follows.
  // Three elements give A3, fifteen give AF 13 and eight count bytes.
  if (count < 15) {
    out += static_cast<char>((marker & 0xF0) | count);
  } else {
    out += static_cast<char>((marker & 0xF0) | 0x0F);
    out += static_cast<char>(0x13);  // an 8-byte integer follows
    PutBigEndian(out, count, 8);
  }
  for (uint64_t ref : refs) PutBigEndian(out, ref, refSize);
  return out;
}

std::string DeepBinaryArrays(size_t depth) {
  std::vector<std::string> objects;
  objects.reserve(depth);
  // Object i holds only object i + 1, and the empty array pushed afterwards ends the chain.
  // Writing i + 1 < depth avoids wrapping below zero, so depths 0 and 1 both give one empty array.
  for (size_t i = 0; i + 1 < depth; ++i) objects.push_back(BinaryContainer(0xA0, {i + 1}));
  objects.push_back(BinaryContainer(0xA0, {}));
  return BinaryPlist(objects);
}

std::string DeepXmlArrays(size_t depth) {
  std::string body;
  // 15 is the length of one opening and one closing tag, 7 + 8.
  body.reserve(depth * 15);
  for (size_t i = 0; i < depth; ++i) body += "<array>";
  for (size_t i = 0; i < depth; ++i) body += "</array>";
  return PlistXml(body);
}

std::string PaddedSharing(size_t levels, size_t padding) {
  // Root: the first shared array and a data object of `padding` bytes.
  std::vector<std::string> objects{BinaryContainer(0xA0, {1, levels + 2})};
  // Each level names the next one twice, so a reader that expands references doubles its work per
  // level: 3 levels reach the text 2 * 2 * 2 = 8 times. The text lands at index levels + 1 and the
  // data at levels + 2, as the root expects.
  for (uint64_t i = 1; i <= levels; ++i) objects.push_back(BinaryContainer(0xA0, {i + 1, i + 1}));
  // 0x51 marks an ASCII string of one character. The literal is split because "\x51a" would be
  // read as a single hex escape.
  objects.push_back("\x51" "a");
  // 0x4F is a data object whose length follows, and 0x12 announces that length as a 4-byte
  // integer, so `padding` must fit in 32 bits.
  std::string data("\x4F\x12", 2);
  PutBigEndian(data, padding, 4);
  data.append(padding, '\0');
  objects.push_back(std::move(data));
  return BinaryPlist(objects);
}

std::vector<HostilePList> HostilePLists() {
  // Fifteen references force the long count form. Cutting to 2 bytes keeps AF 13 and drops the
  // true count and references, so that 2^40 can take the count's place.
  std::string hugeCount = BinaryContainer(0xA0, std::vector<uint64_t>(15, 1));
  hugeCount.resize(2);
  PutBigEndian(hugeCount, uint64_t{1} << 40, 8);
  std::vector<std::string> shared;
  // Objects 0 to 59 each name the next one twice and object 60 is the text, so full expansion
  // would reach it 2^60 times from a very small file.
  for (uint64_t i = 0; i < 60; ++i) shared.push_back(BinaryContainer(0xA0, {i + 1, i + 1}));
  shared.push_back("\x51" "a");
  const std::string deepXml = DeepXmlArrays(200000);
  const std::string deepPlist = deepXml.substr(deepXml.find("<plist"));  // no declaration, no doctype
  return {
      {"100,000 nested arrays, binary", DeepBinaryArrays(100000)},
      {"200,000 nested arrays, XML", deepXml},
      // The reader passes over quoted text in a doctype or an instruction,
      // and takes "<?>" as a whole instruction: a pass that did not would
      // take the rest for markup to skip.
      {"200,000 nested arrays, XML, after a doctype quoting '['", "<!DOCTYPE x \"[\">" + deepPlist},
      {"200,000 nested arrays, XML, after \"<?>\"", "<?>" + deepPlist},
      {"200,000 nested arrays, XML, after an instruction quoting \"?><!--\"",
       "<?x a=\"?><!--\"?>" + deepPlist},
      {"an array claiming 2^40 elements", BinaryPlist({hugeCount + std::string(8, '\0'), "\x51" "a"})},
      {"an array holding itself", BinaryPlist({BinaryContainer(0xA0, {0})})},
      {"arrays sharing their elements 60 times over", BinaryPlist(shared)},
      {"arrays sharing their elements 21 times over, padded to 4 MB", PaddedSharing(21, 4u << 20)},
  };
}

}  // namespace kit
