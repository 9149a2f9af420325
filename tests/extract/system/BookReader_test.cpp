/*
 * Writes small book lists to a temporary folder as binary property lists, loads them through
 * CPListDictionary and checks what SearchIBookItemDataExtend returns and collects. The search
 * yields 0 for a completed walk, 7 when there is no Books array to read and 1 when stopped through
 * the global deal_control. The last test needs no list: it passes hand-made books straight to
 * PackageIBookStructsToJsonExtend.
 */
#include "extract/system/BookReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/PListDictionary.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// Four entries that give three books: the bare string is skipped, a missing Path reads as empty,
// and the integer Name 7 becomes an empty name while its path is kept.
constexpr char kBooksBody[] = R"(<dict><key>Books</key><array>
  <dict><key>Name</key><string>Moby Dick</string><key>Path</key><string>moby-dick.epub</string>
    <key>Persistent ID</key><string>5A3B2C1D0E9F8A7B</string></dict>
  <string>not a book</string>
  <dict><key>Name</key><string>Field notes</string></dict>
  <dict><key>Name</key><integer>7</integer><key>Path</key><string>Purchases/ledger.pdf</string></dict>
</array></dict>)";

// Expected books hold exactly these two keys, so the comparison also fails if a further one, such
// as Persistent ID, is carried over.
IBookInfo Book(const std::string& name, const std::string& path) {
  return {{"book_name", name}, {"book_file_path", path}};
}

class BookReaderTest : public ::testing::Test {
 protected:
  // The list written as the phone stores it: a binary property list.
  std::string List(const std::string& body) {
    const std::string path = dir_.Path("BooksDomain/Backup-Books.plist");
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(kit::WriteFile(path, kit::XmlPlistToBinary(kit::PlistXml(body))));
    return path;
  }
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
};

// The folder is a plain prefix with no separator added: "/x" and "moby-dick.epub" give
// "/xmoby-dick.epub". Callers must pass the trailing slash themselves. A book without a path ends
// up with the folder alone.
TEST_F(BookReaderTest, BooksWithTheFolderBeforeTheirPaths) {
  CPListDictionary list(List(kBooksBody).c_str());
  ASSERT_TRUE(list.IsValid());
  struct Case {
    const char* what;
    std::string folder;
    std::vector<IBookInfo> books;
  };
  const Case cases[] = {
      {"folder with its slash", "/backup/BooksDomain/",
       {Book("Moby Dick", "/backup/BooksDomain/moby-dick.epub"), Book("Field notes", "/backup/BooksDomain/"),
        Book("", "/backup/BooksDomain/Purchases/ledger.pdf")}},
      {"no folder: the stored paths", "", {Book("Moby Dick", "moby-dick.epub"), Book("Field notes", ""),
                                            Book("", "Purchases/ledger.pdf")}},
      {"joined as they stand", "/x", {Book("Moby Dick", "/xmoby-dick.epub"), Book("Field notes", "/x"),
                                      Book("", "/xPurchases/ledger.pdf")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IBookInfo> books;
    ASSERT_EQ(0, SearchIBookItemDataExtend(list, c.folder, books));
    EXPECT_EQ(c.books, books);
  }
}

// An empty array counts as success, unlike an absent or mistyped one.
TEST_F(BookReaderTest, ListsThatHoldNoBooks) {
  struct Case {
    const char* what;
    std::string body;  // "" for no file at all
    int result;
  };
  const Case cases[] = {
      {"no file", "", 7},
      {"no Books key", "<dict><key>Other</key><array/></dict>", 7},
      {"Books is not an array", "<dict><key>Books</key><string>x</string></dict>", 7},
      {"empty Books array", "<dict><key>Books</key><array/></dict>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing is written for an empty body, so the list is built on a path that doesn't exist.
    const std::string path = c.body.empty() ? dir_.Path("missing.plist") : List(c.body);
    CPListDictionary list(path.c_str());
    std::vector<IBookInfo> books;
    EXPECT_EQ(c.result, SearchIBookItemDataExtend(list, "/f/", books));
    EXPECT_TRUE(books.empty());
  }
}

TEST_F(BookReaderTest, StopEndsTheWalk) {
  CPListDictionary list(List(kBooksBody).c_str());
  KoDealControl control;
  // Set before the search starts, so not even the first book is collected.
  control.word = kDealStop;
  deal_control = &control;
  std::vector<IBookInfo> books;
  EXPECT_EQ(1, SearchIBookItemDataExtend(list, "", books));
  EXPECT_TRUE(books.empty());
}

TEST_F(BookReaderTest, Document) {
  std::vector<IBookInfo> none;
  const Json::Value empty = PackageIBookStructsToJsonExtend(none, 0);
  Json::Value expected;
  expected["size"] = 0;
  // Comparing the whole document catches any member besides size.
  EXPECT_EQ(expected, empty) << "no book_items, no is_exist";

  std::vector<IBookInfo> books = {Book("Moby Dick", "/f/moby-dick.epub"), Book("", "/f/")};
  const Json::Value doc = PackageIBookStructsToJsonExtend(books, 1);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_FALSE(doc.isMember("is_exist"));
  ASSERT_EQ(2u, doc["book_items"].size());
  EXPECT_EQ("Moby Dick", doc["book_items"][0]["book_name"].asString());
  EXPECT_EQ("/f/moby-dick.epub", doc["book_items"][0]["book_file_path"].asString());
  EXPECT_EQ(2u, doc["book_items"][0].size());
}

}  // namespace
