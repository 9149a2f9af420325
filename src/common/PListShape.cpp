#include "common/PListShape.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/NestingLimit.h"

namespace {

// --- Binary ---------------------------------------------------------------
//
// "bplist00", the objects, the offset table (one offset per object), and a
// 32-byte trailer: 6 unused bytes, the offset size, the reference size, the
// object count, the top object and the offset table's position (three
// 64-bit big-endian numbers). A container's marker byte holds its kind in
// the high nibble and its count in the low one (15: an integer object
// follows with the count); its references follow.

constexpr char kBinaryMagic[] = "bplist00";
constexpr size_t kMagicSize = 8;
constexpr size_t kTrailerSize = 32;
constexpr uint64_t kMinValueBudget = uint64_t{1} << 20;

uint64_t BigEndian(const unsigned char* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}

class BinaryList {
 public:
  BinaryList(const unsigned char* data, size_t length) : data_(data), length_(length) {}

  // Reads and checks the trailer and the offset table's extent.
  bool ReadTrailer() {
    if (length_ < kMagicSize + kTrailerSize) return false;
    const unsigned char* trailer = data_ + length_ - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objects_ = BigEndian(trailer + 8, 8);
    top_ = BigEndian(trailer + 16, 8);
    table_ = BigEndian(trailer + 24, 8);
    end_ = length_ - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objects_ == 0 || top_ >= objects_) return false;
    if (table_ < kMagicSize || table_ > end_) return false;
    return objects_ <= (end_ - table_) / offsetSize_;
  }

  uint64_t objects() const { return objects_; }
  uint64_t top() const { return top_; }

  // The references of `object`: where they start and how many (a
  // dictionary's keys and values both count). 0 for values that hold no
  // others. False when the object or its references lie outside the bytes.
  bool Children(uint64_t object, size_t& refs, uint64_t& count) const {
    count = 0;
    const uint64_t offset = BigEndian(data_ + table_ + object * offsetSize_, offsetSize_);
    if (offset < kMagicSize || offset >= end_) return false;
    const unsigned char marker = data_[offset];
    const unsigned kind = marker >> 4;
    // Arrays, the two kinds of set, dictionaries.
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return true;
    size_t pos = static_cast<size_t>(offset) + 1;
    uint64_t n = marker & 0x0F;
    if (n == 0x0F) {
      if (pos >= end_ || (data_[pos] & 0xF0) != 0x10) return false;
      const size_t bytes = size_t{1} << (data_[pos] & 0x0F);
      if (bytes > 8 || end_ - pos - 1 < bytes) return false;
      n = BigEndian(data_ + pos + 1, bytes);
      pos += 1 + bytes;
    }
    const uint64_t room = (end_ - pos) / refSize_;
    const uint64_t perEntry = kind == 0xD ? 2 : 1;
    if (n > room / perEntry) return false;
    refs = pos;
    count = n * perEntry;
    return true;
  }

  uint64_t Reference(size_t refs, uint64_t index) const {
    return BigEndian(data_ + refs + index * refSize_, refSize_);
  }

 private:
  const unsigned char* data_;
  size_t length_;
  size_t end_ = 0;  // where the trailer begins
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  uint64_t objects_ = 0;
  uint64_t top_ = 0;
  uint64_t table_ = 0;
};

// A depth-first walk from the top object with a stack of our own. Each
// object is walked once: its height (levels from it down, itself counting
// 1) and its expanded value count are kept, so a shared object costs one
// look-up per reference. Reaching an object that is still open is a loop.
// The values may be no more than the references the reached objects hold
// (plus the top), and never fewer than a million: what a list without
// shared containers has, whatever else (a long data object) fills the file.
PListShape CheckBinary(const unsigned char* data, size_t length) {
  BinaryList list(data, length);
  if (!list.ReadTrailer()) return PListShape::kMalformed;
  // Counts are kept in 32 bits; a list is never that long (libplist takes
  // 32-bit lengths).
  const uint64_t budget = std::min<uint64_t>(PListValueBudget(length), UINT32_MAX);
  constexpr uint16_t kNew = 0;
  constexpr uint16_t kOpen = 0xFFFF;
  // Per object: 0 not seen, kOpen on the stack, else its height.
  std::vector<uint16_t> height(static_cast<size_t>(list.objects()), kNew);
  std::vector<uint32_t> values(static_cast<size_t>(list.objects()), 0);

  struct Frame {
    uint64_t object;
    size_t refs;
    uint64_t count;
    uint64_t next;
    uint16_t height;
    uint64_t values;
  };
  std::vector<Frame> stack;
  uint64_t references = 0;  // held by the objects reached
  const auto open = [&](uint64_t object) {
    Frame frame{object, 0, 0, 0, 1, 1};
    if (!list.Children(object, frame.refs, frame.count)) return false;
    references += frame.count;
    height[object] = kOpen;
    stack.push_back(frame);
    return true;
  };
  if (!open(list.top())) return PListShape::kMalformed;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    const size_t depth = stack.size();
    if (frame.next < frame.count) {
      const uint64_t child = list.Reference(frame.refs, frame.next++);
      if (child >= list.objects()) return PListShape::kMalformed;
      if (height[child] == kOpen) return PListShape::kMalformed;
      if (height[child] == kNew) {
        if (depth + 1 > static_cast<size_t>(kMaxNestingDepth)) return PListShape::kTooDeep;
        if (!open(child)) return PListShape::kMalformed;
        continue;
      }
      if (depth + height[child] > static_cast<size_t>(kMaxNestingDepth)) return PListShape::kTooDeep;
      frame.height = std::max<uint16_t>(frame.height, static_cast<uint16_t>(height[child] + 1));
      frame.values += values[child];
      if (frame.values > budget) return PListShape::kTooLarge;
      continue;
    }
    const Frame done = frame;
    stack.pop_back();
    height[done.object] = done.height;
    values[done.object] = static_cast<uint32_t>(done.values);
    if (!stack.empty()) {
      Frame& parent = stack.back();
      parent.height = std::max<uint16_t>(parent.height, static_cast<uint16_t>(done.height + 1));
      parent.values += done.values;
      if (parent.values > budget) return PListShape::kTooLarge;
    }
  }
  if (values[list.top()] > std::max(kMinValueBudget, references + 1)) return PListShape::kTooLarge;
  return PListShape::kFits;
}

// --- XML ------------------------------------------------------------------
//
// libplist's XML reader accepts only properly nested elements and skips
// what this pass skips: comments, CDATA sections, processing instructions
// and the doctype (with an internal subset up to "]>"). So the element
// nesting counted here is the nesting it builds. The <plist> element adds
// one level above the outermost value. In a processing instruction and a
// doctype it passes over double-quoted text, so this pass does too.

// Position just past the first `end` at or after `from`, or `size` when
// there is none (the reader fails on the unterminated markup).
size_t PastNext(const char* text, size_t size, size_t from, const char* end) {
  const size_t n = std::strlen(end);
  if (from > size) return size;
  for (size_t i = from; i + n <= size; ++i) {
    const void* hit = std::memchr(text + i, end[0], size - i);
    if (hit == nullptr) return size;
    i = static_cast<size_t>(static_cast<const char*>(hit) - text);
    if (i + n <= size && std::memcmp(text + i, end, n) == 0) return i + n;
  }
  return size;
}

// Past the closing '"' of the quoted text opening at `quote`, or `size`
// when it never closes (the reader fails on it). False when the quoted
// text holds a character of markup: a reader that did not skip quotes
// would end the instruction or doctype inside it.
bool PastQuoted(const char* text, size_t size, size_t quote, size_t& past) {
  for (size_t i = quote + 1; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      past = i + 1;
      return true;
    }
    if (c == '<' || c == '>' || c == '[' || c == ']') return false;
  }
  past = size;
  return true;
}

// PastNext for markup whose double-quoted parts do not count: a processing
// instruction up to "?>", a doctype's internal subset up to "]>".
bool PastNextUnquoted(const char* text, size_t size, size_t from, const char* end, size_t& past) {
  const size_t n = std::strlen(end);
  size_t i = from;
  while (i < size) {
    if (size - i >= n && std::memcmp(text + i, end, n) == 0) {
      past = i + n;
      return true;
    }
    if (text[i] == '"') {
      if (!PastQuoted(text, size, i, i)) return false;
      continue;
    }
    ++i;
  }
  past = size;
  return true;
}

bool StartsWith(const char* text, size_t size, size_t at, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size - at >= n && std::memcmp(text + at, prefix, n) == 0;
}

PListShape CheckXml(const char* text, size_t size) {
  const size_t limit = static_cast<size_t>(kMaxNestingDepth) + 1;
  size_t depth = 0;
  size_t i = 0;
  while (i < size) {
    const void* hit = std::memchr(text + i, '<', size - i);
    if (hit == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(hit) - text);
    if (StartsWith(text, size, i, "<!--")) {
      i = PastNext(text, size, i + 4, "-->");
    } else if (StartsWith(text, size, i, "<![CDATA[")) {
      i = PastNext(text, size, i + 9, "]]>");
    } else if (StartsWith(text, size, i, "<?")) {
      // The reader looks for "?>" from the '?' on: "<?>" is a whole one.
      if (!PastNextUnquoted(text, size, i + 1, "?>", i)) return PListShape::kMalformed;
    } else if (StartsWith(text, size, i, "<!DOCTYPE")) {
      size_t j = i + 9;
      while (j < size && text[j] != '[' && text[j] != '>') {
        if (text[j] != '"') {
          ++j;
        } else if (!PastQuoted(text, size, j, j)) {
          return PListShape::kMalformed;
        }
      }
      if (j < size && text[j] == '[') {
        if (!PastNextUnquoted(text, size, j + 1, "]>", i)) return PListShape::kMalformed;
      } else {
        i = std::min(size, j + 1);
      }
    } else if (StartsWith(text, size, i, "<!")) {
      i = PastNext(text, size, i + 2, ">");
    } else {
      // A tag ends at its first '>': quoted values must hold neither '<'
      // nor '>', so a reader that honours quotes ends it there too.
      const bool closing = StartsWith(text, size, i, "</");
      size_t j = i + 1;
      char quote = 0;
      for (; j < size; ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
          else if (c == '<' || c == '>') return PListShape::kMalformed;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '<') {
          return PListShape::kMalformed;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= size) break;  // an unterminated tag: the reader fails on it
      if (closing) {
        if (depth > 0) --depth;
      } else if (text[j - 1] != '/') {
        if (++depth > limit) return PListShape::kTooDeep;
      }
      i = j + 1;
    }
  }
  return PListShape::kFits;
}

}  // namespace

uint64_t PListValueBudget(size_t length) {
  return std::max<uint64_t>(kMinValueBudget, static_cast<uint64_t>(length));
}

PListShape CheckPListShape(const char* bytes, size_t length, bool xmlOnly) {
  if (bytes == nullptr || length == 0) return PListShape::kFits;
  try {
    if (!xmlOnly && length >= kMagicSize && std::memcmp(bytes, kBinaryMagic, kMagicSize) == 0) {
      return CheckBinary(reinterpret_cast<const unsigned char*>(bytes), length);
    }
    return CheckXml(bytes, length);
  } catch (const std::bad_alloc&) {
    return PListShape::kTooLarge;
  } catch (...) {
    return PListShape::kMalformed;
  }
}

const char* PListShapeText(PListShape shape) {
  switch (shape) {
    case PListShape::kFits: return "fits";
    case PListShape::kTooDeep: return "nested too deep";
    case PListShape::kTooLarge: return "expands to too many values";
    case PListShape::kMalformed: return "malformed";
  }
  return "malformed";
}
