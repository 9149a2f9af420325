// The library's JSON text writer. It writes exactly the bytes that
// JsonCpp's StreamWriterBuilder gives with "commentStyle" "None" and
// "indentation" three blanks (every other setting at its default): objects
// one member a line with " : ", nested containers opened on a line of their
// own, short arrays of scalars on one line, strings with non-ASCII text as
// \u escapes, doubles with 17 significant digits. It writes into one
// growing buffer instead of a stream, and can free a tree part by part as
// it goes, so that a large document and its text are never both whole in
// memory.
#ifndef BRINDLE_COMMON_JSON_TEXT_WRITER_H
#define BRINDLE_COMMON_JSON_TEXT_WRITER_H

#include <json/json.h>

#include <cstddef>
#include <functional>
#include <string>

// A text in one malloc'ed buffer that grows by realloc (so a large text
// never needs a second copy of itself to grow). Owns the buffer.
class JsonTextBuffer {
 public:
  JsonTextBuffer() = default;
  ~JsonTextBuffer();
  JsonTextBuffer(JsonTextBuffer&& other) noexcept;
  JsonTextBuffer& operator=(JsonTextBuffer&& other) noexcept;
  JsonTextBuffer(const JsonTextBuffer&) = delete;
  JsonTextBuffer& operator=(const JsonTextBuffer&) = delete;

  const char* data() const { return size_ > front_ ? data_ + front_ : ""; }
  size_t size() const { return size_ - front_; }
  // The text followed by a NUL that is no part of it (as a host reading
  // past the length finds it). Throws std::bad_alloc.
  const char* c_str() {
    push_back('\0');
    --size_;
    return data_ + front_;
  }
  // The buffer handed over (null when empty), the text at its start; the
  // caller frees it with free(). The text is not NUL-terminated.
  char* release();

  // The first `count` bytes written are no part of the text any more.
  void SkipFront(size_t count) { front_ += count < size() ? count : size(); }
  // Overwrites `count` bytes at `at` (counted from data(); they must
  // have been written).
  void Overwrite(size_t at, const char* bytes, size_t count) { __builtin_memcpy(data_ + front_ + at, bytes, count); }

  // Throws std::bad_alloc when memory runs out.
  void reserve(size_t capacity);
  void append(const char* bytes, size_t count) {
    if (count > capacity_ - size_) Grow(count);
    __builtin_memcpy(data_ + size_, bytes, count);
    size_ += count;
  }
  void append(size_t count, char ch) {
    if (count > capacity_ - size_) Grow(count);
    __builtin_memset(data_ + size_, ch, count);
    size_ += count;
  }
  void push_back(char ch) {
    if (size_ == capacity_) Grow(1);
    data_[size_++] = ch;
  }

 private:
  void Grow(size_t more);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t front_ = 0;
};

// Appends the text of `value` to `out`. Throws only std::bad_alloc.
void AppendJsonText(const Json::Value& value, std::string& out);
void AppendJsonText(const Json::Value& value, JsonTextBuffer& out);

// The same text, but every array element and object member that holds a
// non-empty array or object is freed (set to null) as soon as its text is
// written, and `value` is null afterwards. Throws only std::bad_alloc
// (the tree is then partly freed).
void AppendJsonTextReleasing(Json::Value& value, JsonTextBuffer& out);

// The pieces of the text, for a writer of values whose shape it knows
// (RecordJson.h): a string quoted with its escapes, a 64-bit integer, a
// real, and the line break and blanks before a line `depth` levels deep.
// Each gives exactly what AppendJsonText gives for such a value. Throw
// only std::bad_alloc.
void AppendJsonString(const char* bytes, size_t count, JsonTextBuffer& out);
void AppendJsonInteger(long long value, JsonTextBuffer& out);
void AppendJsonReal(double value, JsonTextBuffer& out);
void AppendJsonLineStart(size_t depth, JsonTextBuffer& out);

// Writes the value of an object member itself instead of the writer:
// called with the member's value and the depth of the member's line; true
// when it wrote the value's text (as the writer would have, right after
// the member's name), false to leave it to the writer.
using JsonMemberWriter = std::function<bool(const Json::Value& value, size_t depth, JsonTextBuffer& out)>;

// Writes an object document one of whose members, a list of non-empty
// objects (or arrays), comes element by element: each element is written
// and freed as it arrives, so the whole tree never exists. The text is the
// one AppendJsonText gives for the whole document, with the list as the
// member `key` of the root (null when no element came, as a list built by
// appending to null is).
class JsonStreamedList {
 public:
  // `out` receives the text and must be empty; it is whole once Finish has
  // returned. `out` must outlive the list.
  JsonStreamedList(JsonTextBuffer& out, std::string key);

  // Writes `element` as the next element and frees it (null afterwards).
  // `late`, when given, may write members of the element's objects itself.
  // Throws std::invalid_argument for an element that is no non-empty
  // object or array (the list would change its layout), std::bad_alloc
  // when memory runs out.
  void Append(Json::Value& element, const JsonMemberWriter& late = nullptr);
  size_t count() const { return count_; }

  // Writes the rest: the members of `others` (an object; its own `key`
  // member, if any, gives way to the list) around the list. Call once.
  // Throws std::bad_alloc.
  void Finish(const Json::Value& others);

 private:
  JsonTextBuffer& out_;
  std::string key_;
  size_t count_ = 0;
};

#endif  // BRINDLE_COMMON_JSON_TEXT_WRITER_H
