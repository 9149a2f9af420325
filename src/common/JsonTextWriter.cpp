#include "common/JsonTextWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <type_traits>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

JsonTextBuffer::~JsonTextBuffer() { std::free(data_); }

JsonTextBuffer::JsonTextBuffer(JsonTextBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), front_(other.front_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = other.front_ = 0;
}

JsonTextBuffer& JsonTextBuffer::operator=(JsonTextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    front_ = other.front_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.front_ = 0;
  }
  return *this;
}

char* JsonTextBuffer::release() {
  if (front_ > 0 && data_ != nullptr) std::memmove(data_, data_ + front_, size_ - front_);
  char* out = size_ > front_ ? data_ : nullptr;
  if (out == nullptr) std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = front_ = 0;
  return out;
}

void JsonTextBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  // realloc moves a large block by remapping its pages, not by copying.
  char* grown = static_cast<char*>(std::realloc(data_, capacity));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = grown;
  capacity_ = capacity;
}

void JsonTextBuffer::Grow(size_t more) {
  size_t wanted = size_ + more;
  size_t next = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
  reserve(next > wanted ? next : wanted);
}

namespace {

// JsonCpp's layout constants: arrays of 25 values or more, and arrays whose
// one-line form reaches 74 characters, get one value per line.
constexpr unsigned kRightMargin = 74;
constexpr char kIndentation[] = "   ";
constexpr size_t kIndentationSize = sizeof kIndentation - 1;

const char kHexDigits[] = "0123456789abcdef";

template <typename Out>
void AppendHex(Out& out, unsigned ch) {
  char text[6] = {'\\', 'u', kHexDigits[(ch >> 12) & 0xf], kHexDigits[(ch >> 8) & 0xf], kHexDigits[(ch >> 4) & 0xf],
                  kHexDigits[ch & 0xf]};
  out.append(text, sizeof text);
}

// JsonCpp's reading of one UTF-8 sequence starting at `s`, moving `s` to
// its last byte. Continuation bytes are not checked; a sequence cut short by
// `end`, an overlong form or a surrogate gives U+FFFD.
unsigned Utf8ToCodepoint(const char*& s, const char* end) {
  constexpr unsigned kReplacement = 0xFFFD;
  const unsigned first = static_cast<unsigned char>(*s);
  if (first < 0x80) return first;
  if (first < 0xE0) {
    if (end - s < 2) return kReplacement;
    unsigned cp = ((first & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F);
    s += 1;
    return cp < 0x80 ? kReplacement : cp;
  }
  if (first < 0xF0) {
    if (end - s < 3) return kReplacement;
    unsigned cp = ((first & 0x0F) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(s[2]) & 0x3F);
    s += 2;
    if (cp >= 0xD800 && cp <= 0xDFFF) return kReplacement;
    return cp < 0x800 ? kReplacement : cp;
  }
  if (first < 0xF8) {
    if (end - s < 4) return kReplacement;
    unsigned cp = ((first & 0x07) << 18) | ((static_cast<unsigned char>(s[1]) & 0x3F) << 12) |
                  ((static_cast<unsigned char>(s[2]) & 0x3F) << 6) | (static_cast<unsigned char>(s[3]) & 0x3F);
    s += 3;
    return cp < 0x10000 ? kReplacement : cp;
  }
  return kReplacement;
}

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

// Whether any of the eight bytes in `word` needs an escape (a control
// character, '"', '\\' or a byte of a multi-byte sequence).
inline bool AnyNeedsEscape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;  // bytes below 0x20 (or 0x80 up)
  return ((control | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\')) | word) & kHigh) != 0;
}

// The length of the run at `s` (at most `n` bytes) that needs no escape.
inline size_t PlainRun(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s + i, sizeof word);
    if (AnyNeedsEscape(word)) break;
  }
  while (i < n && !NeedsEscape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

template <typename Out>
void AppendQuoted(const char* s, size_t n, Out& out) {
  out.push_back('"');
  const char* end = s + n;
  const char* run = s;
  for (const char* c = s + PlainRun(s, n); c != end; ++c) {
    if (!NeedsEscape(static_cast<unsigned char>(*c))) continue;
    out.append(run, static_cast<size_t>(c - run));
    switch (*c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      default: {
        unsigned cp = Utf8ToCodepoint(c, end);
        if (cp < 0x20) {
          AppendHex(out, cp);
        } else if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x10000) {
          AppendHex(out, cp);
        } else {
          cp -= 0x10000;
          AppendHex(out, 0xd800 + ((cp >> 10) & 0x3ff));
          AppendHex(out, 0xdc00 + (cp & 0x3ff));
        }
      }
    }
    run = c + 1;
  }
  out.append(run, static_cast<size_t>(end - run));
  out.push_back('"');
}

template <typename Out>
void AppendDouble(double value, Out& out) {
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
    out.append(text, std::strlen(text));
    return;
  }
  // The shortest form printf's "%.17g" gives; to_chars promises the same.
  char text[40];
  std::to_chars_result r = std::to_chars(text, text + sizeof text - 2, value, std::chars_format::general, 17);
  size_t length = static_cast<size_t>(r.ptr - text);
  if (std::memchr(text, '.', length) == nullptr && std::memchr(text, 'e', length) == nullptr) {
    text[length++] = '.';
    text[length++] = '0';
  }
  out.append(text, length);
}

template <typename Int, typename Out>
void AppendInteger(Int value, Out& out) {
  char text[24];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<size_t>(r.ptr - text));
}

// The text of a value of `type` that holds no non-empty array or object.
template <typename Out>
void AppendScalar(const Json::Value& value, Json::ValueType type, Out& out) {
  switch (type) {
    case Json::nullValue: out.append("null", 4); break;
    case Json::intValue: AppendInteger(value.asLargestInt(), out); break;
    case Json::uintValue: AppendInteger(value.asLargestUInt(), out); break;
    case Json::realValue: AppendDouble(value.asDouble(), out); break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) AppendQuoted(begin, static_cast<size_t>(end - begin), out);
      break;
    }
    case Json::booleanValue:
      if (value.asBool()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      break;
    case Json::arrayValue: out.append("[]", 2); break;
    case Json::objectValue: out.append("{}", 2); break;
  }
}

bool IsContainer(const Json::Value& value) { return value.isArray() || value.isObject(); }

bool HasComment(const Json::Value& value) {
  return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
         value.hasComment(Json::commentAfter);
}

const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

// JsonCpp's BuiltStyledStreamWriter without comments, step for step: the
// `indented_` flag tells whether the next opening token still needs its
// line break. kRelease frees each written container.
template <typename Out, bool kRelease>
class Writer {
 public:
  using Node = std::conditional_t<kRelease, Json::Value, const Json::Value>;
  using Iterator = std::conditional_t<kRelease, Json::Value::iterator, Json::Value::const_iterator>;

  // `trim`: hand freed memory back to the system now and then (a whole
  // large tree freed while its text grows).
  explicit Writer(Out& out, bool trim = false, const JsonMemberWriter* late = nullptr)
      : out_(out), trim_(trim), late_(late) {}

  void Write(Node& root) {
    indented_ = true;
    WriteValue(root);
  }

  // `value` as an element of a one-value-a-line list whose elements stand
  // `depth` levels deep: the line break, then the value.
  void WriteElement(Node& value, size_t depth) {
    indent_ = depth * kIndentationSize;
    WriteIndent();
    indented_ = true;
    WriteChild(value);
  }

 private:
  void WriteIndent() {
    out_.push_back('\n');
    out_.append(indent_, ' ');
  }

  void WriteWithIndent(const char* text, size_t length) {
    if (!indented_) WriteIndent();
    out_.append(text, length);
    indented_ = false;
  }

  // Frees `child`, a container whose text has been written.
  void Release(Node& child) {
    if constexpr (kRelease) {
      child = Json::Value();
      ReturnFreedMemory();
    }
  }

  // Freed tree nodes stay with the allocator unless handed back; without
  // this the text would grow on top of the whole tree after all.
  void ReturnFreedMemory() {
#ifdef __GLIBC__
    constexpr size_t kTrimEvery = 8u << 20;
    if (trim_ && out_.size() - trimmedAt_ >= kTrimEvery) {
      malloc_trim(0);
      trimmedAt_ = out_.size();
    }
#endif
  }

  // Writes `value`; true when it was a non-empty array or object.
  bool WriteValue(Node& value) {
    const Json::ValueType type = value.type();
    switch (type) {
      case Json::arrayValue: return WriteArray(value);
      case Json::objectValue: return WriteObject(value);
      default: AppendScalar(value, type, out_); return false;
    }
  }

  bool WrittenLate(Node& child) {
    if constexpr (std::is_same<Out, JsonTextBuffer>::value) {
      return late_ != nullptr && *late_ && (*late_)(child, indent_ / kIndentationSize, out_);
    }
    return false;
  }

  // Writes `child` and, with kRelease, frees it when it is a container.
  void WriteChild(Node& child) {
    if (WriteValue(child)) Release(child);
  }

  bool WriteObject(Node& value) {
    if (value.empty()) {
      out_.append("{}", 2);
      return false;
    }
    WriteWithIndent("{", 1);
    indent_ += kIndentationSize;
    const Iterator end = value.end();
    for (Iterator it = value.begin(); it != end;) {
      const char* nameEnd = nullptr;
      const char* name = it.memberName(&nameEnd);
      if (!indented_) WriteIndent();
      AppendQuoted(name, static_cast<size_t>(nameEnd - name), out_);
      indented_ = false;
      out_.append(" : ", 3);
      if (!WrittenLate(*it)) WriteChild(*it);
      if (++it == end) break;
      out_.push_back(',');
    }
    indent_ -= kIndentationSize;
    WriteWithIndent("}", 1);
    return true;
  }

  // Whether the array takes one line per value; when it does not, or when
  // it was measured by writing its values, `scratch_` holds their texts.
  bool IsMultiline(Node& value, Json::ArrayIndex size) {
    probed_ = false;
    if (size * 3 >= kRightMargin) return true;
    for (const Json::Value& child : value) {
      if (IsContainer(child) && !child.empty()) return true;
    }
    probed_ = true;
    scratch_.clear();
    ends_.clear();
    bool multiline = false;
    unsigned lineLength = 4 + (size - 1) * 2;
    ForEachElement(value, size, [&](Node& child) {
      if (HasComment(child)) multiline = true;
      AppendScalar(child, child.type(), scratch_);
      ends_.push_back(scratch_.size());
    });
    lineLength += static_cast<unsigned>(scratch_.size());
    return multiline || lineLength >= kRightMargin;
  }

  // Calls `fn` for every index below `size`, with null for the indices a
  // sparse array lacks (as JsonCpp's indexed reading gives them).
  template <typename Fn>
  void ForEachElement(Node& value, Json::ArrayIndex size, Fn fn) {
    Iterator it = value.begin();
    const Iterator end = value.end();
    for (Json::ArrayIndex index = 0; index < size; ++index) {
      if (it != end && it.index() == index) {
        fn(*it);
        ++it;
      } else {
        fn(const_cast<Node&>(NullValue()));
      }
    }
  }

  bool WriteArray(Node& value) {
    const Json::ArrayIndex size = value.size();
    if (size == 0) {
      out_.append("[]", 2);
      return false;
    }
    if (!IsMultiline(value, size)) {
      out_.append("[ ", 2);
      size_t begin = 0;
      for (size_t i = 0; i < ends_.size(); ++i) {
        if (i > 0) out_.append(", ", 2);
        out_.append(scratch_.data() + begin, ends_[i] - begin);
        begin = ends_[i];
      }
      out_.append(" ]", 2);
      return true;
    }
    WriteWithIndent("[", 1);
    indent_ += kIndentationSize;
    if (probed_) {
      size_t begin = 0;
      for (size_t i = 0; i < ends_.size(); ++i) {
        if (i > 0) out_.push_back(',');
        WriteWithIndent(scratch_.data() + begin, ends_[i] - begin);
        begin = ends_[i];
      }
    } else {
      Json::ArrayIndex index = 0;
      ForEachElement(value, size, [&](Node& child) {
        if (index++ > 0) out_.push_back(',');
        if (!indented_) WriteIndent();
        indented_ = true;
        WriteChild(child);
        indented_ = false;
      });
    }
    indent_ -= kIndentationSize;
    WriteWithIndent("]", 1);
    return true;
  }

  Out& out_;
  const bool trim_;
  const JsonMemberWriter* late_;
  size_t indent_ = 0;
  bool indented_ = true;
  bool probed_ = false;
  std::string scratch_;
  std::vector<size_t> ends_;
  size_t trimmedAt_ = 0;
};

}  // namespace

void AppendJsonString(const char* bytes, size_t count, JsonTextBuffer& out) { AppendQuoted(bytes, count, out); }

void AppendJsonInteger(long long value, JsonTextBuffer& out) { AppendInteger(value, out); }

void AppendJsonReal(double value, JsonTextBuffer& out) { AppendDouble(value, out); }

void AppendJsonLineStart(size_t depth, JsonTextBuffer& out) {
  out.push_back('\n');
  out.append(depth * kIndentationSize, ' ');
}

void AppendJsonText(const Json::Value& value, std::string& out) { Writer<std::string, false>(out).Write(value); }

void AppendJsonText(const Json::Value& value, JsonTextBuffer& out) { Writer<JsonTextBuffer, false>(out).Write(value); }

void AppendJsonTextReleasing(Json::Value& value, JsonTextBuffer& out) {
  Writer<JsonTextBuffer, true>(out, true).Write(value);
  value = Json::Value();
}

namespace {

// Room left before the list for the members that sort before it.
constexpr size_t kHeadRoom = 4096;
// Stands for the list while the other members are written; a value the
// library never writes from data into the members around a streamed list.
constexpr char kListMark[] = "\"@@brindle streamed list@@\"";

}  // namespace

JsonStreamedList::JsonStreamedList(JsonTextBuffer& out, std::string key) : out_(out), key_(std::move(key)) {
  out_.append(kHeadRoom, ' ');
}

void JsonStreamedList::Append(Json::Value& element, const JsonMemberWriter& late) {
  if (!IsContainer(element) || element.empty()) {
    throw std::invalid_argument("a streamed list holds non-empty objects or arrays only");
  }
  if (count_ > 0) out_.push_back(',');
  Writer<JsonTextBuffer, true>(out_, false, &late).WriteElement(element, 2);
  ++count_;
}

void JsonStreamedList::Finish(const Json::Value& others) {
  Json::Value root = others.isObject() ? others : Json::Value(Json::objectValue);
  const std::string mark(kListMark);
  root[key_] = mark.substr(1, mark.size() - 2);
  std::string whole;
  AppendJsonText(root, whole);
  const size_t at = whole.find(mark);
  if (at == std::string::npos) throw std::logic_error("streamed list: its place was not written");
  std::string head = whole.substr(0, at);
  const std::string tail = whole.substr(at + mark.size());
  if (count_ == 0) {
    out_.append("null", 4);
  } else {
    // The opening as the writer puts it after a member's name.
    head.push_back('\n');
    head.append(kIndentationSize, ' ');
    head.push_back('[');
    out_.push_back('\n');
    out_.append(kIndentationSize, ' ');
    out_.push_back(']');
  }
  out_.append(tail.data(), tail.size());
  if (head.size() <= kHeadRoom) {
    out_.SkipFront(kHeadRoom - head.size());
    out_.Overwrite(0, head.data(), head.size());
    return;
  }
  // Members too long for the room: written again in front of the list.
  JsonTextBuffer text;
  text.reserve(head.size() + out_.size() - kHeadRoom);
  text.append(head.data(), head.size());
  text.append(out_.data() + kHeadRoom, out_.size() - kHeadRoom);
  out_ = std::move(text);
}
