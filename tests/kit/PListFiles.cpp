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
    if (plist_dict_get_size(node) == 1 && uid && plist_get_node_type(uid) == PLIST_UINT) {
      uint64_t value = 0;
      plist_get_uint_val(uid, &value);
      return plist_new_uid(value);
    }
    std::vector<std::string> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      if (!value) break;
      keys.emplace_back(key);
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

}  // namespace kit
