/*
 * Pins down the exact text that JSON values are written as, the codes that parsing gives back, and
 * the results of some string, table row and file helpers. Parsing answers 0 for success, 8 for
 * text that is not acceptable JSON and 10 for unusable arguments. The cases take lengths apart
 * from the data they describe, since the text need not end in a NUL. Text returned through a char
 * pointer belongs to the caller, who releases it with std::free.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/JsonText.h"
#include "common/NestingLimit.h"
#include "kit/TestKit.h"

namespace {

TEST(JsonToString, WritesThreeBlankIndentWithoutComments) {
  EXPECT_EQ("null", JsonToString(Json::Value()));
  EXPECT_EQ("{}", JsonToString(Json::Value(Json::objectValue)));
  Json::Value doc;
  doc["b"] = 1;
  doc["a"]["c"] = "x";
  doc["a"].setComment(std::string("// note"), Json::commentBefore);
  // The inner object opens on a line of its own, which leaves a blank after the colon of "a". "a"
  // precedes "b" though it was set later, and the comment is gone.
  EXPECT_EQ("{\n   \"a\" : \n   {\n      \"c\" : \"x\"\n   },\n   \"b\" : 1\n}", JsonToString(doc));
  EXPECT_EQ("{\n   \"current\" : 3,\n   \"total\" : 10\n}", GetProgressString(3, 10));
}

TEST(SerializeJsonToString, BufferHoldsExactlyTheText) {
  Json::Value doc;
  doc["size"] = 2;
  doc["list"].append("é");
  char* buffer = nullptr;
  // A null pointer and -1 are values no successful call leaves behind, so an output that was not
  // set shows up.
  int length = -1;
  SerializeJsonToString(doc, &buffer, &length);
  ASSERT_NE(nullptr, buffer);
  const std::string text = JsonToString(doc);
  EXPECT_EQ(static_cast<int>(text.size()), length);
  EXPECT_EQ(text, std::string(buffer, static_cast<size_t>(length)));
  std::free(buffer);
}

TEST(ParseStringToJson, ReadsExactlyTheGivenBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    int length;
    int code;
  };
  const std::string doc = "{\"a\": [1, 2]}";
  // Five bytes of the document are `{"a":`, which breaks off before the value and gives 8. Ten
  // digits followed by two NULs with length 12 give 10: the length reaches past the end of the
  // text. The bytes are kept in a std::string so that those NULs survive.
  const Case cases[] = {
      {"whole document", doc, static_cast<int>(doc.size()), 0},
      {"cut short", doc, 5, 8},
      {"length beyond the text", std::string("0123456789\0\0", 12), 12, 10},
      {"negative length", doc, -1, 10},
      {"comment accepted", "// c\n{\"a\": 1 /* d */}", 21, 0},
      {"not JSON", "{oops", 5, 8},
      {"empty", "", 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value out;
    EXPECT_EQ(c.code, ParseStringToJson(c.bytes.data(), c.length, out));
  }
  // Starts with a value so the test can show that a null pointer is turned down before the output
  // is touched.
  Json::Value untouched("keep");
  EXPECT_EQ(10, ParseStringToJson(nullptr, 3, untouched));
  EXPECT_EQ("keep", untouched.asString());
}

TEST(ParseStringToJson, NeverReadsPastTheLength) {
  const std::string doc = "[1,2,3]";
  // Exactly sized heap buffer without a NUL: the sanitizer run catches any
  // read past it.
  char* buffer = static_cast<char*>(std::malloc(doc.size()));
  std::memcpy(buffer, doc.data(), doc.size());
  Json::Value out;
  EXPECT_EQ(0, ParseStringToJson(buffer, static_cast<int>(doc.size()), out));
  EXPECT_EQ(3u, out.size());
  std::free(buffer);
}

TEST(ParseStringToJson, LogsTheErrorAndNeverThrows) {
  // Must exist before the call, so that the line logged by the failing parse is caught.
  kit::LogCapture log;
  Json::Value out;
  EXPECT_EQ(8, ParseStringToJson("[1,", 3, out));
  // Stops the test here if nothing was logged, because back() on an empty list is undefined.
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(3, log.Lines().back().level);
  // Nesting deep enough to make the reader throw.
  const std::string deep(5000, '[');
  EXPECT_EQ(8, ParseStringToJson(deep.data(), static_cast<int>(deep.size()), out));
}

// Real documents nest a few levels; the reader recurses once per level, so
// a text nested deeper than the limit fails as not JSON.
TEST(ParseStringToJson, NestingBeyondTheLimitIsNotJson) {
  // nested(3) gives `[{"a": 1}]`: an array, an object and a number. `levels` must be at least 2,
  // or the unsigned subtraction wraps to a huge count.
  const auto nested = [](size_t levels) {
    // Arrays, an object, and the number inside it: `levels` values deep.
    return std::string(levels - 2, '[') + "{\"a\": 1}" + std::string(levels - 2, ']');
  };
  const size_t limit = static_cast<size_t>(kMaxNestingDepth);
  struct Case {
    const char* what;
    std::string text;
    int code;
  };
  // The first two cases differ by one level and fix the exact limit. The million-level texts would
  // use up the stack if the reader followed them all the way down.
  const Case cases[] = {
      {"at the limit", nested(limit), 0},
      {"past the limit", nested(limit + 1), 8},
      {"a million levels", nested(1000000), 8},
      {"a million levels, never closed", std::string(1000000, '{'), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value out;
    EXPECT_EQ(c.code, ParseStringToJson(c.text.data(), static_cast<int>(c.text.size()), out));
  }
  Json::Value out;
  const std::string atLimit = nested(limit);
  ASSERT_EQ(0, ParseStringToJson(atLimit.data(), static_cast<int>(atLimit.size()), out));
  const Json::Value* inner = &out;
  // Enters limit - 2 arrays and stops at the object. With a limit of 5 the steps are i = 2, 3 and
  // 4, one for each of the three brackets.
  for (size_t i = 2; i < limit; ++i) inner = &(*inner)[0];
  EXPECT_EQ(1, (*inner)["a"].asInt());
}

TEST(TableColumnInfoToJson, WritesMapsInOrderWithBlobsInBase64) {
  TableColumnInfo row;
  row.InsertNameProp("x", 7LL);
  // The same name is now stored as a number and as text; the text is the one that must reach the
  // JSON.
  row.InsertNameProp("x", std::string("text wins"));
  // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so the check
  // on the written digits shows that it stayed an integer.
  row.InsertNameProp("big", 9007199254740993LL);
  row.InsertNameProp("r", 0.5);
  // Three bytes fill one base64 group exactly, so "foo" becomes "Zm9v" with no padding.
  row.InsertNameProp("img", std::vector<unsigned char>{'f', 'o', 'o'});
  row.InsertNameProp("empty", std::vector<unsigned char>{});
  Json::Value out;
  // Set beforehand to show that the row is added to the object and does not replace it.
  out["kept"] = true;
  TableColumnInfoToJson(row, out);
  EXPECT_EQ("text wins", out["x"].asString());
  EXPECT_TRUE(out["big"].isInt64());
  EXPECT_NE(std::string::npos, JsonToString(out).find("9007199254740993"));
  EXPECT_EQ(0.5, out["r"].asDouble());
  EXPECT_EQ("Zm9v", out["img"].asString());
  EXPECT_EQ("", out["empty"].asString());
  EXPECT_TRUE(out["kept"].asBool());

  // A row without columns leaves the null as it is and does not turn it into an empty object.
  Json::Value stays;
  TableColumnInfoToJson(TableColumnInfo(), stays);
  EXPECT_TRUE(stays.isNull());
}

TEST(StringHelpers, FormatAndJoin) {
  EXPECT_EQ("mailto:a@b", StringPrintf("mailto:%s", "a@b"));
  EXPECT_EQ("SELECT filename FROM Attachment WHERE owner_id = 12",
            StringPrintf("SELECT filename FROM Attachment WHERE owner_id = %lld", 12LL));
  // A long result has to come back whole, not cut to the size of some fixed buffer.
  EXPECT_EQ(std::string(5000, 'z'), StringPrintf("%s", std::string(5000, 'z').c_str()));
  EXPECT_EQ("ac", CombineOneToString({"a", "", "c"}));
  EXPECT_EQ("", CombineOneToString({}));
}

TEST(SaveBuf, DumpsBytesIntoTheDumpFolder) {
  kit::TempDir dir;  // a unique name to dump under
  // Takes what follows the last '-' of the temporary folder's path, so that runs side by side do
  // not write to the same dump.
  const std::string name = "brindle-dump-" + dir.path().substr(dir.path().rfind('-') + 1);
  const std::string path = "/tmp/" + name;
  SaveBuf(name, "a\0b", 3);
  EXPECT_EQ(std::string("a\0b", 3), kit::ReadFile(path));
  // The dump lies directly in /tmp and not inside `dir`, so it has to be removed by hand.
  std::remove(path.c_str());
  SaveBuf("no-such-folder/x", "a", 1);  // silent
}

}  // namespace
