// The library's writer against JsonCpp's own StreamWriter with the
// library's two settings: the host must receive the same bytes as before.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "common/JsonText.h"
#include "common/JsonTextWriter.h"

namespace {

// Gives the reference text that the library's writer is held to. "None" keeps comments out of the
// text and each nesting level is indented by three blanks; the builder's other settings stay at
// their defaults.
std::string JsonCppText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "   ";
  return Json::writeString(builder, value);
}

// Checks every way the library writes `value` against JsonCpp.
void ExpectSameText(const Json::Value& value) {
  const std::string expected = JsonCppText(value);
  EXPECT_EQ(expected, JsonToString(value));
  JsonTextBuffer buffer;
  AppendJsonText(value, buffer);
  EXPECT_EQ(expected, std::string(buffer.data(), buffer.size()));
  // The releasing writer empties the value it is given, so it works on a copy: `value` is const
  // and the callers go on using it.
  Json::Value consumed = value;
  JsonTextBuffer released;
  AppendJsonTextReleasing(consumed, released);
  EXPECT_EQ(expected, std::string(released.data(), released.size()));
  // The value must end as null even when it began as a scalar or an empty container.
  EXPECT_TRUE(consumed.isNull());
  // A host may read one byte past the length: a NUL stands there.
  EXPECT_EQ('\0', released.c_str()[released.size()]);
  EXPECT_EQ(expected.size(), released.size());
}

// Doubles at the edges of range and precision. 9007199254740993.0 is 2^53 + 1, which a double
// cannot hold, so the entry is really 9007199254740992. JSON has no number form for the infinities
// and NaN, so whatever JsonCpp writes for them is the expected text. Generator::Double also picks
// from this table by index, so adding an entry changes the documents the seeds produce.
const double kDoubles[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           1.0 / 3.0,
                           123456.0,
                           600000000.5,
                           1e16,
                           1e17,
                           9007199254740993.0,
                           1e21,
                           1e22,
                           123456789012345680000.0,
                           1e-5,
                           1e-7,
                           1e300,
                           -1e300,
                           1e-300,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           5e-324,
                           DBL_EPSILON,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};

// Strings that need escaping, and byte sequences that are broken or unusual as UTF-8. The blank
// after "\x80" in the entries with "end" and "continuation" is needed: a hex escape takes in all
// hex digits that follow, so the e or c would become part of it. These are C strings, so none can
// hold a NUL; WithNul covers that case.
const char* const kStrings[] = {
    "", "plain", "quote \" and backslash \\ and slash /", "\b\f\n\r\t", "\x01\x1f\x7f", "é ü ß", "日本語",
    "emoji \xF0\x9F\x98\x80 end",
    "\xF4\x8F\xBF\xBF",          // U+10FFFF
    "\xF4\x90\x80\x80",          // beyond U+10FFFF
    "\xF7\xBF\xBF\xBF",          // largest four-byte form
    "lone \x80 continuation",    // swallows the blank after it
    "\xC3",                      // cut short at the end
    "\xE2\x82",                  // cut short at the end
    "\xF0\x9F\x98",              // cut short at the end
    "\xC0\xAF overlong",         // overlong slash
    "\xE0\x80\xAF",              // overlong three-byte
    "\xED\xA0\x80 surrogate",    // encoded surrogate
    "\xF8\x88\x80\x80\x80",      // five-byte form
    "\xFF\xFE",                  // never UTF-8
    "\xC3\x22 quote swallowed",  // a quote taken as a continuation byte
    "tab\tinside\x1b[0m"};

// The explicit length of 3 keeps the NUL and the b; built from the bare literal, the string would
// stop after the a.
Json::Value WithNul() { return Json::Value(std::string("a\0b", 3)); }

TEST(JsonTextWriter, ScalarsAtTheEdges) {
  // The integers sit where the signed and unsigned ranges part: 2^63 is one more than the largest
  // int64_t, so it fits only the unsigned type.
  std::vector<Json::Value> values = {Json::Value(),
                                     Json::Value(true),
                                     Json::Value(false),
                                     Json::Value(0),
                                     Json::Value(-1),
                                     Json::Value(Json::Int64(std::numeric_limits<int64_t>::min())),
                                     Json::Value(Json::Int64(std::numeric_limits<int64_t>::max())),
                                     Json::Value(Json::UInt64(std::numeric_limits<uint64_t>::max())),
                                     Json::Value(Json::UInt64(uint64_t(1) << 63)),
                                     Json::Value(std::numeric_limits<int>::min()),
                                     Json::Value(std::numeric_limits<unsigned>::max()),
                                     Json::Value(Json::stringValue),
                                     Json::Value(Json::arrayValue),
                                     Json::Value(Json::objectValue),
                                     WithNul()};
  // Passing a double builds a real value, so 1.0 goes through the writer's path for doubles and
  // not the one for integers.
  for (double d : kDoubles) values.emplace_back(d);
  for (const char* s : kStrings) values.emplace_back(s);
  // Puts each byte value in front of an "x". For a lead byte such as 0xC3 the x then stands where
  // a continuation byte belongs. The counter is an int because an unsigned char would wrap to 0
  // before reaching 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) values.emplace_back(std::string(1, static_cast<char>(c)) + "x");
  for (const Json::Value& value : values) {
    SCOPED_TRACE(JsonCppText(value));
    ExpectSameText(value);
    // And as a member and in an array, where the layout rules apply.
    Json::Value object;
    object["k"] = value;
    ExpectSameText(object);
    Json::Value array;
    array.append(value);
    ExpectSameText(array);
  }
}

TEST(JsonTextWriter, ArrayLayoutAroundTheLineLimit) {
  struct Case {
    const char* what;
    Json::Value value;
  };
  std::vector<Case> cases;
  // One line while the "[ a, b ]" form stays under 74 characters or the
  // array under 25 values; one value a line otherwise.
  for (int count : {1, 2, 24, 25, 26}) {
    Json::Value numbers(Json::arrayValue);
    for (int i = 0; i < count; ++i) numbers.append(i);
    cases.push_back({"numbers", numbers});
  }
  for (int width = 60; width <= 80; ++width) {
    Json::Value one(Json::arrayValue);
    // For width 74 this is 68 x's; with 2 quotes and 4 characters of brackets and blanks the line
    // is exactly 74 long. The loop from 60 to 80 thus crosses the limit one character at a time.
    one.append(std::string(static_cast<size_t>(width - 6), 'x'));  // quotes and "[ ", " ]"
    cases.push_back({"one string near the limit", one});
    Json::Value two(Json::arrayValue);
    two.append(std::string(static_cast<size_t>(width / 2), 'y'));
    // The 10 covers four quotes, the ", " between the strings and the "[ " and " ]" around them.
    // For width 73 that gives 36 y's and 27 z's, and 36 + 27 + 10 = 73.
    two.append(std::string(static_cast<size_t>(width - width / 2 - 10), 'z'));
    cases.push_back({"two strings near the limit", two});
  }
  Json::Value empties(Json::arrayValue);
  empties.append(Json::Value(Json::arrayValue));
  empties.append(Json::Value(Json::objectValue));
  empties.append(Json::Value());
  cases.push_back({"empty containers stay on one line", empties});
  Json::Value nested(Json::arrayValue);
  nested.append(1);
  // append returns a reference to the stored element, so the 2 goes into the inner array and the
  // result is [1, [2]].
  nested.append(Json::Value(Json::arrayValue)).append(2);
  cases.push_back({"a non-empty container breaks the line", nested});
  Json::Value sparse(Json::arrayValue);
  // Setting index 3 makes the size 4 while indexes 0 to 2 have no stored element. The writer has
  // to go by the size and not by the stored elements, or the three nulls would be lost.
  sparse[3] = "d";
  cases.push_back({"sparse array reads null for its gaps", sparse});
  Json::Value longSparse(Json::arrayValue);
  // The size becomes 41 with two elements stored. Index 7 is set after 40, so the order of
  // assignment differs from the order of the text.
  longSparse[40]["x"] = 1;
  longSparse[7] = "h";
  cases.push_back({"long sparse array", longSparse});
  Json::Value commented(Json::arrayValue);
  // "[ 1, 2 ]" is 8 characters long and would fit on a line, so the break can come from the
  // comment alone.
  commented.append(1).setComment(std::string("// one"), Json::commentAfterOnSameLine);
  commented.append(2);
  cases.push_back({"a comment breaks the line but is not written", commented});
  Json::Value doc;
  // "b" is set before "a", but JsonCpp keeps members sorted by key, so "a" is written first.
  doc["b"] = 1;
  doc["a"]["c"] = "x";
  doc["a"].setComment(std::string("// note"), Json::commentBefore);
  // The length of 4 keeps the NUL inside the key, so a writer that treats keys as C strings would
  // cut it to "k".
  doc[std::string("k\0ey", 4)] = "nul in key";
  doc["\xC3\xA9t\xC3\xA9"] = "non-ASCII key";
  doc["\""] = "quote key";
  doc[""] = Json::Value(Json::objectValue);
  cases.push_back({"member order, odd keys, comments", doc});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(JsonCppText(c.value));
    ExpectSameText(c.value);
  }
}

// Random documents of every kind of value, nested up to `depth`.
class Generator {
 public:
  // One seed fixes the whole document, so a failing seed can be run again alone. The engine's
  // sequence is set by the C++ standard but the distributions' results are not, so another
  // standard library may build other documents from the same seed.
  explicit Generator(unsigned seed) : random_(seed) {}

  // Picks 0 to 8 are scalars, 9 and 10 arrays, 11 an object. At depth 0 the range shrinks to 0 to
  // 8, which ends the recursion, since containers pass on depth - 1. Text has three of the picks
  // because strings have the most escaping rules to get wrong.
  Json::Value Value(int depth) {
    switch (Pick(depth > 0 ? 12 : 9)) {
      case 0: return Json::Value();
      case 1: return Json::Value(Pick(2) == 0);
      case 2: return Json::Value(Json::Int64(Bits()));
      case 3: return Json::Value(Json::UInt64(Bits()));
      case 4: return Json::Value(static_cast<int>(Pick(2001)) - 1000);
      case 5: return Json::Value(Double());
      case 6:
      case 7:
      case 8: return Json::Value(Text());
      case 9:
      case 10: return Array(depth - 1);
      default: return Object(depth - 1);
    }
  }

 private:
  // Draws from 0 to n - 1, both ends included. n must be at least 1: for 0 the subtraction would
  // wrap to the largest unsigned value.
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
  uint64_t Bits() { return random_(); }

  double Double() {
    switch (Pick(5)) {
      case 0: return kDoubles[Pick(sizeof kDoubles / sizeof kDoubles[0])];
      // Reads 64 random bits as a double, which reaches subnormals, infinities, NaNs and extreme
      // exponents that a range of numbers would hardly give. memcpy does this without breaking the
      // aliasing rules.
      case 1: {
        uint64_t bits = Bits();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      // Whole numbers of all magnitudes: a shift by 0 keeps the full 64 bits, while a shift by 63
      // leaves 0 or -1.
      case 2: return static_cast<double>(static_cast<int64_t>(Bits()) >> Pick(64));
      // An integer below 1000000 times a power of two from 2^-100 to 2^99. Picks of 3 and 98 give
      // 3 * 2^-2 = 0.75.
      case 3: return std::ldexp(static_cast<double>(Pick(1000000)), static_cast<int>(Pick(200)) - 100);
      default: return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
    }
  }

  std::string Text() {
    if (Pick(4) == 0) return kStrings[Pick(sizeof kStrings / sizeof kStrings[0])];
    std::string text;
    // Counts rounds and not bytes: a round may add a whole table string, so the text can grow
    // longer than this. Zero is possible and gives an empty string.
    const unsigned length = Pick(4) == 0 ? Pick(120) : Pick(12);
    const bool bytes = Pick(3) == 0;  // any byte at all, else mostly text
    for (unsigned i = 0; i < length; ++i) {
      if (bytes) {
        text.push_back(static_cast<char>(Pick(256)));
      } else if (Pick(10) == 0) {
        text += kStrings[Pick(sizeof kStrings / sizeof kStrings[0])];
      } else {
        // Gives 32 to 126, the printable ASCII characters from blank to tilde, quote and backslash
        // among them.
        text.push_back(static_cast<char>(' ' + Pick(95)));
      }
    }
    return text;
  }

  Json::Value Array(int depth) {
    Json::Value array(Json::arrayValue);
    // A third of the arrays draw up to 39 elements, so that some pass the limit of 25 values while
    // most stay short.
    const unsigned count = Pick(3) == 0 ? Pick(40) : Pick(6);
    // Two elements in three are scalars whatever the depth, which keeps long arrays from growing
    // into huge trees.
    for (unsigned i = 0; i < count; ++i) array.append(Pick(3) == 0 ? Value(depth) : Value(0));
    return array;
  }

  Json::Value Object(int depth) {
    Json::Value object(Json::objectValue);
    const unsigned count = Pick(8);
    // Text may give the same key twice; the later value then replaces the earlier one, so the
    // object can have fewer members than `count`.
    for (unsigned i = 0; i < count; ++i) object[Text()] = Value(depth);
    return object;
  }

  std::mt19937_64 random_;
};

TEST(JsonTextWriter, GeneratedDocumentsMatchJsonCpp) {
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    Generator generator(seed);
    // The depth runs from 1 to 6: seed 6 gives 1 and seed 5 gives 6. It is at least 1, so the root
    // itself can be a container.
    const Json::Value document = generator.Value(1 + static_cast<int>(seed % 6));
    const std::string expected = JsonCppText(document);
    const std::string text = JsonToString(document);
    // A plain comparison with a break reports the first failing seed and its two texts, where an
    // EXPECT in the loop could print hundreds of documents.
    if (text != expected) {
      ADD_FAILURE() << "seed " << seed << "\nexpected:\n" << expected << "\nwritten:\n" << text;
      break;
    }
    Json::Value consumed = document;
    JsonTextBuffer released;
    AppendJsonTextReleasing(consumed, released);
    if (std::string(released.data(), released.size()) != expected) {
      ADD_FAILURE() << "releasing writer differs, seed " << seed;
      break;
    }
  }
}

// A document whose list member comes element by element must read as the
// whole document written at once.
TEST(JsonStreamedList, WritesTheTextOfTheWholeDocument) {
  struct Case {
    const char* what;
    std::string key;
    Json::Value others;
    unsigned elements;
  };
  Json::Value head;
  // These keys surround the list's key: "a_first" and "is_exist" sort before "sessions", "size"
  // and "z_last" after it. "A" sorts before all four and "~" after them.
  head["size"] = 3;
  head["is_exist"] = true;
  head["a_first"] = Json::Value();
  head["z_last"]["nested"].append(1);
  Json::Value longHead = head;
  longHead["aaa"] = std::string(5000, 'x');  // sorts before the list, longer than its room
  const Case cases[] = {
      {"no element: null", "sessions", head, 0},
      {"elements, key in the middle", "sessions", head, 3},
      {"key sorting first", "A", head, 2},
      {"key sorting last", "~", head, 2},
      {"a long head", "sessions", longHead, 2},
      {"nothing else", "list", Json::Value(Json::objectValue), 1},
      {"the key also among the others", "size", head, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Generator generator(static_cast<unsigned>(c.key.size() + c.elements));
    Json::Value whole = c.others;
    // Null is the expected member when no element comes. It also clears the 3 under "size" in the
    // last case, as append works on a null or an array but not on a number.
    whole[c.key] = Json::Value();
    JsonTextBuffer text;
    JsonStreamedList list(text, c.key);
    for (unsigned i = 0; i < c.elements; ++i) {
      Json::Value element(Json::objectValue);
      element["n"] = i;
      element["v"] = generator.Value(2);
      // The copy must be taken before list.Append, which leaves the element null.
      whole[c.key].append(element);
      list.Append(element);
      EXPECT_TRUE(element.isNull());
    }
    EXPECT_EQ(c.elements, list.count());
    // The other members come only now, after the elements, yet those that sort before the key must
    // stand ahead of the list in the text. If they contain the key too, the list wins: "size"
    // reads as the two elements and not as 3.
    list.Finish(c.others);
    EXPECT_EQ(JsonCppText(whole), std::string(text.data(), text.size()));
    // release hands the memory to the caller, who frees it with std::free. The checks through
    // data() and size() therefore come first.
    char* released = text.release();
    EXPECT_EQ(0, std::memcmp(released, JsonCppText(whole).data(), JsonCppText(whole).size()));
    std::free(released);
  }
  JsonTextBuffer text;
  JsonStreamedList list(text, "k");
  // A number and the empty containers are refused as elements with an exception. The loop variable
  // is a copy because Append needs a value it may change.
  for (Json::Value bad : {Json::Value(1), Json::Value(Json::objectValue), Json::Value(Json::arrayValue)}) {
    EXPECT_THROW(list.Append(bad), std::invalid_argument);
  }
}

TEST(JsonTextWriter, DeepNesting) {
  Json::Value root;
  Json::Value* at = &root;
  // Even steps turn the null at `at` into an array and odd steps into an object, so the root is an
  // array and the leaf sits under a "k", 200 containers deep. The pointer stays valid because a
  // container is not changed again once the walk has moved into it.
  for (int i = 0; i < 200; ++i) at = &(i % 2 ? (*at)["k"] : at->append(Json::Value()));
  *at = "leaf";
  ExpectSameText(root);
}

}  // namespace
