// Damaged property-list files: the readers must neither crash nor leak on
// any of them (this runs under ASan and UBSan in CI).
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/KeyedArchive.h"
#include "common/PListArray.h"
#include "common/PListDictionary.h"
#include "kit/PListExercise.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// One list holding many kinds of node, so each walk meets dictionaries, arrays, text, numbers,
// booleans, data and a date. The name mixes a character reference, multi-byte UTF-8 and escaped
// markup, and the big value is the largest signed 64-bit integer. The dictionaries under items
// have differing keys and stand beside a plain array.
constexpr char kSettings[] = R"(<dict>
  <key>name</key><string>Caf&#233; 日本 😀 &lt;&amp;&gt;</string>
  <key>count</key><integer>-42</integer>
  <key>big</key><integer>9223372036854775807</integer>
  <key>ratio</key><real>3.7</real>
  <key>on</key><true/>
  <key>blob</key><data>AAECAwQFBgcICQoLDA0ODw==</data>
  <key>when</key><date>2020-01-02T03:04:05Z</date>
  <key>items</key><array>
    <dict><key>Name</key><string>Book one</string><key>Path</key><string>a/b.epub</string></dict>
    <dict><key>Name</key><string>Book two</string><key>Size</key><integer>1024</integer></dict>
    <array><string>x</string><false/><real>-0.5</real></array>
  </array>
</dict>)";

constexpr char kArchive[] = R"(<dict>
  <key>$archiver</key><string>NSKeyedArchiver</string>
  <key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
  <key>$objects</key><array>
    <string>$null</string>
    <dict>
      <key>NS.keys</key><array>
        <dict><key>CF$UID</key><integer>3</integer></dict>
        <dict><key>CF$UID</key><integer>4</integer></dict>
      </array>
      <key>NS.objects</key><array>
        <dict><key>CF$UID</key><integer>5</integer></dict>
        <dict><key>CF$UID</key><integer>6</integer></dict>
      </array>
      <key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict>
    </dict>
    <dict><key>$classname</key><string>NSDictionary</string></dict>
    <string>DURATION</string>
    <string>UIImagePickerControllerReferenceURL</string>
    <string>12.5</string>
    <dict><key>NS.relative</key><string>assets-library://asset/Media/DCIM/100APPLE/IMG_0001.MOV</string></dict>
  </array>
</dict>)";

// Returns a damaged copy and leaves the seed alone. Kind 0 cuts the end off, 1 flips bits, 2
// overwrites bytes, and 3 cuts first and then flips bits in what is left.
std::string Mutate(const std::string& seed, std::mt19937& rng) {
  std::string bytes = seed;
  const int kind = static_cast<int>(rng() % 4);
  if (kind == 0 || kind == 3) {
    // The + 1 lets the full length come up too: 10 bytes are cut to anything from 0 to 10.
    bytes.resize(rng() % (bytes.size() + 1));
  }
  // A cut to nothing leaves no byte to change, and the modulo by the size below would divide by
  // zero.
  if ((kind == 1 || kind == 3) && !bytes.empty()) {
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      bytes[rng() % bytes.size()] ^= static_cast<char>(1u << (rng() % 8));
    }
  }
  if (kind == 2 && !bytes.empty()) {
    // Offsets and counts of the binary form hit their extremes.
    static const unsigned char kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x0F, 0xF0};
    const int writes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < writes; ++i) {
      bytes[rng() % bytes.size()] = static_cast<char>(kValues[rng() % sizeof kValues]);
    }
  }
  return bytes;
}

TEST(PListFuzz, DamagedFilesNeverCrashTheReaders) {
  kit::PinTimeZoneUtc();
  std::vector<std::string> seeds;
  for (const char* body : {kSettings, kArchive}) {
    const std::string xml = kit::PlistXml(body);
    // The order is XML then binary for each body, so index 1 is the settings and index 3 the
    // archive in binary form.
    seeds.push_back(xml);
    seeds.push_back(kit::XmlPlistToBinary(xml));
    ASSERT_FALSE(seeds.back().empty());
  }
  {
    // The seeds themselves read in full.
    kit::TempDir dir;
    kit::WriteFile(dir.Path("seed"), seeds[3]);
    CPListDictionary archive(dir.Path("seed").c_str());
    std::unique_ptr<CPListArray> objects(archive.ReadArray("$objects"));
    ASSERT_TRUE(objects);
    // Two entries, one for each pair of NS.keys and NS.objects in the archive.
    EXPECT_EQ(2u, ReadPlistArrayKeyValueIndexMap(objects.get()).size());
  }

  kit::TempDir dir;
  const std::string path = dir.Path("damaged.plist");
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  int valid = 0;
  for (int round = 0; round < 3000; ++round) {
    // The rounds take the four seeds in turn, 750 rounds each.
    const std::string& seed = seeds[round % seeds.size()];
    const std::string bytes = Mutate(seed, rng);
    ASSERT_TRUE(kit::WriteFile(path, bytes));

    CPListDictionary dict(path.c_str());
    if (dict.IsValid()) ++valid;
    kit::ExercisePList(dict);
    kit::ConvertAndWrite(dict);
    // The write comes after the walk and the conversion, so those see the list as it was read. It
    // runs on invalid dictionaries too.
    dict.WriteInt32("added", 1);
    std::unique_ptr<CPListArray> objects(dict.ReadArray("$objects"));
    if (objects) kit::ExercisePList(*objects);

    // The same file read as the other type: a list with a dictionary at its top must be survived
    // here as well.
    CPListArray array(path.c_str());
    kit::ExercisePList(array);
    kit::ConvertAndWrite(array);

    // Bytes with nothing after them: no read may run past their end.
    std::vector<char> exact(bytes.begin(), bytes.end());
    CPListDictionary fromMemory;
    // Both readers get every damaged seed, so this one is also handed XML, and the XML one below
    // binary. The size may be 0.
    fromMemory.plist_from_bin(exact.data(), static_cast<int>(exact.size()));
    kit::ExercisePList(fromMemory);
    CPListArray fromXml;
    fromXml.plist_from_xml(exact.data(), static_cast<int>(exact.size()));
    kit::ExercisePList(fromXml);
  }
  // Some damaged files still parse, so the walks above did real work.
  EXPECT_GT(valid, 100);
}

// An inner array whose one reference points back at the outer array.
TEST(PListFuzz, ReferenceLoopsGiveInvalidObjects) {
  std::string bytes =
      kit::XmlPlistToBinary(kit::PlistXml("<array><array><string>a</string></array></array>"));
  // After the 8-byte header: object 0 is "a1 01" (array of one, ref 1),
  // object 1 is "a1 02"; its reference byte becomes 0.
  ASSERT_EQ(std::string("\xA1\x01\xA1\x02", 4), bytes.substr(8, 4));
  // Byte 11 is the 8-byte header plus 3. Its value goes from 2, the string, to 0, the outer array.
  bytes[11] = 0;
  kit::TempDir dir;
  ASSERT_TRUE(kit::WriteFile(dir.Path("loop.plist"), bytes));
  CPListArray array(dir.Path("loop.plist").c_str());
  EXPECT_FALSE(array.IsValid());
  array.plist_from_bin(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_FALSE(array.IsValid());
}

}  // namespace
