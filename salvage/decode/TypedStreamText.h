// The plain text of a message's attributedBody: an NSAttributedString
// archived as a "typedstream", where the string stands after its class name
// ("NSString" or "NSMutableString") as a '+' (0x2B), a length and that many
// UTF-8 bytes. The length is one byte below 0x80, or 0x81 and two bytes, or
// 0x82 and four bytes, little-endian. Newer Messages stores leave `text`
// empty and keep the words only there.
//
// Part of the ground-level library that both the SDK and the companion
// layer link (target salvage_backup, folder decode/); it depends on nothing
// of either.
#ifndef SALVAGE_DECODE_TYPED_STREAM_TEXT_H
#define SALVAGE_DECODE_TYPED_STREAM_TEXT_H

#include <cstddef>
#include <string>

namespace salvage_decode {

// The string of the archive's first NSString (else NSMutableString),
// cleaned like a column text (CleanText); "" when the bytes hold none or
// its length runs past them. Reads only the `size` bytes at `bytes`.
// Throws only std::bad_alloc.
std::string TypedStreamText(const unsigned char* bytes, size_t size);

}  // namespace salvage_decode

#endif  // SALVAGE_DECODE_TYPED_STREAM_TEXT_H
