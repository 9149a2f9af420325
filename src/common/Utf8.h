// UTF-8 cleaning: the filter every text column passes through on its way to
// the host, and the wide-string converters.
#ifndef BRINDLE_COMMON_UTF8_H
#define BRINDLE_COMMON_UTF8_H

#include <string>

#include "decode/TextClean.h"

// The cleaning itself lives in the ground library the companion layer
// shares, so deleted records are cleaned exactly like live ones.
using salvage_decode::decodeUTF8;
using salvage_decode::garbledFilter;
using salvage_decode::getUTF8Len;
using salvage_decode::isGarbled;
using salvage_decode::kInvalidCodePoint;

// UTF-8 to UTF-16 code units, one per wchar_t (surrogate pairs above
// U+FFFF), and back. Throw std::range_error on input the conversion
// rejects; empty input gives empty output.
std::wstring Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::wstring& text);

#endif  // BRINDLE_COMMON_UTF8_H
