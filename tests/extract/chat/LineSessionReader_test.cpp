/*
 * Checks how chats, their messages, room members and users outside chats are read from a Line
 * store. The name of the table joining chats to users varies, so it is looked up at run time, and
 * the session and user reads depend on it. Sessions come as one-to-one chats, then groups, then
 * rooms, and the tests index them in that order. A read returns 0 when complete, 1 when stopped, 3
 * when a query does not prepare and 6 when a step fails.
 */
#include "extract/chat/LineSessionReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "extract/chat/LineStoreFixture.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

// Merges the keys of the four typed maps into one sorted list, so a test can demand the exact set
// of keys whatever type each value has. A key filed under two types would appear twice and fail
// the comparison.
std::vector<std::string> Keys(const TableColumnInfo& r) {
  std::vector<std::string> keys;
  for (const auto& t : r.texts) keys.push_back(t.first);
  for (const auto& i : r.integers) keys.push_back(i.first);
  for (const auto& d : r.reals) keys.push_back(d.first);
  for (const auto& b : r.blobs) keys.push_back(b.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

class LineSessionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    // The readers see this fixture's control_ through the global pointer, so a test changes
    // control_.word before the call it wants stopped.
    deal_control.store(&control_);
  }
  int Read(kit::TempStore& store, std::vector<LineChatSessionInfo>& sessions) {
    EXPECT_EQ("", store.error());
    return SearchLineChatSessionDataExtend(store.db(), nullptr, "P_uaccount", "/backup", sessions);
  }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
};

TEST_F(LineSessionReaderTest, FindsTheMembershipTableAtRunTime) {
  struct Case {
    const char* what;
    std::string sql;
    int code;
    std::string table, chat, user;
  };
  // Finding nothing is not an error here: the code is 0 and the three names are empty. In the
  // first case the schema holds Z_1MEMBERS too, and the search has to go on to Z_3MEMBERS.
  const Case cases[] = {
      {"the decoy whose chat column begins with CHATS is passed over", linefixture::Schema(), 0, "Z_3MEMBERS",
       "Z_3CHATS", "Z_11MEMBERS"},
      {"a first column beginning with MEMBERS is passed over too",
       "CREATE TABLE Z_2MEMBERS (MEMBERSX, Z_2CHATS); CREATE TABLE Z_7MEMBERS (Z_7CHATS, Z_9MEMBERS);", 0,
       "Z_7MEMBERS", "Z_7CHATS", "Z_9MEMBERS"},
      {"the letters match in either case", "CREATE TABLE z_4members (Z_4CHATS, Z_5MEMBERS);", 0, "z_4members",
       "Z_4CHATS", "Z_5MEMBERS"},
      {"no table matches", "CREATE TABLE ZMEMBERS (a, b); CREATE TABLE Z_MEMBER (a, b);", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql);
    ASSERT_EQ("", store.error());
    std::string table, chat, user;
    EXPECT_EQ(c.code, SearchChatUserTableName(store.db(), table, chat, user));
    EXPECT_EQ(c.table, table);
    EXPECT_EQ(c.chat, chat);
    EXPECT_EQ(c.user, user);
  }
}

TEST_F(LineSessionReaderTest, NamesTheColumnsOfOneCandidate) {
  kit::TempStore store(
      "CREATE TABLE Z_3MEMBERS (Z_3CHATS, Z_11MEMBERS); CREATE TABLE Z_8MEMBERS (MEMBERS_A, OTHER);"
      "CREATE TABLE Z_9MEMBERS (ONLY);");
  // The same two strings pass through all the calls below, so the second call can show that chat
  // still holds Z_3CHATS from the first.
  std::string chat = "before", user = "before";
  ASSERT_EQ(0, SearchChatUserColumnField(store.db(), "Z_3MEMBERS", chat, user));
  EXPECT_EQ("Z_3CHATS", chat);
  EXPECT_EQ("Z_11MEMBERS", user);
  // A second name without CHAT after a first beginning with MEMBERS: kept.
  ASSERT_EQ(0, SearchChatUserColumnField(store.db(), "Z_8MEMBERS", chat, user));
  EXPECT_EQ("Z_3CHATS", chat);
  ASSERT_EQ(0, SearchChatUserColumnField(store.db(), "Z_9MEMBERS", chat, user));
  EXPECT_EQ("ONLY", chat);
  EXPECT_EQ("", user);
  EXPECT_EQ(3, SearchChatUserColumnField(store.db(), "NO_SUCH", chat, user));
}

TEST_F(LineSessionReaderTest, ReadsOneToOneChatsGroupsAndRooms) {
  kit::TempStore store(linefixture::Store());
  std::vector<LineChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(store, sessions));
  // Chats 1 and 2, then group 5, then rooms 3 and 4: the kind comes before the key in the order.
  ASSERT_EQ(5u, sessions.size());

  // Two membership rows, one chat: its lowest-keyed member, its messages once.
  const TableColumnInfo& ada = sessions[0].session;
  EXPECT_EQ(1, kit::RowInteger(ada, "chat_id"));
  EXPECT_EQ("Ada", kit::RowText(ada, "session_name"));
  EXPECT_EQ("Ada Lovelace", kit::RowText(ada, "contact_name"));
  EXPECT_EQ("/pic/ada", kit::RowText(ada, "session_picture_url"));
  EXPECT_EQ("u_ada", kit::RowText(ada, "mid"));
  EXPECT_EQ(600000000, kit::RowInteger(ada, "ZCREATEDTIME"));
  EXPECT_EQ(1, kit::RowInteger(ada, "ZISFRIEND"));
  EXPECT_EQ("see you", kit::RowText(ada, "ZLASTMESSAGE"));
  EXPECT_EQ(2, kit::RowInteger(ada, "ZUNREAD"));
  EXPECT_EQ(0, kit::RowInteger(ada, "ZTYPE"));
  // ZCHAT and ZUSER both have Z_ENT and Z_OPT, so each pair is filed under its own prefix: 3 and 7
  // from the chat, 11 and 3 from Ada.
  EXPECT_EQ(3, kit::RowInteger(ada, "chat_ent"));
  EXPECT_EQ(7, kit::RowInteger(ada, "chat_opt"));
  EXPECT_EQ(11, kit::RowInteger(ada, "user_ent"));
  EXPECT_EQ(3, kit::RowInteger(ada, "user_opt"));
  EXPECT_EQ(0, kit::RowInteger(ada, "is_group"));
  ASSERT_EQ(2u, sessions[0].messages.size());
  EXPECT_EQ("hello", kit::RowText(sessions[0].messages[0], "text"));
  EXPECT_EQ("u_ada", kit::RowText(sessions[0].messages[0], "ZMID"));

  // A one-to-one chat without membership keeps its id and messages.
  const TableColumnInfo& lone = sessions[1].session;
  EXPECT_EQ(2, kit::RowInteger(lone, "chat_id"));
  EXPECT_EQ("<absent>", kit::RowText(lone, "session_name"));
  EXPECT_EQ("<absent>", kit::RowText(lone, "contact_name"));
  ASSERT_EQ(1u, sessions[1].messages.size());
  EXPECT_EQ("anyone?", kit::RowText(sessions[1].messages[0], "text"));

  // The group whose ZGROUP row has a chat; "Orphans" has none.
  const TableColumnInfo& team = sessions[2].session;
  // This is the key in ZCHAT, not the group's own key 1 in ZGROUP; messages refer to chats by it.
  // The two rows meet through g_team, the ZMID of one and the ZID of the other.
  EXPECT_EQ(5, kit::RowInteger(team, "chat_id"));
  EXPECT_EQ("Team", kit::RowText(team, "session_name"));
  EXPECT_EQ("g_team", kit::RowText(team, "mid"));
  EXPECT_EQ(610000000, kit::RowInteger(team, "ZCREATEDTIME"));
  EXPECT_EQ(1, kit::RowInteger(team, "ZISACCEPTED"));
  EXPECT_EQ(5, kit::RowInteger(team, "group_ent"));
  EXPECT_EQ(1, kit::RowInteger(team, "is_group"));
  ASSERT_EQ(1u, sessions[2].messages.size());
  EXPECT_EQ("team talk", kit::RowText(sessions[2].messages[0], "text"));
  EXPECT_EQ("Ben", kit::RowText(sessions[2].messages[0], "from_id"));

  // Rooms: the members' names, each followed by ";"; a room without
  // members has the one empty name of its unmatched join row.
  const TableColumnInfo& room = sessions[3].session;
  // The full list of keys is compared, since a room files just these four and none of the other
  // ZCHAT columns such as ZUNREAD.
  EXPECT_EQ((std::vector<std::string>{"chat_id", "is_group", "mid", "session_name"}), Keys(room));
  EXPECT_EQ(3, kit::RowInteger(room, "chat_id"));
  EXPECT_EQ("r_room", kit::RowText(room, "mid"));
  EXPECT_EQ("Cy;Dee;", kit::RowText(room, "session_name"));
  EXPECT_EQ(1, kit::RowInteger(room, "is_group"));
  ASSERT_EQ(1u, sessions[3].messages.size());
  EXPECT_EQ(";", kit::RowText(sessions[4].session, "session_name"));
  EXPECT_TRUE(sessions[4].messages.empty());
}

TEST_F(LineSessionReaderTest, GroupsAndRoomsReadCallsInTheGroupLayout) {
  kit::TempStore store(linefixture::Store());
  // The messages are added through the store's path after it was built. CallArchive puts "x" in
  // every place but two, so a read in the wrong layout would give "x" instead of 40 or 50. Keys 20
  // and 21 sort after the fixture's 1 to 5, which puts each new call last in its chat.
  ASSERT_EQ("", kit::SqliteDb(store.path()).Exec(
                    "INSERT INTO ZMESSAGE (Z_PK, ZCHAT, ZID, ZCONTENTTYPE, ZCONTENTMETADATA) VALUES "
                    "(20, 1, '200', 6, " + linefixture::BlobLiteral(linefixture::CallArchive("VIDEO", "40", false)) +
                    "), (21, 5, '201', 6, " +
                    linefixture::BlobLiteral(linefixture::CallArchive("VIDEO", "50", true)) + ")"));
  std::vector<LineChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(store, sessions));
  ASSERT_EQ(3u, sessions[0].messages.size());
  EXPECT_EQ(10, kit::RowInteger(sessions[0].messages[2], "type"));
  EXPECT_EQ("40", kit::RowText(sessions[0].messages[2], "duration"));
  ASSERT_EQ(2u, sessions[2].messages.size());
  EXPECT_EQ(10, kit::RowInteger(sessions[2].messages[1], "type"));
  EXPECT_EQ("50", kit::RowText(sessions[2].messages[1], "duration"));
}

TEST_F(LineSessionReaderTest, AFailureCostsOnlyWhatItLeavesUnreadAndTheFirstCodeStays) {
  struct Case {
    const char* what;
    std::string sql;
    bool stop;
    int code;
    std::vector<long long> chatIds;
    std::vector<size_t> messages;  // per chat read
    const char* logged;            // level-1 line, or null
  };
  const std::string store = linefixture::Store();
  // When the one-to-one query does not prepare, no chat of any kind is read, but a missing ZGROUP
  // costs only chat 5, and its 3 survives the rooms that read well afterwards.
  // FailingMessagesOf(1) already fails on the first row of chat 1, so its count is 0 where a full
  // read gives 2, and the 6 is kept through the four later chats.
  const Case cases[] = {
      {"no membership table", "CREATE TABLE ZCHAT (Z_PK INTEGER PRIMARY KEY, ZTYPE INTEGER);", false, 3, {}, {},
       nullptr},
      {"the one-to-one query does not prepare", store + "DROP TABLE ZUSER;", false, 3, {}, {}, nullptr},
      // The rooms are still read after the groups could not be.
      {"the group query does not prepare", store + "DROP TABLE ZGROUP;", false, 3, {1, 2, 3, 4}, {2, 1, 1, 0},
       "no such table: ZGROUP"},
      // A chat whose messages fail is kept with those read (none here), and
      // every later chat is read.
      {"a one-to-one chat's messages fail", store + linefixture::FailingMessagesOf(1), false, 6, {1, 2, 5, 3, 4},
       {0, 1, 1, 1, 0}, nullptr},
      {"a room's messages fail", store + linefixture::FailingMessagesOf(3), false, 6, {1, 2, 5, 3, 4}, {2, 1, 1, 0, 0}, nullptr},
      {"stopped from the start", store, true, 1, {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    kit::TempStore db(c.sql);
    // control_ outlives the loop pass, so the word is set for every case before the read.
    control_.word = c.stop ? kDealStop : kDealRun;
    std::vector<LineChatSessionInfo> sessions;
    EXPECT_EQ(c.code, Read(db, sessions));
    std::vector<long long> ids;
    std::vector<size_t> messages;
    for (const LineChatSessionInfo& s : sessions) {
      ids.push_back(kit::RowInteger(s.session, "chat_id"));
      messages.push_back(s.messages.size());
    }
    EXPECT_EQ(c.chatIds, ids);
    EXPECT_EQ(c.messages, messages);
    if (c.logged) {
      EXPECT_EQ(1u, log.Count(1, c.logged));
    }
  }
}

// Another app version: a column a table lacks reads as NULL, so its key is
// absent, as for a NULL; the chats and messages are all read.
TEST_F(LineSessionReaderTest, AColumnTheStoreLacksReadsAsAbsent) {
  kit::TempStore store(linefixture::Store() +
                       "ALTER TABLE ZUSER DROP COLUMN ZPICTUREURL;"
                       "ALTER TABLE ZCHAT DROP COLUMN ZLASTMESSAGE;"
                       "ALTER TABLE ZGROUP DROP COLUMN ZISACCEPTED;"
                       "ALTER TABLE ZMESSAGE DROP COLUMN ZREADCOUNT;");
  std::vector<LineChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(store, sessions));
  ASSERT_EQ(5u, sessions.size());
  const TableColumnInfo& ada = sessions[0].session;
  EXPECT_EQ("Ada", kit::RowText(ada, "session_name"));
  EXPECT_EQ("<absent>", kit::RowText(ada, "session_picture_url"));
  EXPECT_EQ("<absent>", kit::RowText(ada, "ZLASTMESSAGE"));
  // ZLASTMESSAGE is gone from the same table, yet ZUNREAD keeps its value: a missing column does
  // not shift its neighbours.
  EXPECT_EQ(2, kit::RowInteger(ada, "ZUNREAD"));
  ASSERT_EQ(2u, sessions[0].messages.size());
  EXPECT_EQ("hello", kit::RowText(sessions[0].messages[0], "text"));
  EXPECT_EQ(-1, kit::RowInteger(sessions[0].messages[0], "ZREADCOUNT"));
  const TableColumnInfo& team = sessions[2].session;
  EXPECT_EQ("Team", kit::RowText(team, "session_name"));
  // The fixture stores 1 for this group, so -1 can only come from the dropped column.
  EXPECT_EQ(-1, kit::RowInteger(team, "ZISACCEPTED"));
  EXPECT_EQ(1u, sessions[2].messages.size());
  EXPECT_EQ("Cy;Dee;", kit::RowText(sessions[3].session, "session_name"));
}

TEST_F(LineSessionReaderTest, ListsTheMembersOfARoom) {
  kit::TempStore store(linefixture::Store());
  struct Case {
    const char* chatId;
    std::vector<std::string> names;
  };
  // Chat 4 exists without members, so its unmatched join row yields one empty name; chat 99 does
  // not exist and yields none.
  const Case cases[] = {{"3", {"Cy", "Dee"}}, {"4", {""}}, {"99", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chatId);
    std::vector<std::string> names;
    ASSERT_EQ(0, SearchChatUserByChatId(store.db(), c.chatId, names));
    EXPECT_EQ(c.names, names);
  }
  // Set after the loop, because the stop would end those reads as well. The call then returns 1
  // before it adds a name.
  control_.word = kDealStop;
  std::vector<std::string> names;
  EXPECT_EQ(1, SearchChatUserByChatId(store.db(), "3", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(LineSessionReaderTest, ListsTheUsersOutsideEveryChat) {
  struct Case {
    const char* what;
    std::string sql;
    int code;
    std::vector<std::string> names;
  };
  const std::string store = linefixture::Store();
  // For Eve, 5 NOT IN (1, 2, 3, 4, NULL) is NULL in SQL, not true, so such a condition would drop
  // her; the first case needs her listed. Eve and Fay are also the users in the decoy Z_1MEMBERS,
  // so excluding by that table would list the other four instead.
  const Case cases[] = {
      {"a NULL member row hides no one", store, 0, {"Eve", "Fay"}},
      {"an empty membership table lists every user", store + "DELETE FROM Z_3MEMBERS;", 0,
       {"Ada", "Ben", "Cy", "Dee", "Eve", "Fay"}},
      {"no membership table", linefixture::Schema() + "DROP TABLE Z_3MEMBERS; DROP TABLE Z_1MEMBERS;",
       3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore db(c.sql);
    ASSERT_EQ("", db.error());
    std::vector<TableColumnInfo> users;
    EXPECT_EQ(c.code, SearchLineUserData(db.db(), users));
    std::vector<std::string> names;
    for (const TableColumnInfo& u : users) names.push_back(kit::RowText(u, "ZNAME"));
    EXPECT_EQ(c.names, names);
  }
  kit::TempStore db(store);
  std::vector<TableColumnInfo> users;
  ASSERT_EQ(0, SearchLineUserData(db.db(), users));
  ASSERT_EQ(2u, users.size());
  EXPECT_EQ("Fay F.", kit::RowText(users[1], "ZADDRESSBOOKNAME"));
  EXPECT_EQ(6, kit::RowInteger(users[1], "Z_PK"));
  EXPECT_EQ("<absent>", kit::RowText(users[0], "ZADDRESSBOOKNAME"));
}

}  // namespace
