// Property lists and keyed archives, binary and XML, as every reader reads
// them: the shape check, libplist, the typed readers, the keyed-archive
// map, and writing them out again.
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "common/KeyedArchive.h"
#include "common/NestingLimit.h"
#include "common/PListArray.h"
#include "common/PListDictionary.h"
#include "common/PListShape.h"
#include "common/PListValue.h"
#include "kit/PListExercise.h"

namespace {

// What the check lets through, libplist must build within the limits: a
// deeper or larger tree means the two read the bytes differently, which a
// crash would show only for inputs far longer than the fuzzer makes.
void ExpectWithinLimits(const char* bytes, int length, bool xmlOnly) {
  plist_t root = plist_value::ParseBytes(bytes, length, xmlOnly);
  if (root == nullptr) return;
  std::vector<std::pair<plist_t, int>> open{{root, 1}};
  uint64_t values = 0;
  int depth = 0;
  while (!open.empty()) {
    const auto [node, level] = open.back();
    open.pop_back();
    ++values;
    if (level > depth) depth = level;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) open.emplace_back(plist_array_get_item(node, i), level + 1);
    } else if (plist_get_node_type(node) == PLIST_DICT) {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        // No key asked for: libplist asserts on a key holding a NUL byte.
        plist_t value = nullptr;
        plist_dict_next_item(node, it, nullptr, &value);
        if (value == nullptr) break;
        ++values;
        open.emplace_back(value, level + 1);
      }
      std::free(it);
    }
  }
  plist_free(root);
  if (depth > kMaxNestingDepth || values > PListValueBudget(static_cast<size_t>(length))) {
    std::fprintf(stderr, "the shape check passed a list of depth %d and %llu values\n", depth,
                 static_cast<unsigned long long>(values));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  CheckPListShape(bytes, size, false);
  CheckPListShape(bytes, size, true);
  ExpectWithinLimits(bytes, length, false);
  ExpectWithinLimits(bytes, length, true);

  CPListDictionary dict;
  dict.plist_from_bin(bytes, length);
  kit::ExercisePList(dict);
  std::unique_ptr<CPListArray> objects(dict.ReadArray("$objects"));
  if (objects) ReadPlistArrayKeyValueIndexMap(objects.get());
  kit::ConvertAndWrite(dict);

  CPListArray array;
  array.plist_from_bin(bytes, length);
  kit::ExercisePList(array);
  kit::ConvertAndWrite(array);

  CPListDictionary fromXml;
  fromXml.plist_from_xml(bytes, length);
  kit::ExercisePList(fromXml);
  return 0;
}
