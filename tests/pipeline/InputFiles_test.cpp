/*
 * Tests the JSON file list in both directions: the reader that fills a PackageFileItem from a
 * host's text and length, and the writer that turns FileInfoItem records into such a text. The
 * reader either appends a whole document's files or leaves the item as it was. ItemAsListed must
 * give the same item without going through text, so the writer and reader together serve as the
 * reference for it, including for bytes that are not UTF-8.
 */
#include "pipeline/InputFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kit/TestKit.h"

namespace {

int Len(const std::string& s) { return static_cast<int>(s.size()); }

// The order is source, relative path, domain. FileInfoItem lists the domain second, so
// initializers cannot be copied from one to the other.
struct Expected {
  const char* src;
  const char* rel;
  const char* domain;
};

TEST(ReadInputFiles, AcceptsEveryShapeOfFileList) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<Expected> files;
  };
  // A files member that is null, a plain value or an empty container counts as no files. Only an
  // object with members is refused, as the next test shows. A null element is not skipped: it
  // becomes an item with three empty texts, so positions in the list are kept.
  const Case cases[] = {
      {"two files in document order",
       R"({"files": [{"src_fullpath": "/b/3d/3d0d", "relative_fullpath": "Library/SMS/sms.db",
                      "domain": "HomeDomain"},
                     {"src_fullpath": "/b/ab", "relative_fullpath": "x", "domain": "AppDomain-com.viber"}]})",
       {{"/b/3d/3d0d", "Library/SMS/sms.db", "HomeDomain"}, {"/b/ab", "x", "AppDomain-com.viber"}}},
      {"the text null", "null", {}},
      {"an empty object", "{}", {}},
      {"an empty list", R"({"files": []})", {}},
      {"files null", R"({"files": null})", {}},
      {"files an empty object", R"({"files": {}})", {}},
      {"files a number", R"({"files": 3})", {}},
      {"files a text", R"({"files": "a.db"})", {}},
      {"files a boolean", R"({"files": true})", {}},
      {"an element without domain", R"({"files": [{"src_fullpath": "/s", "relative_fullpath": "r"}]})",
       {{"/s", "r", ""}}},
      {"a null element", R"({"files": [null]})", {{"", "", ""}}},
      {"null members", R"({"files": [{"src_fullpath": null, "relative_fullpath": "r", "domain": null}]})",
       {{"", "r", ""}}},
      {"numbers and booleans read as their text",
       R"({"files": [{"src_fullpath": 42, "relative_fullpath": true, "domain": -7}]})", {{"42", "true", "-7"}}},
      {"other top-level members are ignored", R"({"other": 1, "files": [{"src_fullpath": "/a"}]})",
       {{"/a", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    PackageFileItem item;
    std::string text = c.text;
    ASSERT_TRUE(deserialization_input_files_info(text.c_str(), Len(text), item));
    ASSERT_EQ(c.files.size(), item.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(c.files[i].src, item.files[i].src_fullpath);
      EXPECT_EQ(c.files[i].rel, item.files[i].relative_fullpath);
      EXPECT_EQ(c.files[i].domain, item.files[i].domain);
    }
    EXPECT_EQ(0u, log.Count(3, ""));
  }
}

TEST(ReadInputFiles, RejectsWrongShapesWholeAndLogsThem) {
  // Several of these put a good element before the bad one. A reader that appended as it went
  // would leave "/a" behind.
  const char* cases[] = {
      R"({"files": {"a": {"src_fullpath": "/a"}}})",             // files an object with members
      R"({"files": [{"src_fullpath": "/a"}, 5]})",               // an element that is a number
      R"({"files": [{"src_fullpath": "/a"}, ["/b"]]})",          // an element that is an array
      R"({"files": [{"src_fullpath": "/a"}, {"domain": []}]})",  // a member that is an array
      R"({"files": [{"src_fullpath": {"p": 1}}]})",              // a member that is an object
      R"([{"src_fullpath": "/a"}])",                             // top level an array
      R"(12)",                                                   // top level a number
      R"("files")",                                              // top level a text
  };
  // A list nested past the reader's limit, inside an otherwise good list.
  const std::string deep = R"({"files": [{"src_fullpath": "/a"}], "x": )" + std::string(600, '[') +
                           std::string(600, ']') + "}";
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  texts.push_back(deep);
  for (const std::string& text : texts) {
    // Cut to 80 bytes so that a failure does not print 1200 brackets.
    SCOPED_TRACE(text.substr(0, 80));
    kit::LogCapture log;
    PackageFileItem item;
    // An entry from an earlier document must survive a failed one, so the item does not start
    // empty.
    item.files.push_back({"/kept", "k", "d"});
    EXPECT_FALSE(deserialization_input_files_info(text.c_str(), Len(text), item));
    ASSERT_EQ(1u, item.files.size()) << "nothing of a failed document is appended";
    EXPECT_EQ("/kept", item.files[0].src_fullpath);
    EXPECT_EQ(1u, log.Count(3, "deserialization_input_files_info"));
  }
}

TEST(ReadInputFiles, TextThatIsNotJsonLogsOneDecodeFailure) {
  kit::LogCapture log;
  PackageFileItem item;
  // The text stops inside the array, so this fails in decoding and not in the check of shapes.
  std::string text = R"({"files": [)";
  EXPECT_FALSE(deserialization_input_files_info(text.c_str(), Len(text), item));
  EXPECT_TRUE(item.files.empty());
  EXPECT_EQ(1u, log.Count(3, "deserialization_input_files_info() json decode failed, "));
}

TEST(ReadInputFiles, LengthMustMatchTheTextSilently) {
  const std::string text = R"({"files": [{"src_fullpath": "/a"}]})";
  // The JSON takes 13 bytes, the NUL one and xyz three, which makes 17. Without the explicit count
  // the string would end at the NUL and the case would test nothing.
  const std::string inner = std::string("{\"files\": []}\0xyz", 17);
  struct Case {
    const char* what;
    const char* text;
    int length;
  };
  // The length is right only if the first NUL stands exactly at that index. One byte short finds
  // the closing brace there, and one byte long has the NUL inside the counted bytes.
  const Case cases[] = {
      {"one byte short", text.c_str(), Len(text) - 1},
      {"one byte long", text.c_str(), Len(text) + 1},
      {"a negative length", text.c_str(), -1},
      {"a NUL inside the length", inner.c_str(), 17},
      {"a null text", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    PackageFileItem item;
    EXPECT_FALSE(deserialization_input_files_info(c.text, c.length, item));
    EXPECT_TRUE(item.files.empty());
    // Unlike bad JSON, a wrong length or a null text leaves no log line of any level.
    EXPECT_TRUE(log.Lines().empty());
  }
}

// The host's buffer ends where it ends: a length shorter than the text must
// be found without reading the whole text (the buffer here has no NUL).
TEST(ReadInputFiles, NeverReadsPastLengthPlusOne) {
  const char bytes[] = {'{', '}', '{', '}', '{', '}'};
  // A heap block of exactly six bytes lets a memory checker report a read past its end; without
  // one, such a read could go unnoticed.
  char* buffer = static_cast<char*>(std::malloc(sizeof bytes));
  std::memcpy(buffer, bytes, sizeof bytes);
  PackageFileItem item;
  // The first two bytes are a valid document by themselves, so only the length can fail. The byte
  // at index 2 is a brace and not a NUL, which settles it after three bytes.
  EXPECT_FALSE(deserialization_input_files_info(buffer, 2, item));
  std::free(buffer);
}

TEST(ReadInputFiles, AppendsToTheFilesAlreadyThere) {
  PackageFileItem item;
  item.files.push_back({"/first", "", ""});
  std::string text = R"({"files": [{"src_fullpath": "/second"}]})";
  ASSERT_TRUE(deserialization_input_files_info(text.c_str(), Len(text), item));
  ASSERT_EQ(2u, item.files.size());
  EXPECT_EQ("/second", item.files[1].src_fullpath);
}

TEST(WriteInputFiles, WritesKeysInByteOrderWithThreeBlankIndent) {
  // The input order is source, domain, relative path, while the output sorts the keys by name.
  std::string text = serialization_add_file_info(
      {{"/b/3d/3d0d7e5f", "HomeDomain", "Library/SMS/sms.db"}});
  EXPECT_EQ(
      "{\n"
      "   \"files\" : \n"
      "   [\n"
      "      {\n"
      "         \"domain\" : \"HomeDomain\",\n"
      "         \"relative_fullpath\" : \"Library/SMS/sms.db\",\n"
      "         \"src_fullpath\" : \"/b/3d/3d0d7e5f\"\n"
      "      }\n"
      "   ]\n"
      "}",
      text);
}

TEST(WriteInputFiles, RoundTripsThroughTheReader) {
  struct Case {
    const char* what;
    std::vector<FileInfoItem> files;
  };
  // An empty list is written as null, not as an empty array, and the reader takes null as no
  // files, so this case comes back whole too.
  const Case cases[] = {
      {"no files: the text null", {}},
      {"one file", {{"/b/ab/abcd", "AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite"}}},
      {"a manifest item with empty domain and path", {{"/b/Manifest.db", "", ""}, {"/b/x", "D", "é/ü"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = serialization_add_file_info(c.files);
    if (c.files.empty()) {
      EXPECT_EQ("null", text);
    }
    PackageFileItem item;
    ASSERT_TRUE(deserialization_input_files_info(text.c_str(), Len(text), item));
    ASSERT_EQ(c.files.size(), item.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(c.files[i].src_fullpath, item.files[i].src_fullpath);
      EXPECT_EQ(c.files[i].relative_fullpath, item.files[i].relative_fullpath);
      EXPECT_EQ(c.files[i].domain, item.files[i].domain);
    }
  }
}

// Texts of every kind a manifest may hold: ASCII with the characters the
// writer escapes, UTF-8 of every length and at the edges of its ranges, and
// bytes that are not UTF-8 (stray, overlong, surrogate, beyond U+10FFFF,
// cut off).
std::vector<std::string> TextsOfEveryKind() {
  std::vector<std::string> texts = {
      "", "Library/SMS/sms.db", "quote \" back\\slash /slash", "\b\f\n\r\t", std::string("\x01\x1f\x7f", 3),
      "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf",
      "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "Zo\xc3\xab \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x8e\x89.jpg",
      // not UTF-8
      "\x80", "a\xbf", "\xc0\xaf", "\xc1\xbf", "\xc3", "\xc3(", "\xe0\x80\xaf", "\xed\xa0\x80",
      "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff\xfe", "\xe2\x82", "x\xf0\x9f\x8e"};
  // Every code point class through the generator, and random bytes.
  std::srand(24);
  for (int i = 0; i < 400; ++i) {
    std::string text;
    // Zero to eleven bytes of any value, NUL included; most such texts are not valid UTF-8.
    for (int n = std::rand() % 12; n > 0; --n) text += static_cast<char>(std::rand() % 256);
    texts.push_back(text);
  }
  // Mostly the last and first code points around each change of encoded length. 0xD7FF and 0xE000
  // stand on either side of the surrogates, which have no valid encoding.
  for (unsigned cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFEu, 0x10000u, 0x10FFFFu}) {
    std::string text;
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Shifts bind tighter than the bit operators, so no parentheses are needed around them.
      // 0x7FF gives 0xC0 | 0x1F = 0xDF and then 0x80 | 0x3F = 0xBF.
      text += static_cast<char>(0xC0 | cp >> 6);
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // 0x800 gives E0 A0 80: the top four bits are zero, the middle six are 0x20 and the last six
      // are zero.
      text += static_cast<char>(0xE0 | cp >> 12);
      text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // 0x10FFFF gives F4 8F BF BF: the top bits are 4, and the next six are 0x0F.
      text += static_cast<char>(0xF0 | cp >> 18);
      text += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    texts.push_back(text);
  }
  return texts;
}

// What the writer and the reader make of one list, the way every backup
// list once went.
PackageFileItem ThroughTheText(const std::vector<FileInfoItem>& files) {
  const std::string text = serialization_add_file_info(files);
  PackageFileItem item;
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After a
  // failure the caller still gets the item to compare.
  EXPECT_TRUE(deserialization_input_files_info(text.c_str(), Len(text), item));
  return item;
}

// Texts that do not survive the JSON are compared as well: ItemAsListed must then give the same
// changed text that the reader would give, not the original bytes.
TEST(ItemAsListed, GivesWhatTheTextGivesForEveryKindOfText) {
  const std::vector<std::string> texts = TextsOfEveryKind();
  size_t kept = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& text = texts[i];
    // The text stands at the end of all three fields of the first file and alone in the second, so
    // a rule that depends on what comes before it would show up.
    const std::vector<FileInfoItem> files = {{"/b/ab/" + text, "AppDomain-" + text, "Documents/" + text},
                                             {"/b/cd", "HomeDomain", text}};
    const PackageFileItem expected = ThroughTheText(files);
    // The texts the check lets by come back from the text as they went in.
    if (KeepsBytesInFileList(text)) {
      ++kept;
      ASSERT_EQ(2u, expected.files.size());
      EXPECT_EQ("Documents/" + text, expected.files[0].relative_fullpath);
      EXPECT_EQ(text, expected.files[1].relative_fullpath);
    }
    // ItemAsListed works on a copy, so the list that the expected item was made from stays as it
    // was.
    std::vector<FileInfoItem> moved = files;
    PackageFileItem item;
    ASSERT_TRUE(ItemAsListed(moved, item));
    ASSERT_EQ(expected.files.size(), item.files.size());
    for (size_t f = 0; f < item.files.size(); ++f) {
      EXPECT_EQ(expected.files[f].src_fullpath, item.files[f].src_fullpath);
      EXPECT_EQ(expected.files[f].relative_fullpath, item.files[f].relative_fullpath);
      EXPECT_EQ(expected.files[f].domain, item.files[f].domain);
    }
  }
  // Both sides of the check were exercised.
  EXPECT_GT(kept, 20u);
  EXPECT_LT(kept, texts.size() - 100);
}

TEST(ItemAsListed, AnEmptyListIsOneEmptyItem) {
  std::vector<FileInfoItem> none;
  PackageFileItem item;
  // Success with no files matches what the reader makes of the text null.
  ASSERT_TRUE(ItemAsListed(none, item));
  EXPECT_TRUE(item.files.empty());
}

}  // namespace
