#include "extract/chat/WhatsAppDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "kit/TestKit.h"

namespace {

std::string SampleSql(const char* name) {
  return kit::ReadSample(std::string("whatsapp/") + name);
}

Json::Value Parse(const std::string& text) {
  Json::Value out;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), out)) << text;
  return out;
}

// A one-to-one session without messages and a group with a member and a
// message, filled by hand.
std::vector<ChatSessionInfoExtend> HandMadeSessions() {
  ChatSessionInfoExtend single;
  single.session.integers = {{"Z_PK", 1}, {"ZCONTACTABID", 4294967297LL}};
  single.session.reals = {{"ZLASTMESSAGEDATE", 700000000.0}};
  single.session.texts = {{"contact_id", "a@s.whatsapp.net"}, {"is_group", "0"}};

  ChatSessionInfoExtend group;
  group.session.integers = {{"Z_PK", 2}};
  group.session.texts = {{"contact_id", "g@g.us"}, {"is_group", "1"}};
  group.groupInfo.InsertNameProp("group_info_ent", 6LL);
  group.groupInfo.InsertNameProp("ZCREATIONDATE", 662688000.5);
  group.groupInfo.InsertNameProp("ZCREATORJID", std::string("a@s.whatsapp.net"));
  group.groupInfo.InsertNameProp("ZPICTUREPATH", std::vector<unsigned char>{'h', 'i'});
  TableBasic member;
  member.texts = {{"member_id", "a@s.whatsapp.net"}, {"member_name", ""}};
  member.integers = {{"ZISADMIN", 1}};
  member.reals = {{"not_written", 1.5}};
  group.members.push_back(member);
  TableBasic message;
  message.texts = {{"text", "hello"}, {"type", "0"}, {"dup", "text"}};
  message.integers = {{"ZFILESIZE", 3000000000LL}, {"dup", 7}};
  message.reals = {{"ZLATITUDE", 51.5}};
  message.blobs = {{"ZMEDIAKEY", {}}, {"ZMETADATA", {0x0a, 0x1b, 0x2c, 0x3d}}};
  group.messages.push_back(message);
  return {single, group};
}

class WhatsAppDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  kit::GlobalsGuard globals_;
};

TEST_F(WhatsAppDocumentTest, NoSessions) {
  std::vector<ChatSessionInfoExtend> none;
  WhatsAppExtendInfo extra;
  EXPECT_EQ(Parse(R"({"size": 0, "is_exist": true, "whatsapp_chatsessions": null,
                      "contact_info": null, "group_change_info": null, "profile_info": null,
                      "push_name_info": null})"),
            PackageWhatsAppStructsToJsonExtend(none, extra, 0));
}

TEST_F(WhatsAppDocumentTest, SessionsMembersAndMessages) {
  std::vector<ChatSessionInfoExtend> sessions = HandMadeSessions();
  WhatsAppExtendInfo extra;
  Json::Value doc = PackageWhatsAppStructsToJsonExtend(sessions, extra, 0);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  ASSERT_EQ(2u, doc["whatsapp_chatsessions"].size());

  const Json::Value& single = doc["whatsapp_chatsessions"][0];
  EXPECT_TRUE(single.isMember("group_members") && single["group_members"].isNull());
  EXPECT_TRUE(single.isMember("messages") && single["messages"].isNull());
  EXPECT_TRUE(single["ZCONTACTABID"].isInt64());
  EXPECT_EQ(4294967297LL, single["ZCONTACTABID"].asInt64());
  EXPECT_EQ(Json::realValue, single["ZLASTMESSAGEDATE"].type());
  EXPECT_EQ("0", single["is_group"].asString());

  const Json::Value& group = doc["whatsapp_chatsessions"][1];
  EXPECT_EQ(6, group["group_info_ent"].asInt());
  EXPECT_EQ(Json::realValue, group["ZCREATIONDATE"].type());
  EXPECT_EQ(662688000.5, group["ZCREATIONDATE"].asDouble());
  EXPECT_EQ("aGk=", group["ZPICTUREPATH"].asString());
  EXPECT_FALSE(group.isMember("ZSOURCEJID"));
  ASSERT_EQ(1u, group["group_members"].size());
  EXPECT_EQ(Parse(R"({"member_id": "a@s.whatsapp.net", "member_name": "", "ZISADMIN": 1})"),
            group["group_members"][0]);
  ASSERT_EQ(1u, group["messages"].size());
  const Json::Value& message = group["messages"][0];
  EXPECT_EQ("0", message["type"].asString());
  EXPECT_EQ(3000000000LL, message["ZFILESIZE"].asInt64());
  EXPECT_EQ(51.5, message["ZLATITUDE"].asDouble());
  EXPECT_EQ("", message["ZMEDIAKEY"].asString());
  EXPECT_EQ("ChssPQ==", message["ZMETADATA"].asString());
  EXPECT_EQ(7, message["dup"].asInt());  // the integer is written after the text

  Json::Value deleted = PackageWhatsAppStructsToJsonExtend(sessions, extra, 1);
  EXPECT_FALSE(deleted["is_exist"].asBool());
  deleted["is_exist"] = true;
  EXPECT_EQ(doc, deleted);
}

TEST_F(WhatsAppDocumentTest, ExtraListsFromTheStores) {
  kit::TempStore chat(SampleSql("ChatStorage.sql"), "ChatStorage.sqlite");
  kit::TempStore contacts(SampleSql("ContactsV2.sql"), "ContactsV2.sqlite");
  ASSERT_EQ("", chat.error() + contacts.error());
  WhatsAppExtendInfo extra;
  ASSERT_EQ(kResultOk, SearchWhatsAppExtendInfoDataExtend(chat.db(), contacts.db(), extra));
  std::vector<ChatSessionInfoExtend> none;
  Json::Value doc = PackageWhatsAppStructsToJsonExtend(none, extra, 0);
  ASSERT_EQ(2u, doc["contact_info"].size());
  ASSERT_EQ(1u, doc["group_change_info"].size());
  ASSERT_EQ(3u, doc["profile_info"].size());
  ASSERT_EQ(2u, doc["push_name_info"].size());
  const Json::Value& alice = doc["contact_info"][0];
  EXPECT_EQ("Alice Moreau", alice["ZHIGHLIGHTEDNAME"].asString());
  EXPECT_EQ(41, alice["ZABRECORDID"].asInt());
  EXPECT_EQ(1, alice["contact_sort"].asInt());
  EXPECT_FALSE(alice.isMember("ZABOUTTIMESTAMP"));
  EXPECT_EQ("447700900456@s.whatsapp.net", doc["group_change_info"][0]["ZMEMBERJIDS"].asString());
  EXPECT_EQ(13, doc["push_name_info"][1]["push_ent"].asInt());
  EXPECT_EQ("Chen", doc["push_name_info"][1]["ZPUSHNAME"].asString());
  EXPECT_EQ(699000000, doc["profile_info"][0]["ZREQUESTDATE"].asInt64());

  // The chat store's tables are read before the address book fails.
  kit::TempStore empty("CREATE TABLE other (x);");
  WhatsAppExtendInfo partial;
  EXPECT_EQ(kResultPrepareFailed, SearchWhatsAppExtendInfoDataExtend(chat.db(), empty.db(), partial));
  EXPECT_EQ(3u, partial.profileInfo.size());
  EXPECT_TRUE(partial.contactInfo.empty());
}

TEST_F(WhatsAppDocumentTest, OlderTextForm) {
  std::vector<ChatSessionInfoExtend> sessions = HandMadeSessions();
  char* out = nullptr;
  int length = -1;
  PackageWhatsAppStructsToJsonExtend(sessions, &out, &length, 0);
  ASSERT_NE(nullptr, out);
  Json::Value doc = Parse(std::string(out, static_cast<size_t>(length)));
  free(out);
  EXPECT_EQ((std::vector<std::string>{"is_exist", "size", "whatsapp_chatsessions"}),
            doc.getMemberNames());
  const Json::Value& single = doc["whatsapp_chatsessions"][0];
  EXPECT_FALSE(single.isMember("ZLASTMESSAGEDATE"));
  EXPECT_EQ(4294967297LL, single["ZCONTACTABID"].asInt64());
  const Json::Value& group = doc["whatsapp_chatsessions"][1];
  EXPECT_FALSE(group.isMember("group_info_ent"));
  EXPECT_FALSE(group.isMember("ZCREATIONDATE"));
  EXPECT_EQ(1u, group["group_members"].size());
  const Json::Value& message = group["messages"][0];
  EXPECT_EQ("hello", message["text"].asString());
  EXPECT_EQ(3000000000LL, message["ZFILESIZE"].asInt64());
  EXPECT_FALSE(message.isMember("ZLATITUDE"));
  EXPECT_FALSE(message.isMember("ZMEDIAKEY"));
  EXPECT_FALSE(message.isMember("ZMETADATA"));

  std::vector<ChatSessionInfoExtend> none;
  PackageWhatsAppStructsToJsonExtend(none, &out, &length, 1);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(Parse(R"({"size": 0, "is_exist": false, "whatsapp_chatsessions": null})"),
            Parse(std::string(out, static_cast<size_t>(length))));
  free(out);
}

}  // namespace
