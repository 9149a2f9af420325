/*
 * Record lists are merged into one sorted list, and these tests pin which record wins when two
 * compare equal. Texts are parsed into documents, the first whose "is_exist" reads true becomes
 * the base, and the base's records win over equal ones from other lists. The dropped records are
 * handed back with the position of the record they lost to. The tests take these steps singly,
 * then run the whole call from texts to text.
 */
#include "drivers/OlderCallsMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "pipeline/ProgressManager.h"

namespace {

// The check is not fatal, so a bad literal marks the test failed and prints the text, and the
// caller goes on with whatever v holds.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), v)) << text;
  return v;
}

// Looks at "id" alone, so records that differ in "v" still count as equal. The parameters are
// copies because the type asks for it; that also means that operator[] on a missing "id", which
// adds a null member, changes the copy and not the record.
const JsonComparator kById = [](Json::Value a, Json::Value b) { return a["id"] < b["id"]; };

TEST(PackageData, KeepsTheBaseRecordAndReportsThoseMetAgain) {
  // List 1 is the base and holds id 2 twice; the first of them is kept. The last two entries, null
  // and an object, are not arrays and add no records.
  const std::vector<Json::Value> lists = {
      Parse(R"([{"id": 3, "v": "l0"}, {"id": 1, "v": "l0"}])"),
      Parse(R"([{"id": 2, "v": "base"}, {"id": 3, "v": "base"}, {"id": 2, "v": "base again"}])"),
      Parse(
          R"([{"id": 3, "v": "l2"}, {"id": 4, "v": "l2"}, {"id": 3, "v": "l2 again"}, {"id": 1, "v": "l2"}])"),
      Parse(R"(null)"),
      Parse(R"({"id": 9})"),
  };
  Json::Value merged;
  ProgressManager progress(1, 0, 10, nullptr);
  const DuplicateList duplicates = PackageData(lists, 1, merged, &progress, kById);
  // The result is sorted by id. Id 3 is in three lists and keeps the base's value, while id 1,
  // which the base lacks, keeps that of the lowest list, "l0".
  EXPECT_EQ(Parse(R"([{"id": 1, "v": "l0"}, {"id": 2, "v": "base"}, {"id": 3, "v": "base"},
                      {"id": 4, "v": "l2"}])"),
            merged);
  // id 1 (from list 0) met again in list 2; id 3 (the base's) first met
  // again in list 0. A duplicate inside the base is not "met again".
  ASSERT_EQ(2u, duplicates.size());
  // The number is a position in merged, not an id or a list index: 0 is id 1 and 2 is id 3. The
  // record beside it is the one that was dropped.
  EXPECT_EQ(0, duplicates[0].first);
  EXPECT_EQ(Parse(R"({"id": 1, "v": "l2"})"), duplicates[0].second);
  EXPECT_EQ(2, duplicates[1].first);
  EXPECT_EQ(Parse(R"({"id": 3, "v": "l0"})"), duplicates[1].second);
  // Five lists less the base. The null and the object count as steps too, although they add
  // nothing.
  EXPECT_EQ(4, progress.current) << "one step per list besides the base";
}

TEST(PackageData, NothingKeptLeavesTheValueNull) {
  Json::Value merged;
  EXPECT_TRUE(PackageData({Json::Value(), Parse("[]")}, 0, merged, nullptr, kById).empty());
  // The output stays null and does not become an empty array, so a caller can tell that no record
  // was kept.
  EXPECT_TRUE(merged.isNull());
  // A base index outside the lists: every list is merged in order.
  EXPECT_TRUE(
      PackageData({Parse(R"([{"id": 2}])"), Parse(R"([{"id": 1}])")}, 7, merged, nullptr, kById).empty());
  // Index 7 with two lists picks no base. The output is still sorted by id, not left in list
  // order.
  EXPECT_EQ(Parse(R"([{"id": 1}, {"id": 2}])"), merged);
}

TEST(GetJsonVector, StopsAtTheFirstBadText) {
  const std::string good = R"({"is_exist": false})";
  const std::string array = "[]";
  const char* texts[] = {good.c_str(), good.c_str(), array.c_str(), good.c_str()};
  const int lengths[] = {static_cast<int>(good.size()), static_cast<int>(good.size()),
                         static_cast<int>(array.size()), static_cast<int>(good.size())};
  std::vector<Json::Value> documents;
  // The third text parses but is an array, which gives 8. The two documents before it stay in the
  // vector, and the good fourth text is not reached.
  EXPECT_EQ(8, GetJsonVector(texts, lengths, 4, documents));
  EXPECT_EQ(2u, documents.size());
  documents.clear();
  EXPECT_EQ(0, GetJsonVector(texts, lengths, 0, documents));
  // With a count of 0 or below the arrays are not read, so null pointers are fine.
  EXPECT_EQ(0, GetJsonVector(nullptr, nullptr, -1, documents));
  EXPECT_TRUE(documents.empty());
}

TEST(GetExistJsonIndex, ReadsIsExistAsAsBoolDoes) {
  // A boolean, or a number other than 0; a text, an array or an object
  // never makes a base, nor does a missing or null "is_exist".
  struct Case {
    const char* document;
    bool base;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed integer.
  // The last case is a document that is itself an array and so has no "is_exist" member.
  const Case cases[] = {{R"({"is_exist": true})", true},
                        {R"({"is_exist": 1})", true},
                        {R"({"is_exist": -3})", true},
                        {R"({"is_exist": 0.25})", true},
                        {R"({"is_exist": 18446744073709551615})", true},
                        {R"({"is_exist": false})", false},
                        {R"({"is_exist": 0})", false},
                        {R"({"is_exist": 0.0})", false},
                        {R"({"is_exist": null})", false},
                        {R"({"size": 1})", false},
                        {R"({"is_exist": "true"})", false},
                        {R"({"is_exist": [true]})", false},
                        {R"({"is_exist": {"a": 1}})", false},
                        {R"([true])", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(c.base ? 0 : -1, GetExistJsonIndex({Parse(c.document)}));
    // The first that reads true is the base.
    EXPECT_EQ(c.base ? 1 : 2, GetExistJsonIndex({Parse(R"({"is_exist": false})"), Parse(c.document),
                                                 Parse(R"({"is_exist": 2})")}));
  }
  EXPECT_EQ(-1, GetExistJsonIndex({}));
}

TEST(MergeJsonLists, RepeatsAreDroppedFoldedOrKept) {
  const Json::Value base = Parse(R"([{"id": 2, "v": "b1"}, {"id": 1, "v": "b"}, {"id": 2, "v": "b2"}])");
  const Json::Value second = Parse(R"([{"id": 2, "v": "s1"}, {"id": 3, "v": "s"}, {"id": 2, "v": "s2"}])");
  const Json::Value third = Parse(R"([{"id": 2, "v": "t1"}])");
  // The merge takes pointers, so the lists have to outlive the calls. The position in this vector
  // is what the base index refers to.
  const std::vector<const Json::Value*> lists = {&base, &second, &third};
  const JsonLess byId = [](const Json::Value& a, const Json::Value& b) { return a["id"] < b["id"]; };
  // Writes a duplicate as position plus value: "1s1" says that record s1 was dropped in favour of
  // the record at merged position 1.
  auto values = [](const DuplicateList& duplicates) {
    std::vector<std::string> out;
    for (const auto& d : duplicates) out.push_back(std::to_string(d.first) + d.second["v"].asString());
    return out;
  };

  Json::Value merged;
  // Id 2 occurs five times in all. b1 is kept, and just the first repeat from outside the base,
  // s1, is reported; b2, s2 and t1 vanish without an entry.
  DuplicateList duplicates = MergeJsonLists(lists, 0, merged, nullptr, byId, ListRepeats::kDrop);
  EXPECT_EQ(Parse(R"([{"id": 1, "v": "b"}, {"id": 2, "v": "b1"}, {"id": 3, "v": "s"}])"), merged);
  EXPECT_EQ((std::vector<std::string>{"1s1"}), values(duplicates));

  // Folded: every repeat, the base's own and each later one, in order.
  merged = Json::Value();
  duplicates = MergeJsonLists(lists, 0, merged, nullptr, byId, ListRepeats::kFold);
  EXPECT_EQ(Parse(R"([{"id": 1, "v": "b"}, {"id": 2, "v": "b1"}, {"id": 3, "v": "s"}])"), merged);
  EXPECT_EQ((std::vector<std::string>{"1b2", "1s1", "1s2", "1t1"}), values(duplicates));

  // Kept: a list's own repeats stay, the n-th of a key pairs with the n-th.
  merged = Json::Value();
  // b1 and b2 both stay. s1 pairs with b1 and s2 with b2; t1 is the first id 2 of its own list, so
  // it pairs with b1 again, which already has its entry.
  duplicates = MergeJsonLists(lists, 0, merged, nullptr, byId, ListRepeats::kKeep);
  EXPECT_EQ(
      Parse(R"([{"id": 1, "v": "b"}, {"id": 2, "v": "b1"}, {"id": 2, "v": "b2"}, {"id": 3, "v": "s"}])"),
      merged);
  EXPECT_EQ((std::vector<std::string>{"1s1", "2s2"}), values(duplicates));
  // A later list's extra repeat is added after the base's.
  merged = Json::Value();
  // With t1 as the base, s1 pairs with it and is dropped. s2 is the second id 2 of its list and
  // finds no partner, so it is added.
  MergeJsonLists({&third, &second}, 0, merged, nullptr, byId, ListRepeats::kKeep);
  EXPECT_EQ(Parse(R"([{"id": 2, "v": "t1"}, {"id": 2, "v": "s2"}, {"id": 3, "v": "s"}])"), merged);
}

TEST(PackageDataCommon, MergesUnderTheGivenKeyAndComparator) {
  const std::string a = R"({"is_exist": true, "extra": 1, "items": [{"id": 2, "v": "a"}], "other": [1]})";
  const std::string b = R"({"is_exist": true, "items": [{"id": 2, "v": "b"}, {"id": 1}], "other": [2]})";
  const char* texts[] = {a.c_str(), b.c_str()};
  const int lengths[] = {static_cast<int>(a.size()), static_cast<int>(b.size())};
  char* out = nullptr;
  int length = 0;
  // Both documents exist, so the first is the base. Its "extra" and "other" members are carried
  // over as they are, "size" is set to the merged count 2, and the second document gives nothing
  // but id 1.
  ASSERT_EQ(0, PackageDataCommon(texts, lengths, 2, "items", &out, &length, nullptr, kById));
  const Json::Value merged = Parse(std::string(out, static_cast<size_t>(length)));
  // The caller owns the buffer. The string built above is a copy, so releasing here does not touch
  // merged.
  free(out);
  EXPECT_EQ(Parse(R"({"is_exist": true, "extra": 1, "size": 2, "items": [{"id": 1}, {"id": 2, "v": "a"}],
                      "other": [1]})"),
            merged);

  std::string text;
  // The variant for parsed documents writes into a string, so there is nothing to free. Ordering
  // by whole values makes "other" the union [1, 2].
  ASSERT_EQ(0, PackageDataCommonExtend({Parse(a), Parse(b)}, "other", text, nullptr, &JsonValueComp));
  EXPECT_EQ(Parse("[1, 2]"), Parse(text)["other"]);
}

}  // namespace
