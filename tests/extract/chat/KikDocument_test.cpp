/*
 * Builds account structs by hand and checks the JSON that PackageKikStructsToJsonExtend makes of
 * them, with no store or backup involved. The first test pins the exact text for an empty account
 * list; the second walks from account to chat session to member and message, and covers the lists
 * that are empty.
 */
#include "extract/chat/KikDocument.h"

#include <gtest/gtest.h>

#include "common/JsonText.h"

namespace {

TEST(PackageKikStructsToJsonExtend, NoAccountsGiveOnlyTheSize) {
  std::vector<KikAccountInfo> none;
  // The whole text is compared, so an added key such as "kik_accounts" or "is_exist" would fail
  // here.
  EXPECT_EQ("{\n   \"size\" : 0\n}", JsonToString(PackageKikStructsToJsonExtend(none, 0)));
}

TEST(PackageKikStructsToJsonExtend, AccountsChatsAndEmptyLists) {
  KikChatSessionInfo group;
  group.session = {{"chat_pk", "2"}, {"is_group", "1"}, {"session_name", "Crew"}};
  group.members = {{{"member_name", "Alan"}}, {{"member_name", "Grace"}}};
  group.messages = {{{"Z_PK", "5"}, {"text", "Welcome"}}};
  KikChatSessionInfo quiet;  // a one-to-one chat without messages
  quiet.session = {{"chat_pk", "1"}, {"is_group", "0"}};
  KikChatSessionInfo pseudo;
  pseudo.session = {{"session_name", "Charles"}};
  pseudo.messages = {{{"Z_PK", "8"}, {"tag", "deleted"}}};

  std::vector<KikAccountInfo> accounts = {{"acct-a", {group, quiet, pseudo}}, {"acct-b", {}}};
  Json::Value doc = PackageKikStructsToJsonExtend(accounts, 1);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_FALSE(doc.isMember("is_exist"));
  ASSERT_EQ(2u, doc["kik_accounts"].size());

  const Json::Value& a = doc["kik_accounts"][0];
  EXPECT_EQ("acct-a", a["account_id"].asString());
  ASSERT_EQ(3u, a["kik_chat_sessions"].size());
  const Json::Value& g = a["kik_chat_sessions"][0];
  EXPECT_TRUE(g["is_group"].isString());
  EXPECT_EQ("1", g["is_group"].asString());
  EXPECT_EQ("Grace", g["members"][1]["member_name"].asString());
  EXPECT_EQ("Welcome", g["messages"][0]["text"].asString());

  const Json::Value& q = a["kik_chat_sessions"][1];
  // On a const Json::Value, operator[] gives null for a missing key as well, so isNull alone could
  // not tell an empty list written as null from a key left out. isMember settles that first.
  EXPECT_TRUE(q.isMember("members"));
  EXPECT_TRUE(q["members"].isNull());
  EXPECT_TRUE(q.isMember("messages"));
  EXPECT_TRUE(q["messages"].isNull());

  const Json::Value& p = a["kik_chat_sessions"][2];
  EXPECT_EQ("Charles", p["session_name"].asString());
  EXPECT_TRUE(p["members"].isNull());
  EXPECT_EQ("deleted", p["messages"][0]["tag"].asString());

  const Json::Value& b = doc["kik_accounts"][1];
  EXPECT_TRUE(b.isMember("kik_chat_sessions"));
  EXPECT_TRUE(b["kik_chat_sessions"].isNull());
}

}  // namespace
