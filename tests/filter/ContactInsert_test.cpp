/*
 * Checks how one deleted contact is rewritten into the layout of the contacts document.
 * InsertIntoExistJson takes the contact with its "p" members, appends an entry with plain member
 * names to "contacts_info" and raises "size". Each list item arrives as an object whose member
 * name is the label and whose value is the text; GetDeletedObjectValue, tested last, shows how
 * such a pair is read. Documents whose shape cannot take a contact are passed in as well.
 */
#include "filter/ContactInsert.h"

#include <gtest/gtest.h>

#include "kit/ParseJson.h"

namespace {

TEST(InsertIntoExistJson, RewritesADeletedContact) {
  Json::Value doc = kit::ParseJson(R"({"size": 1, "contacts_info": [{"first": "Ada"}]})");
  // The lists mix ordinary items with awkward ones: a null, an empty object, a null value, an
  // object with two members and a plain number.
  InsertIntoExistJson(kit::ParseJson(R"({
    "pName_first": "Eve", "pName_middle": "M", "pName_last": "Doe", "pNote": "n",
    "pOrganization": "Org", "pBirthday": 86400,
    "pPhoneNumber": [null, {"_$!<Mobile>!$_": "2125550123"}, {"a": "1", "b": "2"}],
    "pEmail": [{}], "pWebsite": [{"u": null}],
    "pAddress": [{"address": "12 Sq", "label_defalut": "London", "Home": "x"}, {"Home": "y"}, 5],
    "pIm": [{"i": "eve"}], "pSocialProfile": [{"s": "@eve"}], "pRelatedNames": [{"r": "Bob"}],
    "pDate": [{"d": "01-01-2001"}]
  })"), doc);
  EXPECT_EQ(2, doc["size"].asInt());
  const Json::Value& eve = doc["contacts_info"][1];
  EXPECT_EQ("deleted", eve["tag"].asString());
  EXPECT_EQ("Eve", eve["first"].asString());
  EXPECT_EQ("M", eve["middle"].asString());
  EXPECT_EQ("Doe", eve["last"].asString());
  EXPECT_EQ("Org", eve["organization"].asString());
  EXPECT_EQ("n", eve["note"].asString());
  EXPECT_EQ("", eve["id"].asString());
  EXPECT_EQ("", eve["img_data"].asString());
  // The type matters here: names and phone values come out as text, but the birthday stays the
  // integer it was.
  EXPECT_TRUE(eve["birthday"].isInt()) << "copied unchanged";
  // These must be missing altogether, unlike "id" and "img_data" above, which are present as empty
  // strings.
  for (const char* absent : {"alt_birthday_type", "img_size", "thumb_size"}) {
    EXPECT_FALSE(eve.isMember(absent)) << absent;
  }
  // A nulled phone item is not written; several members give one item from
  // the last member in name order.
  ASSERT_EQ(2u, eve["phone_info"].size());
  // The null in front was skipped, so output item 0 comes from input item 1.
  const Json::Value& phone = eve["phone_info"][0];
  EXPECT_EQ("_$!<Mobile>!$_", phone["label_db"].asString());
  EXPECT_EQ("2125550123", phone["phone_number"].asString());
  EXPECT_EQ("", phone["prop"].asString());
  EXPECT_EQ("deleted", phone["tag"].asString());
  // From {"a": "1", "b": "2"} only "b" survives, as label "b" with number "2".
  EXPECT_EQ("2", eve["phone_info"][1]["phone_number"].asString());
  EXPECT_EQ("b", eve["phone_info"][1]["label_db"].asString());
  // An empty object still yields an item, with label and value both empty, where a null would
  // yield none.
  EXPECT_EQ("", eve["email_info"][0]["label_db"].asString());
  EXPECT_EQ("", eve["email_info"][0]["email_address"].asString());
  EXPECT_EQ("", eve["url_info"][0]["url_address"].asString());
  EXPECT_EQ("eve", eve["IM_info"][0]["username"].asString());
  EXPECT_EQ("@eve", eve["social_info"][0]["username"].asString());
  EXPECT_EQ("Bob", eve["relate_name_info"][0]["relate_name"].asString());
  EXPECT_EQ("01-01-2001", eve["date_info"][0]["date"].asString());
  // Addresses: "address" then "label_defalut", no tag; other names skipped.
  ASSERT_EQ(2u, eve["address_info"].size());
  // One input object gives two entries here, one for each recognised name. "Home", the second
  // object and the number 5 give nothing, which makes two in all.
  EXPECT_EQ("address", eve["address_info"][0]["label_db"].asString());
  EXPECT_EQ("12 Sq", eve["address_info"][0]["address"].asString());
  EXPECT_EQ("London", eve["address_info"][1]["address"].asString());
  EXPECT_FALSE(eve["address_info"][0].isMember("tag"));
}

TEST(InsertIntoExistJson, ContactWithoutListsAndOddDocuments) {
  Json::Value doc;
  InsertIntoExistJson(kit::ParseJson(R"({"pName_first": "Eve"})"), doc);
  EXPECT_EQ(1, doc["size"].asInt()) << "a missing size counts as 0";
  const Json::Value& eve = doc["contacts_info"][0];
  for (const char* list : {"phone_info", "email_info", "url_info", "relate_name_info",
                           "address_info", "IM_info", "social_info", "date_info"}) {
    SCOPED_TRACE(list);
    // Reading a missing member of a const value also gives null, so isMember is what tells a list
    // written as null from one left out.
    EXPECT_TRUE(eve.isMember(list));
    EXPECT_TRUE(eve[list].isNull());
  }
  EXPECT_TRUE(eve["birthday"].isNull());
  EXPECT_EQ("deleted", eve["tag"].asString());

  // "contacts_info" already holds a string, which cannot take an entry, so it must keep its value.
  // The same goes for a document that is a bare number.
  Json::Value notAList = kit::ParseJson(R"({"size": 0, "contacts_info": "x"})");
  InsertIntoExistJson(kit::ParseJson(R"({"pName_first": "Eve"})"), notAList);
  EXPECT_EQ("x", notAList["contacts_info"].asString());
  Json::Value notAnObject(5);
  InsertIntoExistJson(kit::ParseJson(R"({"pName_first": "Eve"})"), notAnObject);
  EXPECT_EQ(5, notAnObject.asInt());
}

TEST(GetDeletedObjectValue, LastMemberInNameOrder) {
  // Members are visited in name order, not in the order of the text, so "b" wins although it is
  // written first. Its number 2 comes back as the text "2".
  EXPECT_EQ(std::make_pair(std::string("b"), std::string("2")),
            GetDeletedObjectValue(kit::ParseJson(R"({"b": 2, "a": "1"})")));
  // With no member to read, both halves of the pair are empty; an array is treated the same way.
  EXPECT_EQ(std::make_pair(std::string(), std::string()), GetDeletedObjectValue(kit::ParseJson("{}")));
  EXPECT_EQ(std::make_pair(std::string(), std::string()), GetDeletedObjectValue(kit::ParseJson("[1]")));
}

}  // namespace
