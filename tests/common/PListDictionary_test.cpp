/*
 * Exercises CPListDictionary: typed reads and writes by key, nested containers, dates, and moving
 * to and from files and buffers in XML and binary form. Most tests load the kAllKinds fixture, and
 * a table of Reader functions lets readers with different output types run through one loop. A
 * dictionary is either valid, perhaps empty, or invalid after a failed load, and an invalid one
 * refuses reads and writes until it is parsed again. Child objects are wrappers owned by the
 * caller around nodes that stay in the parent. Date tests change the time zone of the whole
 * process, so each test starts by setting UTC.
 */
#include "common/PListDictionary.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// Fifteen entries. Tests below expect counts of 14, 15 and 16 based on this, so a key added here
// changes them all.
constexpr char kAllKinds[] = R"(<dict>
  <key>text</key><string>plain</string>
  <key>accented</key><string>café 日本 😀</string>
  <key>int</key><integer>42</integer>
  <key>negative</key><integer>-7</integer>
  <key>big</key><integer>300</integer>
  <key>huge</key><integer>9223372036854775807</integer>
  <key>real</key><real>3.7</real>
  <key>negreal</key><real>-3.7</real>
  <key>largereal</key><real>1e20</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>bytes</key><data>AAEC/w==</data>
  <key>when</key><date>2020-01-02T03:04:05Z</date>
  <key>list</key><array><string>x</string><integer>1</integer></array>
  <key>child</key><dict><key>name</key><string>inner</string></dict>
</dict>)";

// A reader run on one key: its result, and its output shown as text.
using Reader = std::function<bool(const CPListDictionary&, const char*, std::string&)>;

// Seven digits hide the rounding of float: 3.7f widened to double is about 3.70000005 and still
// prints as 3.7.
std::string Show(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}
std::string Show(long long v) { return std::to_string(v); }

// Numeric and boolean readers start from `sentinel`, to see that a failed
// read leaves the output alone.
template <typename T>
Reader Number(bool (CPListDictionary::*read)(const char*, T&) const, T sentinel) {
  return [read, sentinel](const CPListDictionary& d, const char* key, std::string& shown) {
    T value = sentinel;
    const bool ok = (d.*read)(key, value);
    if constexpr (std::is_floating_point<T>::value) {
      shown = Show(static_cast<double>(value));
    } else {
      // Without the cast a bool, signed char, short or int would match both Show overloads equally
      // well and fail to compile.
      shown = Show(static_cast<long long>(value));
    }
    return ok;
  };
}

// Text readers start from "junk", to see that they clear their output.
Reader Text(bool (CPListDictionary::*read)(const char*, std::string&) const) {
  return [read](const CPListDictionary& d, const char* key, std::string& shown) {
    shown = "junk";
    return (d.*read)(key, shown);
  };
}

// The start value true makes a failed read show as 1, so the returned result is what tells it from
// a stored true.
const Reader kBool = Number(&CPListDictionary::ReadBool, true);
// T is named for the two narrow readers because -99 is an int, and deduction would find two
// different types for T.
const Reader kInt8 = Number<signed char>(&CPListDictionary::ReadInt8, -99);
const Reader kInt16 = Number<short>(&CPListDictionary::ReadInt16, -99);
const Reader kInt32 = Number(&CPListDictionary::ReadInt32, -99);
const Reader kInt64 = Number(&CPListDictionary::ReadInt64, -99LL);
const Reader kLong = Number(&CPListDictionary::ReadLong, -99LL);
const Reader kFloat = Number(&CPListDictionary::ReadFloat, -99.0f);
const Reader kDouble = Number(&CPListDictionary::ReadDouble, -99.0);
const Reader kString = Text(&CPListDictionary::ReadString);
const Reader kData = Text(&CPListDictionary::ReadData);
const Reader kDatetime = Text(&CPListDictionary::ReadDatetime);

class PListDictionaryTest : public ::testing::Test {
 protected:
  // Some tests change TZ for the whole process; this puts it back before the next one and keeps
  // date texts the same on every machine.
  void SetUp() override { kit::PinTimeZoneUtc(); }

  // The fixture as an XML file and as a binary file.
  std::string XmlFile(const std::string& body, const std::string& name = "x.plist") {
    // Files of one test share dir_, so a second call with the same name overwrites the first.
    // Cases that need several files at once pass their own names.
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(kit::WriteFile(path, kit::PlistXml(body)));
    return path;
  }
  std::string BinaryFile(const std::string& body, const std::string& name = "b.plist") {
    const std::string bytes = kit::XmlPlistToBinary(kit::PlistXml(body));
    EXPECT_FALSE(bytes.empty());
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(kit::WriteFile(path, bytes));
    return path;
  }

  kit::TempDir dir_;
};

TEST_F(PListDictionaryTest, FilesThatAreNoDictionaryGiveInvalidObjects) {
  kit::MakeDirs(dir_.Path("folder"));
  struct Case {
    const char* what;
    std::string path;
  };
  // The lambdas run while the table is built, so their files exist before the loop opens them. The
  // 200-byte cut ends inside the XML. The two arrays and the string are well-formed plists whose
  // root is of the wrong kind.
  const Case cases[] = {
      {"missing file", dir_.Path("nothing.plist")},
      {"empty file", [&] { kit::WriteFile(dir_.Path("empty"), ""); return dir_.Path("empty"); }()},
      {"plain text", [&] {
         kit::WriteFile(dir_.Path("t.txt"), "just some notes\n");
         return dir_.Path("t.txt");
       }()},
      {"cut-off XML", [&] {
         kit::WriteFile(dir_.Path("cut"), kit::PlistXml(kAllKinds).substr(0, 200));
         return dir_.Path("cut");
       }()},
      {"XML top-level array", XmlFile("<array><string>a</string></array>", "a.plist")},
      {"binary top-level array", BinaryFile("<array><string>a</string></array>", "ab.plist")},
      {"top-level string", XmlFile("<string>a</string>", "s.plist")},
      {"a folder", dir_.Path("folder")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPListDictionary dict(c.path.c_str());
    EXPECT_FALSE(dict.IsValid());
    EXPECT_EQ(0, dict.GetCount());
    std::string out = "junk";
    EXPECT_FALSE(dict.ReadString("a", out));
    EXPECT_EQ("", out);
    EXPECT_EQ(nullptr, dict.ReadArray("list"));
    EXPECT_FALSE(dict.WriteInt32("a", 1));
    char* buffer = nullptr;
    EXPECT_EQ(0, dict.plist_to_xml(buffer));
    EXPECT_EQ(nullptr, buffer);
  }
}

TEST_F(PListDictionaryTest, NullOrEmptyPathGivesAnEmptyDictionary) {
  // The casts choose between the narrow and wide path constructors, which a bare nullptr could
  // not. No path means a new, writable dictionary, unlike a path that cannot be read.
  CPListDictionary fromNull(static_cast<const char*>(nullptr));
  CPListDictionary fromEmpty("");
  CPListDictionary fromWideNull(static_cast<const wchar_t*>(nullptr));
  CPListDictionary fromWideEmpty(L"");
  for (CPListDictionary* d : {&fromNull, &fromEmpty, &fromWideNull, &fromWideEmpty}) {
    EXPECT_TRUE(d->IsValid());
    EXPECT_EQ(0, d->GetCount());
    EXPECT_TRUE(d->WriteInt32("n", 1));
    EXPECT_EQ(1, d->GetCount());
  }
}

TEST_F(PListDictionaryTest, TypedReadersOnXmlAndBinaryFiles) {
  struct Case {
    const char* key;
    Reader read;
    bool ok;
    std::string shown;
  };
  // Integers keep their low bits in a narrower type: 300 is 0x12C, whose low byte 0x2C is 44, and
  // the largest 64-bit value has its low 32 bits all set, which reads as -1. Reals drop the
  // fraction towards zero, -3.7 to -3, and stop at the type's limit, so 1e20 gives 2147483647.
  // Integers also read as double, but booleans and integers do not mix. After a failure the shown
  // text is the start value, -99 or 1, or empty for text readers.
  const Case cases[] = {
      {"text", kString, true, "plain"},
      {"accented", kString, true, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"int", kString, false, ""},
      {"text", kInt32, false, "-99"},
      {"int", kInt32, true, "42"},
      {"negative", kInt64, true, "-7"},
      {"real", kInt32, true, "3"},
      {"negreal", kInt32, true, "-3"},
      {"real", kLong, true, "3"},
      {"big", kInt8, true, "44"},  // low eight bits of 300
      {"big", kInt16, true, "300"},
      {"huge", kInt64, true, "9223372036854775807"},
      {"huge", kInt32, true, "-1"},
      {"largereal", kInt32, true, "2147483647"},
      {"largereal", kInt64, true, "9223372036854775807"},
      {"int", kDouble, true, "42"},
      {"real", kFloat, true, "3.7"},
      {"real", kDouble, true, "3.7"},
      {"yes", kBool, true, "1"},
      {"no", kBool, true, "0"},
      {"yes", kInt32, false, "-99"},
      {"int", kBool, false, "1"},
      {"bytes", kData, true, std::string("\x00\x01\x02\xFF", 4)},
      {"text", kData, false, ""},
      {"bytes", kString, false, ""},
      {"when", kDatetime, true, "2020-01-02 03:04:05"},
      {"text", kDatetime, false, ""},
      {"list", kInt32, false, "-99"},
      {"child", kString, false, ""},
      {"missing", kInt32, false, "-99"},
      {"missing", kDatetime, false, ""},
      {"Text", kString, false, ""},  // keys are case-sensitive
  };
  const std::string files[] = {XmlFile(kAllKinds), BinaryFile(kAllKinds)};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    CPListDictionary dict(file.c_str());
    ASSERT_TRUE(dict.IsValid());
    EXPECT_EQ(15, dict.GetCount());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.key);
      std::string shown;
      EXPECT_EQ(c.ok, c.read(dict, c.key, shown));
      EXPECT_EQ(c.shown, shown);
    }
  }
}

TEST_F(PListDictionaryTest, KeysThatAreNotUtf8MatchNothingAndWriteNothing) {
  CPListDictionary dict;
  ASSERT_TRUE(dict.WriteString("caf\xC3\xA9", "ok"));
  // In order: a sequence cut after its lead byte, a byte that never occurs in UTF-8, an overlong
  // form of NUL, an encoded surrogate, and no key at all.
  const char* badKeys[] = {"caf\xC3", "\xFF", "a\xC0\x80", "\xED\xA0\x80", nullptr};
  for (const char* key : badKeys) {
    SCOPED_TRACE(key ? key : "null");
    EXPECT_FALSE(dict.WriteInt32(key, 1));
    EXPECT_FALSE(dict.WriteString(key, "x"));
    EXPECT_EQ(nullptr, dict.WriteArray(key));
    EXPECT_EQ(nullptr, dict.WriteDictionary(key));
    EXPECT_FALSE(dict.IsExist(key));
    EXPECT_FALSE(dict.Delete(key));
    std::string out = "junk";
    EXPECT_FALSE(dict.ReadString(key, out));
    EXPECT_EQ("", out);
  }
  EXPECT_EQ(1, dict.GetCount());
  std::string out;
  EXPECT_TRUE(dict.ReadString("caf\xC3\xA9", out));
  EXPECT_EQ("ok", out);
}

TEST_F(PListDictionaryTest, WrittenValuesSurviveSavingAndReopening) {
  CPListDictionary dict;
  ASSERT_TRUE(dict.WriteBool("bool", true));
  ASSERT_TRUE(dict.WriteInt8("int8", -5));
  ASSERT_TRUE(dict.WriteInt16("int16", -30000));
  ASSERT_TRUE(dict.WriteInt32("int32", -2000000000));
  ASSERT_TRUE(dict.WriteInt64("int64", -9000000000000000000LL));
  ASSERT_TRUE(dict.WriteLong("long", 1234567890123L));
  // 2.5 and -0.125 are exact in binary, so the comparisons after reloading can use plain equality.
  ASSERT_TRUE(dict.WriteFloat("float", 2.5f));
  ASSERT_TRUE(dict.WriteDouble("double", -0.125));
  // The three markup characters have to be escaped on the way to XML and restored on the way back.
  ASSERT_TRUE(dict.WriteString("string", "\xE6\x97\xA5\xE6\x9C\xAC <&>"));
  // The explicit length is needed because the first byte is NUL; a plain literal would make an
  // empty string.
  ASSERT_TRUE(dict.WriteData("data", std::string("\x00\xFF\x00", 3)));
  ASSERT_TRUE(dict.WriteDatetime("date", "1999-12-31 23:59:58"));
  const std::string path = dir_.Path("saved.plist");
  ASSERT_TRUE(dict.Save(path.c_str()));
  // Save produces the binary format here, so the XML form is covered through plist_to_xml, and the
  // loop below checks one copy of each.
  EXPECT_EQ("bplist00", kit::ReadFile(path).substr(0, 8));

  char* xml = nullptr;
  const int xmlLength = dict.plist_to_xml(xml);
  ASSERT_GT(xmlLength, 0);
  CPListDictionary fromXml;
  fromXml.plist_from_xml(xml, xmlLength);
  std::free(xml);
  CPListDictionary fromFile(path.c_str());

  for (CPListDictionary* d : {&fromFile, &fromXml}) {
    ASSERT_TRUE(d->IsValid());
    EXPECT_EQ(11, d->GetCount());
    bool b = false;
    signed char i8 = 0;
    short i16 = 0;
    int i32 = 0;
    long long i64 = 0, l = 0;
    float f = 0;
    double db = 0;
    std::string s, data, date;
    EXPECT_TRUE(d->ReadBool("bool", b) && b);
    EXPECT_TRUE(d->ReadInt8("int8", i8));
    EXPECT_EQ(-5, i8);
    EXPECT_TRUE(d->ReadInt16("int16", i16));
    EXPECT_EQ(-30000, i16);
    EXPECT_TRUE(d->ReadInt32("int32", i32));
    EXPECT_EQ(-2000000000, i32);
    EXPECT_TRUE(d->ReadInt64("int64", i64));
    EXPECT_EQ(-9000000000000000000LL, i64);
    EXPECT_TRUE(d->ReadLong("long", l));
    EXPECT_EQ(1234567890123LL, l);
    EXPECT_TRUE(d->ReadFloat("float", f));
    EXPECT_EQ(2.5f, f);
    EXPECT_TRUE(d->ReadDouble("double", db));
    EXPECT_EQ(-0.125, db);
    EXPECT_TRUE(d->ReadString("string", s));
    EXPECT_EQ("\xE6\x97\xA5\xE6\x9C\xAC <&>", s);
    EXPECT_TRUE(d->ReadData("data", data));
    EXPECT_EQ(std::string("\x00\xFF\x00", 3), data);
    EXPECT_TRUE(d->ReadDatetime("date", date));
    EXPECT_EQ("1999-12-31 23:59:58", date);
  }
}

TEST_F(PListDictionaryTest, WritersReplaceValuesOfAnyKind) {
  CPListDictionary dict(XmlFile(kAllKinds).c_str());
  ASSERT_TRUE(dict.IsValid());
  EXPECT_TRUE(dict.WriteInt32("text", 7));
  EXPECT_TRUE(dict.WriteString("list", "now text"));
  EXPECT_TRUE(dict.WriteBool("child", false));
  // A write to a present key swaps the value, even for one of another kind, and adds no second
  // entry.
  EXPECT_EQ(15, dict.GetCount());
  int n = 0;
  std::string s;
  bool b = true;
  EXPECT_TRUE(dict.ReadInt32("text", n));
  EXPECT_EQ(7, n);
  EXPECT_TRUE(dict.ReadString("list", s));
  EXPECT_EQ("now text", s);
  EXPECT_EQ(nullptr, dict.ReadArray("list"));
  EXPECT_TRUE(dict.ReadBool("child", b));
  EXPECT_FALSE(b);
}

TEST_F(PListDictionaryTest, StringWriterRefusesEmptyAndMalformedText) {
  CPListDictionary dict;
  // A refused write does not create the key, so a caller that needs an entry for empty text has to
  // handle the false result.
  EXPECT_FALSE(dict.WriteString("empty", ""));
  EXPECT_FALSE(dict.WriteString("bad", "ab\xC3"));
  EXPECT_FALSE(dict.IsExist("empty"));
  EXPECT_FALSE(dict.IsExist("bad"));
  EXPECT_EQ(0, dict.GetCount());
}

TEST_F(PListDictionaryTest, DatesFollowTheLocalTimeZone) {
  CPListDictionary dict(XmlFile(kAllKinds).c_str());
  ASSERT_TRUE(dict.IsValid());
  // POSIX zone text: nine hours east of UTC, no tz database needed.
  setenv("TZ", "JST-9", 1);
  tzset();
  std::string text;
  EXPECT_TRUE(dict.ReadDatetime("when", text));
  EXPECT_EQ("2020-01-02 12:04:05", text);
  // Written in that zone, the same wall-clock text reads back.
  ASSERT_TRUE(dict.WriteDatetime("local", "2021-06-30 00:30:00"));
  EXPECT_TRUE(dict.ReadDatetime("local", text));
  EXPECT_EQ("2021-06-30 00:30:00", text);
  kit::PinTimeZoneUtc();
  // WriteDatetime stored an instant, not the text: 00:30 nine hours east of UTC is 15:30 the day
  // before in UTC. The text that comes back depends on the zone at reading time.
  EXPECT_TRUE(dict.ReadDatetime("local", text));
  EXPECT_EQ("2021-06-29 15:30:00", text);
}

TEST_F(PListDictionaryTest, DateWriterRefusesTextOutsideThePattern) {
  // The accepted form is year-month-day, a space and hour:minute:second, with nothing after it. A
  // month of 13 has the right shape but is refused too.
  const char* texts[] = {
      "",
      "2020-01-02",
      "2020/01/02 03:04:05",
      "02-01-2020 03:04:05",
      "2020-01-02 03:04:05 UTC",
      "2020-01-02T03:04:05",
      "2020-13-02 03:04:05",
      "2100-01-01 00:00:00",  // past the 32-bit seconds a date node holds
  };
  CPListDictionary dict;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(dict.WriteDatetime("date", text));
    EXPECT_FALSE(dict.IsExist("date"));
  }
  // Date nodes count seconds from 2001-01-01. These are the zero of that count, the zero of Unix
  // time, one second past the signed 32-bit limit of Unix time, and a date before both zeros.
  const char* roundTrips[] = {"2001-01-01 00:00:00", "1970-01-01 00:00:00", "2038-01-19 03:14:08",
                              "1950-06-15 12:00:00"};
  for (const char* text : roundTrips) {
    SCOPED_TRACE(text);
    std::string back;
    EXPECT_TRUE(dict.WriteDatetime("date", text));
    EXPECT_TRUE(dict.ReadDatetime("date", back));
    EXPECT_EQ(text, back);
  }
}

TEST_F(PListDictionaryTest, DatesPastTheNodeRangeGiveNoText) {
  CPListDictionary dict(XmlFile("<dict><key>late</key><date>2100-01-01T00:00:00Z</date>"
                                "<key>early</key><date>1900-01-01T00:00:00Z</date></dict>")
                            .c_str());
  ASSERT_TRUE(dict.IsValid());
  // Both lie about a century from 2001, over 3 billion seconds, while a signed 32-bit count ends
  // at 2147483647, about 68 years either way. The file still loads; it is the read of the entry
  // that fails.
  for (const char* key : {"late", "early"}) {
    SCOPED_TRACE(key);
    std::string text = "junk";
    EXPECT_FALSE(dict.ReadDatetime(key, text));
    EXPECT_EQ("", text);
  }
}

TEST_F(PListDictionaryTest, CurrentTimeIsLocalWallClockReadAsUtc) {
  setenv("TZ", "<+03>-3", 1);  // three hours east of UTC
  tzset();
  CPListDictionary dict;
  const time_t before = time(nullptr);
  ASSERT_TRUE(dict.WriteCurrentTime("now"));
  const time_t after = time(nullptr);
  // Back to UTC before reading, so ReadDatetime adds no offset and the text is the stored value
  // itself. WriteCurrentTime stores local time as if it were UTC: at noon UTC the entry says
  // 15:00. Read in the +3 zone it would show 18:00, so such an entry cannot be treated like one
  // from WriteDatetime.
  kit::PinTimeZoneUtc();
  std::string text;
  ASSERT_TRUE(dict.ReadDatetime("now", text));
  struct tm fields {};
  ASSERT_NE(nullptr, strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields));
  // timegm takes the fields as UTC and shifts nothing, so the 3 * 3600 below is the writer's
  // offset alone.
  const time_t stored = timegm(&fields);
  // time() reads a coarse clock that can lag the one the writer reads by a tick.
  EXPECT_GE(stored, before - 1 + 3 * 3600);
  EXPECT_LE(stored, after + 1 + 3 * 3600);
}

TEST_F(PListDictionaryTest, BorrowedChildrenShareTheParentsContainers) {
  CPListDictionary dict(BinaryFile(kAllKinds).c_str());
  ASSERT_TRUE(dict.IsValid());
  char* before = nullptr;
  // The XML text serves as a snapshot of the whole tree, to be compared once the children are
  // gone.
  const int beforeLength = dict.plist_to_xml(before);
  std::unique_ptr<CPListArray> list(dict.ReadArray("list"));
  std::unique_ptr<CPListDictionary> child(dict.ReadDictionary("child"));
  ASSERT_TRUE(list && child);
  EXPECT_EQ(2, list->GetCount());
  std::string name;
  EXPECT_TRUE(child->ReadString("name", name));
  EXPECT_EQ("inner", name);
  // This destroys the wrappers alone. If a wrapper freed its node, the parent would be left
  // pointing at freed memory.
  list.reset();
  child.reset();
  // Deleting the children left the parent as it was.
  char* after = nullptr;
  ASSERT_EQ(beforeLength, dict.plist_to_xml(after));
  EXPECT_STREQ(before, after);
  std::free(before);
  std::free(after);

  EXPECT_EQ(nullptr, dict.ReadArray("child"));
  EXPECT_EQ(nullptr, dict.ReadDictionary("list"));
  EXPECT_EQ(nullptr, dict.ReadArray("missing"));

  // A write through a borrowed child lands in the parent.
  std::unique_ptr<CPListDictionary> writable(dict.ReadDictionary("child"));
  ASSERT_TRUE(writable->WriteInt32("added", 9));
  // Dropped and fetched anew, so the value read next comes from the parent and not from state in
  // the first wrapper.
  writable.reset();
  std::unique_ptr<CPListDictionary> again(dict.ReadDictionary("child"));
  int added = 0;
  EXPECT_TRUE(again->ReadInt32("added", added));
  EXPECT_EQ(9, added);
}

TEST_F(PListDictionaryTest, WriteContainerCreatesOrBorrows) {
  CPListDictionary dict(XmlFile(kAllKinds).c_str());
  ASSERT_TRUE(dict.IsValid());
  {
    // Absent key: a new array stored in the parent; dropping the child
    // object keeps it there.
    std::unique_ptr<CPListArray> fresh(dict.WriteArray("fresh"));
    ASSERT_TRUE(fresh && fresh->IsValid());
    EXPECT_EQ(0, fresh->GetCount());
    // Index 0 equals the count of the empty array, so this write appends.
    EXPECT_TRUE(fresh->WriteString(0, "first"));
  }
  {
    // A key of another kind is replaced; an existing dictionary is reused.
    std::unique_ptr<CPListDictionary> replaced(dict.WriteDictionary("text"));
    ASSERT_TRUE(replaced && replaced->IsValid());
    EXPECT_EQ(0, replaced->GetCount());
    std::unique_ptr<CPListDictionary> existing(dict.WriteDictionary("child"));
    ASSERT_TRUE(existing);
    EXPECT_EQ(1, existing->GetCount());
  }
  std::unique_ptr<CPListArray> fresh(dict.ReadArray("fresh"));
  ASSERT_TRUE(fresh);
  std::string first;
  EXPECT_TRUE(fresh->ReadString(0, first));
  EXPECT_EQ("first", first);
  std::unique_ptr<CPListDictionary> text(dict.ReadDictionary("text"));
  EXPECT_TRUE(text != nullptr);
  // Fifteen plus the new key fresh; text changed kind in place and child was reused, so neither
  // adds to the count.
  EXPECT_EQ(16, dict.GetCount());
}

TEST_F(PListDictionaryTest, DeleteAndIsExist) {
  CPListDictionary dict(XmlFile(kAllKinds).c_str());
  EXPECT_TRUE(dict.IsExist("list"));
  EXPECT_TRUE(dict.Delete("list"));
  EXPECT_FALSE(dict.IsExist("list"));
  EXPECT_FALSE(dict.Delete("list"));
  EXPECT_FALSE(dict.Delete("missing"));
  EXPECT_EQ(14, dict.GetCount());
}

TEST_F(PListDictionaryTest, XmlAndBinaryBuffersEndWithNul) {
  CPListDictionary dict(XmlFile(kAllKinds).c_str());
  ASSERT_TRUE(dict.IsValid());
  char* xml = nullptr;
  const int n = dict.plist_to_xml(xml);
  ASSERT_GT(n, 0);
  ASSERT_NE(nullptr, xml);
  EXPECT_EQ('\0', xml[n]);
  // The XML has no NUL inside, so strlen agrees with the returned length. The binary form below
  // can hold zero bytes, so there the returned length is what counts.
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(xml));
  const std::string text(xml, n);
  EXPECT_EQ(0u, text.find("<?xml"));
  EXPECT_NE(std::string::npos, text.find("<plist version=\"1.0\">"));
  EXPECT_NE(std::string::npos, text.find("<key>accented</key>"));
  std::free(xml);

  char* bin = nullptr;
  const int m = dict.plist_to_bin(bin);
  ASSERT_GT(m, 8);
  EXPECT_EQ(0, std::memcmp(bin, "bplist00", 8));
  EXPECT_EQ('\0', bin[m]);
  CPListDictionary back;
  back.plist_from_bin(bin, m);
  std::free(bin);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(15, back.GetCount());

  CPListDictionary empty;
  char* emptyXml = nullptr;
  const int e = empty.plist_to_xml(emptyXml);
  EXPECT_GT(e, 0);
  EXPECT_NE(nullptr, std::strstr(emptyXml, "<dict/>"));
  std::free(emptyXml);
}

TEST_F(PListDictionaryTest, ParsingBytesKeepsOnlyDictionaries) {
  const std::string dictXml = kit::PlistXml("<dict><key>a</key><integer>1</integer></dict>");
  const std::string arrayXml = kit::PlistXml("<array><integer>1</integer></array>");
  const std::string dictBin = kit::XmlPlistToBinary(dictXml);
  struct Case {
    const char* what;
    std::string bytes;
    bool asBinary;  // plist_from_bin, which takes either format
    bool valid;
  };
  // plist_from_bin takes XML too, but plist_from_xml refuses binary data. A well-formed array ends
  // the same way as garbage, because the root must be a dictionary.
  const Case cases[] = {
      {"XML dictionary", dictXml, false, true},
      {"XML array", arrayXml, false, false},
      {"binary dictionary", dictBin, true, true},
      {"XML through the binary reader", dictXml, true, true},
      {"binary through the XML reader", dictBin, false, false},
      {"garbage", "not a plist", true, false},
      {"cut-off binary", dictBin.substr(0, dictBin.size() / 2), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPListDictionary dict;
    ASSERT_TRUE(dict.WriteInt32("old", 1));
    if (c.asBinary) {
      dict.plist_from_bin(c.bytes.data(), static_cast<int>(c.bytes.size()));
    } else {
      dict.plist_from_xml(c.bytes.data(), static_cast<int>(c.bytes.size()));
    }
    EXPECT_EQ(c.valid, dict.IsValid());
    // The earlier content goes even when the new bytes cannot be used, so a caller that wants to
    // keep it must parse into another object.
    EXPECT_FALSE(dict.IsExist("old"));
    int a = 0;
    EXPECT_EQ(c.valid, dict.ReadInt32("a", a));
  }
  CPListDictionary dict;
  // A null buffer with a positive length, or a real buffer with a negative one, leaves the object
  // invalid rather than empty.
  dict.plist_from_xml(nullptr, 10);
  EXPECT_FALSE(dict.IsValid());
  dict.plist_from_xml(dictXml.data(), -1);
  EXPECT_FALSE(dict.IsValid());
}

TEST_F(PListDictionaryTest, ParseReplacesWhatIsHeld) {
  const std::string good = XmlFile(kAllKinds);
  CPListDictionary dict;
  ASSERT_TRUE(dict.WriteInt32("old", 1));
  EXPECT_TRUE(dict.Parse(good.c_str()));
  EXPECT_FALSE(dict.IsExist("old"));
  EXPECT_EQ(15, dict.GetCount());
  // A failed Parse discards the fifteen entries held until now. The object is not spent, though:
  // the next good Parse makes it valid again.
  EXPECT_FALSE(dict.Parse(dir_.Path("missing").c_str()));
  EXPECT_FALSE(dict.IsValid());
  EXPECT_TRUE(dict.Parse(good.c_str()));
  dict.Close();
  EXPECT_FALSE(dict.IsValid());
}

TEST_F(PListDictionaryTest, ReadKeyAndValueListsEntriesInOrder) {
  CPListDictionary dict(
      XmlFile("<dict><key>b</key><integer>2</integer><key>a</key><string>x</string></dict>").c_str());
  ASSERT_TRUE(dict.IsValid());
  void** keys = nullptr;
  void** values = nullptr;
  ASSERT_EQ(2, dict.ReadKeyAndValue(keys, values));
  ASSERT_TRUE(keys && values);
  // Entries come in file order, not sorted, so b is first.
  const char* expected[] = {"b", "a"};
  for (int i = 0; i < 2; ++i) {
    char* key = nullptr;
    // keys holds nodes, not text. plist_get_key_val hands out a copy of the name, which has to be
    // freed on each pass.
    plist_get_key_val(keys[i], &key);
    ASSERT_NE(nullptr, key);
    EXPECT_STREQ(expected[i], key);
    std::free(key);
  }
  EXPECT_EQ(PLIST_UINT, plist_get_node_type(values[0]));
  EXPECT_EQ(PLIST_STRING, plist_get_node_type(values[1]));
  // The two arrays belong to the caller; the nodes they point to are still the dictionary's and
  // must not be freed here.
  std::free(keys);
  std::free(values);

  CPListDictionary empty;
  // Set to a non-null address first, so the nulls afterwards are known to come from the call. With
  // no entries there are no arrays to free.
  keys = values = reinterpret_cast<void**>(&empty);
  EXPECT_EQ(0, empty.ReadKeyAndValue(keys, values));
  EXPECT_EQ(nullptr, keys);
  EXPECT_EQ(nullptr, values);
}

TEST_F(PListDictionaryTest, WidePathOpensTheFile) {
  kit::MakeDirs(dir_.Path("\xC3\xA9t\xC3\xA9"));
  const std::string path = dir_.Path("\xC3\xA9t\xC3\xA9/d.plist");
  ASSERT_TRUE(kit::WriteFile(path, kit::PlistXml(kAllKinds)));
  std::wstring wide;
  // Each byte becomes one wide character, which is right while the temporary directory's path is
  // ASCII. Going through unsigned char keeps a byte of 0x80 or more from turning negative where
  // char is signed.
  for (char c : dir_.path()) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  // One wide character here stands for the two bytes C3 A9 in the narrow path, so the constructor
  // has to turn the name into UTF-8 to find the file.
  wide += L"/\u00E9t\u00E9/d.plist";
  CPListDictionary dict(wide.c_str());
  ASSERT_TRUE(dict.IsValid());
  EXPECT_EQ(15, dict.GetCount());
}

}  // namespace
