#include "decode/TextClean.h"

#include <climits>
#include <cstring>

namespace salvage_decode {

int getUTF8Len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 5;
}

int decodeUTF8(const unsigned char* p, unsigned int& codePoint) {
  codePoint = 0;
  const int len = getUTF8Len(p[0]);
  switch (len) {
    case 1:
      codePoint = p[0];
      return 1;
    case 2:
      codePoint = p[0] & 0x1Fu;
      break;
    case 3:
      codePoint = p[0] & 0x0Fu;
      break;
    case 4:
      codePoint = p[0] & 0x07u;
      break;
    default:
      codePoint = kInvalidCodePoint;
      return 5;
  }
  for (int i = 1; i < len; ++i) codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
  return len;
}

namespace {

bool IsDroppedCodePoint(unsigned int cp) {
  return cp <= 0x08 || (cp >= 0x0E && cp <= 0x1F) || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) ||
         (cp >= 0xFFF0 && cp <= 0xFFFF) || cp == kInvalidCodePoint;
}

}  // namespace

int isGarbled(const unsigned char* p, int remaining) {
  if (remaining <= 0) return 0;
  int len = getUTF8Len(p[0]);
  if (len == 5) return 1;  // invalid lead or stray following byte
  const int available = len < remaining ? len : remaining;
  // An ASCII byte inside the announced sequence ends it: drop the lead
  // alone so the ASCII character is not swallowed.
  for (int i = 1; i < available; ++i) {
    if (p[i] < 0x80) return 1;
  }
  if (len > remaining) return remaining;  // cut off by the end of the text
  for (int i = 1; i < len; ++i) {
    if (p[i] >= 0xC0) return len;
  }
  unsigned int cp = 0;
  decodeUTF8(p, cp);
  return IsDroppedCodePoint(cp) ? len : 0;
}

char* garbledFilter(char* text, int len, int& removed) {
  removed = 0;
  if (text == nullptr || len < 0) return text;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(text);
  // Most text is printable ASCII, which is always kept: pass over it
  // without looking at sequences.
  int scan = 0;
  while (scan < len && ((bytes[scan] >= 0x20 && bytes[scan] < 0x7F) || (bytes[scan] >= 0x09 && bytes[scan] <= 0x0D))) {
    ++scan;
  }
  // Never look past the text's own NUL, whatever length the caller gave.
  const int end = scan + static_cast<int>(strnlen(text + scan, static_cast<size_t>(len - scan)));
  int write = -1;  // no dropped sequence yet: nothing to move
  while (scan < end) {
    const int g = isGarbled(bytes + scan, end - scan);
    int step;
    if (g > 0) {
      removed += g;
      if (write < 0) write = scan;
      step = g;
    } else {
      step = getUTF8Len(bytes[scan]);
      if (write >= 0) {
        std::memmove(bytes + write, bytes + scan, static_cast<size_t>(step));
        write += step;
      }
    }
    scan += step;
  }
  text[end - removed] = '\0';
  return text;
}

std::string CleanText(const char* bytes, size_t size) {
  if (bytes == nullptr) return std::string();
  const void* zero = std::memchr(bytes, 0, size);
  if (zero != nullptr) size = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  if (size == 0 || size >= static_cast<size_t>(INT_MAX)) return std::string();
  std::string text(bytes, size);
  int removed = 0;
  garbledFilter(&text[0], static_cast<int>(size), removed);
  text.resize(size - static_cast<size_t>(removed));
  return text;
}

}  // namespace salvage_decode
