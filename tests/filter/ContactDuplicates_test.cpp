/*
 * Checks the helpers that remove duplicates within one deleted contact and merge contacts that
 * belong together. Deleted contacts hold lists of small objects, each with a label as key and a
 * number or address as value, whereas existing contacts use named members such as phone_number.
 * Phone numbers are compared by their digits, whatever their punctuation, and the label counts
 * among deleted items. The functions change their first argument in place, so the tests look at
 * the contact afterwards, mostly as compact text.
 */
#include "filter/ContactDuplicates.h"

#include <gtest/gtest.h>

#include "kit/ParseJson.h"

namespace {

// An empty indentation makes jsoncpp write one line without spaces, with members sorted by key, so
// documents can be compared as plain text.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

TEST(DeletedSelfFilter, CleansPhoneItems) {
  struct Case {
    const char* what;
    std::string phones;
    std::string expected;
  };
  // A removed item becomes null and keeps its place, so the other items keep their index and later
  // steps must cope with nulls in the list. Repeats are removed only under the same label: "m" and
  // "h" may hold one number. Lengths from 4 to 99 are accepted, and a number outside that range is
  // removed even when it occurs once. A JSON number is compared by its text.
  const Case cases[] = {
      {"same number differently written under one label",
       R"([{"m": "+1 (212) 555-0123"}, {"m": "12125550123"}])", R"([{"m":"+1 (212) 555-0123"},null])"},
      {"same number under two labels", R"([{"m": "2125550123"}, {"h": "212-555-0123"}])",
       R"([{"m":"2125550123"},{"h":"212-555-0123"}])"},
      {"3 and 100 bytes are not numbers; 4 and 99 are",
       std::string("[{\"a\": \"123\"}, {\"a\": \"1234\"}, {\"b\": \"") + std::string(99, '5') +
           "\"}, {\"c\": \"" + std::string(100, '6') + "\"}]",
       std::string("[null,{\"a\":\"1234\"},{\"b\":\"") + std::string(99, '5') + "\"},null]"},
      {"items that are not objects stay", R"([5, null, "x", {"m": "2125550123"}])",
       R"([5,null,"x",{"m":"2125550123"}])"},
      {"numbers as JSON numbers", R"([{"m": 2125550123}, {"m": "2125550123"}])",
       R"([{"m":2125550123},null])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value contact;
    contact["pPhoneNumber"] = kit::ParseJson(c.phones);
    DeletedSelfFilter(contact);
    EXPECT_EQ(c.expected, Compact(contact["pPhoneNumber"]));
  }
  // In none of these is there a list under pPhoneNumber, so the contact has to come back equal.
  // For {"a": 1} this also shows that looking for the phones adds no null member.
  for (const char* hostile : {R"("x")", R"({"pPhoneNumber": "2125550123"})", R"({"a": 1})",
                              R"({"pPhoneNumber": {"m": "2125550123"}})"}) {
    SCOPED_TRACE(hostile);
    Json::Value contact = kit::ParseJson(hostile);
    const Json::Value before = contact;
    DeletedSelfFilter(contact);
    EXPECT_EQ(before, contact);
  }
}

TEST(DeletedMergeHelp, AddsOnlyWhatTheDestinationLacks) {
  struct Case {
    const char* what;
    const char* destination;
    const char* source;
    const char* expected;
  };
  // Source items are compared with what the destination held at the start, which is why a repeat
  // within the source is added twice. Label and value are compared apart: "ab" with "c" is not "a"
  // with "bc". In the last case [1] and [2] both read as empty text under "h", so the source item
  // counts as held, while the number 3 is new and arrives as text.
  const Case cases[] = {
      {"null destination takes the whole source", "null", R"([{"a": "1", "b": "2"}])",
       R"([{"a":"1","b":"2"}])"},
      {"items already held are skipped", R"([{"h": "x@example.com"}])",
       R"([{"h": "x@example.com"}, {"w": "x@example.com"}])",
       R"([{"h":"x@example.com"},{"w":"x@example.com"}])"},
      // Repeats inside the destination are left exactly as they are.
      {"destination repeats untouched", R"([{"h": "a"}, {"w": "b"}, {"h": "a"}])", "null",
       R"([{"h":"a"},{"w":"b"},{"h":"a"}])"},
      {"repeats within the source are each added", R"([{"h": "a"}])",
       R"([{"w": "b"}, {"w": "b"}])", R"([{"h":"a"},{"w":"b"},{"w":"b"}])"},
      {"label and value do not run together", R"([{"ab": "c"}])", R"([{"a": "bc"}])",
       R"([{"ab":"c"},{"a":"bc"}])"},
      {"hostile items", R"([5, {"h": [1]}])", R"(["x", {"h": [2]}, {"n": 3}])",
       R"([5,{"h":[1]},{"n":"3"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value destination = kit::ParseJson(c.destination);
    DeletedMergeHelp(destination, kit::ParseJson(c.source), StringComp);
    EXPECT_EQ(c.expected, Compact(destination));
  }
}

// The second contact is merged into the first. "212 555 0123" is already there under "m" and is
// skipped, the same number under "h" is added, and so is the one ending in 999. The null keeps its
// place, and pDate, which the first contact lacks, is taken over.
TEST(DeletedOnlyTextEqualMerge, MergesTheLaterContactIntoTheEarlier) {
  Json::Value pair = kit::ParseJson(R"([
    {"pPhoneNumber": [{"m": "2125550123"}, null], "pEmail": [{"h": "a@example.com"}]},
    {"pPhoneNumber": [{"m": "212 555 0123"}, {"h": "2125550123"}, {"m": "2125550999"}],
     "pEmail": [{"h": "a@example.com"}], "pDate": [{"d": "01-01-2001"}]}
  ])");
  Json::ValueIterator target = pair.begin();
  Json::ValueIterator source = std::next(pair.begin());
  DeletedOnlyTextEqualMerge(target, source);
  EXPECT_EQ(R"([{"m":"2125550123"},null,{"h":"2125550123"},{"m":"2125550999"}])",
            Compact(pair[0]["pPhoneNumber"]));
  EXPECT_EQ(R"([{"h":"a@example.com"}])", Compact(pair[0]["pEmail"]));
  EXPECT_EQ(R"([{"d":"01-01-2001"}])", Compact(pair[0]["pDate"]));

  // A target with no phone list at all gets one.
  Json::Value noPhones = kit::ParseJson(R"([{}, {"pPhoneNumber": [{"m": "2125550123"}]}])");
  target = noPhones.begin();
  source = std::next(noPhones.begin());
  DeletedOnlyTextEqualMerge(target, source);
  EXPECT_EQ(R"([{"m":"2125550123"}])", Compact(noPhones[0]["pPhoneNumber"]));

  // A text in place of the list and a number in place of the contact leave both elements as they
  // were.
  Json::Value hostile = kit::ParseJson(R"([{"pPhoneNumber": "x"}, 7])");
  target = hostile.begin();
  source = std::next(hostile.begin());
  DeletedOnlyTextEqualMerge(target, source);
  EXPECT_EQ(R"([{"pPhoneNumber":"x"},7])", Compact(hostile));
}

TEST(GetPhoneNumberSuffix, CollectsDigitsFromTheEnd) {
  struct Case {
    const char* text;
    int count;
    const char* digits;
  };
  // Digits come out last first and everything else is skipped, up to the count. Reversing turns a
  // common ending into a common beginning: 2125550123 gives 3210555212, the start of 32105552121,
  // which is the same number with its country code.
  const Case cases[] = {
      {"+1 (212) 555-0123", 100, "32105552121"}, {"+1 (212) 555-0123", 4, "3210"},
      {"", 5, ""}, {"abc", 3, ""}, {"12", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.digits, GetPhoneNumberSuffix(c.text, c.count));
  }
  // "ab" is the beginning of "abc". "b" occurs in it too, but not at the start, and gives false.
  EXPECT_TRUE(StringComp("ab", "abc"));
  EXPECT_FALSE(StringComp("b", "abc"));
}

// The deleted 2125550123 equals the existing +12125550123 despite the missing country code, so
// only the number ending in 100 is added, in the named form and with a tag. The null email_info
// becomes a list, and a pIm that is a text does not disturb the merge.
TEST(ExistOnlyTextEqualMerge, AddsMissingItemsToAnExistingContact) {
  Json::Value existing = kit::ParseJson(R"({"phone_info": [{"label_db": "m", "phone_number": "+12125550123"}],
                                   "email_info": null})");
  Json::Value deleted = kit::ParseJson(R"({"pPhoneNumber": [{"m": "2125550123"}, {"m": "2125550100"}],
                                  "pEmail": [{"h": "a@example.com"}], "pIm": "x"})");
  ExistOnlyTextEqualMerge(existing, deleted);
  ASSERT_EQ(2u, existing["phone_info"].size());
  EXPECT_EQ("2125550100", existing["phone_info"][1]["phone_number"].asString());
  EXPECT_EQ("deleted", existing["phone_info"][1]["tag"].asString());
  EXPECT_EQ("a@example.com", existing["email_info"][0]["email_address"].asString());
}

}  // namespace
