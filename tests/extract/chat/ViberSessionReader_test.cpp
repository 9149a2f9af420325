/*
 * Runs the Viber session reader on temporary stores made from the sample script plus the SQL of
 * one case. The rows of the join table between conversations and members decide which sessions
 * exist and whether each is a group, and the messages are then attached per session. The tests
 * follow that path from whole sessions, through altered join, member and conversation rows, to
 * failures at each stage and a stop request. The last test calls the look-ups for the join table,
 * its columns and the group name on their own.
 */
#include "extract/chat/ViberSessionReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/BackupFiles.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kRoot[] = "/backup";

std::string SampleStore() { return kit::ReadSample("viber/Contacts.sql"); }

// Icons are looked for in the shared container of the app group, not in the app's own domain where
// the message attachments lie.
std::string SharePath(const std::string& relative) {
  return GetBackupFilePath(kRoot, DeviceFileName2BackupName("AppDomainGroup-group.viber.share.container", relative));
}

// The marker keeps a missing key apart from an empty value. Both occur: a member without a name
// gives an empty session_name but no member_name.
std::string Text(const TableColumnInfo& row, const std::string& key) {
  auto it = row.texts.find(key);
  return it == row.texts.end() ? "<absent>" : it->second;
}

// -999 stands for a missing key, so that a missing is_group cannot pass for 0.
long long Integer(const TableColumnInfo& row, const std::string& key) {
  auto it = row.integers.find(key);
  return it == row.integers.end() ? -999 : it->second;
}

// True if even one icon key is there, so a false result proves that none of the three was written.
bool HasIcon(const TableColumnInfo& row) {
  return row.texts.count("media_path") || row.texts.count("media_backup") || row.texts.count("other_media_backup");
}

class ViberSessionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
    // The reader sees a stop request through this global, and StopBeforeAConversation makes one by
    // setting the word in control_.
    deal_control.store(&control_);
  }
  int Read(const std::string& sql, std::vector<ViberChatSessionInfoEx>& sessions) {
    store_ = std::make_unique<kit::TempStore>(sql, "Contacts.data");
    EXPECT_EQ("", store_->error());
    // Nothing here fills photos_, so these tests say nothing about photo paths.
    return SearchViberChatSessionDataExtend(store_->db(), nullptr, kRoot, photos_, sessions);
  }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  PhotoPathMap photos_;
  std::unique_ptr<kit::TempStore> store_;
};

TEST_F(ViberSessionReaderTest, OneToOneAndGroupConversations) {
  std::vector<ViberChatSessionInfoEx> sessions;
  ASSERT_EQ(0, Read(SampleStore(), sessions));
  // As text "10" would sort before "2". The indexes used below depend on the numeric order.
  ASSERT_EQ(2u, sessions.size());  // 2 before 10: numeric order

  const ViberChatSessionInfoEx& ada = sessions[0];
  EXPECT_EQ(0, Integer(ada.session, "is_group"));
  EXPECT_EQ("Ada Lovelace", Text(ada.session, "session_name"));
  EXPECT_EQ("Ada Lovelace", Text(ada.session, "member_name"));
  EXPECT_EQ("com.viber/ViberIcons/ada-icon-01.jpg", Text(ada.session, "media_path"));
  EXPECT_EQ(SharePath("com.viber/ViberIcons/ada-icon-01.jpg"), Text(ada.session, "media_backup"));
  // The second icon file has "spotlight" between the icon id and ".jpg".
  EXPECT_EQ(SharePath("com.viber/ViberIcons/ada-icon-01spotlight.jpg"), Text(ada.session, "other_media_backup"));
  // In a one-to-one conversation the other person's name and icon sit in the session row itself,
  // and the member list stays empty.
  EXPECT_TRUE(ada.members.empty());
  EXPECT_EQ(9u, ada.messages.size());

  const ViberChatSessionInfoEx& group = sessions[1];
  EXPECT_EQ(1, Integer(group.session, "is_group"));
  EXPECT_EQ("Bletchley", Text(group.session, "session_name"));
  EXPECT_EQ("<absent>", Text(group.session, "member_name"));
  // A group's icon lies in a folder of its own group, while the icons of its members come from the
  // common ViberIcons folder.
  EXPECT_EQ("com.viber/Groups/5551234/Icons/grp-icon-7.jpg", Text(group.session, "media_path"));
  EXPECT_EQ(SharePath("com.viber/Groups/5551234/Icons/grp-icon-7spotlight.jpg"),
            Text(group.session, "other_media_backup"));
  ASSERT_EQ(2u, group.members.size());
  EXPECT_EQ("Ada Lovelace", Text(group.members[0], "member_name"));
  EXPECT_EQ(SharePath("com.viber/ViberIcons/ada-icon-01.jpg"), Text(group.members[0], "media_backup"));
  EXPECT_EQ("Alan Turing", Text(group.members[1], "member_name"));
  EXPECT_FALSE(HasIcon(group.members[1]));
  EXPECT_EQ(3u, group.messages.size());
}

TEST_F(ViberSessionReaderTest, WhatTheJoinRowsHold) {
  const struct {
    const char* what;
    const char* change;
    size_t conversations;
    // Run on the sessions after their number has been checked, so a check may index up to that
    // number.
    std::function<void(const std::vector<ViberChatSessionInfoEx>&)> check;
  } cases[] = {
      {"a conversation with messages but no join row does not appear",
       "DELETE FROM Z_4PHONENUMINDEXES WHERE Z_4CONVERSATIONS = 2;", 1,
       [](const auto& s) { EXPECT_EQ(1, Integer(s[0].session, "is_group")); }},
      {"one join row is one-to-one whatever the conversation says",
       "DELETE FROM Z_4PHONENUMINDEXES WHERE Z_4CONVERSATIONS = 10 AND Z_11PHONENUMINDEXES = 2;", 2,
       [](const auto& s) {
         // With one of its two join rows gone, conversation 10 takes the name of its remaining
         // member instead of "Bletchley".
         EXPECT_EQ(0, Integer(s[1].session, "is_group"));
         EXPECT_EQ("Ada Lovelace", Text(s[1].session, "session_name"));
         EXPECT_TRUE(s[1].members.empty());
       }},
      {"a member without name or icon", "UPDATE ZMEMBER SET ZDISPLAYFULLNAME = NULL, ZICONID = NULL WHERE Z_PK = 1;",
       2,
       [](const auto& s) {
         EXPECT_EQ("", Text(s[0].session, "session_name"));
         EXPECT_EQ("<absent>", Text(s[0].session, "member_name"));
         EXPECT_FALSE(HasIcon(s[0].session));
         // Member 1 takes part in both conversations, so the cleared name and icon show in the
         // group's first record as well.
         EXPECT_TRUE(s[1].members[0].texts.empty());  // still one record per join row
       }},
      {"an icon id not stored as text gives no icon", "UPDATE ZMEMBER SET ZICONID = X'3432' WHERE Z_PK = 1;", 2,
       [](const auto& s) { EXPECT_FALSE(HasIcon(s[0].session)); }},
      {"a group without its conversation row", "DELETE FROM ZCONVERSATION WHERE Z_PK = 10;", 2,
       [](const auto& s) {
         // Two join rows are enough to make it a group. The row in ZCONVERSATION supplies the name
         // and icon, and both are lost without it.
         EXPECT_EQ(1, Integer(s[1].session, "is_group"));
         EXPECT_EQ("", Text(s[1].session, "session_name"));
         EXPECT_FALSE(HasIcon(s[1].session));
         EXPECT_EQ(2u, s[1].members.size());
         EXPECT_EQ(3u, s[1].messages.size());
       }},
      {"a conversation number past 32 bits stays apart from its low bits",
       "INSERT INTO ZCONVERSATION (Z_PK, ZNAME) VALUES (4294967298, 'Far');"
       "INSERT INTO Z_4PHONENUMINDEXES VALUES (4294967298, 2);"
       "INSERT INTO ZVIBERMESSAGE (Z_PK, ZCONVERSATION, ZTEXT) VALUES (50, 4294967298, 'far away');",
       3,
       [](const auto& s) {
         // 4294967298 is 2^32 + 2. Cut to 32 bits it would become 2, and its member and message
         // would end up in Ada's conversation.
         EXPECT_EQ("Ada Lovelace", Text(s[0].session, "session_name"));
         EXPECT_EQ(9u, s[0].messages.size());
         EXPECT_EQ("Alan Turing", Text(s[2].session, "session_name"));
         // Guards the messages[0] below. A fatal failure here leaves the lambda, not the test.
         ASSERT_EQ(1u, s[2].messages.size());
         EXPECT_EQ("far away", Text(s[2].messages[0], "text"));
       }},
      {"an empty join table", "DELETE FROM Z_4PHONENUMINDEXES;", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ViberChatSessionInfoEx> sessions;
    ASSERT_EQ(0, Read(SampleStore() + c.change, sessions));
    ASSERT_EQ(c.conversations, sessions.size());
    // The case of the empty join table has no check, and calling an empty std::function would
    // throw.
    if (c.check) c.check(sessions);
  }
}

TEST_F(ViberSessionReaderTest, AFailureCostsOnlyWhatItLeavesUnread) {
  // Conversation 2 has nine messages, group 10 three. A view in place of a
  // table makes the step fail at a chosen row, as a damaged page does.
  auto failingRow = [](const std::string& table, const std::string& condition) {
    // Other rows take the ELSE branch and pass through unchanged. The name `saved` is fixed, so
    // one store can take this change for one table.
    return "ALTER TABLE " + table + " RENAME TO saved; CREATE VIEW " + table +
           " AS SELECT * FROM saved WHERE CASE WHEN " + condition + " THEN abs(-9223372036854775808) ELSE 1 END;";
  };
  // Core Data indexes every to-one relationship: each conversation's
  // messages are found without scanning the others'.
  const std::string kIndexed = "CREATE INDEX ZVIBERMESSAGE_ZCONVERSATION_INDEX ON ZVIBERMESSAGE (ZCONVERSATION);";
  // kIndexed has to stand before failingRow in a change: afterwards ZVIBERMESSAGE names a view,
  // and SQLite cannot index a view.
  const struct {
    const char* what;
    std::string change;
    int expected;
    // {9} means that the group was never delivered. {4, 3} means that the broken first
    // conversation keeps its four rows and the second is still read. {0, 0} means that both
    // sessions appear without messages.
    std::vector<size_t> messages;  // per conversation read
  } cases[] = {
      {"no join table", "DROP TABLE Z_4PHONENUMINDEXES;", 3, {}},
      {"a join table of one column",
       "DROP TABLE Z_4PHONENUMINDEXES; CREATE TABLE Z_4PHONENUMINDEXES (Z_4CONVERSATIONS INTEGER);", 3, {}},
      {"no member table", "DROP TABLE ZMEMBER;", 3, {}},
      {"no message table", "DROP TABLE ZVIBERMESSAGE;", 3, {0, 0}},
      {"the join walk fails at the group", failingRow("ZCONVERSATION", "Z_PK = 10"), 6, {9}},
      {"the message walk fails part way through the first conversation",
       kIndexed + failingRow("ZVIBERMESSAGE", "Z_PK = 5"), 6, {4, 3}},
      {"no attachment table", "DROP TABLE ZATTACHMENT;", 3, {9, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    std::vector<ViberChatSessionInfoEx> sessions;
    EXPECT_EQ(c.expected, Read(SampleStore() + c.change, sessions));
    std::vector<size_t> messages;
    // Reduces the result to counts, so that one comparison checks the number of sessions and the
    // messages of each.
    for (const ViberChatSessionInfoEx& session : sessions) messages.push_back(session.messages.size());
    EXPECT_EQ(c.messages, messages);
  }
  kit::LogCapture log;
  std::vector<ViberChatSessionInfoEx> sessions;
  Read(SampleStore() + "DROP TABLE ZMEMBER;", sessions);
  // The text is matched together with its number 810, so a change to the wording or number in the
  // reader's log message breaks this test.
  EXPECT_EQ(1u, log.Count(1, "in function SearchViberChatSessionDataExtend, at line 810, error message : no such table: ZMEMBER"));
}

TEST_F(ViberSessionReaderTest, StopBeforeAConversation) {
  // The word is set before Read, so the stop is met ahead of the first conversation. The result is
  // 1, distinct from the 3 and 6 of failures.
  control_.word.store(kDealStop);
  std::vector<ViberChatSessionInfoEx> sessions;
  EXPECT_EQ(1, Read(SampleStore(), sessions));
  EXPECT_TRUE(sessions.empty());
}

TEST_F(ViberSessionReaderTest, JoinTableAndGroupNameLookUps) {
  // The extra table's name also contains PHONENUMINDEXES but must not be chosen. Its first column
  // has a double quote in its name, and its third must be ignored, since the columns are taken by
  // position.
  kit::TempStore store(SampleStore() +
                       "CREATE TABLE Z_9PHONENUMINDEXESOLD (\"odd\"\"name\" INTEGER, second INTEGER, third);");
  std::string table, conversation, member;
  ASSERT_EQ(0, SearchConversationPhoneTableName(store.db(), table));
  EXPECT_EQ("Z_4PHONENUMINDEXES", table);
  ASSERT_EQ(0, SearchConversationPhoneFieldName(store.db(), table, conversation, member));
  EXPECT_EQ("Z_4CONVERSATIONS", conversation);
  EXPECT_EQ("Z_11PHONENUMINDEXES", member);
  ASSERT_EQ(0, SearchConversationPhoneFieldName(store.db(), "Z_9PHONENUMINDEXESOLD", conversation, member));
  EXPECT_EQ("odd\"name", conversation);  // quoted, not spliced
  EXPECT_EQ("second", member);
  // An empty table name gives 3, so a store without a join table fails at this step and not in the
  // search for the name.
  EXPECT_EQ(3, SearchConversationPhoneFieldName(store.db(), "", conversation, member));

  std::string name = "stale";
  EXPECT_EQ(0, SearchGroupName(store.db(), "10", name));
  EXPECT_EQ("Bletchley", name);
  // An unknown conversation is no error, but the name left by the previous call must be cleared.
  EXPECT_EQ(0, SearchGroupName(store.db(), "99", name));
  EXPECT_EQ("", name);

  kit::TempStore bare("CREATE TABLE ZOTHER (x);");
  // `table` still holds the name found above, so the empty result shows that the look-up resets
  // it.
  EXPECT_EQ(0, SearchConversationPhoneTableName(bare.db(), table));
  EXPECT_EQ("", table);
  EXPECT_EQ(3, SearchGroupName(bare.db(), "10", name));
}

}  // namespace
