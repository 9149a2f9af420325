#include "extract/chat/WeChatSessionReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "extract/chat/WeChatStoreFixture.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

using namespace wechatfixture;

constexpr char kAnnHash[] = "aa11";
constexpr char kGroupHash[] = "bb22";
constexpr char kOwnHash[] = "cc33";
constexpr char kStrangerHash[] = "dd44";

std::string SessionStore() {
  return std::string(kSessionSchema) +
         "INSERT INTO SessionAbstract (UsrName, ConStrRes1) VALUES"
         " ('wxid_ann', '/U/session/data/aa/11'),"
         " ('gh_1234', '/U/session/data/ee/55'),"
         " ('12345@chatroom', '/U/session/data/bb/22'),"
         " ('newsapp', '/U/session/data/ff/66'),"
         " ('wxid_nohash', 'nohash'),"
         " ('wxid_short', 'a/bc'),"
         " ('wxid_owner', '/U/session/data/cc/33'),"
         " ('wxid_stranger', '/U/session/data/dd/44'),"
         " ('', '/U/session/data/00/00');";
}

std::string ChatStore() {
  return ChatTable(kAnnHash) + ChatTable(kGroupHash) + ChatTable(kOwnHash) + ChatTable("ee55") +
         "INSERT INTO Chat_aa11 (CreateTime, Message, Status, Type, Des) VALUES (0, 'hi', 5, 1, 0), (60, 'yo', 4, 1, 1);"
         "INSERT INTO Chat_bb22 (CreateTime, Message, Status, Type, Des) VALUES (0, 'wxid_ann:\nhey all', 4, 1, 1);"
         "INSERT INTO Chat_ee55 (CreateTime, Message, Status, Type, Des) VALUES (0, 'ad', 4, 1, 1);";
}

std::string ContactStore() {
  return std::string(kContactSchema) +
         "INSERT INTO Friend (userName, dbContactRemark, dbContactChatRoom) VALUES"
         " ('wxid_ann', " + Remark("Ann") + ", NULL),"
         " ('12345@chatroom', " + Remark("") + ", " + ChatRoom({"wxid_ann", "wxid_owner"}) + "),"
         " ('wxid_owner', " + Remark("Me in contacts") + ", NULL),"
         " ('gh_1234', " + Remark("Official") + ", NULL);";
}

std::map<std::string, std::string> AsMap(const WeChatPairs& pairs) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : pairs) out[k] = v;
  return out;
}

class WeChatSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory.store(true);
    deal_control.store(&control_);
    for (const kit::TempStore* s : {&sessions_, &chat_, &contacts_}) ASSERT_EQ("", s->error());
  }
  int Read(std::vector<WeChatInfoExtend>& out) {
    return SearchWeChatSessionInfo(sessions_.db(), chat_.db(), contacts_.db(), nullptr, "/b", "U", "wxid_owner",
                                   "Owner", out);
  }
  kit::GlobalsGuard globals_;
  KoDealControl control_;
  kit::TempStore sessions_{SessionStore(), "session.db"};
  kit::TempStore chat_{ChatStore(), "MM.sqlite"};
  kit::TempStore contacts_{ContactStore(), "WCDB_Contact.sqlite"};
};

TEST(WeChatChatHash, TheLastTwoComponentsJoined) {
  struct Case {
    const char* path;
    bool ok;
    const char* hash;
  };
  const Case cases[] = {
      {"/session/data/ab/cdef0123", true, "abcdef0123"},
      {"ab/", true, "ab"},
      {"x/ab/c", true, "abc"},
      {"nohash", false, ""},
      {"a/bc", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string hash;
    EXPECT_EQ(c.ok, WeChatChatHash(c.path, hash));
    EXPECT_EQ(c.hash, hash);
  }
}

TEST_F(WeChatSessions, KeptSessionsWithTheirFieldsAndMessages) {
  std::vector<WeChatInfoExtend> out;
  ASSERT_EQ(0, Read(out));
  ASSERT_EQ(5u, out.size());  // official, system and hashless sessions left out

  const WeChatInfoExtend& ann = out[0];
  EXPECT_EQ("wxid_ann", AsMap(ann.fields)["id"]);
  EXPECT_EQ("0", AsMap(ann.fields)["is_group"]);
  EXPECT_EQ("Ann", AsMap(ann.fields)["name"]);
  EXPECT_EQ("share/U/session/headImg/aa11.pic", AsMap(ann.fields)["head_img"]);
  ASSERT_EQ(2u, ann.messages.size());
  EXPECT_EQ("hi", AsMap(ann.messages[0])["text"]);
  EXPECT_EQ("01-01-1970 00:01:00", AsMap(ann.messages[1])["data_time"]);

  const WeChatInfoExtend& group = out[1];
  EXPECT_EQ("12345@chatroom", AsMap(group.fields)["id"]);
  EXPECT_EQ("1", AsMap(group.fields)["is_group"]);
  EXPECT_EQ("Ann;Me in contacts;", AsMap(group.fields)["name"]);
  ASSERT_EQ(1u, group.messages.size());
  EXPECT_EQ("Ann", AsMap(group.messages[0])["from_id"]);
  EXPECT_EQ("hey all", AsMap(group.messages[0])["text"]);

  // The owner's own session: the contact's name, then the owner's.
  const WeChatPairs& own = out[2].fields;
  ASSERT_EQ(6u, own.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"name", "Me in contacts"}), own[2]);
  EXPECT_EQ((std::pair<std::string, std::string>{"name", "Owner"}), own[5]);
  EXPECT_TRUE(out[2].messages.empty());

  // Not in Friend, no chat table: still a session, without a name.
  const WeChatPairs& stranger = out[3].fields;
  EXPECT_EQ((WeChatPairs{{"id", "wxid_stranger"}, {"is_group", "0"}, stranger[2],
                         {"head_img", "share/U/session/headImg/" + std::string(kStrangerHash) + ".pic"}}),
            stranger);
  EXPECT_EQ("head_backup", stranger[2].first);
  EXPECT_TRUE(out[3].messages.empty());

  EXPECT_EQ("", AsMap(out[4].fields)["id"]);
  EXPECT_EQ("0", AsMap(out[4].fields)["is_group"]);
}

int StopAfterFirstSession(unsigned, void* context, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && std::string(sql).find("Chat_") != std::string::npos) {
    static_cast<KoDealControl*>(context)->word.store(kDealStop);
  }
  return 0;
}

TEST_F(WeChatSessions, AStopKeepsWhatWasRead) {
  control_.word.store(kDealStop);
  std::vector<WeChatInfoExtend> out;
  EXPECT_EQ(1, Read(out));
  EXPECT_TRUE(out.empty());

  control_.word.store(kDealRun);
  sqlite3_trace_v2(chat_.db(), SQLITE_TRACE_STMT, &StopAfterFirstSession, &control_);
  EXPECT_EQ(1, Read(out));
  sqlite3_trace_v2(chat_.db(), 0, nullptr, nullptr);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(2u, out[0].messages.size());
}

TEST_F(WeChatSessions, NoSessionTableIsAFailure) {
  std::vector<WeChatInfoExtend> out;
  kit::TempStore empty("CREATE TABLE other (x);");
  EXPECT_EQ(3, SearchWeChatSessionInfo(empty.db(), chat_.db(), contacts_.db(), nullptr, "/b", "U", "", "", out));
  EXPECT_TRUE(out.empty());
}

// Another app version: columns a table lacks read as NULL, the sessions and
// messages come with those fields empty.
TEST_F(WeChatSessions, ColumnsTheStoresLackReadEmpty) {
  kit::TempStore oldSessions(
      "CREATE TABLE SessionAbstract (UsrName TEXT);"
      "INSERT INTO SessionAbstract VALUES ('wxid_ann');");
  std::vector<WeChatInfoExtend> out;
  // Without ConStrRes1 no session has a chat hash: all are left out, as
  // for a NULL.
  EXPECT_EQ(0, SearchWeChatSessionInfo(oldSessions.db(), chat_.db(), contacts_.db(), nullptr, "/b", "U", "", "", out));
  EXPECT_TRUE(out.empty());

  kit::TempStore oddChat(ChatTable(kAnnHash) + "CREATE TABLE Chat_bb22 (Message TEXT);" +
                         "INSERT INTO Chat_bb22 VALUES ('wxid_ann:\nno columns but this');");
  kit::TempStore oddContacts("CREATE TABLE Friend (userName TEXT, dbContactRemark BLOB);"
                             "INSERT INTO Friend VALUES ('wxid_ann', " + Remark("Ann") + ");");
  EXPECT_EQ(0, SearchWeChatSessionInfo(sessions_.db(), oddChat.db(), oddContacts.db(), nullptr, "/b", "U", "", "",
                                       out));
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ("Ann", AsMap(out[0].fields)["name"]);
  EXPECT_TRUE(out[0].messages.empty());
  // The group is named by no members (no dbContactChatRoom), its message
  // has no direction (Des NULL: the account's own), so no sender is split.
  ASSERT_EQ(1u, out[1].messages.size());
  EXPECT_EQ("wxid_ann:\nno columns but this", AsMap(out[1].messages[0])["text"]);
  EXPECT_EQ(0u, AsMap(out[1].messages[0]).count("from_id"));
}

TEST_F(WeChatSessions, AContactStoreThatCannotBeReadCostsOnlyTheNames) {
  kit::TempStore noFriend("CREATE TABLE other (x);");
  kit::LogCapture log;
  std::vector<WeChatInfoExtend> out;
  EXPECT_EQ(0, SearchWeChatSessionInfo(sessions_.db(), chat_.db(), noFriend.db(), nullptr, "/b", "U", "wxid_owner",
                                       "Owner", out));
  // Official and system accounts are still told by their names.
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ(0u, AsMap(out[0].fields).count("name"));
  EXPECT_EQ("share/U/session/headImg/aa11.pic", AsMap(out[0].fields)["head_img"]);
  EXPECT_EQ(2u, out[0].messages.size());
  ASSERT_EQ(1u, out[1].messages.size());
  EXPECT_EQ("wxid_ann", AsMap(out[1].messages[0])["from_id"]);
  EXPECT_EQ("Owner", AsMap(out[2].fields)["name"]);
  EXPECT_EQ(1u, log.Count(3, "fail to read wechat contact db, error msg : no such table: Friend"));
}

TEST_F(WeChatSessions, AChatTableThatBreaksPartWayKeepsTheMessagesReadAndTheLaterSessions) {
  // Many messages over many pages, then the last page overwritten, so the
  // message walk fails part way.
  kit::TempDir dir;
  const std::string path = dir.Path("MM.sqlite");
  ASSERT_EQ("", kit::MakeSqliteFromSql(
                    path, "PRAGMA page_size=1024;" + ChatTable(kAnnHash) +
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                              "INSERT INTO Chat_aa11 (Message, Type, Des) SELECT printf('message %03d', i), 1, 0 FROM n;"));
  std::string bytes = kit::ReadFile(path);
  ASSERT_GT(bytes.size(), 8u * 1024);
  std::fill(bytes.end() - 1024, bytes.end(), '\xff');
  ASSERT_TRUE(kit::WriteFile(path, bytes));
  kit::SqliteDb brokenChat(path);
  ASSERT_TRUE(brokenChat.ok());

  std::vector<WeChatInfoExtend> out;
  EXPECT_EQ(6, SearchWeChatSessionInfo(sessions_.db(), brokenChat.get(), contacts_.db(), nullptr, "/b", "U", "", "",
                                       out));
  // The later sessions (without tables in this store) still come.
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ("wxid_ann", out[0].fields[0].second);
  ASSERT_FALSE(out[0].messages.empty());
  EXPECT_LT(out[0].messages.size(), 400u);
  EXPECT_EQ("message 001", AsMap(out[0].messages[0])["text"]);
}

}  // namespace
