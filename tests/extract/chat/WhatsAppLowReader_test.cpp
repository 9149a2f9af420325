#include "extract/chat/WhatsAppLowReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppReader.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

constexpr char kRows[] = R"sql(
INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME, ZGROUPINFO, ZLASTMESSAGEDATE) VALUES
  (1, 'alice@s.whatsapp.net', 'Alice', NULL, 400000000.5),
  (2, 'a@b@g.us', 'Club', 1, NULL),
  (3, 'no-at-sign', NULL, 0, NULL);
INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZISACTIVE, ZCONTACTNAME, ZMEMBERJID) VALUES
  (1, 2, 1, 'Bruno', 'bruno@s.whatsapp.net'),
  (2, 2, 0, 'Gone', 'gone@s.whatsapp.net'),
  (3, 2, 1, NULL, 'no-at-sign'),
  (4, 1, 1, 'Elsewhere', 'other@s.whatsapp.net');
INSERT INTO ZWAMEDIAITEM (Z_PK, ZMEDIALOCALPATH, ZXMPPTHUMBPATH, ZAUTHORNAME, ZFILESIZE) VALUES
  (1, NULL, NULL, NULL, 10),
  (2, 'Media/alice/x.jpg', 'Media/alice/x.thumb', NULL, 3000000000),
  (3, NULL, NULL, NULL, NULL),
  (4, 'Media/alice/a.b.pdf', '', 'a.b.pdf', NULL),
  (5, '', NULL, NULL, NULL);
INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMEDIAITEM, ZGROUPEVENTTYPE, ZMESSAGETYPE, ZTEXT,
                        ZPUSHNAME, ZISFROMME, ZMESSAGEDATE) VALUES
  (1, 1, NULL, NULL, 0, 'hi', 'Alice', 0, 400000000),
  (2, 1, NULL, 2, 10, NULL, NULL, NULL, NULL),
  (3, 1, NULL, 0, 6, NULL, NULL, NULL, NULL),
  (4, 1, NULL, 2, NULL, NULL, NULL, NULL, NULL),
  (5, 1, 1, 0, 1, NULL, NULL, NULL, NULL),
  (6, 1, 2, 0, 1, NULL, NULL, NULL, NULL),
  (7, 1, 3, 0, 8, NULL, NULL, NULL, NULL),
  (8, 1, 4, 0, 8, NULL, NULL, NULL, NULL),
  (9, 1, 5, 0, NULL, NULL, NULL, NULL, NULL),
  (10, 1, -1, 0, 2, NULL, NULL, NULL, NULL),
  (11, 2, NULL, 4, 6, 'Club', NULL, NULL, NULL);
)sql";

constexpr char kBackup[] = "/old-backup";

std::string Backup(const std::string& relative) {
  return kit::BackupFilePath(kBackup, kWhatsAppSharedDomain, relative, kit::BackupLayout::kFlat);
}

class WhatsAppLowReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory = false;  // older backups are flat
    s_config_folder = BRINDLE_CONFIG_DIR;
  }
  Json::Value ReadDocument(const std::string& sql, int expectedCode = kResultOk) {
    kit::TempStore store(whatsapp_stores::InOneTransaction(sql), "ChatStorage.sqlite");
    EXPECT_EQ("", store.error());
    std::vector<WhatsAppLowVersionInfo> sessions;
    EXPECT_EQ(expectedCode, SearchwhatsAppLowVersion(store.db(), kBackup, sessions));
    return PackageLowWhatsAppToJson(sessions);
  }
  kit::GlobalsGuard globals_;
};

TEST_F(WhatsAppLowReaderTest, SessionsMembersAndProfilePictures) {
  Json::Value doc = ReadDocument(std::string(whatsapp_stores::kOlderChatSchema) + kRows);
  EXPECT_EQ((std::vector<std::string>{"size", "whatsapp_chatsessions"}), doc.getMemberNames());
  EXPECT_EQ(3, doc["size"].asInt());
  const Json::Value& list = doc["whatsapp_chatsessions"];
  ASSERT_EQ(3u, list.size());

  const Json::Value& alice = list[0];
  EXPECT_EQ(1, alice["Z_PK"].asInt64());
  EXPECT_TRUE(alice["Z_PK"].isIntegral());
  EXPECT_EQ("alice@s.whatsapp.net", alice["contact_id"].asString());
  EXPECT_EQ("0", alice["is_group"].asString());  // NULL ZGROUPINFO
  EXPECT_FALSE(alice.isMember("ZGROUPINFO"));
  EXPECT_FALSE(alice.isMember("group_members"));
  EXPECT_EQ("Media/Profile/alice.jpg", alice["media_path"].asString());
  EXPECT_EQ("Media/Profile/alice.thumb", alice["media_path_thumb"].asString());
  EXPECT_EQ(Backup("Media/Profile/alice.jpg"), alice["media_backup"].asString());
  EXPECT_EQ(Backup("Media/Profile/alice.thumb"), alice["media_thumb_backup"].asString());
  EXPECT_FALSE(alice.isMember("media_restore"));
  EXPECT_EQ(10u, alice["messages"].size());

  // Two at signs: the name is the part before the last one.
  const Json::Value& club = list[1];
  EXPECT_EQ("1", club["is_group"].asString());
  EXPECT_EQ("Media/Profile/a@b.jpg", club["media_path"].asString());
  const Json::Value& members = club["group_members"];
  ASSERT_EQ(2u, members.size());
  EXPECT_EQ("Bruno", members[0]["member_name"].asString());
  EXPECT_EQ("bruno@s.whatsapp.net", members[0]["member_id"].asString());
  EXPECT_EQ(Backup("Media/Profile/bruno.jpg"), members[0]["media_backup"].asString());
  EXPECT_EQ((std::vector<std::string>{"member_id"}), members[1].getMemberNames());
  ASSERT_EQ(1u, club["messages"].size());
  EXPECT_EQ("29", club["messages"][0]["type"].asString());

  // No at sign: no picture; no name, no messages: no keys.
  const Json::Value& bare = list[2];
  EXPECT_EQ((std::vector<std::string>{"ZGROUPINFO", "Z_PK", "contact_id", "is_group"}),
            bare.getMemberNames());
  EXPECT_EQ("0", bare["is_group"].asString());  // ZGROUPINFO 0
}

TEST_F(WhatsAppLowReaderTest, MessageKindsAndMedia) {
  Json::Value doc = ReadDocument(std::string(whatsapp_stores::kOlderChatSchema) + kRows);
  const Json::Value& messages = doc["whatsapp_chatsessions"][0]["messages"];
  ASSERT_EQ(10u, messages.size());
  const char kNone[] = "<none>";
  struct Case {
    const char* what;
    int index;
    const char* type;
    const char* mediaType;
    const char* path;  // kNone: no media path texts
    const char* thumb;
  };
  const Case cases[] = {
      {"NULL event, no media: no type", 0, kNone, kNone, kNone, kNone},
      {"event 2 as a change", 1, "13", kNone, kNone, kNone},
      {"event 0", 2, "0", kNone, kNone, kNone},
      {"event without a kind", 3, "0", kNone, kNone, kNone},
      {"media without paths", 4, "1", kNone, "", ""},
      {"media with paths", 5, "1", kNone, "Library/Media/alice/x.jpg", "Library/Media/alice/x.thumb"},
      {"document without a name", 6, "4", kNone, "", ""},
      {"named document", 7, "4", "4", "Library/Media/alice/a.b.pdf", ""},
      {"media without a kind", 8, kNone, kNone, "", ""},
      {"negative media item counts as media", 9, "3", kNone, "", ""},
  };
  auto text = [&](const Json::Value& m, const char* key) {
    return m.isMember(key) ? m[key].asString() : std::string(kNone);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json::Value& m = messages[c.index];
    EXPECT_EQ(c.type, text(m, "type"));
    EXPECT_EQ(c.mediaType, text(m, "media_type"));
    EXPECT_EQ(c.path, text(m, "media_path"));
    EXPECT_EQ(c.thumb, text(m, "media_path_thumb"));
    EXPECT_EQ(text(m, "media_path") == kNone, !m.isMember("media_backup"));
  }
  EXPECT_EQ(Backup("Library/Media/alice/x.jpg"), messages[5]["media_backup"].asString());
  EXPECT_EQ(Backup("Library/Media/alice/x.thumb"), messages[5]["media_thumb_backup"].asString());
  EXPECT_EQ("", messages[4]["media_backup"].asString());

  // Columns as stored; NULL ones are missing.
  const Json::Value& first = messages[0];
  EXPECT_EQ("hi", first["text"].asString());
  EXPECT_EQ("Alice", first["send_name"].asString());
  EXPECT_EQ(400000000, first["ZMESSAGEDATE"].asInt64());
  EXPECT_EQ(0, first["ZISFROMME"].asInt());
  EXPECT_FALSE(first.isMember("ZMEDIAITEM"));
  EXPECT_FALSE(first.isMember("ZGROUPEVENTTYPE"));
  EXPECT_FALSE(first.isMember("from_id"));
  EXPECT_FALSE(messages[1].isMember("text"));
  EXPECT_EQ(2, messages[1]["ZGROUPEVENTTYPE"].asInt());
}

TEST_F(WhatsAppLowReaderTest, EmptyStoreAndFailures) {
  Json::Value empty = ReadDocument(whatsapp_stores::kOlderChatSchema);
  Json::Value expected;
  expected["size"] = 0;
  EXPECT_EQ(expected, empty);

  // A failure costs only what it leaves unread: the sessions, and every
  // later one, keep what their member and message walks read.
  const std::string schema = whatsapp_stores::kOlderChatSchema;
  const char kFailingStep[] =
      "ALTER TABLE %s RENAME TO saved; CREATE VIEW %s AS SELECT * FROM saved"
      " WHERE CASE WHEN Z_PK = 3 THEN abs(-9223372036854775808) ELSE 1 END;";
  auto failingStep = [&](const char* table) { return StringPrintf(kFailingStep, table, table); };
  struct Case {
    const char* what;
    std::string sql;
    int code;
    std::vector<Json::ArrayIndex> messages;  // per session
    Json::ArrayIndex groupMembers;
  };
  const Case cases[] = {
      {"no session table", "CREATE TABLE other (x);", kResultPrepareFailed, {}, 0},
      {"no member table", schema + kRows + "DROP TABLE ZWAGROUPMEMBER;", kResultPrepareFailed, {10, 1, 0}, 0},
      {"no media table", schema + kRows + "DROP TABLE ZWAMEDIAITEM;", kResultPrepareFailed, {0, 0, 0}, 2},
      {"session step fails", schema + kRows + failingStep("ZWACHATSESSION"), kResultStepFailed, {10, 1}, 2},
      // The older store has no index: every session's scan meets the
      // damaged row, and the sessions still come.
      {"message step fails", schema + kRows + failingStep("ZWAMESSAGE"), kResultStepFailed, {2, 0, 0}, 2},
      {"member step fails", schema + kRows + failingStep("ZWAGROUPMEMBER"), kResultStepFailed, {10, 1, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = ReadDocument(c.sql, c.code);
    std::vector<Json::ArrayIndex> messages;
    for (const Json::Value& session : doc["whatsapp_chatsessions"]) messages.push_back(session["messages"].size());
    EXPECT_EQ(c.messages, messages);
    EXPECT_EQ(c.groupMembers, doc["whatsapp_chatsessions"][1]["group_members"].size());
  }
}

// A column the store lacks reads as NULL: its key is absent, as for a NULL.
TEST_F(WhatsAppLowReaderTest, AColumnTheStoreLacksReadsAsAbsent) {
  Json::Value doc = ReadDocument(std::string(whatsapp_stores::kOlderChatSchema) + kRows +
                                 "ALTER TABLE ZWACHATSESSION DROP COLUMN ZPARTNERNAME;"
                                 "ALTER TABLE ZWAGROUPMEMBER DROP COLUMN ZCONTACTNAME;"
                                 "ALTER TABLE ZWAMESSAGE DROP COLUMN ZTEXT;"
                                 "ALTER TABLE ZWAMEDIAITEM DROP COLUMN ZAUTHORNAME;",
                                 kResultOk);
  const Json::Value& sessions = doc["whatsapp_chatsessions"];
  ASSERT_EQ(3u, sessions.size());
  EXPECT_FALSE(sessions[0].isMember("name"));
  EXPECT_EQ("alice@s.whatsapp.net", sessions[0]["contact_id"].asString());
  ASSERT_EQ(10u, sessions[0]["messages"].size());
  EXPECT_FALSE(sessions[0]["messages"][0].isMember("text"));
  EXPECT_EQ("Alice", sessions[0]["messages"][0]["send_name"].asString());
  // A document without its name: no "media_type", "type" still 4.
  EXPECT_FALSE(sessions[0]["messages"][7].isMember("media_type"));
  EXPECT_EQ("4", sessions[0]["messages"][7]["type"].asString());
  ASSERT_EQ(2u, sessions[1]["group_members"].size());
  EXPECT_FALSE(sessions[1]["group_members"][0].isMember("member_name"));
  EXPECT_EQ("bruno@s.whatsapp.net", sessions[1]["group_members"][0]["member_id"].asString());
}

TEST_F(WhatsAppLowReaderTest, SetLowMediaItemKeepsExistingValues) {
  TableColumnInfo record;
  record.InsertNameProp("media_path", std::string("first"));
  SetLowMediaItem("p", "t", "b", "tb", record);
  EXPECT_EQ((std::map<std::string, std::string>{{"media_path", "first"},
                                                {"media_path_thumb", "t"},
                                                {"media_backup", "b"},
                                                {"media_thumb_backup", "tb"}}),
            record.texts);
}

}  // namespace
