/*
 * Converts bytes to Base64 text and back through 24-bit groups, three bytes to four characters.
 * Encoding looks characters up in the alphabet string while decoding works from character ranges,
 * so a change of alphabet has to be made in both places. Each direction handles a short last group
 * after its main loop.
 */
#include "decode/Base64.h"

#include <cctype>

namespace salvage_decode {

const std::string base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789+/";

std::string base64_encode(const unsigned char* bytes, unsigned int length) {
  std::string out;
  if (length == 0 || bytes == nullptr) return out;
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  unsigned int i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned int group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += base64_chars[(group >> 18) & 0x3F];
    out += base64_chars[(group >> 12) & 0x3F];
    out += base64_chars[(group >> 6) & 0x3F];
    out += base64_chars[group & 0x3F];
  }
  const unsigned int left = length - i;
  if (left > 0) {
    // Absent bytes count as zero bits: "Ma" (77, 97) splits into 19, 22 and 4 and becomes "TWE=".
    // A single byte gives two characters and "==".
    const unsigned int group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    out += base64_chars[(group >> 18) & 0x3F];
    out += base64_chars[(group >> 12) & 0x3F];
    out += left == 2 ? base64_chars[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The 6-bit value of `c`, or -1 when it is not in the alphabet.
int SixBits(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned int group = 0;
  int count = 0;
  for (unsigned char c : text) {
    const int v = SixBits(c);
    if (v < 0) break;  // "=" or a foreign character ends the input
    group = (group << 6) | static_cast<unsigned int>(v);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, of which the low 4 are filler: "TQ" is 19 and 16, group 1232, and
  // 1232 >> 4 is 77, "M". Three hold 18 bits and drop the low 2.
  if (count == 2) {
    out += static_cast<char>((group >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((group >> 10) & 0xFF);
    out += static_cast<char>((group >> 2) & 0xFF);
  }
  return out;
}

}  // namespace salvage_decode
