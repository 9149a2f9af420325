// Base64 of RFC 4648 section 4: standard alphabet, "=" padding, no line
// breaks. Binary column values travel to the host in this form, and the
// companion layer writes values the readers write in it the same way.
//
// Part of the ground-level library that both the SDK and the companion
// layer link (target salvage_backup, folder decode/); it depends on nothing
// of either.
#ifndef SALVAGE_DECODE_BASE64_H
#define SALVAGE_DECODE_BASE64_H

#include <string>

namespace salvage_decode {

// The alphabet, index = 6-bit value.
extern const std::string base64_chars;

// The Base64 text of `length` bytes at `bytes`; "" for a length of 0
// (the pointer is then not read).
std::string base64_encode(const unsigned char* bytes, unsigned int length);

// The bytes of `text` (binary-safe). Decoding stops silently at the first
// "=" or character outside the alphabet; a trailing partial group of two or
// three characters gives one or two bytes, a single leftover character none.
std::string base64_decode(const std::string& text);

}  // namespace salvage_decode

#endif  // SALVAGE_DECODE_BASE64_H
