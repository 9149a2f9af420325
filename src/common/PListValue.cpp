/*
 * Converts single libplist nodes to and from plain C++ values, and whole trees to and from bytes.
 * Readers look at the node's type before touching its value and report a mismatch through their
 * result; makers hand back a parentless node, which the caller owns until it joins a tree.
 * Incoming bytes must pass CheckPListShape before libplist parses them. Date text is local time
 * while date nodes count from 2001, so both date directions go through the process's time zone and
 * shift the epoch.
 */
#include "common/PListValue.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "DeviceSalvage.h"
#include "common/PListShape.h"
#include "common/ResultCodes.h"

namespace plist_value {
namespace {

// Date nodes count seconds from 2001-01-01 UTC.
constexpr long long kUnixToReferenceDate = 978307200LL;

// Casting a double outside the target's range is undefined behaviour, so such values are pinned
// before the cast. For signed char the limit is 2^7 = 128: 127.9 gives 127, 128.0 gives 127 and
// -300.0 gives -128. NaN fails both comparisons and needs its own test.
template <typename T>
T RealToInteger(double d) {
  static_assert(std::numeric_limits<T>::is_integer && std::numeric_limits<T>::is_signed, "");
  if (std::isnan(d)) return 0;
  // 2^digits is the first value past the type's maximum; -2^digits its minimum.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  // The bound is a power of two because the maximum of a 64-bit type has no exact double; it would
  // round up to 2^63 and let that value reach the cast.
  if (d >= limit) return std::numeric_limits<T>::max();
  if (d < -limit) return std::numeric_limits<T>::min();
  return static_cast<T>(d);
}

template <typename T>
T RealTo(double d) {
  // The branch must be chosen at compile time: RealToInteger's static_assert would reject float
  // and double.
  if constexpr (std::numeric_limits<T>::is_integer) {
    return RealToInteger<T>(d);
  } else if constexpr (sizeof(T) < sizeof(double)) {
    // A finite double beyond float's range becomes an infinity of the same sign here, since that
    // cast is undefined too. Infinities and NaN go through the plain cast.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<T>(d);
  } else {
    return static_cast<T>(d);
  }
}

template <typename T>
bool GetNumberAs(plist_t node, T& out) {
  if (!node) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      // The node keeps signed values in the same 64 bits.
      uint64_t raw = 0;
      plist_get_uint_val(node, &raw);
      // Going through int64_t first restores the sign: a stored -1 reads as -1.0 into a double,
      // not as about 1.8e19. Narrower integers keep the low bits, so 300 reads as 44 into a signed
      // char.
      out = static_cast<T>(static_cast<int64_t>(raw));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = RealTo<T>(d);
      return true;
    }
    default:
      return false;
  }
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned int cp;
  // 0xC0 and 0xC1 could only begin overlong forms, so starting at 0xC2 spares the two-byte case a
  // range check below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to p[length - 1].
  if (length > left) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // E0 80 80 decodes to 0, an overlong form, and ED A0 80 to 0xD800, a surrogate; both are well
  // formed byte by byte and are caught only here.
  if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

// Empty text is valid, and a NUL byte counts as ordinary ASCII.
bool IsUtf8(const char* text, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const size_t step = Utf8SequenceLength(p + i, length - i);
    if (step == 0) return false;
    i += step;
  }
  return true;
}

bool IsKey(const char* key) { return key && IsUtf8(key, std::strlen(key)); }

bool GetBool(plist_t node, bool& out) {
  if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  out = value != 0;
  return true;
}

bool GetNumber(plist_t node, signed char& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, short& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, int& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, long& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, long long& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, float& out) { return GetNumberAs(node, out); }
bool GetNumber(plist_t node, double& out) { return GetNumberAs(node, out); }

bool GetString(plist_t node, std::string& out) {
  out.clear();
  if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
  uint64_t length = 0;
  // The pointer is borrowed from the node, so the text is copied out and nothing is freed here.
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return false;
  while (length > 0 && text[length - 1] == '\0') --length;
  out.assign(text, static_cast<size_t>(length));
  return true;
}

bool GetData(plist_t node, std::string& out) {
  out.clear();
  if (!node || plist_get_node_type(node) != PLIST_DATA) return false;
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  // An empty data node still counts as read: the result is true with `out` empty.
  if (bytes && length > 0) out.assign(bytes, static_cast<size_t>(length));
  return true;
}

bool GetDatetime(plist_t node, std::string& out) {
  out.clear();
  if (!node || plist_get_node_type(node) != PLIST_DATE) return false;
  int32_t sec = 0;
  int32_t usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // libplist hands out whole seconds as 32 bits; a date beyond them comes
  // back pinned at a limit, and no true text can be made of it.
  if (sec == std::numeric_limits<int32_t>::min() || sec == std::numeric_limits<int32_t>::max()) {
    return false;
  }
  // Seconds are cut toward zero and the fraction comes back unsigned; the
  // text shows the whole second the instant falls in.
  long long seconds = static_cast<long long>(sec) + kUnixToReferenceDate;
  // An instant 1.5 seconds before 2001 arrives as sec -1, usec 500000; it falls in the second that
  // starts at -2, hence one less.
  if (sec < 0 && usec > 0) --seconds;
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&when, &local)) return false;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec);
  // snprintf returns the length it needed, so a result of sizeof text or more means the text was
  // cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return false;
  out.assign(text, static_cast<size_t>(n));
  return true;
}

plist_t NewBool(bool value) { return plist_new_bool(value ? 1 : 0); }

plist_t NewInteger(long long value) {
  // Sign extension to 64 bits lets GetNumberAs recover negative values.
  return plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

plist_t NewReal(double value) { return plist_new_real(value); }

plist_t NewString(const std::string& text) {
  // The node keeps a C string: text after a NUL would be lost anyway.
  const size_t length = std::strlen(text.c_str());
  if (!IsUtf8(text.c_str(), length)) return nullptr;
  return plist_new_string(text.c_str());
}

plist_t NewData(const std::string& bytes) {
  return plist_new_data(bytes.data(), static_cast<uint64_t>(bytes.size()));
}

plist_t NewDatetime(const std::string& text) {
  struct tm fields {};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
  // The whole text must be used up. The last comparison also refuses a string with an embedded
  // NUL, where strptime stops early.
  if (!end || *end != '\0' || end != text.c_str() + text.size()) return nullptr;
  // Lets mktime decide from the zone's rules whether daylight saving applies; the zero from
  // initialisation would claim it does not.
  fields.tm_isdst = -1;
  fields.tm_wday = -1;  // mktime sets it; still -1 means it failed
  // The result alone cannot signal failure: -1 is also the valid instant one second before 1970.
  const time_t when = mktime(&fields);
  if (fields.tm_wday == -1) return nullptr;
  const long long reference = static_cast<long long>(when) - kUnixToReferenceDate;
  if (reference < std::numeric_limits<int32_t>::min() ||
      reference > std::numeric_limits<int32_t>::max()) {
    return nullptr;
  }
  return plist_new_date(static_cast<int32_t>(reference), 0);
}

plist_t NewCurrentTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  long long offset = 0;
  if (localtime_r(&now.tv_sec, &local)) offset = local.tm_gmtoff;
  // Adding the zone offset makes the node's UTC fields show the local clock: 12:00 UTC in a zone
  // two hours ahead is stored as 14:00. If localtime_r fails, the offset stays 0 and plain UTC is
  // stored.
  const long long reference = static_cast<long long>(now.tv_sec) + offset - kUnixToReferenceDate;
  return plist_new_date(static_cast<int32_t>(reference), static_cast<int32_t>(now.tv_nsec / 1000));
}

int WriteToBuffer(plist_t node, bool xml, char*& out) {
  if (!node) return 0;
  char* written = nullptr;
  uint32_t length = 0;
  if (xml) {
    plist_to_xml(node, &written, &length);
  } else {
    plist_to_bin(node, &written, &length);
  }
  // libplist leaves the outputs alone when it cannot write.
  if (!written || length > static_cast<uint32_t>(std::numeric_limits<int>::max() - 1)) length = 0;
  // A failed write still yields a one-byte buffer holding just the NUL, with 0 returned. Only when
  // this allocation fails does `out` stay unset.
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!buffer) {
    std::fputs("CFWriteStreamOpen error\n", stdout);
  } else {
    if (length > 0) std::memcpy(buffer, written, length);
    buffer[length] = '\0';
    out = buffer;
  }
  // libplist's own buffer goes back through the function matching its writer; the caller gets the
  // malloc'ed copy, to release with free.
  if (written) {
    if (xml) {
      plist_to_xml_free(written);
    } else {
      plist_to_bin_free(written);
    }
  }
  return buffer ? static_cast<int>(length) : 0;
}

plist_t ParseBytes(const char* bytes, int length, bool xmlOnly) {
  if (!bytes || length <= 0) return nullptr;
  const PListShape shape = CheckPListShape(bytes, static_cast<size_t>(length), xmlOnly);
  if (shape != PListShape::kFits) {
    // The log line is the only sign of a refusal; callers get the same null as for a failed parse.
    Log(3, "ERROR CODE : %d, property list of %d bytes refused: %s\n", kResultPlistInvalid, length,
        PListShapeText(shape));
    return nullptr;
  }
  // A copy with a NUL after it keeps any text scan of the parser in bounds.
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, bytes, static_cast<size_t>(length));
  copy[length] = '\0';
  plist_t parsed = nullptr;
  if (xmlOnly) {
    // The parser's status is not looked at: `parsed` starts null and stays so unless a tree is
    // produced.
    plist_from_xml(copy, static_cast<uint32_t>(length), &parsed);
  } else {
    plist_from_memory(copy, static_cast<uint32_t>(length), &parsed);
  }
  std::free(copy);
  return parsed;
}

void ReleaseIfOwned(plist_t node, bool owns) {
  // A node with a parent is freed along with its tree, so freeing it here as well would pull it
  // from under its container.
  if (owns && node && !plist_get_parent(node)) plist_free(node);
}

}  // namespace plist_value
