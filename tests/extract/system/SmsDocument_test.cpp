/*
 * Checks how conversation records become a JSON document through the two overloads of
 * PackageSMSDataToJsonExtend, one returning a Json::Value and the other handing out a text buffer
 * with its length. Three tests build their records by hand; the last takes them from
 * SearchSMSHandleAndChatDataExtend over a fixture store, so it covers reader and converter
 * together. The closing argument is a status: 0 gives is_exist true, 1 gives it false.
 */
#include "extract/system/SmsDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/JsonText.h"
#include "extract/system/SmsStoreFixture.h"
#include "kit/TestKit.h"

namespace {

// Adds a real and a blob to the record so the tests can show that the converter drops both kinds.
// Texts stay an ordered list of pairs, so one name may occur twice.
TableBasic Record(std::vector<std::pair<std::string, std::string>> texts,
                  std::vector<std::pair<std::string, long long>> integers = {}) {
  TableBasic r;
  r.texts = std::move(texts);
  r.integers = std::move(integers);
  r.reals = {{"ignored_real", 1.5}};
  r.blobs = {{"ignored_blob", {1, 2}}};
  return r;
}

std::vector<SmsInfoExtend> TwoConversations() {
  SmsInfoExtend chat;
  chat.chat = Record({{"display_name", "Family"}, {"chat_identifier", "chat1"}}, {{"is_group", 1}});
  chat.members = {Record({{"phone_number", "+1"}, {"service", "SMS"}})};
  // service is filed twice to show which value wins, and date has 18 digits, so a value cut to 32
  // bits would not match.
  chat.messages = {Record({{"service", ""}, {"text", "hi"}, {"service", "iMessage"}}, {{"date", 600000000000000000LL}})};
  SmsInfoExtend quiet;  // a chat without messages
  quiet.chat = Record({{"chat_identifier", "quiet"}}, {{"is_group", 0}});
  quiet.members = {Record({{"phone_number", "x@y"}, {"service", "iMessage"}})};
  return {chat, quiet};
}

TEST(PackageSMSDataToJsonExtend, EmptyListIsNull) {
  std::vector<SmsInfoExtend> none;
  Json::Value doc = PackageSMSDataToJsonExtend(none, 0);
  EXPECT_EQ(0, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].isBool() && doc["is_exist"].asBool());
  // Asked before the line below, because operator[] on a non-const Json::Value adds a null member
  // for a missing name.
  EXPECT_TRUE(doc.isMember("SMS_content"));
  EXPECT_TRUE(doc["SMS_content"].isNull());
  EXPECT_FALSE(PackageSMSDataToJsonExtend(none, 1)["is_exist"].asBool());
}

TEST(PackageSMSDataToJsonExtend, WritesTextsAsStringsAndIntegersAsNumbers) {
  std::vector<SmsInfoExtend> conversations = TwoConversations();
  Json::Value doc = PackageSMSDataToJsonExtend(conversations, 0);
  EXPECT_EQ(2, doc["size"].asInt());
  const Json::Value& chat = doc["SMS_content"][0];
  EXPECT_EQ("Family", chat["display_name"].asString());
  EXPECT_TRUE(chat["is_group"].isInt());
  EXPECT_EQ(1, chat["is_group"].asInt());
  ASSERT_TRUE(chat["members"].isArray());
  EXPECT_EQ("+1", chat["members"][0]["phone_number"].asString());
  const Json::Value& message = chat["content"][0];
  EXPECT_EQ("iMessage", message["service"].asString());  // the later value stands
  EXPECT_TRUE(message["date"].isInt64());
  EXPECT_EQ(600000000000000000LL, message["date"].asInt64());
  EXPECT_FALSE(message.isMember("ignored_real"));
  EXPECT_FALSE(message.isMember("ignored_blob"));
  const Json::Value& quiet = doc["SMS_content"][1];
  // A const operator[] gives null for a missing name too, so isMember is what shows that the key
  // was written.
  EXPECT_TRUE(quiet.isMember("content"));
  EXPECT_TRUE(quiet["content"].isNull());
  EXPECT_TRUE(quiet["members"].isArray());
}

TEST(PackageSMSDataToJsonExtend, OlderFormWritesOnlyTexts) {
  std::vector<SmsInfoExtend> conversations = TwoConversations();
  char* out = nullptr;
  int length = 0;
  PackageSMSDataToJsonExtend(conversations, &out, &length, 0);
  ASSERT_NE(nullptr, out);
  Json::Value doc;
  ASSERT_EQ(0, ParseStringToJson(out, length, doc));
  // The caller owns the buffer and must free it; doc holds its own copy of the values and is read
  // afterwards.
  free(out);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  const Json::Value& chat = doc["SMS_content"][0];
  EXPECT_EQ("chat1", chat["chat_identifier"].asString());
  // The records carry is_group, a member and a date; this form writes none of them but still nests
  // the messages under content.
  EXPECT_FALSE(chat.isMember("is_group"));
  EXPECT_FALSE(chat.isMember("members"));
  EXPECT_EQ("hi", chat["content"][0]["text"].asString());
  EXPECT_FALSE(chat["content"][0].isMember("date"));
  EXPECT_TRUE(doc["SMS_content"][1]["content"].isNull());

  std::vector<SmsInfoExtend> none;
  PackageSMSDataToJsonExtend(none, &out, &length, 1);
  ASSERT_EQ(0, ParseStringToJson(out, length, doc));
  free(out);
  EXPECT_FALSE(doc["is_exist"].asBool());
  EXPECT_TRUE(doc["SMS_content"].isNull());
  PackageSMSDataToJsonExtend(none, nullptr, &length, 0);  // null outputs are refused
}

TEST(PackageSMSDataToJsonExtend, DocumentOfAStore) {
  kit::GlobalsGuard globals;
  kit::PinTimeZoneUtc();
  s_config_folder = BRINDLE_CONFIG_DIR;
  kit::TempStore store(smsfixture::Store(smsfixture::Shape::kCurrent), "sms.db");
  std::vector<SmsInfoExtend> conversations;
  ASSERT_EQ(0, SearchSMSHandleAndChatDataExtend(store.db(), nullptr, "/b", conversations));
  Json::Value doc = PackageSMSDataToJsonExtend(conversations, 0);
  ASSERT_EQ(5, doc["size"].asInt());
  const Json::Value& photos = doc["SMS_content"][0]["content"];
  // M1 gives one entry and M2, with two attachments, gives two: 1 + 2 = 3.
  ASSERT_EQ(3u, photos.size());
  // One message object per attachment, same guid.
  EXPECT_EQ(photos[1]["guid"], photos[2]["guid"]);
  EXPECT_NE(photos[1]["attach_guid"], photos[2]["attach_guid"]);
  EXPECT_EQ("iMessage", photos[1]["service"].asString());
  struct Key {
    const char* name;
    Json::ValueType type;
  };
  // type() is compared exactly, and a missing key reads as nullValue, so the loop catches absent
  // names as well as wrong types.
  const Key keys[] = {{"service", Json::stringValue},     {"text", Json::stringValue},
                      {"send_date", Json::stringValue},   {"is_from_me", Json::stringValue},
                      {"send_status", Json::stringValue}, {"guid", Json::stringValue},
                      {"handle_id", Json::stringValue},   {"from_id", Json::stringValue},
                      {"date", Json::intValue},           {"total_bytes", Json::intValue},
                      {"type", Json::intValue},           {"media_backup_path", Json::stringValue},
                      {"user_info", Json::stringValue}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    EXPECT_EQ(key.type, photos[1][key.name].type());
  }
  // asString turns numbers into text as well, so the string type is proved by the table above, not
  // here.
  EXPECT_EQ("1", photos[1]["is_from_me"].asString());
  EXPECT_TRUE(doc["SMS_content"][2]["members"].isNull());  // a chat without members
  // Entry 3 is the conversation made for M5, which is in no chat; its NULL attributedBody leaves
  // no key behind.
  EXPECT_FALSE(doc["SMS_content"][3]["content"][0].isMember("attributedBody"));
}

}  // namespace
