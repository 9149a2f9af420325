/*
 * Checks how the root dictionary of a keyed archive is turned into a map from key names to the
 * indexes of their values. Such an archive is a flat "$objects" array whose entries refer to each
 * other by index: the root at index 1 lists key references and value references in parallel. The
 * helpers build that array as XML from small pieces, and the main test writes it to disk, loads it
 * and compares the resulting map. Each archive is tried both as XML and as a binary plist, because
 * the two store references differently.
 */
#include "common/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/PListDictionary.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// XML plists have no type for references, so one is written as a dictionary with the single key
// CF$UID.
std::string Uid(int index) {
  return "<dict><key>CF$UID</key><integer>" + std::to_string(index) + "</integer></dict>";
}

std::string UidArray(const std::vector<int>& indexes) {
  std::string out = "<array>";
  for (int i : indexes) out += Uid(i);
  return out + "</array>";
}

// Element 1 of "$objects" for an archived dictionary.
std::string RootDict(const std::vector<int>& keys, const std::vector<int>& values) {
  // The class reference is fixed at 2, so any object list used with this root should keep the
  // class at that index.
  return "<dict><key>NS.keys</key>" + UidArray(keys) + "<key>NS.objects</key>" +
         UidArray(values) + "<key>$class</key>" + Uid(2) + "</dict>";
}

// A keyed archive whose "$objects" holds `objects` in order.
std::string Archive(const std::vector<std::string>& objects) {
  std::string body =
      "<dict><key>$archiver</key><string>NSKeyedArchiver</string>"
      "<key>$version</key><integer>100000</integer>"
      "<key>$top</key><dict><key>root</key>" +
      Uid(1) + "</dict><key>$objects</key><array>";
  for (const std::string& o : objects) body += o;
  return kit::PlistXml(body + "</array></dict>");
}

const char kClass[] =
    "<dict><key>$classname</key><string>NSDictionary</string>"
    "<key>$classes</key><array><string>NSDictionary</string><string>NSObject</string></array></dict>";

// $null, the root, its class, two fillers, the names a and b at 5 and 6,
// and values at 7 and 8.
std::vector<std::string> Objects(const std::string& root, const std::string& six = "<string>b</string>",
                                 const std::string& eight = "<integer>12</integer>") {
  // The position in this list is the index that references use, so inserting an entry would shift
  // every number in the cases. `six` and `eight` can be replaced to get a repeated name or another
  // type at those places.
  return {"<string>$null</string>", root,
          kClass,                   "<string>x</string>",
          "<real>1.5</real>",       "<string>a</string>",
          six,                      "<string>value of a</string>",
          eight};
}

using Map = std::map<std::string, int>;

// Puts the entries in key order, so that a failed comparison prints them the same way each time.
Map Sorted(const std::unordered_map<std::string, int>& m) { return Map(m.begin(), m.end()); }

TEST(ReadPlistArrayKeyValueIndexMap, MapsKeyNamesToValueIndexes) {
  struct Case {
    const char* what;
    std::vector<std::string> objects;
    Map expected;
  };
  // The shorter of the two reference arrays sets the number of pairs. A bad key ends the walk and
  // is not skipped: with keys 5, 8, 6 the 5 gives "a", the 8 is the integer 12, and "b" at 6 is
  // not reached. A reference without an integer counts as index 0, where "$null" is stored, so
  // that name can appear as a key.
  const Case cases[] = {
      {"names at 5 and 6, values at 7 and 8", Objects(RootDict({5, 6}, {7, 8})), {{"a", 7}, {"b", 8}}},
      {"more keys than objects", Objects(RootDict({5, 6, 3}, {7, 8})), {{"a", 7}, {"b", 8}}},
      {"more objects than keys", Objects(RootDict({5}, {7, 8})), {{"a", 7}}},
      {"a key naming a non-string ends the walk", Objects(RootDict({5, 8, 6}, {7, 7, 8})), {{"a", 7}}},
      {"a key index past the end ends the walk", Objects(RootDict({5, 99, 6}, {7, 7, 8})), {{"a", 7}}},
      {"a negative key index ends the walk", Objects(RootDict({5, -1, 6}, {7, 7, 8})), {{"a", 7}}},
      {"the same name twice keeps the first", Objects(RootDict({5, 6}, {7, 8}), "<string>a</string>"),
       {{"a", 7}}},
      {"a key reference without an integer reads index 0",
       Objects("<dict><key>NS.keys</key><array><string>no uid</string>" + Uid(5) +
               "</array><key>NS.objects</key>" + UidArray({7, 8}) + "</dict>"),
       {{"$null", 7}, {"a", 8}}},
      {"a value reference without an integer reads index 0",
       Objects("<dict><key>NS.keys</key>" + UidArray({5}) +
               "<key>NS.objects</key><array><true/></array></dict>"),
       {{"a", 0}}},
      {"empty key and object arrays", Objects(RootDict({}, {})), {}},
      {"element 1 an array", Objects(UidArray({5, 6})), {}},
      {"element 1 a string", Objects("<string>root</string>"), {}},
      {"no NS.objects", Objects("<dict><key>NS.keys</key>" + UidArray({5, 6}) + "</dict>"), {}},
      {"no NS.keys", Objects("<dict><key>NS.objects</key>" + UidArray({7, 8}) + "</dict>"), {}},
      {"NS.keys not an array",
       Objects("<dict><key>NS.keys</key>" + Uid(5) + "<key>NS.objects</key>" + UidArray({7}) + "</dict>"),
       {}},
      {"only one object", {"<string>$null</string>"}, {}},
  };
  kit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = Archive(c.objects);
    const std::string binary = kit::XmlPlistToBinary(xml);  // references as UIDs
    ASSERT_FALSE(binary.empty());
    for (const std::string* bytes : {&xml, &binary}) {
      SCOPED_TRACE(bytes == &xml ? "XML" : "binary");
      // The same file is overwritten in each round, so the archive has to be loaded after the
      // write.
      const std::string path = dir.Path("archive.plist");
      ASSERT_TRUE(kit::WriteFile(path, *bytes));
      CPListDictionary archive(path.c_str());
      ASSERT_TRUE(archive.IsValid());
      // ReadArray gives an object that the test owns and must delete.
      std::unique_ptr<CPListArray> objects(archive.ReadArray("$objects"));
      ASSERT_TRUE(objects);
      char* before = nullptr;
      // The XML of the array is taken before and after the call to show that building the map
      // leaves the array unchanged. Both texts are allocated for the caller and freed below.
      objects->plist_to_xml(before);
      EXPECT_EQ(c.expected, Sorted(ReadPlistArrayKeyValueIndexMap(objects.get())));
      char* after = nullptr;
      objects->plist_to_xml(after);
      EXPECT_STREQ(before, after);
      std::free(before);
      std::free(after);
    }
  }
}

TEST(ReadPlistArrayKeyValueIndexMap, NullOrInvalidInputGivesEmptyMap) {
  EXPECT_TRUE(ReadPlistArrayKeyValueIndexMap(nullptr).empty());
  // A path that does not exist gives an array object that is there but not valid, which is a
  // different case from the null pointer above and the empty array below.
  CPListArray invalid("/no/such/archive.plist");
  ASSERT_FALSE(invalid.IsValid());
  EXPECT_TRUE(ReadPlistArrayKeyValueIndexMap(&invalid).empty());
  CPListArray empty;
  EXPECT_TRUE(ReadPlistArrayKeyValueIndexMap(&empty).empty());
}

}  // namespace
