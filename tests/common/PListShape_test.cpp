// Hostile property lists are refused before libplist sees them: too deep,
// expanding too far, or with references it would follow out of bounds or
// round a loop. Lists as deep as the limit, and real files, still parse.
#include "common/PListShape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/NestingLimit.h"
#include "common/PListArray.h"
#include "common/PListDictionary.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

using kit::BinaryContainer;
using kit::BinaryPlist;

std::string Check(const std::string& bytes, bool xmlOnly = false) {
  return PListShapeText(CheckPListShape(bytes.data(), bytes.size(), xmlOnly));
}

const std::string kFits = PListShapeText(PListShape::kFits);
const std::string kTooDeep = PListShapeText(PListShape::kTooDeep);
const std::string kTooLarge = PListShapeText(PListShape::kTooLarge);
const std::string kMalformed = PListShapeText(PListShape::kMalformed);

// Arrays each holding the next one twice: 2^levels values from a few bytes.
std::string SharedArrays(size_t levels) {
  std::vector<std::string> objects;
  for (size_t i = 0; i < levels; ++i) objects.push_back(BinaryContainer(0xA0, {i + 1, i + 1}));
  objects.push_back("\x51" "a");  // the one-letter string "a"
  return BinaryPlist(objects);
}

// A chain of `first` arrays, and a second chain of `second` arrays that
// ends in the first chain's top: both reached from the root.
std::string ChainThroughShared(size_t first, size_t second) {
  std::vector<std::string> objects;
  objects.push_back(BinaryContainer(0xA0, {1, first + 1}));  // root: both chains
  for (size_t i = 0; i < first; ++i) {
    objects.push_back(i + 1 < first ? BinaryContainer(0xA0, {i + 2}) : BinaryContainer(0xA0, {}));
  }
  for (size_t i = 0; i < second; ++i) {
    const uint64_t next = i + 1 < second ? first + 2 + i : 1;
    objects.push_back(BinaryContainer(0xA0, {next}));
  }
  return BinaryPlist(objects);
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string Nest(const std::string& open, const std::string& close, size_t depth) {
  return kit::PlistXml(Repeat(open, depth) + Repeat(close, depth));
}

// `depth` nested XML arrays in a <plist> element, with no declaration or
// doctype before it.
std::string BareNest(size_t depth) {
  return "<plist version=\"1.0\">" + Repeat("<array>", depth) + Repeat("</array>", depth) + "</plist>";
}

// Replaces the 8-byte trailer field at `offset` from the trailer's start.
std::string WithTrailer(std::string bytes, size_t offset, uint64_t value, size_t width = 8) {
  const size_t at = bytes.size() - 32 + offset;
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
  return bytes;
}

TEST(PListShape, HostileListsAreRefusedAndRealOnesFit) {
  const size_t limit = static_cast<size_t>(kMaxNestingDepth);
  const std::string twoStrings = BinaryPlist({BinaryContainer(0xA0, {1, 2}), "\x51" "a", "\x51" "b"});
  struct Case {
    const char* what;
    std::string bytes;
    std::string shape;
  };
  const Case cases[] = {
      {"binary, 100,000 nested arrays", kit::DeepBinaryArrays(100000), kTooDeep},
      {"XML, 200,000 nested arrays", kit::DeepXmlArrays(200000), kTooDeep},
      {"binary at the limit", kit::DeepBinaryArrays(limit), kFits},
      {"binary one past the limit", kit::DeepBinaryArrays(limit + 1), kTooDeep},
      {"XML at the limit", kit::DeepXmlArrays(limit), kFits},
      {"XML one past the limit", kit::DeepXmlArrays(limit + 1), kTooDeep},
      {"XML dictionaries past the limit",
       Nest("<dict><key>k</key>", "</dict>", limit + 1), kTooDeep},
      {"a shared chain makes a path too deep", ChainThroughShared(300, 300), kTooDeep},
      {"a shared chain within the limit", ChainThroughShared(200, 200), kFits},
      {"shared arrays expanding to 2^40 values", SharedArrays(40), kTooLarge},
      {"shared arrays within the budget", SharedArrays(10), kFits},
      // A long data object adds bytes, not values.
      {"shared arrays expanding to 2^21 values in a file of 4 MB", kit::PaddedSharing(21, 4u << 20), kTooLarge},
      {"shared arrays expanding to 2^19 values in a file of 4 MB", kit::PaddedSharing(18, 4u << 20), kFits},
      {"a shared string", BinaryPlist({BinaryContainer(0xA0, {1, 1, 1}), "\x51" "a"}), kFits},
      {"an array holding itself", BinaryPlist({BinaryContainer(0xA0, {0})}), kMalformed},
      {"a loop of two", BinaryPlist({BinaryContainer(0xA0, {1}), BinaryContainer(0xA0, {0})}),
       kMalformed},
      {"a dictionary whose value is its parent",
       BinaryPlist({BinaryContainer(0xA0, {1}), BinaryContainer(0xD0, {2, 0}), "\x51" "k"}),
       kMalformed},
      {"a count of 2^40 references", BinaryPlist({BinaryContainer(0xA0, {1}).replace(0, 1, "\xAF\x13\x00\x00\x01\x00\x00\x00\x00\x00", 10), "\x51" "a"}),
       kMalformed},
      {"a reference past the objects", BinaryPlist({BinaryContainer(0xA0, {7})}), kMalformed},
      {"an offset past the data", WithTrailer(twoStrings, 24, 1000), kMalformed},
      {"an object offset inside the header", [&] {
         std::string b = twoStrings;
         const size_t table = b.size() - 32 - 12;
         b[table + 7] = 2;  // second object's offset becomes 2
         b[table + 4] = b[table + 5] = b[table + 6] = 0;
         return b;
       }(), kMalformed},
      {"a reference size of 0", WithTrailer(twoStrings, 7, 0, 1), kMalformed},
      {"a top object past the objects", WithTrailer(twoStrings, 16, 3), kMalformed},
      {"an object count beyond the offset table", WithTrailer(twoStrings, 8, 1u << 30), kMalformed},
      {"only the magic", std::string("bplist00"), kMalformed},
      {"two strings", twoStrings, kFits},
      {"XML arrays past the limit inside a comment",
       kit::PlistXml("<array><!--" + Repeat("<array>", 2000) + "--></array>"), kFits},
      {"XML arrays inside CDATA and a doctype subset",
       "<!DOCTYPE plist [" + Repeat("<array>", 600) + "]>" +
           kit::PlistXml("<string><![CDATA[" + Repeat("<array>", 600) + "]]></string>"),
       kFits},
      {"XML with '/>' inside a quoted attribute still nests",
       Nest("<array a=\"x\">", "</array>", limit + 1), kTooDeep},
      {"XML with '>' inside a quoted attribute", kit::PlistXml("<array a=\"/>\"></array>"), kMalformed},
      {"XML with '<' inside a tag", kit::PlistXml("<array<array>></array>"), kMalformed},
      {"self-closing XML elements do not nest", Nest("<array><array/>", "</array>", limit - 1), kFits},
      // In a doctype and an instruction the reader passes over quoted text.
      {"a doctype quoting '['", "<!DOCTYPE x \"[\">" + BareNest(limit + 1), kMalformed},
      {"a doctype subset quoting \"]>\"", "<!DOCTYPE x [ \"]>\" <!-- ]>" + BareNest(limit + 1), kMalformed},
      {"an instruction quoting \"?>\"", "<?x a=\"?><!--\"?>" + BareNest(limit + 1), kMalformed},
      {"\"<?>\" is a whole instruction", "<?>" + BareNest(limit + 1), kTooDeep},
      {"quoted entity values in a doctype subset", "<!DOCTYPE x [ <!ENTITY a \"b\"> ]>" + BareNest(limit + 1),
       kTooDeep},
      {"quoted entity values in a doctype subset, at the limit",
       "<!DOCTYPE x [ <!ENTITY a \"b\"> ]>" + BareNest(limit), kFits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shape, Check(c.bytes));
  }
}

TEST(PListShape, XmlOnlyReadsBinaryMagicAsText) {
  // The XML reader never takes the binary path, so neither does the check.
  const std::string deep = kit::DeepBinaryArrays(kMaxNestingDepth + 10);
  EXPECT_EQ(kTooDeep, Check(deep));
  EXPECT_NE(kTooDeep, Check(deep, true));
  EXPECT_EQ(kFits, Check(""));
  EXPECT_EQ(kFits, PListShapeText(CheckPListShape(nullptr, 10, false)));
}

TEST(PListShape, TheSamplesFit) {
  const std::string books = kit::ReadSample("books/Backup-Books.plist");
  ASSERT_FALSE(books.empty());
  EXPECT_EQ(kFits, Check(books));
  EXPECT_EQ(kFits, Check(kit::XmlPlistToBinary(books)));
}

// Every way into libplist goes through the check: files and bytes, both
// readers; a refused list gives an invalid object and a level-3 line.
TEST(PListShape, EveryParseRefusesWhatTheCheckRefuses) {
  kit::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    bool xml;
    bool valid;
  };
  const Case cases[] = {
      {"deep binary", kit::DeepBinaryArrays(100000), false, false},
      {"deep XML", kit::DeepXmlArrays(200000), true, false},
      {"a sharing bomb", SharedArrays(60), false, false},
      {"binary at the limit", kit::DeepBinaryArrays(kMaxNestingDepth), false, true},
      {"XML at the limit", kit::DeepXmlArrays(kMaxNestingDepth), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    const std::string path = dir.Path("list.plist");
    ASSERT_TRUE(kit::WriteFile(path, c.bytes));
    CPListArray fromFile(path.c_str());
    EXPECT_EQ(c.valid, fromFile.IsValid());
    CPListArray fromBytes;
    if (c.xml) {
      fromBytes.plist_from_xml(c.bytes.data(), static_cast<int>(c.bytes.size()));
    } else {
      fromBytes.plist_from_bin(c.bytes.data(), static_cast<int>(c.bytes.size()));
    }
    EXPECT_EQ(c.valid, fromBytes.IsValid());
    CPListDictionary asDictionary(path.c_str());
    EXPECT_FALSE(asDictionary.IsValid());
    EXPECT_EQ(c.valid ? 0u : 3u, log.Count(3, "refused"));
  }
}

}  // namespace
