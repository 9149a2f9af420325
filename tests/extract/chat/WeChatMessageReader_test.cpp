#include "extract/chat/WeChatMessageReader.h"

#include <gtest/gtest.h>

#include <map>

#include "extract/chat/WeChatStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

using namespace wechatfixture;

constexpr char kGroupHash[] = "9f0a1b2c3d4e5f60718293a4b5c6d7e8";
constexpr char kDirectHash[] = "0b0c0d0e0f101112131415161718191a";

std::string ChatStore() {
  std::string sql = ChatTable(kGroupHash) + ChatTable(kDirectHash);
  // 1609459200 is 2021-01-01 00:00:00 UTC.
  sql += "INSERT INTO Chat_" + std::string(kGroupHash) + " (MesLocalID, CreateTime, Message, Status, Type, Des) VALUES"
         " (1, 1609459200, 'wxid_ann:\nsee you at 10:30', 4, 1, 1),"
         " (2, 1609459260, 'wxid_ann:\n<msg><img length=\"1\"/></msg>', 4, 3, 1),"
         " (3, 1609459320, 'see you at 10:30', 5, 1, 1),"
         " (4, 1609459380, 'note:\nsent by me', 2, 1, 0),"
         " (5, 1609459440, 'wxid_bob:\nhi', 4, 1, 1),"
         " (6, 1609459500, 'gh_news01:\nad', 4, 1, 1),"
         " (7, 1609459560, 'wxid_ann:\nagain', 4, 1, 1);";
  sql += "INSERT INTO Chat_" + std::string(kDirectHash) + " (MesLocalID, CreateTime, Message, Status, Type, Des) VALUES"
         " (9, 1609459200, 'wxid_ann:\nnot a group', 5, 1, 1);";
  return sql;
}

std::string ContactStore() {
  return std::string(kContactSchema) + "INSERT INTO Friend (userName, dbContactRemark) VALUES ('wxid_ann', " +
         Remark("Ann") + "), ('wxid_bob', NULL), ('gh_news01', " + Remark("News") + ");";
}

std::map<std::string, std::string> AsMap(const WeChatPairs& pairs) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : pairs) out[k] = v;
  return out;
}

int CountFriendQueries(unsigned, void* context, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && std::string(sql).find("FROM Friend") != std::string::npos) ++*static_cast<int*>(context);
  return 0;
}

class WeChatMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory.store(true);
    ASSERT_EQ("", chat_.error());
    ASSERT_EQ("", contacts_.error());
  }
  kit::GlobalsGuard globals_;
  kit::TempStore chat_{ChatStore(), "MM.sqlite"};
  kit::TempStore contacts_{ContactStore(), "WCDB_Contact.sqlite"};
};

TEST(SplitWeChatSender, OnlyATokenBeforeColonAndLineFeed) {
  struct Case {
    const char* raw;
    const char* sender;
    const char* payload;
  };
  const Case cases[] = {
      {"wxid_ann:\nhello", "wxid_ann", "hello"},
      {"12345@chatroom:\n<msg/>", "12345@chatroom", "<msg/>"},
      {"wxid_ann:\nsee you at 10:30", "wxid_ann", "see you at 10:30"},
      {"see you at 10:30", "", "see you at 10:30"},
      {"<msg><url>http://x</url></msg>", "", "<msg><url>http://x</url></msg>"},
      {"look here:\nthis", "", "look here:\nthis"},
      {"<b>x:\ny", "", "<b>x:\ny"},
      {":\nno sender", "", ":\nno sender"},
      {"wxid_ann:", "", "wxid_ann:"},
      {"wxid_ann:\n", "wxid_ann", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string sender = "old", payload = "old";
    SplitWeChatSender(c.raw, sender, payload);
    EXPECT_EQ(c.sender, sender);
    EXPECT_EQ(c.payload, payload);
  }
}

TEST_F(WeChatMessages, GroupMessagesNameTheirSendersOnce) {
  int friendQueries = 0;
  sqlite3_trace_v2(contacts_.db(), SQLITE_TRACE_STMT, &CountFriendQueries, &friendQueries);
  std::vector<WeChatPairs> messages;
  ASSERT_EQ(0, SearchWeChatContentInfo(nullptr, chat_.db(), contacts_.db(), "/b", "U", kGroupHash, true, messages));
  sqlite3_trace_v2(contacts_.db(), 0, nullptr, nullptr);
  ASSERT_EQ(7u, messages.size());

  EXPECT_EQ((WeChatPairs{{"msg_local_id", "1"}, {"data_time", "01-01-2021 00:00:00"}, {"is_from_other", "1"},
                         {"text", "see you at 10:30"}, {"content_type", "0"}, {"MesLocalID", "1"},
                         {"send_state", "0"}, {"from_id", "Ann"}}),
            messages[0]);
  auto image = AsMap(messages[1]);
  EXPECT_EQ("1", image["content_type"]);
  EXPECT_EQ("Ann", image["from_id"]);
  EXPECT_EQ("Documents/U/Img/" + std::string(kGroupHash) + "/2.pic", image["media_path"]);
  EXPECT_EQ(kit::BackupFilePath("/b", "AppDomain-com.tencent.xin", image["media_path"], kit::BackupLayout::kSubfolders),
            image["media_backup"]);

  struct Expect {
    size_t at;
    const char* text;
    const char* from;  // null: no "from_id"
    const char* sendState;
  };
  const Expect expected[] = {
      {2, "see you at 10:30", nullptr, "1"},   // no sender prefix
      {3, "note:\nsent by me", nullptr, "0"},  // sent by the account: never split
      {4, "hi", "wxid_bob", "0"},              // a sender without a name
      {5, "ad", "gh_news01", "0"},             // a skipped account keeps its user name
      {6, "again", "Ann", "0"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.at);
    auto m = AsMap(messages[e.at]);
    EXPECT_EQ(e.text, m["text"]);
    EXPECT_EQ(e.sendState, m["send_state"]);
    if (e.from) {
      EXPECT_EQ(e.from, m["from_id"]);
    } else {
      EXPECT_EQ(0u, m.count("from_id"));
    }
  }
  // A skipped account is told by its user name, without a query.
  EXPECT_EQ(2, friendQueries) << "wxid_ann and wxid_bob, each once";
}

TEST_F(WeChatMessages, OneToOneMessagesAreNotSplit) {
  std::vector<WeChatPairs> messages;
  ASSERT_EQ(0, SearchWeChatContentInfo(nullptr, chat_.db(), contacts_.db(), "/b", "U", kDirectHash, false, messages));
  ASSERT_EQ(1u, messages.size());
  auto m = AsMap(messages[0]);
  EXPECT_EQ("wxid_ann:\nnot a group", m["text"]);
  EXPECT_EQ("1", m["send_state"]);
  EXPECT_EQ(0u, m.count("from_id"));
}

TEST_F(WeChatMessages, ASessionWithoutItsTableHasNoMessages) {
  std::vector<WeChatPairs> messages;
  EXPECT_EQ(0, SearchWeChatContentInfo(nullptr, chat_.db(), contacts_.db(), "/b", "U", "missing", true, messages));
  EXPECT_EQ(0, SearchWeChatContentInfo(nullptr, chat_.db(), contacts_.db(), "/b", "U", "x\" OR 1=1 --", true,
                                       messages));
  EXPECT_TRUE(messages.empty());
}

TEST_F(WeChatMessages, AContactStoreThatCannotBeReadCostsOnlyTheNames) {
  struct Case {
    const char* what;
    sqlite3* contacts;
  };
  kit::TempStore noFriend("CREATE TABLE other (x);");
  const Case cases[] = {{"a store without Friend", noFriend.db()}, {"no store", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    std::vector<WeChatPairs> messages;
    EXPECT_EQ(0, SearchWeChatContentInfo(nullptr, chat_.db(), c.contacts, "/b", "U", kGroupHash, true, messages));
    ASSERT_EQ(7u, messages.size());
    EXPECT_EQ("wxid_ann", AsMap(messages[0])["from_id"]);
    EXPECT_EQ("wxid_bob", AsMap(messages[4])["from_id"]);
    EXPECT_EQ(c.contacts ? 1u : 0u, log.Count(3, "fail to read wechat contact db"));
  }
}

// Another app version: a column the chat table lacks reads as NULL, so its
// field comes empty.
TEST_F(WeChatMessages, AChatTableWithoutTheColumnsReadsThemEmpty) {
  kit::TempStore odd("CREATE TABLE Chat_abc (MesLocalID INTEGER, Message TEXT);"
                     "INSERT INTO Chat_abc VALUES (7, 'still here');");
  std::vector<WeChatPairs> messages;
  EXPECT_EQ(0, SearchWeChatContentInfo(nullptr, odd.db(), contacts_.db(), "/b", "U", "abc", true, messages));
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ((WeChatPairs{{"msg_local_id", "7"}, {"data_time", ""}, {"is_from_other", ""}, {"text", "still here"},
                         {"content_type", "0"}, {"MesLocalID", "7"}, {"send_state", "0"}}),
            messages[0]);
}

}  // namespace
