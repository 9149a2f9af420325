/*
 * Checks Base64 both ways: encoding against known texts, decoding by round trip and on broken
 * input, where it keeps the bytes read so far instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Base64.h"

namespace {

std::string Encode(const std::string& bytes) {
  return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned int>(bytes.size()));
}

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff", 2), "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, Encode(c.bytes));
  }
  EXPECT_EQ("", base64_encode(nullptr, 0));
}

TEST(Base64, DecodingRoundTripsAnyBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= 5; ++n) {
    // An odd n adds a zero byte, so the lengths are 0, 2, 2, 4, 4 and 6. This covers each
    // remainder modulo 3 and shows that a trailing zero survives.
    const std::string part = all.substr(250 - n, n) + std::string(1, '\0').substr(0, n % 2);
    SCOPED_TRACE(n);
    EXPECT_EQ(part, base64_decode(Encode(part)));
  }
  EXPECT_EQ(all, base64_decode(Encode(all)));
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // Padding also ends the decoding, so the text after == is dropped. A lone Z carries 6 bits, too
  // few for a byte.
  const Case cases[] = {
      {"Zm9v!Zm9v", "foo"},
      {"Zm9vYg==Zm9v", "foob"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Z", ""},
      {"", ""},
      {"Zm9v\nYmFy", "foo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, base64_decode(c.text));
  }
}

}  // namespace
