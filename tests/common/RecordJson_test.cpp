/*
 * Checks the fast ways of turning a record's name and value lists into JSON against plain
 * member-by-member assignment. Random records from fixed seeds go through both, and the results
 * are compared as text and as values; text written directly from a record is compared with the
 * text of the object made from it. Values built through a JsonStringStore borrow their text from
 * it, so each test declares the store before the values that use it and thereby destroys it after
 * them.
 */
#include "common/RecordJson.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Base64.h"
#include "common/JsonStrings.h"
#include "common/JsonText.h"
#include "common/JsonTextWriter.h"

namespace {

// The record's pairs as members, one look-up each, in the documented order.
Json::Value PlainObject(const TableBasic& record, const RecordParts& parts) {
  // A repeated name overwrites the earlier value, within a list and across lists. If "a" stands in
  // both texts and integers, the integer stays when integers are asked for, otherwise the text.
  // The order of these blocks is therefore part of the expected result.
  Json::Value object(Json::objectValue);
  if (parts.texts) {
    for (const auto& pair : record.texts) object[pair.first] = pair.second;
  }
  if (parts.integers) {
    // The cast names one jsoncpp constructor; a plain long long can be ambiguous where Json::Int64
    // is another type of the same width.
    for (const auto& pair : record.integers) object[pair.first] = Json::Int64(pair.second);
  }
  if (parts.reals) {
    for (const auto& pair : record.reals) object[pair.first] = pair.second;
  }
  if (parts.blobs) {
    for (const auto& pair : record.blobs) {
      object[pair.first] = base64_encode(pair.second.data(), static_cast<unsigned int>(pair.second.size()));
    }
  }
  return object;
}

// Records of a dozen shapes (more than the maker keeps), names shared
// between lists and repeated within one, an empty record now and then.
TableBasic RandomRecord(std::mt19937& random) {
  static const char* const kNames[] = {"service", "text", "date", "guid", "a", "Z_PK", "", "b\xC3\xA9"};
  const unsigned shape = random() % 12;
  // Seeded by the shape alone, so records of one shape have the same names and list lengths each
  // time, while the values come from the outer generator and differ.
  std::mt19937 shaped(shape);
  TableBasic record;
  auto name = [&] { return std::string(kNames[shaped() % 8]); };
  for (unsigned i = 0, n = shaped() % 5; i < n; ++i) record.texts.emplace_back(name(), std::to_string(random()));
  for (unsigned i = 0, n = shaped() % 4; i < n; ++i) {
    // Values run from -1000000000 to 3294967295, so some are negative and some do not fit in 32
    // signed bits.
    record.integers.emplace_back(name(), static_cast<long long>(random()) - 1000000000LL);
  }
  for (unsigned i = 0, n = shaped() % 3; i < n; ++i) record.reals.emplace_back(name(), random() / 7.0);
  for (unsigned i = 0, n = shaped() % 2; i < n; ++i) {
    record.blobs.emplace_back(name(), std::vector<unsigned char>(random() % 5, static_cast<unsigned char>(random())));
  }
  // The explicit length of 8 keeps the NUL and what follows it in the name.
  if (shape == 3) record.texts.emplace_back(std::string("nul\0name", 8), "x");
  return record;
}

TEST(RecordJsonMaker, MakesWhatMemberByMemberAssignmentMakes) {
  const RecordParts partsList[] = {{true, true, false, false}, {true, false, false, false}, {true, true, true, true}};
  for (const RecordParts& parts : partsList) {
    for (bool borrowed : {false, true}) {
      SCOPED_TRACE(std::to_string(parts.integers) + std::to_string(parts.reals) + std::to_string(borrowed));
      JsonStringStore strings;
      RecordJsonMaker maker(parts, borrowed ? &strings : nullptr);
      // The same seed in each of the six runs gives them all the same 400 records.
      std::mt19937 random(7);
      Json::Value made, plain;
      for (int i = 0; i < 400; ++i) {
        // The record dies at the end of each round while the made object lives on, so nothing in
        // that object may point into the record.
        TableBasic record = RandomRecord(random);
        made.append(maker.Make(record));
        plain.append(PlainObject(record, parts));
      }
      EXPECT_EQ(JsonToString(plain), JsonToString(made));
      // Equal text does not prove equal types, so the values are compared as well.
      EXPECT_TRUE(plain == made);
      // A copy made from the maker's objects stands on its own.
      Json::Value copy = made;
      made = Json::Value();
      EXPECT_TRUE(plain == copy);
    }
  }
}

// Written straight from the record, the text is the one of the object the
// maker makes, wherever it stands.
TEST(RecordJsonMaker, WritesTheTextOfTheObjectItMakes) {
  const RecordParts parts{true, true, true, true};
  RecordJsonMaker maker(parts, nullptr);
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    TableBasic record = RandomRecord(random);
    // Every seventh record, from the first on, gets a text with a quote, a broken UTF-8 byte, a
    // control character and multi-byte characters, all of which the two writers must treat alike.
    if (i % 7 == 0) record.texts.emplace_back("text", "quote \" \xC3 \x01 日本");
    SCOPED_TRACE(i);
    Json::Value list;
    list.append(maker.Make(record));
    list.append(maker.Make(record));  // non-empty items: one a line
    const std::string expected = JsonToString(list);
    JsonTextBuffer text;
    text.append("[", 1);
    // Builds by hand the layout that JsonToString gives a list: each item on its own line at level
    // 1, a comma between items, and the closing bracket back at level 0.
    for (int n = 0; n < 2; ++n) {
      if (n > 0) text.push_back(',');
      AppendJsonLineStart(1, text);
      maker.Write(record, 1, text);
    }
    AppendJsonLineStart(0, text);
    text.push_back(']');
    // Checked only after writing, so Write still runs on empty records.
    if (list[0].empty()) continue;  // empty objects lie on one line: not a list of records
    EXPECT_EQ(expected, std::string(text.data(), text.size()));
  }
}

TEST(JsonStringStore, BorrowedTextsAndNamesReadAsTheirOwn) {
  JsonStringStore strings;
  Json::Value object;
  strings.Member(object, "name") = strings.Text("value");
  // The second text under a name replaces the first, so the object ends with four members: name,
  // the one with a NUL, the empty name and big.
  strings.Member(object, "name") = strings.Text("later");
  strings.Member(object, std::string("k\0ey", 4)) = strings.Text(std::string("a\0b", 3));
  strings.Member(object, "") = strings.Text("");
  const std::string big(300000, 'x');
  strings.Member(object, "big") = strings.Text(big);
  EXPECT_EQ(4u, object.size());
  EXPECT_EQ("later", object["name"].asString());
  EXPECT_EQ(std::string("a\0b", 3), object[std::string("k\0ey", 4)].asString());
  EXPECT_EQ("", object[""].asString());
  EXPECT_EQ(big, object["big"].asString());
  Json::Value plain;
  plain["name"] = "later";
  plain[std::string("k\0ey", 4)] = std::string("a\0b", 3);
  plain[""] = "";
  plain["big"] = big;
  // A borrowed string must equal an owned one with the same bytes, embedded NULs included.
  EXPECT_TRUE(plain == object);
}

}  // namespace
