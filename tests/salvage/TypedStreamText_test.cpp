/*
 * Feeds hand-built archive bytes to TypedStreamText and compares the text it returns. Most cases
 * put a class name, some mark bytes, a length and the characters after one shared head, then
 * change a single part. Where no whole string can be read, the expected answer is an empty string.
 */
#include "decode/TypedStreamText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string Text(const std::string& bytes) {
  return salvage_decode::TypedStreamText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The s suffix takes the literal's full size, so the closing \x00 stays in; made from a plain
// const char*, the string would end before it.
const std::string kHead = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString\x00"s;

TEST(TypedStreamText, TheStringAfterItsClassName) {
  // 300 does not fit in one byte: the two-byte case writes it after \x81 with the low byte first,
  // 2c 01 for 0x012c.
  const std::string longText(300, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"a short length", kHead + "\x84\x84\x08NSString\x01\x94\x84\x01\x2b\x02hi\x86"s, "hi"},
      {"a two-byte length", kHead + "NSString\x01\x94\x84\x01\x2b\x81\x2c\x01"s + longText, longText},
      {"a mutable string", kHead + "NSMutableString\x01\x94\x84\x01\x2b\x03" + "abc", "abc"},
      {"control characters and U+FFFC go as in a column text",
       kHead + "NSString\x01\x94\x84\x01\x2b\x07" + "a\x01\xef\xbf\xbc" + "bc", "abc"},
      {"a length past the bytes", kHead + "NSString\x01\x94\x84\x01\x2b\x09" + "abc", ""},
      {"a four-byte length cut short", kHead + "NSString\x01\x94\x84\x01\x2b\x82\x01"s, ""},
      {"no string mark near the class", kHead + "NSString" + std::string(20, '\x01') + "\x2b\x01x", ""},
      {"no string class", kHead + "\x2b\x02hi", ""},
      {"the archive ends at the mark", "NSString\x2b"s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, Text(c.bytes));
  }
  // A null pointer gives an empty text even when the length says four bytes.
  EXPECT_EQ("", salvage_decode::TypedStreamText(nullptr, 4));
}

}  // namespace
