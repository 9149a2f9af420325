#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Utf8.h"

namespace {

struct Cleaned {
  std::string text;
  int removed;
};

Cleaned Clean(std::string input) {
  int removed = -1;
  garbledFilter(&input[0], static_cast<int>(input.size()), removed);
  return {std::string(input.c_str()), removed};
}

TEST(GarbledFilter, DropsGarbledSequencesAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string input;
    std::string kept;
  };
  const Case cases[] = {
      {"plain ASCII", "Hello, world", "Hello, world"},
      {"TAB LF VT FF CR stay", "a\tb\nc\vd\fe\rf", "a\tb\nc\vd\fe\rf"},
      {"C0 control and DEL", "a\x01" "b\x7f" "c", "abc"},
      {"controls after CR", "x\x0e\x1fy", "xy"},
      {"C1 control U+0085", "a\xc2\x85" "b", "ab"},
      {"no-break space stays", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
      {"replacement character", "a\xef\xbf\xbd" "b", "ab"},
      {"byte-order mark stays", "\xef\xbb\xbf" "a", "\xef\xbb\xbf" "a"},
      {"four-byte emoji stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"stray following byte", "a\x80" "b", "ab"},
      {"invalid lead 0xF8", "a\xf8" "b", "ab"},
      {"invalid lead 0xFF", "\xff" "ab", "ab"},
      {"lead cut off at the end", "ab\xe4", "ab"},
      {"three-byte lead with one following byte at the end", "ab\xe4\xb8", "ab"},
      {"following byte 0xC0 or above takes the pair", "\xc3\xc3\xa9" "z", "z"},
      {"overlong two-byte form outside the classes stays", "\xc1\x81", "\xc1\x81"},
      {"surrogate code point from three bytes stays", "\xed\xa0\x80", "\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Cleaned out = Clean(c.input);
    EXPECT_EQ(c.kept, out.text);
    EXPECT_EQ(static_cast<int>(c.input.size() - c.kept.size()), out.removed);
  }
}

// A lead byte followed by an ASCII byte drops the lead alone: the ASCII
// character must survive (it used to be swallowed into a two-byte form).
TEST(GarbledFilter, LeadBeforeAsciiDropsOnlyTheLead) {
  struct Case {
    std::string input;
    std::string kept;
  };
  const Case cases[] = {
      {"A\xc3" "A", "AA"},
      {"\xc3" "A", "A"},
      {"\xe4" "Ab", "Ab"},
      {"\xe4\xb8" "A", "A"},     // lead alone, then the stray 0xB8
      {"x\xf0\x9f" "A", "xA"},  // cut off by the end, but 'A' stays
      {"\xe4" "A", "A"},        // lead near the end before an ASCII byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Cleaned out = Clean(c.input);
    EXPECT_EQ(c.kept, out.text);
    EXPECT_EQ(static_cast<int>(c.input.size() - c.kept.size()), out.removed);
  }
}

TEST(GarbledFilter, EndsTheTextAtLengthMinusRemoved) {
  char buffer[] = "ab\x01" "cdEXTRA";
  int removed = 0;
  garbledFilter(buffer, 5, removed);  // only "ab\x01cd" is cleaned
  EXPECT_EQ(1, removed);
  EXPECT_STREQ("abcd", buffer);
}

TEST(GarbledFilter, LengthEdges) {
  char text[] = "abc";
  int removed = 7;
  garbledFilter(text, 0, removed);
  EXPECT_EQ(0, removed);
  EXPECT_STREQ("", text);

  char untouched[] = "a\x01";
  garbledFilter(untouched, -1, removed);
  EXPECT_EQ(0, removed);
  EXPECT_STREQ("a\x01", untouched);

  // A length beyond the NUL is not followed into the bytes after it.
  char shortText[8] = {'a', '\x01', '\0', '\x01', 'z', 'z', 'z', '\0'};
  garbledFilter(shortText, 7, removed);
  EXPECT_EQ(1, removed);
  EXPECT_STREQ("a", shortText);
}

// Sequences cut off by the end are judged without reading past it; the
// buffers are sized exactly so the sanitizer run sees any overread.
TEST(GarbledFilter, NeverReadsPastTheRemainingBytes) {
  const std::vector<std::string> tails = {"\xe4", "\xe4\xb8", "\xf0\x9f\x98", "\xc3"};
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail.size());
    std::unique_ptr<unsigned char[]> exact(new unsigned char[tail.size()]);
    std::memcpy(exact.get(), tail.data(), tail.size());
    EXPECT_EQ(static_cast<int>(tail.size()), isGarbled(exact.get(), static_cast<int>(tail.size())));
  }
}

TEST(Utf8Sequences, LengthsAndDecoding) {
  EXPECT_EQ(1, getUTF8Len('a'));
  EXPECT_EQ(2, getUTF8Len(0xC3));
  EXPECT_EQ(3, getUTF8Len(0xE4));
  EXPECT_EQ(4, getUTF8Len(0xF0));
  EXPECT_EQ(5, getUTF8Len(0x80));
  EXPECT_EQ(5, getUTF8Len(0xF8));

  unsigned int cp = 1;
  const unsigned char e_acute[] = {0xC3, 0xA9};
  EXPECT_EQ(2, decodeUTF8(e_acute, cp));
  EXPECT_EQ(0xE9u, cp);
  const unsigned char grin[] = {0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(4, decodeUTF8(grin, cp));
  EXPECT_EQ(0x1F600u, cp);
  const unsigned char stray[] = {0xBF};
  EXPECT_EQ(5, decodeUTF8(stray, cp));
  EXPECT_EQ(kInvalidCodePoint, cp);
}

TEST(Utf8Conversion, RoundTripsThroughUtf16) {
  const std::wstring wide = Utf8ToUtf16("a\xf0\x9f\x98\x80");
  ASSERT_EQ(3u, wide.size());
  EXPECT_EQ(L'a', wide[0]);
  EXPECT_EQ(0xD83D, static_cast<int>(wide[1]));
  EXPECT_EQ(0xDE00, static_cast<int>(wide[2]));
  EXPECT_EQ("a\xf0\x9f\x98\x80", Utf16ToUtf8(wide));
  EXPECT_TRUE(Utf8ToUtf16("").empty());
  EXPECT_TRUE(Utf16ToUtf8(L"").empty());
  EXPECT_THROW(Utf8ToUtf16("\xff"), std::range_error);
}

}  // namespace
