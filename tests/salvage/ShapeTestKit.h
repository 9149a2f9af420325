// What the shaper tests share: a context with its own stop flag, and the
// shaped objects of a store.
#ifndef BRINDLE_TESTS_SALVAGE_SHAPE_TEST_KIT_H
#define BRINDLE_TESTS_SALVAGE_SHAPE_TEST_KIT_H

#include <json/json.h>

#include <atomic>
#include <functional>
#include <string>

#include "kit/ParseJson.h"
#include "kit/StoreContentKit.h"
#include "kit/TestKit.h"
#include "search/Shapers.h"

namespace shape_test {

using Shaper = std::function<int(const salvage_search::StoreContent&, salvage_search::ShapeContext&, Json::Value&)>;

// Runs `shaper` on `store`; the objects it appended (null: none).
inline Json::Value Shaped(const Shaper& shaper, const salvage_search::StoreContent& store, int* rc = nullptr) {
  salvage_search::ValueForms forms;
  std::atomic<bool> stopped{false};
  salvage_search::ShapeContext context{forms, stopped};
  Json::Value out;
  const int result = shaper(store, context, out);
  if (rc != nullptr) *rc = result;
  return out;
}

// The same for a shaper that writes its objects as text: they are parsed
// back (a text that is no JSON fails the test).
using TextShaper =
    std::function<int(const salvage_search::StoreContent&, salvage_search::ShapeContext&, salvage_search::DocumentItems&)>;
inline Json::Value Shaped(const TextShaper& shaper, const salvage_search::StoreContent& store, int* rc = nullptr) {
  salvage_search::ValueForms forms;
  std::atomic<bool> stopped{false};
  salvage_search::ShapeContext context{forms, stopped};
  salvage_search::DocumentItems items;
  const int result = shaper(store, context, items);
  if (rc != nullptr) *rc = result;
  if (items.count == 0) {
    EXPECT_EQ("", items.text);
    return Json::Value();
  }
  const Json::Value out = kit::ParseJson(items.Array());
  EXPECT_EQ(items.count, out.size());
  return out;
}

// The string members of `object` named by `keys`, joined by "|", to compare
// a whole object in one line.
inline std::string Fields(const Json::Value& object, std::initializer_list<const char*> keys) {
  std::string out;
  bool first = true;
  for (const char* key : keys) {
    if (!first) out += "|";
    first = false;
    out += object[key].isString() ? object[key].asString() : "<" + object[key].toStyledString() + ">";
  }
  return out;
}

}  // namespace shape_test

#endif  // BRINDLE_TESTS_SALVAGE_SHAPE_TEST_KIT_H
