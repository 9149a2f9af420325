/*
 * Checks that contact phone numbers become a lookup from number to owner, and that chats, calls
 * and voice messages get the owner's names written into their JSON in place. Different spellings
 * of one number meet because keys are compared by their normalised digits. The tests parse small
 * JSON texts, let the functions change the document, then read it back. No state passes between
 * tests, as maps and documents are built afresh wherever they are used.
 */
#include "drivers/PhoneNameMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default builder settings accept a bare scalar as the root, which the wrong-shape tests need
// for texts such as null. A syntax error fails the test but does not end it, and whatever root
// then holds is returned.
Json::Value Parse(const char* text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string s(text);
  EXPECT_TRUE(reader->parse(s.data(), s.data() + s.size(), &root, &errors)) << errors;
  return root;
}

// Alice owns three numbers, Bob repeats one of them and a digit-less one;
// Carol and one of Alice's items are deleted.
constexpr char kContacts[] = R"json({
  "contacts_info": [
    {"first": "Alice", "middle": "M", "last": "Arden", "img_data": "/img/a", "thumb_data": "/th/a",
     "phone_info": [{"phone_number": "+1 (212) 555-0123"}, {"phone_number": "+44 20 7946 0123"},
                    {"phone_number": "+12845550123"}, {"phone_number": "777", "tag": "deleted"}]},
    {"first": "Bob", "last": "Brook",
     "phone_info": [{"phone_number": "2125550123"}, {"phone_number": "606"}, {"phone_number": ""},
                    {"phone_number": "no digits"}, 5]},
    {"first": "Carol", "tag": "deleted", "phone_info": [{"phone_number": "999"}]},
    "not a contact"
  ]})json";

// Returned by value, so a test may add entries to its copy without touching another test.
PhoneNameMap FilledMap() {
  PhoneNameMap map;
  FillPhoneNameMap(Parse(kContacts), map);
  return map;
}

TEST(NormalizePhoneNumber, KeepsDigitsAfterTheDiallingCode) {
  struct Case {
    const char* number;
    const char* normal;
  };
  // The dialling code is cut only after a plus sign. "+12845550123" loses 1284 and leaves 5550123,
  // while the same digits without the plus stay whole. "+12125550123" loses just the 1. The
  // national spelling "020 7946 0123" keeps its leading zero, so it does not equal the normal form
  // of "+44 20 7946 0123".
  const Case cases[] = {
      {"+1 (212) 555-0123", "2125550123"}, {"+12125550123", "2125550123"},
      {"+44 20 7946 0123", "2079460123"},  {"020 7946 0123", "02079460123"},
      {"+12845550123", "5550123"},         {"2845550123", "2845550123"},
      {"a@b.com", ""},                     {"+", ""},
      {"中 12", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.normal, NormalizePhoneNumber(c.number));
  }
}

TEST(FillPhoneNameMap, KeepsTheFirstOwnerAndSkipsDeletedAndDigitless) {
  PhoneNameMap map = FilledMap();
  // Alice's three, Bob's 606; the deleted item, Carol and the digit-less are left out.
  EXPECT_EQ(4u, map.size());
  // An assertion that ends the test, because at() throws and find() gives end() when the key is
  // absent.
  ASSERT_EQ(1u, map.count("2125550123"));
  // The values stand in the order first, middle, last, img_data, thumb_data. A field the contact
  // lacks is kept as an empty string, as Bob's entry shows, so the positions never shift.
  EXPECT_EQ((std::vector<std::string>{"Alice", "M", "Arden", "/img/a", "/th/a"}), map.at("2125550123"));
  EXPECT_EQ("+1 (212) 555-0123", map.find("2125550123")->first);  // first spelling kept
  EXPECT_EQ((std::vector<std::string>{"Bob", "", "Brook", "", ""}), map.at("606"));
  EXPECT_EQ(0u, map.count("777"));
  EXPECT_EQ(0u, map.count("999"));
  EXPECT_EQ(0u, map.count(""));
}

// The wrong type appears at a different depth each time: the root, the contact list, then one
// contact's phone list. Each must add nothing.
TEST(FillPhoneNameMap, IgnoresDocumentsOfTheWrongShape) {
  const char* documents[] = {"null", "[]", R"({"contacts_info": 3})", R"({"contacts_info": [{"phone_info": "x"}]})"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    PhoneNameMap map;
    FillPhoneNameMap(Parse(text), map);
    EXPECT_TRUE(map.empty());
  }
}

TEST(FindSMSNameByPhoneNumber, NamesMembersFullyAndMessagesByThreeValues) {
  Json::Value doc = Parse(R"json({"SMS_content": [
    {"members": [{"phone_number": "+12125550123"}, {"phone_number": "0207"}, {"phone_number": ""},
                 {"phone_number": "a@b.com"}],
     "content": [{"from_id": "212-555-0123", "text": "hi"}, {"text": "deleted one"},
                 {"from_id": "+1284 555 0123"}, "not a message"]},
    {"members": [{"phone_number": "2845550123"}]},
    "not a chat"]})json");
  FindSMSNameByPhoneNumber(doc, FilledMap());

  // Held as a const reference because operator[] on a non-const Json::Value inserts a null member
  // for a missing key, and the isMember checks could then see what the test itself had added.
  const Json::Value& chat = doc["SMS_content"][0];
  const Json::Value& alice = chat["members"][0];
  EXPECT_EQ("Alice", alice["first"].asString());
  EXPECT_EQ("M", alice["middle"].asString());
  EXPECT_EQ("Arden", alice["last"].asString());
  EXPECT_EQ("/img/a", alice["img_data"].asString());
  EXPECT_EQ("/th/a", alice["thumb_data"].asString());
  // "0207" has digits but no owner, and the other two have no digits at all.
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(chat["members"][i].isMember("first"));
  }

  const Json::Value& message = chat["content"][0];
  EXPECT_EQ("Alice", message["first"].asString());
  EXPECT_EQ("Arden", message["last"].asString());
  EXPECT_FALSE(message.isMember("img_data"));
  EXPECT_TRUE(chat["content"][1].isMember("from_id"));  // added as null
  EXPECT_TRUE(chat["content"][1]["from_id"].isNull());
  EXPECT_FALSE(chat["content"][1].isMember("first"));
  EXPECT_EQ("Alice", chat["content"][2]["first"].asString());  // +1284 5550123

  // 2845550123 keeps its leading digits and matches nobody.
  EXPECT_FALSE(doc["SMS_content"][1]["members"][0].isMember("first"));
  EXPECT_TRUE(doc["SMS_content"][1].isMember("content"));  // added as null
}

TEST(FindSMSNameByPhoneNumber, EmailHandlesNeverMatchADigitlessContactNumber) {
  // The contact's digit-less number is left out of the map and a digit-less
  // handle is never looked up, even in a map that somehow holds one.
  PhoneNameMap map = FilledMap();
  map.emplace("", std::vector<std::string>{"Nobody", "", "", "", ""});
  Json::Value doc = Parse(R"json({"SMS_content": [{"members": [{"phone_number": "x@y.org"}],
                                  "content": [{"from_id": "x@y.org"}]}]})json");
  FindSMSNameByPhoneNumber(doc, map);
  EXPECT_FALSE(doc["SMS_content"][0]["members"][0].isMember("first"));
  EXPECT_FALSE(doc["SMS_content"][0]["content"][0].isMember("first"));
}

TEST(FindCallAndVoiceNames, WriteFiveAndThreeValues) {
  PhoneNameMap map = FilledMap();
  // The map does hold 606 for Bob, so the second record shows that an address stored as a JSON
  // number is not converted to text for the lookup.
  Json::Value calls = Parse(R"json({"callhistory_records": [{"address": "2125550123"}, {"address": 606}, {}]})json");
  FindCallNameByPhoneNumber(calls, map);
  EXPECT_EQ("Alice", calls["callhistory_records"][0]["first"].asString());
  EXPECT_EQ("/th/a", calls["callhistory_records"][0]["thumb_data"].asString());
  EXPECT_FALSE(calls["callhistory_records"][1].isMember("first"));  // not a text
  EXPECT_TRUE(calls["callhistory_records"][2]["address"].isNull());

  Json::Value voice = Parse(R"json({"voicd_mail_items": [{"sender": "606"}]})json");
  FindVoiceSenderNameByPhoneNumber(voice, map);
  EXPECT_EQ("Bob", voice["voicd_mail_items"][0]["first"].asString());
  EXPECT_FALSE(voice["voicd_mail_items"][0].isMember("img_data"));
}

// One document goes through all three functions in turn, so each also meets what the one before it
// left behind.
TEST(FindNames, LeaveDocumentsOfTheWrongShapeAlone) {
  PhoneNameMap map = FilledMap();
  const char* documents[] = {"null", "[1]", "\"text\"", R"({"SMS_content": {"a": 1}})",
                             R"({"SMS_content": [{"members": 5, "content": "x"}]})"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    Json::Value doc = Parse(text);
    Json::Value before = doc;
    EXPECT_NO_THROW(FindSMSNameByPhoneNumber(doc, map));
    EXPECT_NO_THROW(FindCallNameByPhoneNumber(doc, map));
    EXPECT_NO_THROW(FindVoiceSenderNameByPhoneNumber(doc, map));
    // Objects are exempt because a lookup may add null keys to them. Any other root must compare
    // equal, and a null root must not turn into an object.
    if (!before.isObject()) {
      EXPECT_EQ(before, doc);
    }
  }
}

// The chat already has its phone_number and content keys, so there is no null key to add and the
// whole document can be compared.
TEST(FindNames, EmptyMapLeavesDocumentUnchangedApartFromNullKeys) {
  Json::Value doc = Parse(R"json({"SMS_content": [{"members": [{"phone_number": "1"}], "content": []}]})json");
  Json::Value before = doc;
  FindSMSNameByPhoneNumber(doc, PhoneNameMap());
  EXPECT_EQ(before, doc);
}

}  // namespace
