// Node-level reading, making and writing of property-list values, shared by
// CPListDictionary and CPListArray. Only their sources include this header.
#ifndef BRINDLE_COMMON_PLIST_VALUE_H
#define BRINDLE_COMMON_PLIST_VALUE_H

#include <plist/plist.h>

#include <cstddef>
#include <string>

namespace plist_value {

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool IsUtf8(const char* text, size_t length);
// A usable key: not null and valid UTF-8 up to its NUL.
bool IsKey(const char* key);

// Readers: true when `node` holds a value of the kind asked for. Numbers
// (integer or real, never boolean) convert to the requested type, lossy
// when they must: reals truncate toward zero and saturate at the type's
// limits, integers keep their low bits. On false the output is untouched.
bool GetBool(plist_t node, bool& out);
bool GetNumber(plist_t node, signed char& out);
bool GetNumber(plist_t node, short& out);
bool GetNumber(plist_t node, int& out);
bool GetNumber(plist_t node, long& out);
bool GetNumber(plist_t node, long long& out);
bool GetNumber(plist_t node, float& out);
bool GetNumber(plist_t node, double& out);
// These clear `out` first, so it is "" on false. A string loses its
// trailing NUL bytes; a date reads as "yyyy-MM-dd HH:mm:ss" in local time
// (false for one outside the 32-bit seconds from 2001 that libplist gives).
bool GetString(plist_t node, std::string& out);
bool GetData(plist_t node, std::string& out);
bool GetDatetime(plist_t node, std::string& out);

// New root nodes, or null when the value cannot be stored: a text that is
// not valid UTF-8, a date text not of the form "yyyy-MM-dd HH:mm:ss"
// (local time) or outside the seconds a date node holds.
plist_t NewBool(bool value);
plist_t NewInteger(long long value);
plist_t NewReal(double value);
plist_t NewString(const std::string& text);
plist_t NewData(const std::string& bytes);
plist_t NewDatetime(const std::string& text);
// The current local wall-clock time read as UTC.
plist_t NewCurrentTime();

// `node` written as XML or binary into a malloc'ed buffer of n + 1 bytes
// (NUL after the n written) stored in `out`; returns n. For a null node
// returns 0 and leaves `out` alone.
int WriteToBuffer(plist_t node, bool xml, char*& out);

// Parses `length` bytes: XML only, or either format. Null on failure,
// also for bytes CheckPListShape refuses (logged at level 3).
plist_t ParseBytes(const char* bytes, int length, bool xmlOnly);

// Frees `node` when `owns` and it is a root.
void ReleaseIfOwned(plist_t node, bool owns);

}  // namespace plist_value

#endif  // BRINDLE_COMMON_PLIST_VALUE_H
