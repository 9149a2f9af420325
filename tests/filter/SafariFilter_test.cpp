/*
 * Checks how deleted Safari items are merged into the bookmarks or history document.
 * FilterSafariData uses the url as identity: an item whose url is already present, or was added
 * earlier in the same run, is dropped, and the rest are appended to "safari_content" with "size"
 * raised. The scan type is passed along as the third argument. Further tests cover the exact shape
 * of an appended item, documents without a usable list and a stop request.
 */
#include "filter/SafariFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

constexpr char kBookmarks[] = R"({"size": 2, "is_exist": true, "safari_content": [
  {"title": "News", "type": "0", "url": "https://news.example.org/", "folder": "Bar"},
  {"title": "Trains", "type": "0", "url": "https://rail.example.com/", "folder": "Travel"}]})";

// An item without a "url" member reads as an empty text here, so a missing url and an empty one
// look alike in the expected lists.
std::vector<std::string> Urls(const Json::Value& doc) {
  std::vector<std::string> out;
  for (const Json::Value& item : doc["safari_content"]) out.push_back(item["url"].asString());
  return out;
}

// GoogleTest builds a new fixture for each test, so log_ is already in place before the merge runs
// and a test does not have to create its own.
class SafariFilterTest : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
  kit::LogCapture log_;
};

TEST_F(SafariFilterTest, MergesDeletedItemsUnlessTheirUrlIsKnown) {
  struct Case {
    const char* what;
    const char* existing;
    const char* deleted;
    std::vector<std::string> urls;
  };
  // Each row names the urls expected in the whole list afterwards, existing ones first. Items
  // without a url cannot be told apart by it, so both "A" and "B" are added, and an existing item
  // without one blocks nothing; such an item needs a title to get in. Elements that are plain
  // strings or numbers are skipped, even if the string is itself a url.
  const Case cases[] = {
      {"a known url is dropped whatever its title",
       kBookmarks, R"([{"Url": "https://news.example.org/", "utf_Title": "Other title", "type": 0}])",
       {"https://news.example.org/", "https://rail.example.com/"}},
      {"two deleted items with one url: the first only", kBookmarks,
       R"([{"Url": "https://gone.example/", "utf_Title": "A"}, {"Url": "https://gone.example/", "utf_Title": "B"}])",
       {"https://news.example.org/", "https://rail.example.com/", "https://gone.example/"}},
      {"an empty url matches nothing: every item with a title comes in", kBookmarks,
       R"([{"Url": "", "utf_Title": "A"}, {"utf_Title": "B"}])",
       {"https://news.example.org/", "https://rail.example.com/", "", ""}},
      {"an empty url and an empty title: dropped", kBookmarks, R"([{"Url": "", "utf_Title": ""}, {}])",
       {"https://news.example.org/", "https://rail.example.com/"}},
      {"an existing item without url keeps nothing out",
       R"({"size": 1, "safari_content": [{"title": "No url"}]})", R"([{"utf_Title": "A"}])", {"", ""}},
      {"a null list becomes the appended items", R"({"size": 0, "is_exist": true, "safari_content": null})",
       R"([{"Url": "https://gone.example/", "utf_Title": "A"}])", {"https://gone.example/"}},
      {"a deleted document that is no list", kBookmarks, R"({"Url": "https://gone.example/"})",
       {"https://news.example.org/", "https://rail.example.com/"}},
      {"deleted elements that are no objects", kBookmarks, R"(["https://gone.example/", 7, null])",
       {"https://news.example.org/", "https://rail.example.com/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value existing = kit::ParseJson(c.existing);
    // The merge writes into existing, so a full copy is kept for the comparisons below.
    const Json::Value before = existing;
    Json::Value deleted = kit::ParseJson(c.deleted);
    ASSERT_EQ(0, FilterSafariData(existing, deleted, kScanSafari));
    EXPECT_EQ(c.urls, Urls(existing));
    const Json::Value& list = existing["safari_content"];
    const Json::ArrayIndex known = before["safari_content"].size();
    // The counter must grow by exactly the number of appended items. With two bookmarks and one
    // new url the list goes from 2 to 3, and "size" from 2 to 2 + (3 - 2) = 3.
    EXPECT_EQ(static_cast<Json::Int64>(before["size"].asInt64() + (list.size() - known)), existing["size"].asInt64());
    for (Json::ArrayIndex i = 0; i < known; ++i) {
      // This would also catch an existing item that gained a null member, because such an item no
      // longer equals its copy.
      EXPECT_EQ(before["safari_content"][i], list[i]) << "existing items are left as they are";
    }
  }
}

TEST_F(SafariFilterTest, AppendedItemsAreTaggedStringsWithoutFolder) {
  Json::Value existing = kit::ParseJson(kBookmarks);
  // "type" is a number and "extra" is a member the output does not use, to show that one is
  // converted and the other left behind.
  Json::Value deleted =
      kit::ParseJson(R"([{"Url": "https://gone.example/", "utf_Title": "Gone", "type": 2, "extra": "x"}])");
  ASSERT_EQ(0, FilterSafariData(existing, deleted, kScanSafariHistory));
  Json::Value expected;
  expected["title"] = "Gone";
  expected["type"] = "2";
  expected["url"] = "https://gone.example/";
  expected["tag"] = "deleted";
  // Equality covers the full set of members, so a "folder" or "extra" in the appended item would
  // fail here. It sits at index 2, after both bookmarks.
  EXPECT_EQ(expected, existing["safari_content"][2]) << "a number as text; history keeps its given type";
  EXPECT_EQ(3, existing["size"].asInt());
  EXPECT_TRUE(log_.Contains("FilterSafariData Begin:", 1));
  EXPECT_TRUE(log_.Contains("FilterSafariData End.", 1));
}

TEST_F(SafariFilterTest, DocumentsOfTheWrongShapeAreLeftAlone) {
  // Three places where the shape can be wrong: the list member is a text, the root is an array,
  // the root is a text. Each must return 0 with the document unchanged.
  for (const char* text : {R"({"size": 1, "safari_content": "text"})", R"([1, 2])", R"("text")"}) {
    SCOPED_TRACE(text);
    Json::Value existing = kit::ParseJson(text);
    const Json::Value before = existing;
    Json::Value deleted = kit::ParseJson(R"([{"Url": "https://gone.example/", "utf_Title": "A"}])");
    EXPECT_EQ(0, FilterSafariData(existing, deleted, kScanSafari));
    EXPECT_EQ(before, existing);
  }
  // The appending step is called directly as well, because it has to refuse a target that is no
  // list by itself.
  Json::Value list = "text";
  InsertIntoExistArray(kit::ParseJson(R"({"Url": "u"})"), list);
  EXPECT_EQ(Json::Value("text"), list);
}

TEST_F(SafariFilterTest, StopLeavesThePartlyMergedDocument) {
  KoDealControl control;
  // The word is set before the call, so the run ends ahead of its first append and the list keeps
  // its two bookmarks. A stop gives 1, which tells it from the 0 of a completed run.
  control.word = kDealStop;
  deal_control = &control;
  Json::Value existing = kit::ParseJson(kBookmarks);
  Json::Value deleted = kit::ParseJson(R"([{"Url": "https://gone.example/", "utf_Title": "A"}])");
  EXPECT_EQ(1, FilterSafariData(existing, deleted, kScanSafari));
  EXPECT_EQ(2u, existing["safari_content"].size());
  EXPECT_FALSE(log_.Contains("FilterSafariData End."));
}

}  // namespace
