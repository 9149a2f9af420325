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

  const char* data() const { return size_ ? data_ : ""; }
  size_t size() const { return size_; }
  // The buffer handed over (null when empty); the caller frees it with
  // free(). The text is not NUL-terminated.
  char* release();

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
};

// Appends the text of `value` to `out`. Throws only std::bad_alloc.
void AppendJsonText(const Json::Value& value, std::string& out);
void AppendJsonText(const Json::Value& value, JsonTextBuffer& out);

// The same text, but every array element and object member that holds a
// non-empty array or object is freed (set to null) as soon as its text is
// written, and `value` is null afterwards. Throws only std::bad_alloc
// (the tree is then partly freed).
void AppendJsonTextReleasing(Json::Value& value, JsonTextBuffer& out);

#endif  // BRINDLE_COMMON_JSON_TEXT_WRITER_H
