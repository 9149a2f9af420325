// The deleted-record documents' text equals JsonCpp's for the same tree,
// byte for byte: the SDK's merge filters and the tests read it as such.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "search/DocumentText.h"

namespace {

std::string JsonCppText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// The output starts with seven characters that are cut off again, so a writer that replaced the
// string where it should append would fail the comparisons.
std::string Text(const Json::Value& value) {
  std::string out = "prefix:";
  salvage_search::AppendDocumentText(value, out);
  return out.substr(7);
}

TEST(DocumentText, EveryByteOfAStringAsJsonCppWritesIt) {
  // The size and character constructor keeps byte 0 as a real one-character string. Bytes from 128
  // up are not valid UTF-8 alone, and they must still come out as JsonCpp writes them, both in
  // values and in keys.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string one(1, static_cast<char>(c));
    const Json::Value value(one);
    EXPECT_EQ(JsonCppText(value), Text(value));
    Json::Value object(Json::objectValue);
    object["k" + one] = "v" + one + "w";
    EXPECT_EQ(JsonCppText(object), Text(object));
  }
}

TEST(DocumentText, RandomTextsAsJsonCppWritesThem) {
  // A fixed seed gives the same 2000 texts on every run, so the traced index is enough to
  // reproduce a failure.
  std::mt19937 random(20261227);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 40, '\0');
    // Mostly plain text, some control characters, quotes and UTF-8.
    for (char& b : bytes) {
      const unsigned r = random() % 10;
      // Of ten draws, six give printable ASCII (0x20 to 0x7E), one a control character, one a
      // quote, backslash or slash, and two any byte, which often makes broken UTF-8.
      b = static_cast<char>(r < 6 ? 0x20 + random() % 0x5F : r < 7 ? random() % 0x20 : r < 8 ? "\"\\/"[random() % 3] : random() % 256);
    }
    SCOPED_TRACE(i);
    Json::Value object(Json::objectValue);
    object[bytes] = bytes;
    object["n"] = Json::Int64(static_cast<int64_t>(random()) - 2147483648LL);
    EXPECT_EQ(JsonCppText(object), Text(object));
  }
}

TEST(DocumentText, EveryKindOfValueAndNestingAsJsonCppWritesIt) {
  Json::Value doc(Json::arrayValue);
  Json::Value contact(Json::objectValue);
  contact[Json::StaticString("pName_first")] = "Ann";
  contact["pName_last"] = "";
  contact["pPhoneNumber"].append(Json::Value(Json::objectValue));
  contact["pPhoneNumber"][0]["mobile"] = "+1 (212) 555-0123";
  contact["pPhoneNumber"].append(Json::Value(Json::objectValue));
  contact["pPhoneNumber"][1]["_$!<Home>!$_"] = "x\ny";
  contact["pEmail"] = Json::Value(Json::arrayValue);
  contact["pAddress"] = Json::Value(Json::objectValue);
  contact["B"] = true;
  contact["b"] = false;
  contact["null"] = Json::Value();
  contact["min"] = Json::Int64(std::numeric_limits<int64_t>::min());
  contact["max"] = Json::Int64(std::numeric_limits<int64_t>::max());
  contact["umax"] = Json::UInt64(std::numeric_limits<uint64_t>::max());
  contact["zero"] = 0;
  contact["neg"] = -1;
  contact["real"] = 1.5;
  contact["tiny"] = 1e-300;
  contact["big"] = -1e300;
  contact["negzero"] = -0.0;
  // A third has no finite decimal form, so equal text here also pins the number of digits written.
  contact["third"] = 1.0 / 3;
  contact["empty"] = Json::Value(Json::stringValue);
  contact["nul"] = Json::Value(std::string("a\0b", 3));
  doc.append(contact);
  doc.append(Json::Value(Json::arrayValue));
  doc.append(Json::Value(Json::objectValue));
  doc.append("text");
  doc.append(7);
  Json::Value deep = "leaf";
  // Fifty levels, objects for even i and arrays for odd: the innermost is {"d":"leaf"} and the
  // outermost an array.
  for (int i = 0; i < 50; ++i) {
    Json::Value outer(i % 2 ? Json::arrayValue : Json::objectValue);
    if (i % 2) {
      outer.append(deep);
    } else {
      outer["d"] = deep;
    }
    deep = outer;
  }
  doc.append(deep);
  Json::Value holes(Json::arrayValue);
  // Setting index 3 makes an array of size 4 whose first three elements were never stored; they
  // must be written as null.
  holes[3] = "after a hole";
  doc.append(holes);

  EXPECT_EQ(JsonCppText(doc), Text(doc));
  for (const Json::Value& part : doc) EXPECT_EQ(JsonCppText(part), Text(part));
  EXPECT_EQ(JsonCppText(Json::Value()), Text(Json::Value()));
  EXPECT_EQ(JsonCppText(Json::Value(Json::arrayValue)), Text(Json::Value(Json::arrayValue)));
}

}  // namespace
