/*
 * Keeps NUL-terminated copies of text in append-only blocks, so JsonCpp strings can point there
 * instead of owning their bytes.
 */
#include "common/JsonStrings.h"

#include <cstring>
#include <utility>

namespace {

constexpr size_t kBlockSize = 1u << 20;
// A text this long gets a block of its own, so blocks stay well used.
constexpr size_t kOwnBlockFrom = kBlockSize / 8;

}  // namespace

const char* JsonStringStore::Copy(const char* bytes, size_t count) {
  const size_t needed = count + 1;
  char* at;
  // A text of 131071 bytes needs 131072 with its NUL and is the shortest to get its own block;
  // next_ and left_ stay, so the shared block goes on filling.
  if (needed >= kOwnBlockFrom) {
    std::unique_ptr<char[]> block(new char[needed]);
    at = block.get();
    blocks_.push_back(std::move(block));
    held_ += needed;
  } else {
    if (needed > left_) {
      std::unique_ptr<char[]> block(new char[kBlockSize]);
      next_ = block.get();
      blocks_.push_back(std::move(block));
      left_ = kBlockSize;
      held_ += kBlockSize;
    }
    at = next_;
    next_ += needed;
    left_ -= needed;
  }
  if (count > 0) std::memcpy(at, bytes, count);
  at[count] = '\0';
  return at;
}

Json::Value JsonStringStore::Text(const std::string& text) {
  if (text.find('\0') != std::string::npos) return Json::Value(text);
  return Json::Value(Json::StaticString(Copy(text.data(), text.size())));
}

Json::Value& JsonStringStore::Member(Json::Value& object, const std::string& name) {
  if (name.find('\0') != std::string::npos) return object[name];
  // A repeated name reuses its first copy, so it costs its bytes once however many objects carry
  // it.
  auto found = names_.find(name);
  if (found == names_.end()) found = names_.emplace(name, Copy(name.data(), name.size())).first;
  return object[Json::StaticString(found->second)];
}
