// The damage table's rows of the chat readers and drivers: a store breaks
// part way (a statement made to fail on a chosen row, a page overwritten,
// an index gone, a table missing), and every record read before the
// damage, and every later chat and session, reaches the host with a 69 of
// the failure's code. The package scans an account as soon as its files
// are in, one document per account, so each row holds one account; that
// a failing account does not cost the later ones is the drivers' tests'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/DamageTable.h"

namespace {

using kit::BackupFile;
using kit::DamageCase;

std::string Sample(const std::string& name) { return kit::ReadSample(name); }

// Messages per chat of a list of chat objects under `messagesKey`.
std::vector<Json::ArrayIndex> MessageCounts(const Json::Value& chats, const char* messagesKey) {
  std::vector<Json::ArrayIndex> counts;
  for (const Json::Value& chat : chats) counts.push_back(chat[messagesKey].size());
  return counts;
}

// --- WhatsApp ---------------------------------------------------------------

constexpr char kWhatsAppShared[] = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";

// The sample: a one-to-one session with six messages, a group of two active
// members with six.
std::vector<BackupFile> WhatsAppBackup(const std::string& chatExtra = "") {
  return {BackupFile::Sql(kWhatsAppShared, "ChatStorage.sqlite", Sample("whatsapp/ChatStorage.sql") + chatExtra),
          BackupFile::Sql(kWhatsAppShared, "ContactsV2.sqlite", Sample("whatsapp/ContactsV2.sql"))};
}

void ExpectWhatsAppMessages(const Json::Value& doc, const std::vector<Json::ArrayIndex>& messages) {
  EXPECT_EQ(messages, MessageCounts(doc["whatsapp_chatsessions"], "messages"));
}

// The older store (a backup described by a Manifest.mbdb): Alice's session
// with three messages, then the club with two.
constexpr char kOlderWhatsApp[] = R"sql(
CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR,
  ZGROUPINFO INTEGER);
CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZISACTIVE INTEGER, ZCHATSESSION INTEGER,
  ZCONTACTNAME VARCHAR, ZMEMBERJID VARCHAR);
CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZGROUPEVENTTYPE INTEGER, ZISFROMME INTEGER,
  ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER, ZCHATSESSION INTEGER, ZMEDIAITEM INTEGER,
  ZMESSAGEDATE TIMESTAMP, ZFROMJID VARCHAR, ZPUSHNAME VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR);
CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION);
CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZAUTHORNAME VARCHAR, ZMEDIALOCALPATH VARCHAR,
  ZVCARDNAME VARCHAR, ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR);
INSERT INTO ZWACHATSESSION VALUES (1, 'alice@s.whatsapp.net', 'Alice', NULL), (2, 'a-1@g.us', 'Club', 1);
INSERT INTO ZWAGROUPMEMBER VALUES (1, 1, 2, 'Bruno', 'bruno@s.whatsapp.net');
INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZGROUPEVENTTYPE, ZMESSAGETYPE, ZTEXT) VALUES
  (1, 1, 0, 0, 'hi'), (2, 1, 0, 0, 'there'), (3, 1, 0, 0, 'again'), (4, 2, 0, 0, 'club'), (5, 2, 0, 0, 'news');
)sql";

// --- WeChat -----------------------------------------------------------------

constexpr char kWeChatDomain[] = "AppDomain-com.tencent.xin";
const std::string kWeChatFirst = "3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b";
// The chat table of the first session of the sample (wxid_ann).
constexpr char kAnnChatTable[] = "Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Ann's table made long enough to span several pages, so that its last
// page can be lost while the first ones still read.
const char kLongAnnChat[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
    "INSERT INTO Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 (MesLocalID, CreateTime, Message, Status, Type, Des) "
    "SELECT 1000 + i, 1609460000 + i, printf('later message %03d of a long afternoon of talk', i), 4, 1, 1 "
    "FROM n;";

std::vector<BackupFile> WeChatAccount(const std::string& md5, const std::string& chatExtra) {
  const std::string base = "Documents/" + md5;
  return {BackupFile::Sql(kWeChatDomain, base + "/session/session.db", Sample("wechat/session.sql")),
          BackupFile::Sql(kWeChatDomain, base + "/DB/MM.sqlite", Sample("wechat/MM.sql") + chatExtra),
          BackupFile::Sql(kWeChatDomain, base + "/DB/WCDB_Contact.sqlite", Sample("wechat/WCDB_Contact.sql")),
          BackupFile::Bytes(kWeChatDomain, base + "/mmsetting.archive", Sample("wechat/mmsetting.archive")),
          BackupFile::Sql(kWeChatDomain, base + "/fts/fts_message.db", Sample("wechat/fts_message.sql"))};
}


// Messages per session of the sample, in session order (the official
// account's session is left out).
constexpr Json::ArrayIndex kWeChatAnnMessages = 12;
constexpr Json::ArrayIndex kWeChatGroupMessages = 5;
constexpr Json::ArrayIndex kWeChatOwnMessages = 1;

// Overwrites the last page of Ann's table in the first account's store.
std::string LoseTheLastPageOfAnnsChat(const std::string& backup) {
  const std::string store = kit::DamagedFile(backup, kWeChatDomain, "Documents/" + kWeChatFirst + "/DB/MM.sqlite");
  const std::vector<int> pages = kit::PagesOf(store, kAnnChatTable, "leaf");
  if (pages.size() < 3) return "the chat table has too few pages";
  return kit::OverwritePage(store, pages.back(), '\xff') ? "" : "cannot overwrite the page";
}

// --- Viber ------------------------------------------------------------------

// Conversation 2 has nine messages, the group 10 three; Core Data indexes
// the conversation of every message.
std::vector<BackupFile> ViberBackup(const std::string& extra) {
  return {BackupFile::Sql("AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data",
                          Sample("viber/Contacts.sql") +
                              "CREATE INDEX ZVIBERMESSAGE_ZCONVERSATION_INDEX ON ZVIBERMESSAGE (ZCONVERSATION);" +
                              extra)};
}

// --- Line -------------------------------------------------------------------

constexpr char kLineDomain[] = "AppDomainGroup-group.com.linecorp.line";
constexpr char kLineAccount[] = "P_u7f3c2a9e4b1d6085c3e2f1a0b9d8c7e6";

// Core Data indexes the chat of every message: each chat's messages are
// found without scanning the others'.
constexpr char kLineMessageIndex[] = "CREATE INDEX ZMESSAGE_ZCHAT_INDEX ON ZMESSAGE (ZCHAT);";

std::string LineStorePath(const char* account) {
  return std::string("Library/Application Support/PrivateStore/") + account + "/Messages/Line.sqlite";
}

// --- Kik --------------------------------------------------------------------

constexpr char kKikDomain[] = "AppDomainGroup-group.com.kik.chat";
constexpr char kKikAccount[] = "4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99";

// Ada (four messages), the group (three, two members), then the messages
// of two senders that are in no chat.
std::vector<BackupFile> KikBackup(const std::string& extra) {
  return {BackupFile::Sql(kKikDomain, std::string("cores/private/") + kKikAccount + "/kik.sqlite",
                          Sample("kik/kik.sql") + extra)};
}

const bool kChatRows = kit::RegisterDamageCases({
    {"WhatsApp_MessageWalkBreaksPartWay", WhatsAppBackup(kit::FailingRowSql("ZWAMESSAGE", "Z_PK", 3)), nullptr,
     {kScanTypeWhatsApp}, kMsgWhatsApp, "whatsapp", 6,
     [](const Json::Value& doc) {
       // The first session keeps the two messages before the damage; the
       // group after it is whole.
       ExpectWhatsAppMessages(doc, {2, 6});
       EXPECT_EQ(2u, doc["whatsapp_chatsessions"][1]["group_members"].size());
     }},
    {"WhatsApp_MemberWalkBreaksPartWay", WhatsAppBackup(kit::FailingRowSql("ZWAGROUPMEMBER", "Z_PK", 2)), nullptr,
     {kScanTypeWhatsApp}, kMsgWhatsApp, "whatsapp", 6,
     [](const Json::Value& doc) {
       ExpectWhatsAppMessages(doc, {6, 6});
       ASSERT_EQ(1u, doc["whatsapp_chatsessions"][1]["group_members"].size());
       EXPECT_EQ("Alice Moreau", doc["whatsapp_chatsessions"][1]["group_members"][0]["member_name"].asString());
     }},
    // The push names are read once for every message; a step that fails
    // while reading them leaves the later names unknown and is reported.
    {"WhatsApp_PushNamesBreakPartWay", WhatsAppBackup(kit::FailingRowSql("ZWAPROFILEPUSHNAME", "Z_PK", 2)), nullptr,
     {kScanTypeWhatsApp}, kMsgWhatsApp, "whatsapp", 6,
     [](const Json::Value& doc) {
       ExpectWhatsAppMessages(doc, {6, 6});
       int named = 0;
       for (const Json::Value& session : doc["whatsapp_chatsessions"]) {
         for (const Json::Value& message : session["messages"]) {
           if (message["name_id"].asString() == "447700900123@s.whatsapp.net") ++named;
         }
       }
       EXPECT_EQ(6, named) << "the name read before the damage still serves";
     }},
    {"WhatsApp_DamagedMessageIndex", WhatsAppBackup(),
     [](const std::string& backup) {
       return kit::DestroyPagesOf(kit::DamagedFile(backup, kWhatsAppShared, "ChatStorage.sqlite"),
                                  "ZWAMESSAGE_ZCHATSESSION_INDEX")
                  ? ""
                  : "no such index";
     },
     {kScanTypeWhatsApp}, kMsgWhatsApp, "whatsapp", 6,
     // Every message still comes, read from the table itself.
     [](const Json::Value& doc) { ExpectWhatsAppMessages(doc, {6, 6}); }},
    {"WhatsApp_OlderStoreBreaksPartWay",
     {BackupFile::Sql("AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
                      kOlderWhatsApp + kit::FailingRowSql("ZWAMESSAGE", "Z_PK", 2))},
     nullptr, {kScanTypeWhatsApp}, kMsgWhatsApp, "whatsapp", 6,
     [](const Json::Value& doc) {
       ExpectWhatsAppMessages(doc, {1, 2});
       EXPECT_EQ("Bruno", doc["whatsapp_chatsessions"][1]["group_members"][0]["member_name"].asString());
     },
     // The package reads the Manifest.mbdb itself: the backup is of the
     // older kind.
     kit::DamageIntake::kBackupFolder, kit::ManifestKind::kManifestMbdb, 1, kit::BackupLayout::kFlat},

    {"WeChat_ChatTableLosesItsLastPage", WeChatAccount(kWeChatFirst, kLongAnnChat), &LoseTheLastPageOfAnnsChat,
     {kScanTypeWeChat}, kMsgWeChat, "wechat", 6,
     [](const Json::Value& doc) {
       // Ann's session keeps the messages before the lost page (the
       // sample's 12 and some of the 200 added); the later sessions are
       // whole: the group's five, the owner's one.
       ASSERT_EQ(1, doc["size"].asInt());
       const Json::Value& sessions = doc["wechat_users"][0]["sessions"];
       ASSERT_EQ(3u, sessions.size());
       const Json::Value& ann = sessions[0]["content"];
       EXPECT_EQ("Happy new year!", ann[0]["text"].asString());
       EXPECT_GT(ann.size(), kWeChatAnnMessages);
       EXPECT_LT(ann.size(), kWeChatAnnMessages + 200);
       EXPECT_EQ(kWeChatGroupMessages, sessions[1]["content"].size());
       EXPECT_EQ(kWeChatOwnMessages, sessions[2]["content"].size());
     }},

    {"Viber_MessageWalkBreaksPartWay", ViberBackup(kit::FailingRowSql("ZVIBERMESSAGE", "Z_PK", 5)), nullptr,
     {kScanTypeViber}, kMsgViber, "viber", 6,
     [](const Json::Value& doc) {
       // The conversation keeps its first four messages; the group after
       // it and the call list are whole.
       EXPECT_EQ((std::vector<Json::ArrayIndex>{4, 3}), MessageCounts(doc["viber_chat_session"], "messages"));
       EXPECT_EQ(3u, doc["viber_calls"].size());
     }},
    {"Viber_JoinWalkBreaksPartWay", ViberBackup(kit::FailingRowSql("ZCONVERSATION", "Z_PK", 10)), nullptr,
     {kScanTypeViber}, kMsgViber, "viber", 6,
     [](const Json::Value& doc) {
       // The conversation whose join row came before the damage.
       EXPECT_EQ((std::vector<Json::ArrayIndex>{9}), MessageCounts(doc["viber_chat_session"], "messages"));
       EXPECT_EQ("Ada Lovelace", doc["viber_chat_session"][0]["session_name"].asString());
       EXPECT_EQ(3u, doc["viber_calls"].size());
     }},

    {"Line_ChatBreaksPartWay",
     {BackupFile::Sql(kLineDomain, LineStorePath(kLineAccount),
                      Sample("line/Line.sql") + kLineMessageIndex + kit::FailingRowSql("ZMESSAGE", "Z_PK", 3))},
     nullptr, {kScanTypeLine}, kMsgLine, "line", 6,
     [](const Json::Value& doc) {
       // Ada's chat keeps the two messages before the damage; the room, the
       // group and the user list after it are whole.
       ASSERT_EQ(1, doc["size"].asInt());
       const Json::Value& account = doc["line_accounts"][0];
       EXPECT_EQ((std::vector<Json::ArrayIndex>{2, 1, 1}), MessageCounts(account["line_chat_sessions"], "messages"));
       ASSERT_EQ(1u, account["user_info"].size());
       EXPECT_EQ("Eve", account["user_info"][0]["ZNAME"].asString());
     }},

    {"Kik_GroupWithoutItsMemberTable", KikBackup("DROP TABLE Z_6MEMBERS;"), nullptr, {kScanTypeKik}, kMsgKik, "kik",
     3,
     [](const Json::Value& doc) {
       // The group keeps its messages; the chats in no chat still come.
       ASSERT_EQ(1, doc["size"].asInt());
       const Json::Value& chats = doc["kik_accounts"][0]["kik_chat_sessions"];
       EXPECT_EQ((std::vector<Json::ArrayIndex>{4, 3, 2, 1}), MessageCounts(chats, "messages"));
       EXPECT_EQ(0u, chats[1]["group_members"].size());
     }},
    {"Kik_MessageWalkBreaksPartWay", KikBackup(kit::FailingRowSql("ZKIKMESSAGE", "Z_PK", 3)), nullptr,
     {kScanTypeKik}, kMsgKik, "kik", 6,
     [](const Json::Value& doc) {
       // Ada keeps the two messages before the damage; the group after it
       // is whole. The pass over messages in no chat meets the damage
       // before any of them.
       ASSERT_EQ(1, doc["size"].asInt());
       const Json::Value& chats = doc["kik_accounts"][0]["kik_chat_sessions"];
       EXPECT_EQ((std::vector<Json::ArrayIndex>{2, 3}), MessageCounts(chats, "messages"));
     }},
});

}  // namespace
