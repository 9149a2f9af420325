/*
 * Loads SQL text into temporary SQLite stores and checks what the Kik reader returns: the chats
 * with their members and messages, then one pseudo-chat per sender for messages that belong to no
 * existing chat. Most tests alter the sample store by appending SQL or renaming tables, pass it
 * through the fixture's Read, and compare records as text with Get and Column. SetUp must run
 * first, because it sets the globals for time zone, backup layout and stop control.
 */
#include "extract/chat/KikReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/BackupFiles.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kAccount[] = "4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99";
constexpr char kRoot[] = "/backup";

std::string SampleStore() { return kit::ReadSample("kik/kik.sql"); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty: an empty string matches at every position and the
  // loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The sample store with the entity numbers of another app version.
std::string OlderNumbering() {
  std::string sql = SampleStore();
  // Matches are plain substrings, so a longer name such as Z_6MEMBERSINVERSE is renamed along with
  // Z_6MEMBERS. None of the new names is a `from` of a later step, so no name is changed twice.
  sql = ReplaceAll(sql, "Z_6MEMBERS", "Z_9MEMBERS");
  sql = ReplaceAll(sql, "Z_5MESSAGES", "Z_6MESSAGES");
  sql = ReplaceAll(sql, "Z_3MESSAGES", "Z_4MESSAGES");
  return ReplaceAll(sql, "Z_3CHAT", "Z_4CHAT");
}

// Where the backup is expected to hold a file of the account's private folder: domain and path are
// turned into a backup name, which is then placed under kRoot. `rest` starts with a slash.
std::string KikPath(const std::string& rest) {
  return GetBackupFilePath(kRoot, DeviceFileName2BackupName("AppDomainGroup-group.com.kik.chat",
                                                            std::string("cores/private/") + kAccount + rest));
}

// A missing key gives "<absent>" and a key with an empty value gives "", so a test can tell a
// column that was never written from one that was NULL.
std::string Get(const KikRecord& record, const std::string& key) {
  auto it = record.find(key);
  return it == record.end() ? "<absent>" : it->second;
}

// Gives one value per record in record order, so comparing the result with a list pins count and
// order as well as content.
std::vector<std::string> Column(const std::vector<KikRecord>& records, const std::string& key) {
  std::vector<std::string> out;
  for (const KikRecord& r : records) out.push_back(Get(r, key));
  return out;
}

class KikReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory.store(true);
    // Lets a test stop the reader by storing a word in control_. The pointer is to a fixture
    // member, so it must not be used once the fixture is gone.
    deal_control.store(&control_);
  }
  // Reads the store made from `sql` and returns the reader's own result code. The store stays open
  // in store_ until the next Read or the end of the test.
  int Read(const std::string& sql, std::vector<KikChatSessionInfo>& sessions) {
    store_ = std::make_unique<kit::TempStore>(sql, "kik.sqlite");
    EXPECT_EQ("", store_->error());
    return SearchKikChatSessionDataExtend(store_->db(), nullptr, kAccount, kRoot, sessions);
  }

  // Declared first and so destroyed last, after control_ and store_.
  kit::GlobalsGuard globals_;
  KoDealControl control_;
  std::unique_ptr<kit::TempStore> store_;
};

TEST_F(KikReaderTest, ReadsChatsMembersAndUnlinkedMessagesWhateverTheEntityNumbers) {
  // Both shapes must give identical results, so the reader cannot rely on fixed names for the link
  // tables and their columns.
  const struct {
    const char* what;
    std::string sql;
  } shapes[] = {{"Z_3MESSAGES, Z_6MEMBERS", SampleStore()}, {"Z_4MESSAGES, Z_9MEMBERS", OlderNumbering()}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::vector<KikChatSessionInfo> sessions;
    ASSERT_EQ(0, Read(shape.sql, sessions));
    ASSERT_EQ(4u, sessions.size());  // two chats, then two senders of unlinked messages

    const KikChatSessionInfo& ada = sessions[0];
    EXPECT_EQ("1", Get(ada.session, "chat_pk"));
    EXPECT_EQ("Ada Lovelace", Get(ada.session, "session_name"));
    EXPECT_EQ("ada_l@talk.kik.com", Get(ada.session, "session_id"));
    EXPECT_EQ("1", Get(ada.session, "ZUSER"));
    EXPECT_EQ("0", Get(ada.session, "is_group"));
    // thumb_path is the path inside the app's domain, and thumb_file is the place of that same
    // file in the backup.
    EXPECT_EQ(std::string("cores/private/") + kAccount + "/profpix/thumb_ada_l@talk.kik.com",
              Get(ada.session, "thumb_path"));
    EXPECT_EQ(KikPath("/profpix/thumb_ada_l@talk.kik.com"), Get(ada.session, "thumb_file"));
    EXPECT_TRUE(ada.members.empty());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(ada.messages, "Z_PK"));
    EXPECT_EQ("631152000.25", Get(ada.messages[0], "send_date"));  // passed on as stored
    EXPECT_EQ("Hi there", Get(ada.messages[0], "text"));
    EXPECT_EQ("Hi there", Get(ada.messages[0], "display"));
    // from_id carries the sender's display name, not the user number.
    EXPECT_EQ("Ada Lovelace", Get(ada.messages[0], "from_id"));
    EXPECT_EQ("", Get(ada.messages[2], "text"));  // NULL body
    EXPECT_EQ(KikPath("/attachments/a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21"), Get(ada.messages[2], "media_backup"));
    EXPECT_EQ("<absent>", Get(ada.messages[0], "media_backup"));

    const KikChatSessionInfo& group = sessions[1];
    EXPECT_EQ("1", Get(group.session, "is_group"));
    EXPECT_EQ("Bletchley Crew", Get(group.session, "session_name"));
    EXPECT_EQ((std::vector<std::string>{"Alan Turing", "Grace Hopper"}), Column(group.members, "member_name"));
    EXPECT_EQ((std::vector<std::string>{"5", "6", "7"}), Column(group.messages, "Z_PK"));

    // A NULL in the link table's message column must not hide them.
    const KikChatSessionInfo& charles = sessions[2];
    // The whole record is compared: a pseudo-chat has a name and nothing else, so code that uses
    // sessions must not expect "chat_pk" or "is_group" in each of them.
    EXPECT_EQ((KikRecord{{"session_name", "Charles Babbage"}}), charles.session);
    EXPECT_TRUE(charles.members.empty());
    EXPECT_EQ((std::vector<std::string>{"8", "9"}), Column(charles.messages, "Z_PK"));
    EXPECT_EQ((std::vector<std::string>{"deleted", "deleted"}), Column(charles.messages, "tag"));
    // Both messages share one sender, which is why they land in the same pseudo-chat.
    EXPECT_EQ((std::vector<std::string>{"5", "5"}), Column(charles.messages, "ZUSER"));
    // Linked only to a chat row that is gone.
    EXPECT_EQ("Grace Hopper", Get(sessions[3].session, "session_name"));
    EXPECT_EQ((std::vector<std::string>{"10"}), Column(sessions[3].messages, "Z_PK"));
  }
}

TEST_F(KikReaderTest, NormalisesMessageKinds) {
  // Replaces the sample's messages, attachments and links with seven rows, all linked to chat 1.
  // The chats and users stay, so the group is still read, but without messages.
  const std::string sql = SampleStore() + R"sql(
    DELETE FROM ZKIKMESSAGE; DELETE FROM ZKIKATTACHMENT; DELETE FROM Z_3MESSAGES;
    INSERT INTO ZKIKMESSAGE (Z_PK, ZTYPE, ZSTATE, ZUSER, ZBODY) VALUES
      (1, 1, 2, 1, 'a'), (2, 2, 1, 1, 'b'), (3, 3, NULL, 1, 'c'), (4, 1, 1, 1, 'd'),
      (5, 1, 1, 1, 'e'), (6, NULL, 3, 1, 'f'), (7, 2, 2, 1, 'g');
    INSERT INTO ZKIKATTACHMENT (Z_PK, ZMESSAGE, ZTYPE, ZCONTENT) VALUES
      (1, 1, 6, 'img'), (2, 3, 7, NULL), (3, 4, 7, 'mov'), (4, 5, 9, 'x'), (5, 7, 6, 'p1'), (6, 7, 7, 'p2');
    INSERT INTO Z_3MESSAGES (Z_3CHAT, Z_5MESSAGES) VALUES (1, 1), (1, 2), (1, 3), (1, 4), (1, 5), (1, 6), (1, 7);
  )sql";
  std::vector<KikChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(sql, sessions));
  ASSERT_EQ(2u, sessions.size());
  const std::vector<KikRecord>& m = sessions[0].messages;
  // In these rows ZTYPE 1 is received and the rest count as sent, and ZSTATE 2 gives send_state 1
  // while 1, 3 and NULL give 0. For ZTYPE 1 and 2 the kind comes from the attachment: 6 becomes 1,
  // 7 becomes 3, 9 stays 9 and no attachment gives 0. ZTYPE 3 or NULL gives 13, so message 3 is 13
  // in spite of its attachment of type 7.
  const struct {
    const char* what;
    size_t index;
    const char* pk;
    const char* isFromMe;
    const char* type;
    const char* sendState;
    const char* media;  // attachment id, or null
  } cases[] = {
      {"received image, delivered", 0, "1", "0", "1", "1", "img"},
      {"sent without attachment", 1, "2", "1", "0", "0", nullptr},
      {"system line, whatever its attachment", 2, "3", "1", "13", "0", nullptr},
      {"video", 3, "4", "0", "3", "0", "mov"},
      {"other attachment type stays", 4, "5", "0", "9", "0", "x"},
      {"no kind at all", 5, "6", "1", "13", "0", nullptr},
      {"two attachments: read once per attachment", 6, "7", "1", "1", "1", "p1"},
      {"... the second", 7, "7", "1", "3", "1", "p2"},
  };
  // Seven messages give eight records, because message 7 has two attachments. Z_PK is therefore
  // not unique within a chat's messages.
  ASSERT_EQ(8u, m.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KikRecord& r = m[c.index];
    EXPECT_EQ(c.pk, Get(r, "Z_PK"));
    EXPECT_EQ(c.isFromMe, Get(r, "is_from_me"));
    EXPECT_EQ(c.type, Get(r, "type"));
    EXPECT_EQ(c.sendState, Get(r, "send_state"));
    // The path depends on the attachment's ZCONTENT, not on the kind: type 9 still gets one, while
    // message 3, whose ZCONTENT is NULL, has no such key.
    EXPECT_EQ(c.media ? KikPath(std::string("/attachments/") + c.media) : "<absent>", Get(r, "media_backup"));
    // The tag marks messages of pseudo-chats; a message linked to an existing chat does not get
    // the key.
    EXPECT_EQ("<absent>", Get(r, "tag"));
  }
  EXPECT_TRUE(sessions[1].messages.empty());  // the group has none now
}

TEST_F(KikReaderTest, EveryMessageLinkedMeansNoPseudoChats) {
  // Messages 8, 9 and 10 are the ones that belong to no existing chat, so without them only the
  // two chats remain.
  const std::string sql = SampleStore() + "DELETE FROM ZKIKMESSAGE WHERE Z_PK >= 8;";
  std::vector<KikChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(sql, sessions));
  EXPECT_EQ(2u, sessions.size());
}

// A result other than 0 does not mean an empty list. Each case pins the code together with what
// was still read, so a caller may keep the sessions of a failed read.
TEST_F(KikReaderTest, AFailureCostsOnlyWhatItLeavesUnread) {
  // Chat 1 (Ada) has four messages, the group (chat 2) three and two
  // members; Charles and Grace have messages in no chat.
  const struct {
    const char* what;
    std::string sql;
    int expected;
    std::vector<std::string> names;  // session_name of what was read
    std::vector<size_t> messages;    // per chat read
    // Null skips the log check.
    const char* line;
  } cases[] = {
      {"no member link table: the group keeps its messages", SampleStore() + "DROP TABLE Z_6MEMBERS;", 3,
       {"Ada Lovelace", "Bletchley Crew", "Charles Babbage", "Grace Hopper"}, {4, 3, 2, 1},
       "fail to search kik group member of chat 2, error msg : no link table"},
      {"no message link table: the chats come without messages", SampleStore() + "DROP TABLE Z_3MESSAGES;", 3,
       {"Ada Lovelace", "Bletchley Crew"}, {0, 0}, "fail to search kik message of chat 1"},
      {"no chat table", SampleStore() + "DROP TABLE ZKIKCHAT;", 3, {}, {}, nullptr},
      {"a user row that breaks the message query", SampleStore() + "ALTER TABLE ZKIKUSER ADD COLUMN ZBODY;", 3,
       {"Ada Lovelace", "Bletchley Crew"}, {0, 0}, "fail to search kik message of chat 1"},
      {"the message walk fails part way",
       SampleStore() + "ALTER TABLE ZKIKMESSAGE RENAME TO saved; CREATE VIEW ZKIKMESSAGE AS SELECT * FROM saved"
                       " WHERE CASE WHEN Z_PK = 3 THEN abs(-9223372036854775808) ELSE 1 END;",
       6, {"Ada Lovelace", "Bletchley Crew"}, {2, 3}, "fail to search kik message of chat 1"},
  };
  // In the last case abs() of the smallest 64-bit integer is an overflow error in SQLite, so the
  // query fails when it reaches message 3. Ada keeps messages 1 and 2, the group still gets its
  // three, and no pseudo-chats come out. Without the message link table there are none either,
  // since it cannot be told which messages are unlinked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created before Read and anew for each case, so the count below covers this read alone.
    kit::LogCapture log;
    std::vector<KikChatSessionInfo> sessions;
    EXPECT_EQ(c.expected, Read(c.sql, sessions));
    std::vector<std::string> names;
    std::vector<size_t> messages;
    for (const KikChatSessionInfo& s : sessions) {
      names.push_back(Get(s.session, "session_name"));
      messages.push_back(s.messages.size());
    }
    EXPECT_EQ(c.names, names);
    EXPECT_EQ(c.messages, messages);
    if (c.line) {
      EXPECT_EQ(1u, log.Count(3, c.line));
    }
  }
}

// Another app version: a column a table lacks reads as NULL, so its value
// is "" (every selected column stays a key); nothing else is lost.
TEST_F(KikReaderTest, AColumnTheStoreLacksReadsEmpty) {
  std::vector<KikChatSessionInfo> sessions;
  ASSERT_EQ(0, Read(SampleStore() + "ALTER TABLE ZKIKUSER DROP COLUMN ZDISPLAYNAME;"
                                    "ALTER TABLE ZKIKMESSAGE DROP COLUMN ZSTATE;"
                                    "ALTER TABLE ZKIKATTACHMENT DROP COLUMN ZCONTENT;",
                    sessions));
  // Two chats and the pseudo-chats of two senders, as with every column.
  ASSERT_EQ(4u, sessions.size());
  // Without ZDISPLAYNAME both senders of unlinked messages have the same empty name and still make
  // two pseudo-chats, so the name cannot be what they are grouped by.
  EXPECT_EQ("", Get(sessions[0].session, "session_name"));
  EXPECT_EQ("ada_l@talk.kik.com", Get(sessions[0].session, "session_id"));
  ASSERT_EQ(4u, sessions[0].messages.size());
  EXPECT_EQ("Hi there", Get(sessions[0].messages[0], "text"));
  // send_state is derived from ZSTATE, so a missing column gives "0", as a NULL does, and not ""
  // like the columns passed on directly.
  EXPECT_EQ("0", Get(sessions[0].messages[0], "send_state"));
  EXPECT_EQ("", Get(sessions[0].messages[0], "from_id"));
  EXPECT_EQ("1", Get(sessions[0].messages[2], "type"));  // the image, without its file
  EXPECT_EQ(0u, sessions[0].messages[2].count("media_backup"));
  ASSERT_EQ(2u, sessions[1].members.size());
  EXPECT_EQ("", Get(sessions[1].members[0], "member_name"));
  EXPECT_EQ("deleted", Get(sessions[2].messages[0], "tag"));
}

TEST_F(KikReaderTest, StopEndsTheChatLoopButKeepsTheUnlinkedMessages) {
  // The word is set before the read starts, so the chat loop ends without reading a chat. The
  // result is then 1, and the pseudo-chats are the only sessions.
  control_.word.store(kDealStop);
  std::vector<KikChatSessionInfo> sessions;
  EXPECT_EQ(1, Read(SampleStore(), sessions));
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ("Charles Babbage", Get(sessions[0].session, "session_name"));
}

TEST_F(KikReaderTest, PartsReadAlone) {
  kit::TempStore store(SampleStore());
  std::vector<KikRecord> members;
  // Members are not looked up by chat number: the group is "3" here but "2" in the message search
  // below. Finding no members, as for "1", still returns 0.
  EXPECT_EQ(0, SearchGroupMember(store.db(), "3", members));
  EXPECT_EQ((std::vector<std::string>{"Alan Turing", "Grace Hopper"}), Column(members, "member_name"));
  members.clear();
  EXPECT_EQ(0, SearchGroupMember(store.db(), "1", members));
  EXPECT_TRUE(members.empty());

  std::vector<KikRecord> messages;
  EXPECT_EQ(0, SearchKikMessageDataExtend(store.db(), nullptr, kAccount, "2", kRoot, messages));
  EXPECT_EQ((std::vector<std::string>{"5", "6", "7"}), Column(messages, "Z_PK"));

  std::vector<KikChatSessionInfo> pseudo;
  EXPECT_EQ(0, SearchKikDeleteMessageDataExtend(store.db(), kAccount, kRoot, pseudo));
  EXPECT_EQ(2u, pseudo.size());

  // This store has neither link tables nor the other Kik tables, and both searches must report
  // that as 3 rather than as an empty success.
  kit::TempStore bare("CREATE TABLE ZKIKMESSAGE (Z_PK INTEGER PRIMARY KEY);");
  EXPECT_EQ(3, SearchKikDeleteMessageDataExtend(bare.db(), kAccount, kRoot, pseudo));
  EXPECT_EQ(3, SearchGroupMember(bare.db(), "3", members));
}

TEST(FindKikLinkTables, FindsTablesAndColumnsByEntityNumber) {
  const struct {
    const char* what;
    const char* sql;
    // Holds the message link table with its chat and message columns, then the member table with
    // its user and group columns. A name that was not found stays empty, and that is no failure:
    // the call still returns 0.
    KikLinkTables expected;
  } cases[] = {
      {"numbers of one version",
       "CREATE TABLE Z_4MESSAGES (Z_4CHAT INTEGER, Z_6MESSAGES INTEGER);"
       "CREATE TABLE Z_9MEMBERS (Z_9MEMBERS INTEGER, Z_9MEMBERSINVERSE INTEGER);",
       {"Z_4MESSAGES", "Z_4CHAT", "Z_6MESSAGES", "Z_9MEMBERS", "Z_9MEMBERS", "Z_9MEMBERSINVERSE"}},
      {"of another, with an ordering column first",
       "CREATE TABLE Z_3MESSAGES (Z_FOK_5MESSAGES INTEGER, Z_5MESSAGES INTEGER, Z_3CHAT INTEGER);"
       "CREATE TABLE Z_6MEMBERS (Z_6MEMBERSINVERSE INTEGER, Z_6MEMBERS INTEGER);",
       {"Z_3MESSAGES", "Z_3CHAT", "Z_5MESSAGES", "Z_6MEMBERS", "Z_6MEMBERS", "Z_6MEMBERSINVERSE"}},
      {"a link of other entities is passed over",
       "CREATE TABLE Z_2MESSAGES (Z_2FOLDER INTEGER, Z_5MESSAGES INTEGER);"
       "CREATE TABLE Z_4MESSAGES (Z_4CHATS INTEGER, Z_5MESSAGES INTEGER);"
       "CREATE TABLE ZMESSAGES (Z_4CHAT INTEGER, Z_5MESSAGES INTEGER);",
       {"Z_4MESSAGES", "Z_4CHATS", "Z_5MESSAGES", "", "", ""}},
      {"none", "CREATE TABLE ZKIKCHAT (Z_PK INTEGER PRIMARY KEY);", {}},
  };
  // Columns are recognised by name and not by position: Z_FOK_5MESSAGES comes first but is not the
  // message column. Z_2MESSAGES is passed over because it has no chat column, and ZMESSAGES
  // because it lacks the entity number, although its columns would fit. The chat column may end in
  // CHAT or CHATS.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempStore store(c.sql);
    KikLinkTables links;
    ASSERT_EQ(0, FindKikLinkTables(store.db(), links));
    EXPECT_EQ(c.expected.messages, links.messages);
    EXPECT_EQ(c.expected.messageChat, links.messageChat);
    EXPECT_EQ(c.expected.messageMessage, links.messageMessage);
    EXPECT_EQ(c.expected.members, links.members);
    EXPECT_EQ(c.expected.memberUser, links.memberUser);
    EXPECT_EQ(c.expected.memberGroup, links.memberGroup);
  }
}

}  // namespace
