/*
 * Tests for SearchSafariHisItem, which lists the pages of a browsing history with a title for
 * each, for SearchSafariHisVisit, which finds that title among the visits, and for the JSON
 * documents made from the records. The item search walks history_items and takes each page's title
 * from history_visits, so an error in either table reaches the caller through the same result
 * code. A record is a list of name and value pairs in the order title, type, url, and comparisons
 * depend on that order.
 */
#include "extract/system/SafariHistoryReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/TestKit.h"

namespace {

// Page 1 has three visits with different titles, page 2 one visit without a title, and page 3 no
// visit. The visits are inserted in time order, so their id order and time order agree.
constexpr char kHistorySql[] = R"sql(
CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,
  visit_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, history_item INTEGER NOT NULL,
  visit_time REAL NOT NULL, title TEXT NULL);
CREATE INDEX history_visits__history_item ON history_visits (history_item);
INSERT INTO history_items (id, url) VALUES (1, 'https://a.example/'), (2, 'https://b.example/'),
  (3, 'https://never.example/');
INSERT INTO history_visits (history_item, visit_time, title) VALUES
  (1, 10.0, 'A first'), (2, 11.0, NULL), (1, 12.0, 'A second'), (1, 13.0, 'A third');
)sql";

SafariHisInfo Item(const char* title, const char* url) { return {{"title", title}, {"type", "2"}, {"url", url}}; }

class SafariHistoryReaderTest : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
};

// Page 1 was visited at 10.0, 12.0 and 13.0 and gets 'A first'. A visit with a NULL title and a
// page without visits both end as an empty title, so a record does not tell the two apart. The
// records are compared unsorted, in the order of the item ids.
TEST_F(SafariHistoryReaderTest, TitleOfTheFirstVisit) {
  kit::TempStore store(kHistorySql);
  ASSERT_EQ("", store.error());
  std::vector<SafariHisInfo> records;
  ASSERT_EQ(0, SearchSafariHisItem(store.db(), records));
  EXPECT_EQ((std::vector<SafariHisInfo>{Item("A first", "https://a.example/"), Item("", "https://b.example/"),
                                        Item("", "https://never.example/")}),
            records);
}

// 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, and the look-up would find 'Wrong page',
// so the id has to stay 64 bits wide from the item to the visit query. The visits table here has
// no visit_time column, so the look-up must work without it.
TEST_F(SafariHistoryReaderTest, LargeRowidsReachTheVisitLookUp) {
  kit::TempStore store(R"sql(
    CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);
    CREATE TABLE history_visits (id INTEGER PRIMARY KEY, history_item INTEGER, title TEXT);
    INSERT INTO history_items VALUES (4294967297, 'https://big.example/');
    INSERT INTO history_visits VALUES (1, 1, 'Wrong page'), (2, 4294967297, 'Right page');
  )sql");
  std::vector<SafariHisInfo> records;
  ASSERT_EQ(0, SearchSafariHisItem(store.db(), records));
  EXPECT_EQ(std::vector<SafariHisInfo>{Item("Right page", "https://big.example/")}, records);
}

TEST_F(SafariHistoryReaderTest, Failures) {
  struct Case {
    const char* what;
    const char* sql;
    int result;
    size_t kept;
  };
  // A page is kept even when its title look-up fails: with history_visits missing, page 1 is in
  // the list although the result is 3, and when the visit of page 2 overflows in abs(), both pages
  // are there with result 6. Without any item no look-up takes place, so the missing table goes
  // unnoticed and the result is 0.
  const Case cases[] = {
      {"no history_items", "CREATE TABLE history_visits (history_item INTEGER, title TEXT);", 3, 0},
      {"no history_visits", "CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);"
                            "INSERT INTO history_items VALUES (1, 'u');",
       3, 1},
      {"no history_visits and no item", "CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);", 0, 0},
      {"a visit step fails",
       "CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);"
       "INSERT INTO history_items VALUES (1, 'u1'), (2, 'u2');"
       "CREATE TABLE raw (history_item INTEGER, title TEXT);"
       "INSERT INTO raw VALUES (1, 'ok'), (2, 'bad');"
       "CREATE VIEW history_visits AS SELECT history_item, CASE WHEN history_item = 2 THEN "
       "abs(-9223372036854775807 - 1) ELSE title END AS title FROM raw;",
       6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql);
    ASSERT_EQ("", store.error());
    std::vector<SafariHisInfo> records;
    EXPECT_EQ(c.result, SearchSafariHisItem(store.db(), records));
    EXPECT_EQ(c.kept, records.size());
  }
}

TEST_F(SafariHistoryReaderTest, VisitLookUpAlone) {
  kit::TempStore store(kHistorySql);
  SafariHisInfo pairs;
  ASSERT_EQ(0, SearchSafariHisVisit(store.db(), 3, pairs));
  // The title pair is added even when no visit is found, so a record has a title in every
  // successful case.
  EXPECT_EQ((SafariHisInfo{{"title", ""}}), pairs) << "a page never visited";
  kit::TempStore bare("CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);");
  EXPECT_EQ(3, SearchSafariHisVisit(bare.db(), 1, pairs));
}

TEST_F(SafariHistoryReaderTest, StopEndsTheWalk) {
  kit::TempStore store(kHistorySql);
  KoDealControl control;
  // The word is set before the call, so the walk ends with 1 ahead of the first page.
  control.word = kDealStop;
  deal_control = &control;
  std::vector<SafariHisInfo> records;
  EXPECT_EQ(1, SearchSafariHisItem(store.db(), records));
  EXPECT_TRUE(records.empty());
}

TEST_F(SafariHistoryReaderTest, Documents) {
  const Json::Value empty = PackageSafariHisDataToJsonExtend({}, 0);
  EXPECT_EQ(0, empty["size"].asInt());
  EXPECT_TRUE(empty["is_exist"].asBool());
  // Tested apart from isNull, because a missing key would read as null too.
  EXPECT_TRUE(empty.isMember("safari_content"));
  EXPECT_TRUE(empty["safari_content"].isNull());

  const std::vector<SafariHisInfo> records = {Item("A", "https://a.example/")};
  const Json::Value doc = PackageSafariHisDataToJsonExtend(records, 0);
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_EQ("2", doc["safari_content"][0]["type"].asString());
  EXPECT_EQ("A", doc["safari_content"][0]["title"].asString());
  EXPECT_EQ("https://a.example/", doc["safari_content"][0]["url"].asString());

  char* text = nullptr;
  int length = 0;
  // The older form returns text in a buffer that the caller frees. Its pages are the same as in
  // the newer document but stand under safari_his_content, so a consumer has to know which form it
  // was given.
  PackageSafariHisDataToJson(records, &text, &length, 0);
  ASSERT_NE(nullptr, text);
  Json::Value older;
  ASSERT_EQ(0, ParseStringToJson(text, length, older));
  std::free(text);
  EXPECT_FALSE(older.isMember("safari_content"));
  EXPECT_EQ(doc["safari_content"], older["safari_his_content"]);

  PackageSafariHisDataToJson({}, &text, &length, 0);
  ASSERT_EQ(0, ParseStringToJson(text, length, older));
  std::free(text);
  // With no pages the key is still written, with null and not an empty array.
  EXPECT_TRUE(older.isMember("safari_his_content"));
  EXPECT_TRUE(older["safari_his_content"].isNull());
}

}  // namespace
