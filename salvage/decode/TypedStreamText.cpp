/*
 * Locates the string in an archive by its class name instead of parsing the archive as a whole.
 * TypedStreamText takes the position after the name from FindBytes, moves forward to the '+' mark,
 * decodes the length and gives that many bytes to CleanText. Any step that finds too little data
 * ends in an empty string.
 */
#include "decode/TypedStreamText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decode/TextClean.h"

namespace salvage_decode {

namespace {

// Class name, then a few bytes of class data before the '+' that starts
// the string's bytes.
constexpr size_t kMaxGapBeforeString = 16;
constexpr unsigned char kStringMark = 0x2B;

const unsigned char* FindBytes(const unsigned char* begin, const unsigned char* end, const char* what) {
  const size_t length = std::strlen(what);
  const unsigned char* found =
      std::search(begin, end, reinterpret_cast<const unsigned char*>(what),
                  reinterpret_cast<const unsigned char*>(what) + length);
  // Points just past the name, so the gap search starts behind it.
  return found == end ? nullptr : found + length;
}

}  // namespace

std::string TypedStreamText(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return std::string();
  const unsigned char* end = bytes + size;
  const unsigned char* pos = FindBytes(bytes, end, "NSString");
  // "NSMutableString" does not contain "NSString", so the first search cannot have matched inside
  // it.
  if (pos == nullptr) pos = FindBytes(bytes, end, "NSMutableString");
  if (pos == nullptr) return std::string();

  const unsigned char* limit = std::min<const unsigned char*>(end, pos + kMaxGapBeforeString);
  pos = std::find(pos, limit, kStringMark);
  if (pos == limit) return std::string();
  ++pos;
  if (pos >= end) return std::string();

  uint64_t length = 0;
  const unsigned char lead = *pos++;
  int lengthBytes = 0;
  if (lead == 0x81) {
    lengthBytes = 2;
  } else if (lead == 0x82) {
    lengthBytes = 4;
  } else if (lead < 0x80) {
    length = lead;
  } else {
    return std::string();
  }
  if (static_cast<size_t>(end - pos) < static_cast<size_t>(lengthBytes)) return std::string();
  // Runs from the highest byte down: after 0x81, bytes 2C 01 give 0x01, then 0x012C = 300. With a
  // one-byte length it does not run.
  for (int i = lengthBytes - 1; i >= 0; --i) length = (length << 8) | pos[i];
  pos += lengthBytes;
  if (length > static_cast<uint64_t>(end - pos)) return std::string();
  return CleanText(reinterpret_cast<const char*>(pos), static_cast<size_t>(length));
}

}  // namespace salvage_decode
