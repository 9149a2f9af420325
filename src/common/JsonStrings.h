// Text that a large JSON document borrows instead of copying string by
// string: values and member names are copied once into big blocks, and the
// document's strings point there (JsonCpp's StaticString), so a member
// costs its tree node and its bytes, not two more allocations.
//
// Ownership: every Json::Value made through a store, every member named
// through it, and every copy of a tree holding them, must be destroyed (or
// reassigned) before the store. Not thread-safe: one store per document.
#ifndef BRINDLE_COMMON_JSON_STRINGS_H
#define BRINDLE_COMMON_JSON_STRINGS_H

#include <json/json.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class JsonStringStore {
 public:
  JsonStringStore() = default;
  JsonStringStore(const JsonStringStore&) = delete;
  JsonStringStore& operator=(const JsonStringStore&) = delete;

  // A string value of `text` pointing into the store. A text holding a NUL
  // byte cannot be borrowed (JsonCpp reads a borrowed text up to its NUL)
  // and comes back as an ordinary, owning value. Throws std::bad_alloc.
  Json::Value Text(const std::string& text);

  // object[name], the name kept once in the store (as an ordinary key when
  // it holds a NUL byte). `object` must be null or an object. Throws
  // std::bad_alloc.
  Json::Value& Member(Json::Value& object, const std::string& name);

  // Bytes held, for measurements.
  size_t BytesHeld() const { return held_; }

 private:
  const char* Copy(const char* bytes, size_t count);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t held_ = 0;
  std::unordered_map<std::string, const char*> names_;
};

#endif  // BRINDLE_COMMON_JSON_STRINGS_H
