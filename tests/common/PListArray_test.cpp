/*
 * Exercises CPListArray on small arrays, mainly one of six mixed elements that is written out as
 * an XML or a binary file. The fixture keeps its input in its own temporary directory, and Show
 * turns an array into a list of short texts, so content and order are compared in one step after
 * reads, writes, deletes and round trips. Date texts depend on the time zone of the process, so
 * UTC is set before each test.
 */
#include "common/PListArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

constexpr char kMixed[] = R"(<array>
  <string>zero</string>
  <dict><key>name</key><string>one</string></dict>
  <integer>2</integer>
  <array><string>inner</string></array>
  <real>4.5</real>
  <date>2001-01-01T00:00:00Z</date>
</array>)";

// Every element shown as one text, to compare whole arrays at once.
std::vector<std::string> Show(const CPListArray& array) {
  std::vector<std::string> out;
  for (int i = 0; i < array.GetCount(); ++i) {
    std::string s;
    long long n = 0;
    // Both readers return a new wrapper or null, and the caller owns it; unique_ptr drops it at
    // the end of each pass. Null means the element is of another kind.
    std::unique_ptr<CPListDictionary> d(array.ReadDictionary(i));
    std::unique_ptr<CPListArray> a(array.ReadArray(i));
    if (array.ReadString(i, s)) {
      out.push_back("s:" + s);
    } else if (array.ReadInt64(i, n)) {
      // Reals land here as well, cut to whole numbers: the 4.5 in kMixed shows as n:4.
      out.push_back("n:" + std::to_string(n));
    } else if (d) {
      out.push_back("dict:" + std::to_string(d->GetCount()));
    } else if (a) {
      out.push_back("array:" + std::to_string(a->GetCount()));
    } else if (array.ReadDatetime(i, s)) {
      out.push_back("date:" + s);
    } else {
      out.push_back("?");
    }
  }
  return out;
}

class PListArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  std::string File(const std::string& body, bool binary) {
    const std::string xml = kit::PlistXml(body);
    const std::string path = dir_.Path(binary ? "b.plist" : "x.plist");
    EXPECT_TRUE(kit::WriteFile(path, binary ? kit::XmlPlistToBinary(xml) : xml));
    return path;
  }
  kit::TempDir dir_;
};

TEST_F(PListArrayTest, XmlAndBinaryFilesReadTheSame) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "XML");
    CPListArray array(File(kMixed, binary).c_str());
    ASSERT_TRUE(array.IsValid());
    const std::vector<std::string> expected = {
        "s:zero", "dict:1", "n:2", "array:1", "n:4", "date:2001-01-01 00:00:00"};
    EXPECT_EQ(expected, Show(array));
  }
}

TEST_F(PListArrayTest, FilesThatAreNoArrayGiveInvalidObjects) {
  const std::string dictFile = File("<dict><key>a</key><string>b</string></dict>", true);
  CPListArray fromDict(dictFile.c_str());
  EXPECT_FALSE(fromDict.IsValid());
  EXPECT_EQ(0, fromDict.GetCount());
  CPListArray missing(dir_.Path("missing.plist").c_str());
  EXPECT_FALSE(missing.IsValid());
  EXPECT_FALSE(missing.WriteInt32(-1, 5));
  EXPECT_EQ(nullptr, missing.WriteDictionary(0));
  // A null path is no failure: it gives a valid empty array, while a missing file gives an invalid
  // one that refuses even an append.
  CPListArray empty(static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty.IsValid());
  EXPECT_EQ(0, empty.GetCount());
}

TEST_F(PListArrayTest, ReadsOutsideTheIndexRangeFail) {
  CPListArray array(File(kMixed, false).c_str());
  ASSERT_TRUE(array.IsValid());
  const int count = static_cast<int>(array.GetCount());
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an int before
  // the minus applies. Negative indexes do not count from the end.
  for (int index : {-1, count, count + 1, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(nullptr, array.ReadDictionary(index));
    EXPECT_EQ(nullptr, array.ReadArray(index));
    EXPECT_FALSE(array.IsExist(index));
    EXPECT_FALSE(array.Delete(index));
    // A failed string read empties its output, but a failed number read leaves it alone, so a
    // caller's default survives for numbers and not for text.
    std::string s = "junk";
    EXPECT_FALSE(array.ReadString(index, s));
    EXPECT_EQ("", s);
    int n = -99;
    EXPECT_FALSE(array.ReadInt32(index, n));
    EXPECT_EQ(-99, n);
  }
  EXPECT_TRUE(array.IsExist(0));
  EXPECT_TRUE(array.IsExist(count - 1));
  // Mismatched kinds at a valid index.
  EXPECT_EQ(nullptr, array.ReadDictionary(0));
  // Index 0 is text and is refused as a number; index 4 is the real 4.5, which is cut to 4.
  long l = -99;
  EXPECT_FALSE(array.ReadLong(0, l));
  EXPECT_EQ(-99, l);
  EXPECT_TRUE(array.ReadLong(4, l));
  EXPECT_EQ(4, l);
}

TEST_F(PListArrayTest, WritesReplaceInsideTheRangeAndAppendOutside) {
  struct Case {
    const char* what;
    int index;
    std::vector<std::string> after;
  };
  // With two elements, 0 and 1 replace. The other indexes, negative or too large, add one element
  // at the end and still return true; 100 leaves no gap.
  const Case cases[] = {
      {"-1 appends", -1, {"s:a", "s:b", "n:5"}},
      {"0 replaces the first", 0, {"n:5", "s:b"}},
      {"1 replaces the last", 1, {"s:a", "n:5"}},
      {"count appends", 2, {"s:a", "s:b", "n:5"}},
      {"far past the end appends", 100, {"s:a", "s:b", "n:5"}},
      {"most negative appends", -2147483647 - 1, {"s:a", "s:b", "n:5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = kit::PlistXml("<array><string>a</string><string>b</string></array>");
    CPListArray array;
    array.plist_from_xml(xml.data(), static_cast<int>(xml.size()));
    ASSERT_EQ(2, array.GetCount());
    EXPECT_TRUE(array.WriteInt32(c.index, 5));
    EXPECT_EQ(c.after, Show(array));
  }
}

TEST_F(PListArrayTest, EmptyStringIsStored) {
  CPListArray array;
  EXPECT_TRUE(array.WriteString(-1, ""));
  ASSERT_EQ(1, array.GetCount());
  std::string s = "junk";
  EXPECT_TRUE(array.ReadString(0, s));
  EXPECT_EQ("", s);
  // A lone lead byte 0xC3 is not valid UTF-8, so it is refused and adds nothing. The empty string
  // above is accepted, unlike in CPListDictionary::WriteString.
  EXPECT_FALSE(array.WriteString(-1, "\xC3"));
  EXPECT_EQ(1, array.GetCount());
}

TEST_F(PListArrayTest, WriteContainerAtAnIndex) {
  CPListArray array(File(kMixed, true).c_str());
  ASSERT_TRUE(array.IsValid());
  {
    // Index 1 already holds a dictionary, so the wrapper works on that one and the added key makes
    // two entries. Index 0 holds text, which an empty dictionary replaces. Index -1 appends at
    // position 6, and index 3 reuses the inner array.
    std::unique_ptr<CPListDictionary> existing(array.WriteDictionary(1));
    ASSERT_TRUE(existing);
    EXPECT_EQ(1, existing->GetCount());
    EXPECT_TRUE(existing->WriteInt32("n", 1));
    std::unique_ptr<CPListDictionary> replaced(array.WriteDictionary(0));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(0, replaced->GetCount());
    std::unique_ptr<CPListArray> appended(array.WriteArray(-1));
    ASSERT_TRUE(appended);
    EXPECT_TRUE(appended->WriteString(-1, "x"));
    std::unique_ptr<CPListArray> reused(array.WriteArray(3));
    ASSERT_TRUE(reused);
    EXPECT_EQ(1, reused->GetCount());
  }
  const std::vector<std::string> expected = {
      "dict:0", "dict:2", "n:2", "array:1", "n:4", "date:2001-01-01 00:00:00", "array:1"};
  EXPECT_EQ(expected, Show(array));
}

TEST_F(PListArrayTest, DeleteShiftsTheRest) {
  CPListArray array(File(kMixed, false).c_str());
  EXPECT_TRUE(array.Delete(0));
  // After the first delete five elements remain and the date has moved from index 5 to 4, so this
  // removes the date.
  EXPECT_TRUE(array.Delete(4));
  const std::vector<std::string> expected = {"dict:1", "n:2", "array:1", "n:4"};
  EXPECT_EQ(expected, Show(array));
}

TEST_F(PListArrayTest, BuffersAndSaving) {
  CPListArray array(File(kMixed, false).c_str());
  char* xml = nullptr;
  // The returned length leaves out the closing NUL. The buffer belongs to the caller and goes back
  // through std::free; fromXml is read after that, so it cannot lean on the buffer.
  const int n = array.plist_to_xml(xml);
  ASSERT_GT(n, 0);
  EXPECT_EQ('\0', xml[n]);
  EXPECT_NE(nullptr, std::strstr(xml, "<string>zero</string>"));
  CPListArray fromXml;
  fromXml.plist_from_xml(xml, n);
  std::free(xml);
  EXPECT_EQ(Show(array), Show(fromXml));

  const std::string saved = dir_.Path("saved.plist");
  ASSERT_TRUE(array.Save(saved.c_str()));
  CPListArray reopened(saved.c_str());
  EXPECT_EQ(Show(array), Show(reopened));

  CPListArray dictBytes;
  const std::string dictXml = kit::PlistXml("<dict/>");
  dictBytes.plist_from_bin(dictXml.data(), static_cast<int>(dictXml.size()));
  EXPECT_FALSE(dictBytes.IsValid());
  char* untouched = nullptr;
  // An invalid array gives length 0 and leaves the pointer as the caller set it, so there is
  // nothing to free.
  EXPECT_EQ(0, dictBytes.plist_to_bin(untouched));
  EXPECT_EQ(nullptr, untouched);
}

}  // namespace
