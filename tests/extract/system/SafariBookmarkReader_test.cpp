/*
 * Tests for SearchBookMarkInfo, which lists bookmarks together with the title of their folder, and
 * for the two functions that write such records as JSON. The search tests build a bookmarks table
 * from SQL text and compare whole records; the failure cases check the result code and also how
 * many records were kept. The document test needs no database: it starts from hand-made records
 * and compares the current document with the older one, which has no folder.
 */
#include "extract/system/SafariBookmarkReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Common.h"
#include "kit/TestKit.h"

namespace {

// Folders have type 1 and bookmarks type 0, and parent refers to the id of a folder. 'Trains' lies
// two levels deep, in 'Travel' within 'BookmarksBar'. Parent 77 does not exist, and char(1) puts a
// control character inside a title.
constexpr char kBookmarksSql[] = R"sql(
CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0,
  parent INTEGER, type INTEGER, title TEXT, url TEXT COLLATE NOCASE DEFAULT '',
  num_children INTEGER DEFAULT 0, order_index INTEGER NOT NULL);
INSERT INTO bookmarks (id, parent, type, title, url, order_index) VALUES
  (0, NULL, 1, NULL, '', 0),
  (1, 0, 1, 'BookmarksBar', '', 0),
  (2, 1, 1, 'Travel', '', 0),
  (3, 2, 0, 'Trains', 'https://rail.example.com/', 0),
  (4, 1, 0, 'News', 'https://news.example.org/', 1),
  (5, 0, 0, 'Top level', NULL, 1),
  (6, 77, 0, 'Orphan', 'https://orphan.example.com/', 0),
  (7, 1, 0, 'Bad'||char(1)||'Title', 'https://x.example/', 2);
)sql";

// The field order is title, type, url, folder. The type is fixed at "0" because only bookmarks are
// listed.
std::vector<std::string> Record(const char* title, const char* url, const char* folder) {
  return {title, "0", url, folder};
}

class SafariBookmarkReaderTest : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
};

// Only the direct parent counts as the folder, so 'Trains' is filed under 'Travel' with no trace
// of 'BookmarksBar'. A NULL url becomes "" like a NULL title, and the control character is
// dropped, which leaves "BadTitle".
TEST_F(SafariBookmarkReaderTest, ListsBookmarksWithTheirFolders) {
  kit::TempStore store(kBookmarksSql);
  ASSERT_EQ("", store.error());
  std::vector<SafariInfoExtend> records;
  ASSERT_EQ(0, SearchBookMarkInfo(store.db(), records));
  // Folders and the bookmark whose parent row is missing are not listed; a
  // bookmark directly under the root gets the root's NULL title as "".
  std::vector<SafariInfoExtend> expected = {
      Record("Trains", "https://rail.example.com/", "Travel"),
      Record("News", "https://news.example.org/", "BookmarksBar"),
      Record("Top level", "", ""),
      Record("BadTitle", "https://x.example/", "BookmarksBar"),
  };
  // Both sides are sorted, so the test does not depend on the order in which the query returns the
  // rows.
  std::sort(records.begin(), records.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, records);
}

TEST_F(SafariBookmarkReaderTest, Failures) {
  struct Case {
    const char* what;
    const char* sql;
    int result;
    size_t kept;
  };
  // A table with folders alone is a success with no records, unlike a missing table, which gives
  // 3. In the last case bookmark 1 is read, then the title of bookmark 2 overflows in abs() and
  // the step reports an error, so 6 is returned with one record kept.
  const Case cases[] = {
      {"no bookmarks table", "CREATE TABLE other (x);", 3, 0},
      {"folders only", "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, parent INTEGER, type INTEGER, "
                       "title TEXT, url TEXT); INSERT INTO bookmarks VALUES (0, NULL, 1, 'Root', ''), "
                       "(1, 0, 1, 'Bar', '');",
       0, 0},
      // The second row's title cannot be computed: the step fails mid-table.
      {"a failing step is no end of the table",
       "CREATE TABLE raw (id INTEGER PRIMARY KEY, parent INTEGER, type INTEGER, title TEXT, url TEXT);"
       "INSERT INTO raw VALUES (0, NULL, 1, 'Root', ''), (1, 0, 0, 'A', 'a'), (2, 0, 0, 'B', 'b');"
       "CREATE VIEW bookmarks AS SELECT id, parent, type, url, CASE WHEN id = 2 THEN "
       "abs(-9223372036854775807 - 1) ELSE title END AS title FROM raw;",
       6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql);
    ASSERT_EQ("", store.error());
    std::vector<SafariInfoExtend> records;
    EXPECT_EQ(c.result, SearchBookMarkInfo(store.db(), records));
    EXPECT_EQ(c.kept, records.size());
  }
}

TEST_F(SafariBookmarkReaderTest, StopEndsTheWalk) {
  kit::TempStore store(kBookmarksSql);
  KoDealControl control;
  // Set before the search begins, so not even the first bookmark is listed.
  control.word = kDealStop;
  deal_control = &control;
  std::vector<SafariInfoExtend> records;
  EXPECT_EQ(1, SearchBookMarkInfo(store.db(), records));
  EXPECT_TRUE(records.empty());
}

TEST_F(SafariBookmarkReaderTest, Documents) {
  // The second argument decides is_exist and not the number of records: 0 gives true even for an
  // empty list, and the 1 passed further down gives false.
  const Json::Value empty = PackageSafariDataToJsonExtend({}, 0);
  EXPECT_EQ(0, empty["size"].asInt());
  EXPECT_TRUE(empty["is_exist"].asBool());
  EXPECT_TRUE(empty.isMember("safari_content"));
  EXPECT_TRUE(empty["safari_content"].isNull());

  const std::vector<SafariInfoExtend> records = {Record("News", "https://news.example.org/", "Bar")};
  const Json::Value doc = PackageSafariDataToJsonExtend(records, 0);
  EXPECT_EQ(1, doc["size"].asInt());
  Json::Value item;
  item["title"] = "News";
  item["type"] = "0";
  item["url"] = "https://news.example.org/";
  item["folder"] = "Bar";
  EXPECT_EQ(item, doc["safari_content"][0]);

  char* text = nullptr;
  int length = 0;
  // The function hands over a buffer that the caller has to release with std::free. Parsing uses
  // the returned length, and the buffer is released only after that.
  PackageSafariDataToJson(records, &text, &length, 1);
  ASSERT_NE(nullptr, text);
  Json::Value older;
  ASSERT_EQ(0, ParseStringToJson(text, length, older));
  std::free(text);
  item.removeMember("folder");
  EXPECT_EQ(item, older["safari_content"][0]) << "the older document has no folder";
  EXPECT_FALSE(older["is_exist"].asBool());

  // The pointer and the length are used again, which is fine since the earlier buffer has been
  // freed and the call sets both anew.
  PackageSafariDataToJson({}, &text, &length, 0);
  ASSERT_EQ(0, ParseStringToJson(text, length, older));
  std::free(text);
  EXPECT_TRUE(older["safari_content"].isNull());
  EXPECT_EQ(0, older["size"].asInt());
}

}  // namespace
