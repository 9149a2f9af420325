// The cleaning every text from a store passes through on its way to the
// host: malformed or truncated UTF-8 and control characters go. Readers
// (through the SDK's column readers) and the companion layer's deleted-record
// searches clean alike, so a text found deleted equals the live one.
//
// Part of the ground-level library that both the SDK and the companion
// layer link (target salvage_backup, folder decode/); it depends on nothing
// of either.
#ifndef SALVAGE_DECODE_TEXT_CLEAN_H
#define SALVAGE_DECODE_TEXT_CLEAN_H

#include <string>

namespace salvage_decode {

// Stands for "no valid code point" (invalid lead, bad following byte, or a
// sequence cut off by the end of the text).
constexpr unsigned int kInvalidCodePoint = 0x80000000u;

// Sequence length announced by a lead byte: 1 to 4, or 5 for a byte that
// cannot start a sequence (0x80-0xBF, 0xF8-0xFF).
int getUTF8Len(unsigned char lead);

// Decodes the sequence at `p` into `codePoint` (set to 0 first) and returns
// its length. Following bytes are not validated; an invalid lead returns 5
// with kInvalidCodePoint. Reads up to getUTF8Len(*p) bytes: the caller makes
// sure they exist.
int decodeUTF8(const unsigned char* p, unsigned int& codePoint);

// Bytes to drop at `p`, or 0 when the sequence there stays. `remaining` is
// the number of bytes from `p` to the end of the text; nothing beyond them
// is read. Dropped: invalid leads and stray following bytes (one byte); a
// lead whose announced sequence holds an ASCII byte (the lead alone, so the
// ASCII byte survives); a sequence with a following byte of 0xC0 or above;
// a sequence cut off by the end of the text (everything to the end); code
// points U+0000-U+0008, U+000E-U+001F, U+007F, U+0080-U+009F and
// U+FFF0-U+FFFF.
int isGarbled(const unsigned char* p, int remaining);

// Removes every garbled sequence from the first `len` bytes of `text` in
// place, writes a NUL after what is kept and returns `text`. `removed`
// receives the number of bytes taken out; the cleaned length is
// len - removed. Reads no further than `len` bytes and never past the
// text's NUL (a `len` beyond it counts as the text's own length). A `len`
// of 0 empties the text; a negative `len` leaves it untouched. Kept
// sequences are never rewritten, and nothing is moved before the first
// dropped one.
char* garbledFilter(char* text, int len, int& removed);

// `size` bytes at `bytes` as a column reader gives them: cut at the first
// NUL, then cleaned by garbledFilter. "" for null bytes or a text of 2^31-1
// bytes or more. Throws only std::bad_alloc.
std::string CleanText(const char* bytes, size_t size);

}  // namespace salvage_decode

#endif  // SALVAGE_DECODE_TEXT_CLEAN_H
