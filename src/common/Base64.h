// Base64 of RFC 4648 section 4: standard alphabet, "=" padding, no line
// breaks. Binary column values travel to the host in this form.
#ifndef BRINDLE_COMMON_BASE64_H
#define BRINDLE_COMMON_BASE64_H

#include <string>

#include "decode/Base64.h"

// The coding lives in the ground library the companion layer shares.
using salvage_decode::base64_chars;
using salvage_decode::base64_decode;
using salvage_decode::base64_encode;

#endif  // BRINDLE_COMMON_BASE64_H
