/*
 * Builds two contacts in memory and checks the two JSON forms made from them.
 * PackageContactDataToJsonExtend returns a Json::Value with a member per base text and a separate
 * list per kind of detail; PackageContactDataToJson gives an older, smaller form as allocated text
 * that the caller frees. Both read the same positional rows, so the layout set in Ada and Bare is
 * what the key checks lean on.
 */
#include "extract/system/ContactDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Common.h"

namespace {

ContactInfoExtend Ada() {
  ContactInfoExtend c;
  // The 18 base texts are matched to keys by position: id, first, last, middle, organization and
  // so on, ending with img_data, img_size, thumb_data and thumb_size.
  c.baseTexts = {"7",       "Ada",   "Lovelace", "K",    "Engines", "Math", "note",
                 "01-01-2001 00:00:00", "Countess", "Ada", "Lady",    "II",   "alt",
                 "0",       "/t/7.jpg", "4",    "/t/7.thumb", "2"};
  // The leading text of a row picks its list: "3" lands in phone_info, "4" in email_info and "22"
  // in url_info. In the document it stays visible as prop.
  c.valueRows = {{"3", "1", "2125550123", "2125550123", "_$!<Mobile>!$_"},
                 {"4", "2", "ada@example.com", "ada@example.com", "_$!<Home>!$_"},
                 {"22", "0", "https://ada.example", "https://ada.example", "label_default"}};
  c.relatedNameRows = {{"23", "3", "Charles", "Charles", "_$!<Work>!$_"}};
  c.dateRows = {{"12", "0", "01-02-2001 00:00:00", "01-02-2001 00:00:00", "label_default"}};
  // Label and label_db come first, then any number of key:value entries. City appears twice and
  // the second row has no entries, to cover both cases.
  c.addressRows = {{"2", "_$!<Home>!$_", "Street:12 Sq", "City:London", "City:Paris"},
                   {"1", "_$!<Mobile>!$_"}};
  c.imRows = {{"3", "_$!<Work>!$_", "username:ada:k"}};
  c.socialRows = {{"1", "label_default", "url:https://x.example/ada"}};
  return c;
}

// Still has 18 base texts, with empty strings for the blanks, because the positions must hold. No
// detail rows are added.
ContactInfoExtend Bare() {
  ContactInfoExtend c;
  c.baseTexts = {"9", "Alan", "", "", "", "", "", "", "", "", "", "", "", "3",
                 "/t/9.jpg", "0", "/t/9.thumb", "0"};
  return c;
}

TEST(PackageContactDataToJsonExtend, NoRecords) {
  Json::Value doc = PackageContactDataToJsonExtend({}, 0);
  EXPECT_EQ(0, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  EXPECT_TRUE(doc["contacts_info"].isNull());
  EXPECT_FALSE(PackageContactDataToJsonExtend({}, 1)["is_exist"].asBool());
}

TEST(PackageContactDataToJsonExtend, ContactMembersAndLists) {
  Json::Value doc = PackageContactDataToJsonExtend({Ada(), Bare()}, 0);
  ASSERT_EQ(2, doc["size"].asInt());
  const Json::Value& ada = doc["contacts_info"][0];
  struct Member {
    const char* key;
    const char* value;
  };
  const Member members[] = {
      {"id", "7"},           {"first", "Ada"},        {"last", "Lovelace"},
      {"middle", "K"},       {"organization", "Engines"}, {"department", "Math"},
      {"note", "note"},      {"birthday", "01-01-2001 00:00:00"}, {"job_title", "Countess"},
      {"nickname", "Ada"},   {"prefix", "Lady"},      {"suffix", "II"},
      {"alt_birthday", "alt"}, {"alt_birthday_type", "0"}, {"img_data", "/t/7.jpg"},
      {"img_size", "4"},     {"thumb_data", "/t/7.thumb"}, {"thumb_size", "2"},
      {"tag", "exist"},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.key);
    // Ids and sizes are strings too. asString() would also convert a number, so the type is
    // checked on its own.
    ASSERT_TRUE(ada[m.key].isString());
    EXPECT_EQ(m.value, ada[m.key].asString());
  }
  const Json::Value& phone = ada["phone_info"][0];
  EXPECT_EQ("3", phone["prop"].asString());
  EXPECT_EQ("1", phone["label"].asString());
  EXPECT_EQ("2125550123", phone["phone_number"].asString());
  EXPECT_EQ("2125550123", phone["display"].asString());
  EXPECT_EQ("_$!<Mobile>!$_", phone["label_db"].asString());
  // The e-mail and URL rows share valueRows with the phone, so a count of 1 shows that they were
  // kept out of this list.
  EXPECT_EQ(1u, ada["phone_info"].size());
  EXPECT_EQ("ada@example.com", ada["email_info"][0]["email_address"].asString());
  EXPECT_EQ("https://ada.example", ada["url_info"][0]["url_address"].asString());
  EXPECT_EQ("Charles", ada["relate_name_info"][0]["relate_name"].asString());
  EXPECT_EQ("01-02-2001 00:00:00", ada["date_info"][0]["date"].asString());

  // Entry items: a later equal key replaces an earlier one; a value keeps
  // everything after the first ":"; no entries leaves label and label_db.
  const Json::Value& home = ada["address_info"][0];
  EXPECT_EQ("2", home["label"].asString());
  EXPECT_EQ("_$!<Home>!$_", home["label_db"].asString());
  EXPECT_EQ("12 Sq", home["Street"].asString());
  EXPECT_EQ("Paris", home["City"].asString());
  EXPECT_EQ(std::vector<std::string>({"label", "label_db"}),
            ada["address_info"][1].getMemberNames());
  EXPECT_EQ("ada:k", ada["IM_info"][0]["username"].asString());
  EXPECT_EQ("https://x.example/ada", ada["social_info"][0]["url"].asString());

  const Json::Value& alan = doc["contacts_info"][1];
  for (const char* list : {"phone_info", "email_info", "url_info", "relate_name_info", "date_info",
                           "address_info", "IM_info", "social_info"}) {
    SCOPED_TRACE(list);
    // Reading an absent key from a const Json::Value also gives null, so presence has to be
    // checked separately.
    EXPECT_TRUE(alan.isMember(list));
    EXPECT_TRUE(alan[list].isNull());
  }
  EXPECT_EQ("0", alan["img_size"].asString());
  EXPECT_EQ("/t/9.jpg", alan["img_data"].asString());
}

TEST(PackageContactDataToJson, OlderDocumentAsText) {
  char* out = nullptr;
  int length = 0;
  PackageContactDataToJson({Ada()}, &out, &length, 0);
  ASSERT_NE(nullptr, out);
  Json::Value doc;
  ASSERT_EQ(0, ParseStringToJson(std::string(out, length).c_str(), length, doc));
  std::free(out);
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  const Json::Value& ada = doc["contacts_info"][0];
  // The name joins first, middle and last with blanks; the prefix Lady and the suffix II stay out.
  EXPECT_EQ("Ada K Lovelace", ada["name"].asString());
  EXPECT_EQ("Engines", ada["company"].asString());
  EXPECT_EQ("/t/7.jpg", ada["img_data"].asString());
  for (const char* absent : {"tag", "img_size", "thumb_size", "first", "phone_info",
                             "relate_name_info", "date_info"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(ada.isMember(absent));
  }
  // Phones, e-mail and URLs in one list, each value under "phone_number".
  ASSERT_EQ(3u, ada["contact_info"].size());
  // The order follows valueRows, so index 1 is the e-mail; prop still tells the kinds apart now
  // that they share a list.
  EXPECT_EQ("ada@example.com", ada["contact_info"][1]["phone_number"].asString());
  EXPECT_EQ("4", ada["contact_info"][1]["prop"].asString());
  EXPECT_EQ("Paris", ada["address_info"][0]["City"].asString());

  // The earlier buffer is already freed, and this call sets a new one. The flag 1 turns is_exist
  // false.
  PackageContactDataToJson({}, &out, &length, 1);
  ASSERT_EQ(0, ParseStringToJson(std::string(out, length).c_str(), length, doc));
  std::free(out);
  EXPECT_EQ(0, doc["size"].asInt());
  EXPECT_FALSE(doc["is_exist"].asBool());
  EXPECT_TRUE(doc["contacts_info"].isNull());
}

}  // namespace
