/*
 * Checks loading, saving and releasing property lists through plain pointers, the keeper that owns
 * such a pointer, and the conversion of wide text to UTF-8. A parsed list belongs to the caller
 * until it is handed to ReleasePList or to a keeper, while saving only borrows it. The file tests
 * work in a temporary folder of their own and read saved files back by another path or reader.
 * Much of the ownership part has no expectation to fail: a leak or double release shows only under
 * the leak checker.
 */
#include "common/PList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <string>

#include "common/PListDictionary.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

constexpr char kBody[] = "<dict><key>name</key><string>value</string></dict>";

// Backslashes in a path stand for "/", for reading and for saving.
TEST(PListFiles, BackslashPathsNameTheSameFile) {
  kit::TempDir dir;
  ASSERT_TRUE(kit::MakeDirs(dir.Path("sub/deeper")));
  ASSERT_TRUE(kit::WriteFile(dir.Path("sub/deeper/a.plist"), kit::PlistXml(kBody)));
  // Only the part after the temporary folder uses backslashes, so the path mixes both separators.
  const std::string backslashed = dir.path() + "\\sub\\deeper\\a.plist";

  void* list = ParsePList(backslashed.c_str());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(PLIST_DICT, plist_get_node_type(list));
  CPListDictionary dict(backslashed.c_str());
  EXPECT_TRUE(dict.IsValid());

  const std::string savedBackslashed = dir.path() + "\\sub\\saved.plist";
  EXPECT_TRUE(SavePList(list, savedBackslashed.c_str()));
  ReleasePList(list);
  // Reading back with forward slashes shows that the save went into the folder sub, not into a
  // file with backslashes in its name.
  CPListDictionary saved(dir.Path("sub/saved.plist").c_str());
  ASSERT_TRUE(saved.IsValid());
  std::string value;
  EXPECT_TRUE(saved.ReadString("name", value));
  EXPECT_EQ("value", value);
  EXPECT_TRUE(dict.Save((dir.path() + "\\sub\\again.plist").c_str()));
  EXPECT_FALSE(kit::ReadFile(dir.Path("sub/again.plist")).empty());
}

TEST(PListFiles, ParseGivesAnyTopLevelAndNullForBadInput) {
  kit::TempDir dir;
  // The array is stored as binary and the integer as XML, so both formats pass through the same
  // call.
  kit::WriteFile(dir.Path("array.plist"), kit::XmlPlistToBinary(kit::PlistXml("<array/>")));
  kit::WriteFile(dir.Path("int.plist"), kit::PlistXml("<integer>3</integer>"));
  kit::WriteFile(dir.Path("text"), "hello");
  void* array = ParsePList(dir.Path("array.plist").c_str());
  void* number = ParsePList(dir.Path("int.plist").c_str());
  EXPECT_EQ(PLIST_ARRAY, plist_get_node_type(array));
  EXPECT_EQ(PLIST_UINT, plist_get_node_type(number));
  ReleasePList(array);
  ReleasePList(number);
  EXPECT_EQ(nullptr, ParsePList(nullptr));
  EXPECT_EQ(nullptr, ParsePList(""));
  EXPECT_EQ(nullptr, ParsePList(dir.Path("text").c_str()));
  EXPECT_EQ(nullptr, ParsePList(dir.Path("none").c_str()));
  // The folder itself: the path exists but holds no bytes to read.
  EXPECT_EQ(nullptr, ParsePList(dir.path().c_str()));
}

TEST(PListFiles, SaveRefusesWhatItCannotWrite) {
  kit::TempDir dir;
  // One list serves every attempt, so neither a refused nor a successful save may release it; that
  // happens once, at the end.
  void* list = plist_new_dict();
  EXPECT_FALSE(SavePList(nullptr, dir.Path("a").c_str()));
  EXPECT_FALSE(SavePList(list, nullptr));
  EXPECT_FALSE(SavePList(list, ""));
  // Missing parent folders make the save fail; they are not created.
  EXPECT_FALSE(SavePList(list, dir.Path("no/such/folder/a.plist").c_str()));
  EXPECT_TRUE(SavePList(list, dir.Path("a.plist").c_str()));
  ReleasePList(list);
}

// Run under the leak checker: every path must release exactly once.
TEST(CFObjectHandleKeeper, ReleasesWhatItHolds) {
  { CFObjectHandleKeeper keeper(plist_new_dict()); }
  {
    CFObjectHandleKeeper keeper(plist_new_array());
    keeper.Free();
    // The second call must find nothing left to release.
    keeper.Free();
  }
  {
    void* held = plist_new_dict();
    CFObjectHandleKeeper keeper(held);
    keeper.Attach(held);  // the same object: kept, not released
    // Detach hands the object back and empties the keeper, so a second call gives null and the
    // test has to release the object itself.
    EXPECT_EQ(held, keeper.Detach());
    EXPECT_EQ(nullptr, keeper.Detach());
    ReleasePList(held);
  }
  {
    CFObjectHandleKeeper keeper(plist_new_dict());
    keeper.Attach(plist_new_array());  // releases the dictionary
    keeper.Attach(nullptr);            // releases the array
  }
  {
    // A child belongs to its parent: the keeper must not free it.
    void* parent = plist_new_dict();
    plist_dict_set_item(parent, "k", plist_new_string("v"));
    { CFObjectHandleKeeper keeper(plist_dict_get_item(parent, "k")); }
    EXPECT_NE(nullptr, plist_dict_get_item(parent, "k"));
    ReleasePList(parent);
  }
}

// Text ends at the first NUL, so five characters with a NUL in third place give "ab". A value that
// is no valid character, such as the surrogate 0xD800 or 0x110000, one past the last code point,
// empties the whole result: "a" before it is not kept. The cases put 0x1F600 in a single wchar_t,
// which needs a 32-bit type.
TEST(CStringConverter, WideTextToUtf8) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"plain/path.plist", "plain/path.plist"},
      {L"caf\u00E9", "caf\xC3\xA9"},
      {L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      {std::wstring(L"ab\0cd", 5), "ab"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), ""},
      {std::wstring(L"a") + static_cast<wchar_t>(0x110000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.utf8, CStringConverter::Unicode2Utf8(c.wide));
  }
}

}  // namespace
