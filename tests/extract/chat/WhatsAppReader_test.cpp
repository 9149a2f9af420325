#include "extract/chat/WhatsAppReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppDocument.h"
#include "extract/chat/WhatsAppMessageReader.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kBackup[] = "/backup";

std::string SampleSql(const char* name) {
  return kit::ReadSample(std::string("whatsapp/") + name);
}

// Where a file of the shared container lies in kBackup, named by the kit.
std::string Backup(const std::string& relative) {
  return kit::BackupFilePath(kBackup, kWhatsAppSharedDomain, relative,
                             kit::BackupLayout::kSubfolders);
}

template <typename T>
const T* Find(const std::vector<std::pair<std::string, T>>& list, const std::string& name) {
  for (const auto& kv : list) {
    if (kv.first == name) return &kv.second;
  }
  return nullptr;
}

const char kAbsent[] = "<absent>";

std::string Text(const TableBasic& r, const std::string& name) {
  const std::string* v = Find(r.texts, name);
  return v ? *v : kAbsent;
}
long long Int(const TableBasic& r, const std::string& name) {
  const long long* v = Find(r.integers, name);
  return v ? *v : LLONG_MIN;
}
double Real(const TableBasic& r, const std::string& name) {
  const double* v = Find(r.reals, name);
  return v ? *v : -1e300;
}
std::vector<unsigned char> Blob(const TableBasic& r, const std::string& name) {
  const std::vector<unsigned char>* v = Find(r.blobs, name);
  return v ? *v : std::vector<unsigned char>{0xEE};
}

class WhatsAppReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    has_subdirectory = true;
    s_config_folder = BRINDLE_CONFIG_DIR;
    deal_control = nullptr;
  }

  // Builds the two stores from SQL text and opens them.
  void Build(const std::string& chatSql, const std::string& contactsSql) {
    chat_.reset();
    contacts_.reset();
    using whatsapp_stores::InOneTransaction;
    ASSERT_EQ("", kit::MakeSqliteFromSql(dir_.Path("ChatStorage.sqlite"), InOneTransaction(chatSql)));
    ASSERT_EQ("", kit::MakeSqliteFromSql(dir_.Path("ContactsV2.sqlite"), InOneTransaction(contactsSql)));
    chat_ = std::make_unique<kit::SqliteDb>(dir_.Path("ChatStorage.sqlite"));
    contacts_ = std::make_unique<kit::SqliteDb>(dir_.Path("ContactsV2.sqlite"));
    ASSERT_TRUE(chat_->ok() && contacts_->ok());
  }
  void BuildSample(const std::string& chatExtra = "", const std::string& contactsExtra = "") {
    Build(SampleSql("ChatStorage.sql") + chatExtra, SampleSql("ContactsV2.sql") + contactsExtra);
  }
  // One one-to-one session (Z_PK 1) with the given media items and messages.
  void BuildMessages(const std::string& rows) {
    Build(whatsapp_stores::ChatSchema() +
              "INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID) VALUES (1, 'a@s.whatsapp.net');" + rows,
          whatsapp_stores::ContactsSchema());
  }

  int Read(std::vector<ChatSessionInfoExtend>& out, const char* backupDir = kBackup) {
    return SearchWhatsAppChatSessionDataExtend(nullptr, chat_->get(), contacts_->get(), backupDir, out);
  }
  std::vector<TableBasic> Messages() {
    std::vector<ChatSessionInfoExtend> sessions;
    EXPECT_EQ(kResultOk, Read(sessions));
    return sessions.empty() ? std::vector<TableBasic>() : sessions[0].messages;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  std::unique_ptr<kit::SqliteDb> chat_, contacts_;
};

TEST_F(WhatsAppReaderTest, ReadsOneToOneAndGroupSessions) {
  BuildSample();
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  ASSERT_EQ(2u, sessions.size());

  const ChatSessionInfoExtend& alice = sessions[0];
  EXPECT_EQ(1, Int(alice.session, "Z_PK"));
  EXPECT_EQ(7, Int(alice.session, "Z_ENT"));
  EXPECT_EQ(41, Int(alice.session, "ZCONTACTABID"));
  EXPECT_EQ(12, Int(alice.session, "profile_ent"));
  EXPECT_EQ(0, Int(alice.session, "ZGROUPINFO"));  // NULL
  EXPECT_EQ(699000000.0, Real(alice.session, "ZREQUESTDATE"));
  EXPECT_EQ(699402600.0, Real(alice.session, "ZLASTMESSAGEDATE"));  // .25 dropped
  EXPECT_EQ(0.0, Real(alice.session, "ZLOCATIONSHARINGENDDATE"));
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(alice.session, "contact_id"));
  EXPECT_EQ("Alice Moreau", Text(alice.session, "name"));
  EXPECT_EQ("C1-ALICE", Text(alice.session, "contact_identifier"));
  EXPECT_EQ("", Text(alice.session, "ZETAG"));
  EXPECT_EQ("1650000000", Text(alice.session, "ZPICTUREID"));
  EXPECT_EQ("0", Text(alice.session, "is_group"));
  const std::string picture = "Media/Profile/447700900123-1650000000";
  EXPECT_EQ(picture, Text(alice.session, "ZPATH"));
  EXPECT_EQ(picture + ".jpg", Text(alice.session, "media_path"));
  EXPECT_EQ(picture + ".thumb", Text(alice.session, "media_path_thumb"));
  EXPECT_EQ(Backup(picture + ".jpg"), Text(alice.session, "media_backup"));
  EXPECT_EQ(Backup(picture + ".thumb"), Text(alice.session, "media_thumb_backup"));
  EXPECT_EQ(picture, Text(alice.session, "media_restore"));
  EXPECT_EQ(picture, Text(alice.session, "media_thumb_restore"));
  EXPECT_TRUE(alice.groupInfo.integers.empty() && alice.groupInfo.texts.empty());
  EXPECT_TRUE(alice.members.empty());
  EXPECT_EQ(6u, alice.messages.size());

  const ChatSessionInfoExtend& club = sessions[1];
  EXPECT_EQ("1", Text(club.session, "is_group"));
  EXPECT_EQ("Climbing club", Text(club.session, "name"));
  // The group's row, typed as stored; NULL columns absent.
  const TableColumnInfo& info = club.groupInfo;
  EXPECT_EQ(6, info.integers.at("group_info_ent"));
  EXPECT_EQ(3, info.integers.at("group_info_opt"));
  EXPECT_EQ(699489000, info.integers.at("ZSUBJECTTIMESTAMP"));
  EXPECT_EQ(662688000.5, info.reals.at("ZCREATIONDATE"));
  EXPECT_EQ("1660000000", info.texts.at("group_picture_id"));
  EXPECT_EQ("447700900123@s.whatsapp.net", info.texts.at("ZCREATORJID"));
  EXPECT_EQ(0u, info.texts.count("ZSOURCEJID"));
  EXPECT_EQ(0u, info.integers.count("ZLASTMESSAGEOWNER"));

  // Dana has left the group: only the active members.
  ASSERT_EQ(2u, club.members.size());
  const TableBasic& named = club.members[0];
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(named, "member_id"));
  EXPECT_EQ("Alice Moreau", Text(named, "ZCONTACTNAME"));
  EXPECT_EQ("Alice Moreau", Text(named, "member_name"));
  EXPECT_EQ(1, Int(named, "ZISADMIN"));
  EXPECT_EQ(1, Int(named, "ZISACTIVE"));
  EXPECT_EQ(5, Int(named, "Z_ENT"));
  EXPECT_EQ(12, Int(named, "profile_ent"));
  EXPECT_EQ(699000000, Int(named, "ZREQUESTDATE"));
  EXPECT_EQ(Backup(picture + ".jpg"), Text(named, "media_backup"));
  const TableBasic& unnamed = club.members[1];
  EXPECT_EQ("447700900456@s.whatsapp.net", Text(unnamed, "member_id"));
  EXPECT_EQ("", Text(unnamed, "ZCONTACTNAME"));
  EXPECT_EQ("", Text(unnamed, "member_name"));
  EXPECT_EQ("Media/Profile/447700900456-1670000000.jpg", Text(unnamed, "media_path"));

  std::vector<std::string> types;
  for (const TableBasic& m : club.messages) types.push_back(Text(m, "type"));
  EXPECT_EQ((std::vector<std::string>{"20", "21", "0", "2", "7", "29"}), types);
}

TEST_F(WhatsAppReaderTest, ReadsMediaContactCardsSendersAndReceipts) {
  BuildSample();
  std::vector<TableBasic> messages = Messages();
  ASSERT_EQ(6u, messages.size());

  const TableBasic& text = messages[0];
  EXPECT_EQ("Climbing on Saturday?", Text(text, "text"));
  EXPECT_EQ("699400000", Text(text, "send_date"));
  EXPECT_EQ("Alice", Text(text, "send_name"));
  EXPECT_EQ("0", Text(text, "type"));
  EXPECT_EQ(kAbsent, Text(text, "media_path"));
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(text, "name_id"));  // by push name
  EXPECT_EQ(LLONG_MIN, Int(text, "has_msg_info"));
  EXPECT_EQ(std::vector<unsigned char>{}, Blob(text, "ZMEDIAKEY"));

  const TableBasic& mine = messages[1];
  EXPECT_EQ(1, Int(mine, "ZISFROMME"));
  EXPECT_EQ(kAbsent, Text(mine, "name_id"));  // no push name, no member
  EXPECT_EQ(1, Int(mine, "has_msg_info"));
  EXPECT_EQ(10, Int(mine, "info_ent"));
  EXPECT_EQ(1, Int(mine, "info_opt"));
  EXPECT_EQ(14u, Blob(mine, "ZRECEIPTINFO").size());

  const TableBasic& photo = messages[2];
  const std::string local = "Media/447700900123@s.whatsapp.net/3/a/3a1f0c2e-7d51.jpg";
  const std::string thumb = "Media/447700900123@s.whatsapp.net/3/a/3a1f0c2e-7d51.thumb";
  EXPECT_EQ("1", Text(photo, "type"));
  EXPECT_EQ("Message/" + local, Text(photo, "media_path"));
  EXPECT_EQ("Message/" + thumb, Text(photo, "media_path_thumb"));
  EXPECT_EQ(Backup("Message/" + local), Text(photo, "media_backup"));
  EXPECT_EQ(Backup("Message/" + thumb), Text(photo, "media_thumb_backup"));
  EXPECT_EQ(local, Text(photo, "media_restore"));
  EXPECT_EQ(thumb, Text(photo, "media_thumb_restore"));
  EXPECT_EQ(183442, Int(photo, "ZFILESIZE"));
  EXPECT_EQ(9, Int(photo, "media_ent"));
  EXPECT_DOUBLE_EQ(1.3333, Real(photo, "ZASPECTRATIO"));
  EXPECT_EQ((std::vector<unsigned char>{0x0a, 0x1b, 0x2c, 0x3d}), Blob(photo, "ZMEDIAKEY"));
  EXPECT_EQ(std::vector<unsigned char>{}, Blob(photo, "ZMETADATA"));

  const TableBasic& card = messages[3];
  EXPECT_EQ("8", Text(card, "type"));
  EXPECT_EQ("Bruno Keller", Text(card, "ZVCARDNAME"));
  EXPECT_NE(std::string::npos, Text(card, "ZVCARDSTRING").find("FN:Bruno Keller"));
  EXPECT_EQ(1, Int(card, "is_vcard"));
  EXPECT_EQ(14, Int(card, "vcard_ent"));
  EXPECT_EQ(1, Int(card, "vcard_opt"));
  EXPECT_EQ(0, Int(card, "vcard_is_from_me"));
  EXPECT_EQ(1, Int(card, "ZTRUSTEDWHENINDEXED"));
  EXPECT_EQ(699402000.5, Real(card, "ZDATE"));
  EXPECT_EQ("447700900321@s.whatsapp.net", Text(card, "ZWHATSAPPID"));
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(card, "ZSENDERJID"));
  // A media item without files still carries the six path texts.
  EXPECT_EQ("", Text(card, "media_path"));
  EXPECT_EQ("", Text(card, "media_restore"));

  const TableBasic& document = messages[4];
  EXPECT_EQ("4", Text(document, "type"));
  EXPECT_EQ("4", Text(document, "media_type"));  // .pdf is a document
  EXPECT_EQ("itinerary.final.pdf", Text(document, "ZAUTHORNAME"));
  EXPECT_EQ(LLONG_MIN, Int(document, "is_vcard"));
}

TEST_F(WhatsAppReaderTest, MessageKinds) {
  struct Case {
    const char* what;
    const char* mediaItem;   // ZMEDIAITEM as SQL
    const char* groupEvent;  // ZGROUPEVENTTYPE as SQL
    const char* messageType;
    const char* author;      // ZAUTHORNAME of the media item as SQL
    const char* type;
    const char* mediaType;   // kAbsent: none
  };
  const Case cases[] = {
      {"member added note", "NULL", "2", "6", "NULL", "21", kAbsent},
      {"member added change", "NULL", "2", "10", "NULL", "13", kAbsent},
      {"member added, other kind", "NULL", "2", "0", "NULL", "0", kAbsent},
      {"event 1", "NULL", "1", "6", "NULL", "20", kAbsent},
      {"event 1 change", "NULL", "1", "10", "NULL", "0", kAbsent},
      {"event 3", "NULL", "3", "6", "NULL", "23", kAbsent},
      {"event 4 note", "NULL", "4", "6", "NULL", "29", kAbsent},
      {"event 4 change", "NULL", "4", "10", "NULL", "10", kAbsent},
      {"event 8", "NULL", "8", "6", "NULL", "24", kAbsent},
      {"event 12", "NULL", "12", "6", "NULL", "25", kAbsent},
      {"event 17", "NULL", "17", "6", "NULL", "28", kAbsent},
      {"unknown event", "NULL", "5", "6", "NULL", "0", kAbsent},
      {"no event", "NULL", "0", "6", "NULL", "0", kAbsent},
      {"NULL event", "NULL", "NULL", "NULL", "NULL", "0", kAbsent},
      {"media item 0 is none", "0", "2", "6", "NULL", "21", kAbsent},
      {"negative media item is none", "-1", "4", "10", "NULL", "10", kAbsent},
      {"media text", "1", "0", "0", "NULL", "0", kAbsent},
      {"media 10", "1", "0", "10", "NULL", "0", kAbsent},
      {"image", "1", "0", "1", "NULL", "1", kAbsent},
      {"image 15", "1", "0", "15", "NULL", "1", kAbsent},
      {"kind 2", "1", "0", "2", "NULL", "3", kAbsent},
      {"kind 11", "1", "0", "11", "NULL", "3", kAbsent},
      {"kind 3", "1", "0", "3", "NULL", "2", kAbsent},
      {"contact card", "1", "0", "4", "NULL", "8", kAbsent},
      {"location", "1", "0", "5", "NULL", "7", kAbsent},
      {"kind 6 with media", "1", "2", "6", "NULL", "-1", kAbsent},
      {"kind 7", "1", "0", "7", "NULL", "-1", kAbsent},
      {"kind 9", "1", "0", "9", "NULL", "-1", kAbsent},
      {"kind 12", "1", "0", "12", "NULL", "-1", kAbsent},
      {"kind 14", "1", "0", "14", "NULL", "-1", kAbsent},
      {"kind 16", "1", "0", "16", "NULL", "-1", kAbsent},
      {"negative kind", "1", "0", "-3", "NULL", "-1", kAbsent},
      {"pdf, suffix from the last dot", "1", "0", "8", "'report.final.pdf'", "4", "4"},
      {"image document", "1", "0", "8", "'scan.JPG'", "4", "1"},
      {"document without a dot", "1", "0", "8", "'notes'", "4", "-1"},
      {"document of an unknown kind", "1", "0", "8", "'data.xyz'", "4", "-1"},
      {"document without a name", "1", "0", "8", "NULL", "4", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildMessages(std::string("INSERT INTO ZWAMEDIAITEM (Z_PK, ZAUTHORNAME) VALUES (1, ") + c.author +
                  "); INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMEDIAITEM, ZGROUPEVENTTYPE, "
                  "ZMESSAGETYPE) VALUES (1, 1, " + c.mediaItem + ", " + c.groupEvent + ", " +
                  c.messageType + ");");
    std::vector<TableBasic> messages = Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(c.type, Text(messages[0], "type"));
    EXPECT_EQ(c.mediaType, Text(messages[0], "media_type"));
    EXPECT_EQ(std::string(c.mediaItem) == "1" ? "" : kAbsent, Text(messages[0], "media_restore"));
  }
}

TEST_F(WhatsAppReaderTest, MediaPathsAreHashedIntoTheBackup) {
  struct Case {
    const char* what;
    const char* local;  // SQL
    const char* thumb;  // SQL
    const char* backupDir;
    std::vector<std::string> paths;  // the six texts
  };
  const std::string jpg = "Media/a@s.whatsapp.net/1/2/p.jpg";
  const std::string thb = "Media/a@s.whatsapp.net/1/2/p.thumb";
  const std::string escape = "../../../../etc/passwd";
  const Case cases[] = {
      {"file and thumbnail", "'Media/a@s.whatsapp.net/1/2/p.jpg'",
       "'Media/a@s.whatsapp.net/1/2/p.thumb'", kBackup,
       {"Message/" + jpg, "Message/" + thb, Backup("Message/" + jpg), Backup("Message/" + thb), jpg,
        thb}},
      {"file without thumbnail", "'Media/a@s.whatsapp.net/1/2/p.jpg'", "NULL", kBackup,
       {"Message/" + jpg, "", Backup("Message/" + jpg), "", jpg, ""}},
      {"neither", "NULL", "''", kBackup, {"", "", "", "", "", ""}},
      {"no backup folder", "'Media/a@s.whatsapp.net/1/2/p.jpg'",
       "'Media/a@s.whatsapp.net/1/2/p.thumb'", nullptr, {"", "", "", "", jpg, thb}},
      // A stored path is only ever hashed: it cannot lead out of the backup.
      {"path leading out", "'../../../../etc/passwd'", "'/etc/shadow'", kBackup,
       {"Message/" + escape, "Message//etc/shadow", Backup("Message/" + escape),
        Backup("Message//etc/shadow"), escape, "/etc/shadow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildMessages(std::string("INSERT INTO ZWAMEDIAITEM (Z_PK, ZMEDIALOCALPATH, ZXMPPTHUMBPATH) "
                              "VALUES (7, ") + c.local + ", " + c.thumb + ");"
                  "INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMEDIAITEM, ZMESSAGETYPE) "
                  "VALUES (1, 1, 7, 1);");
    std::vector<ChatSessionInfoExtend> sessions;
    ASSERT_EQ(kResultOk, Read(sessions, c.backupDir));
    ASSERT_EQ(1u, sessions.size());
    ASSERT_EQ(1u, sessions[0].messages.size());
    const TableBasic& m = sessions[0].messages[0];
    EXPECT_EQ(c.paths, (std::vector<std::string>{Text(m, "media_path"), Text(m, "media_path_thumb"),
                                                 Text(m, "media_backup"), Text(m, "media_thumb_backup"),
                                                 Text(m, "media_restore"), Text(m, "media_thumb_restore")}));
    const std::string backup = Text(m, "media_backup");
    if (!backup.empty()) {
      ASSERT_EQ(0u, backup.find("/backup/"));
      EXPECT_EQ(std::string::npos, backup.find(".."));
      EXPECT_EQ(std::string("/backup/").size() + 3 + 40, backup.size());
    }
  }
}

TEST_F(WhatsAppReaderTest, SessionWithoutPictureAndWithoutBackupFolder) {
  BuildSample("DELETE FROM ZWAPROFILEPICTUREITEM WHERE Z_PK = 1;");
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  ASSERT_EQ(2u, sessions.size());
  for (const char* key : {"media_path", "media_path_thumb", "media_backup", "media_thumb_backup",
                          "media_restore", "media_thumb_restore", "ZPATH"}) {
    EXPECT_EQ("", Text(sessions[0].session, key)) << key;
  }
  EXPECT_EQ(0, Int(sessions[0].session, "profile_ent"));

  sessions.clear();
  ASSERT_EQ(kResultOk, Read(sessions, nullptr));
  const TableBasic& group = sessions[1].session;
  const std::string picture = "Media/Profile/447700900123-1640995200-1660000000";
  EXPECT_EQ("", Text(group, "media_path"));
  EXPECT_EQ("", Text(group, "media_backup"));
  EXPECT_EQ(picture, Text(group, "media_restore"));
  EXPECT_EQ(picture, Text(group, "media_thumb_restore"));
}

TEST_F(WhatsAppReaderTest, GroupWithoutItsInfoRowIsStillAGroup) {
  BuildSample("DELETE FROM ZWAGROUPINFO;");
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  ASSERT_EQ(2u, sessions.size());
  const TableColumnInfo& info = sessions[1].groupInfo;
  EXPECT_TRUE(info.integers.empty() && info.reals.empty() && info.texts.empty() && info.blobs.empty());
  EXPECT_EQ("1", Text(sessions[1].session, "is_group"));
  EXPECT_EQ(2u, sessions[1].members.size());
}

TEST_F(WhatsAppReaderTest, SenderAddress) {
  struct Case {
    const char* what;
    const char* pushName;  // SQL
    const char* member;    // ZGROUPMEMBER as SQL
    std::string nameId;
  };
  const Case cases[] = {
      {"known push name", "'Chen'", "NULL", "chen@s.whatsapp.net"},
      {"unknown push name", "'Nobody'", "1", kAbsent},
      {"member of the session", "NULL", "1", "alice@s.whatsapp.net"},
      {"empty push name counts as none", "''", "1", "alice@s.whatsapp.net"},
      {"member of another session", "NULL", "2", kAbsent},
      {"no member", "NULL", "NULL", kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildMessages(std::string(
                      "INSERT INTO ZWAPROFILEPUSHNAME (Z_PK, ZJID, ZPUSHNAME) "
                      "VALUES (1, 'chen@s.whatsapp.net', 'Chen');"
                      "INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZMEMBERJID) VALUES "
                      "(1, 1, 'alice@s.whatsapp.net'), (2, 9, 'bob@s.whatsapp.net');"
                      "INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZPUSHNAME, ZGROUPMEMBER) "
                      "VALUES (1, 1, ") + c.pushName + ", " + c.member + ");");
    std::vector<TableBasic> messages = Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(c.nameId, Text(messages[0], "name_id"));
  }
}

TEST_F(WhatsAppReaderTest, GroupAddressSuffix) {
  struct Case {
    const char* contactId;
    bool group;
  };
  const Case defaults[] = {
      {"447700900123-1640995200@g.us", true}, {"447700900123@s.whatsapp.net", false},
      {"no-at-sign", false},                  {"a@b@g.us", false},  // from the first "@"
      {"a@G.US", false},                      {"a@g.us.x", false},
      {"@g.us", true},                        {"", false},
  };
  EXPECT_EQ("@g.us", WhatsAppGroupSuffix());
  for (const Case& c : defaults) {
    SCOPED_TRACE(c.contactId);
    EXPECT_EQ(c.group, IsWhatsAppGroupAddress(c.contactId));
  }

  EXPECT_FALSE(SetWhatsAppGroupSuffix("g.us"));
  EXPECT_FALSE(SetWhatsAppGroupSuffix("@"));
  EXPECT_EQ("@g.us", WhatsAppGroupSuffix());
  ASSERT_TRUE(SetWhatsAppGroupSuffix("@grp.example"));
  EXPECT_TRUE(IsWhatsAppGroupAddress("x@grp.example"));
  EXPECT_FALSE(IsWhatsAppGroupAddress("x@g.us"));

  // The reader follows the setting.
  BuildSample();
  std::vector<ChatSessionInfoExtend> sessions;
  EXPECT_EQ(kResultOk, Read(sessions));
  ASSERT_TRUE(SetWhatsAppGroupSuffix(kDefaultWhatsAppGroupSuffix));
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ("0", Text(sessions[1].session, "is_group"));
  EXPECT_TRUE(sessions[1].members.empty());
}

TEST_F(WhatsAppReaderTest, LargeValuesKeepSixtyFourBits) {
  BuildMessages(
      "UPDATE ZWACHATSESSION SET Z_PK = 5000000001, ZCONTACTABID = 4294967297,"
      " ZLASTMESSAGEDATE = 700000000.75, ZLOCATIONSHARINGENDDATE = -5.5;"
      "INSERT INTO ZWAMEDIAITEM (Z_PK, ZFILESIZE, ZMESSAGE) VALUES (6000000000, 3000000000, 1),"
      " (2, 8589934592, 2);"
      "INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMEDIAITEM, ZMESSAGETYPE, ZSORT) VALUES"
      " (1, 5000000001, 6000000000, 2, 2147483648), (2, 5000000001, 2, 1, 1);"
      "INSERT INTO ZWAMESSAGEINFO (Z_PK, Z_ENT, ZMESSAGE) VALUES (1, 10, 1);");
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  ASSERT_EQ(1u, sessions.size());
  const TableBasic& session = sessions[0].session;
  EXPECT_EQ(5000000001LL, Int(session, "Z_PK"));
  EXPECT_EQ(4294967297LL, Int(session, "ZCONTACTABID"));
  EXPECT_EQ(700000000.0, Real(session, "ZLASTMESSAGEDATE"));
  EXPECT_EQ(-5.0, Real(session, "ZLOCATIONSHARINGENDDATE"));  // toward zero
  ASSERT_EQ(2u, sessions[0].messages.size());
  const TableBasic& video = sessions[0].messages[0];
  EXPECT_EQ(3000000000LL, Int(video, "ZFILESIZE"));
  EXPECT_EQ(6000000000LL, Int(video, "ZMEDIAITEM"));
  EXPECT_EQ(2147483648LL, Int(video, "ZSORT"));
  EXPECT_EQ(5000000001LL, Int(video, "ZCHATSESSION"));
  EXPECT_EQ("3", Text(video, "type"));
  EXPECT_EQ(1, Int(video, "has_msg_info"));
  EXPECT_EQ(8589934592LL, Int(sessions[0].messages[1], "ZFILESIZE"));
}

// Later store versions add columns whose names the joined tables share;
// the reader's result must not change.
TEST_F(WhatsAppReaderTest, ColumnsSharedByJoinedTablesReadTheSame) {
  BuildSample();
  std::vector<ChatSessionInfoExtend> base;
  ASSERT_EQ(kResultOk, Read(base));
  WhatsAppExtendInfo none;
  const std::string expected = JsonToString(PackageWhatsAppStructsToJsonExtend(base, none, 0));

  BuildSample(R"sql(
    ALTER TABLE ZWACHATSESSION ADD COLUMN ZPATH VARCHAR;
    ALTER TABLE ZWACHATSESSION ADD COLUMN ZPICTUREID VARCHAR;
    ALTER TABLE ZWACHATSESSION ADD COLUMN ZREQUESTDATE TIMESTAMP;
    UPDATE ZWACHATSESSION SET ZPATH = 'wrong', ZPICTUREID = 'wrong', ZREQUESTDATE = 1;
    ALTER TABLE ZWAPROFILEPICTUREITEM ADD COLUMN ZCONTACTJID VARCHAR;
    ALTER TABLE ZWAPROFILEPICTUREITEM ADD COLUMN ZFLAGS INTEGER;
    ALTER TABLE ZWAPROFILEPICTUREITEM ADD COLUMN ZCHATSESSION INTEGER;
    ALTER TABLE ZWAPROFILEPICTUREITEM ADD COLUMN ZISACTIVE INTEGER;
    ALTER TABLE ZWAPROFILEPICTUREITEM ADD COLUMN ZMEMBERJID VARCHAR;
    UPDATE ZWAPROFILEPICTUREITEM SET ZCONTACTJID = 'x', ZFLAGS = 99, ZCHATSESSION = 2,
      ZISACTIVE = 0, ZMEMBERJID = 'x';
    ALTER TABLE ZWAGROUPMEMBER ADD COLUMN ZPATH VARCHAR;
    ALTER TABLE ZWAGROUPMEMBER ADD COLUMN ZREQUESTDATE TIMESTAMP;
    UPDATE ZWAGROUPMEMBER SET ZPATH = 'wrong', ZREQUESTDATE = 1;
    ALTER TABLE ZWAMEDIAITEM ADD COLUMN ZFLAGS INTEGER;
    ALTER TABLE ZWAMEDIAITEM ADD COLUMN ZCHATSESSION INTEGER;
    ALTER TABLE ZWAMEDIAITEM ADD COLUMN ZMEDIAITEM INTEGER;
    ALTER TABLE ZWAMEDIAITEM ADD COLUMN ZTEXT VARCHAR;
    ALTER TABLE ZWAMEDIAITEM ADD COLUMN ZMESSAGETYPE INTEGER;
    UPDATE ZWAMEDIAITEM SET ZFLAGS = 99, ZCHATSESSION = 1, ZMEDIAITEM = 0, ZTEXT = 'wrong',
      ZMESSAGETYPE = 0;
    ALTER TABLE ZWAMESSAGE ADD COLUMN ZFILESIZE INTEGER;
    ALTER TABLE ZWAMESSAGE ADD COLUMN ZMEDIALOCALPATH VARCHAR;
    UPDATE ZWAMESSAGE SET ZFILESIZE = 1, ZMEDIALOCALPATH = 'wrong';
  )sql");
  std::vector<ChatSessionInfoExtend> wider;
  ASSERT_EQ(kResultOk, Read(wider));
  EXPECT_EQ(expected, JsonToString(PackageWhatsAppStructsToJsonExtend(wider, none, 0)));
}

TEST_F(WhatsAppReaderTest, AFailureCostsOnlyWhatItLeavesUnread) {
  // The sample's first session is one-to-one with six messages (a contact
  // card and a receipt among them); the second a group of two active
  // members with six messages.
  const char kFailingStep[] =
      "ALTER TABLE %s RENAME TO saved; CREATE VIEW %s AS SELECT * FROM saved"
      " WHERE CASE WHEN Z_PK = %d THEN abs(-9223372036854775808) ELSE 1 END;";
  struct Case {
    const char* what;
    std::string chatExtra;
    std::string contactsExtra;
    int code;
    std::vector<size_t> messages;  // per session read
    size_t groupMembers;
  };
  const Case cases[] = {
      {"no session table", "DROP TABLE ZWACHATSESSION;", "", kResultPrepareFailed, {}, 0},
      {"no picture table", "DROP TABLE ZWAPROFILEPICTUREITEM;", "", kResultPrepareFailed, {6, 6}, 2},
      {"no group info table", "DROP TABLE ZWAGROUPINFO;", "", kResultPrepareFailed, {6, 6}, 2},
      {"no member table", "DROP TABLE ZWAGROUPMEMBER;", "", kResultPrepareFailed, {6, 6}, 0},
      {"no message table", "DROP TABLE ZWAMESSAGE;", "", kResultPrepareFailed, {0, 0}, 2},
      {"no contact-card table", "DROP TABLE ZWAVCARDMENTION;", "", kResultPrepareFailed, {6, 6}, 2},
      {"no receipt table", "DROP TABLE ZWAMESSAGEINFO;", "", kResultPrepareFailed, {6, 6}, 2},
      {"no push-name table", "DROP TABLE ZWAPROFILEPUSHNAME;", "", kResultPrepareFailed, {6, 6}, 2},
      // The address book only lends names.
      {"address book without its table", "", "DROP TABLE ZWAADDRESSBOOKCONTACT;", kResultOk, {6, 6}, 2},
      {"session walk step fails", StringPrintf(kFailingStep, "ZWACHATSESSION", "ZWACHATSESSION", 2), "",
       kResultStepFailed, {6}, 0},
      {"message walk step fails", StringPrintf(kFailingStep, "ZWAMESSAGE", "ZWAMESSAGE", 3), "",
       kResultStepFailed, {2, 6}, 2},
      {"member walk step fails", StringPrintf(kFailingStep, "ZWAGROUPMEMBER", "ZWAGROUPMEMBER", 2), "",
       kResultStepFailed, {6, 6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildSample(c.chatExtra, c.contactsExtra);
    std::vector<ChatSessionInfoExtend> sessions;
    EXPECT_EQ(c.code, Read(sessions));
    std::vector<size_t> messages;
    for (const ChatSessionInfoExtend& session : sessions) messages.push_back(session.messages.size());
    EXPECT_EQ(c.messages, messages);
    if (sessions.size() == 2) {
      EXPECT_EQ(c.groupMembers, sessions[1].members.size());
    }
  }
}

TEST_F(WhatsAppReaderTest, AnUnreadableAddressBookCostsOnlyTheNames) {
  const struct {
    const char* what;
    std::string contacts;
  } cases[] = {
      {"not a database", "this is no SQLite file, only text of the right length to look like one......"},
      {"no contact table", "CREATE TABLE other (x);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuildSample();
    contacts_.reset();
    const std::string path = dir_.Path("Broken.sqlite");
    if (c.contacts.rfind("CREATE", 0) == 0) {
      ASSERT_EQ("", kit::MakeSqliteFromSql(path, c.contacts));
    } else {
      ASSERT_TRUE(kit::WriteFile(path, c.contacts));
    }
    kit::SqliteDb broken(path);
    ASSERT_TRUE(broken.ok());
    kit::LogCapture log;
    std::vector<ChatSessionInfoExtend> sessions;
    EXPECT_EQ(kResultOk,
              SearchWhatsAppChatSessionDataExtend(nullptr, chat_->get(), broken.get(), kBackup, sessions));
    ASSERT_EQ(2u, sessions.size());
    EXPECT_EQ(6u, sessions[0].messages.size());
    ASSERT_EQ(2u, sessions[1].members.size());
    EXPECT_EQ("", Text(sessions[1].members[0], "member_name"));
    EXPECT_EQ("Alice Moreau", Text(sessions[1].members[0], "ZCONTACTNAME"));
    EXPECT_EQ(1u, log.Count(3, "fail to read whatsapp address book"));
  }
}

// Stores of other app versions lack columns the statements name: each
// reads as NULL, so its field comes empty and nothing else is lost. Real
// address books without ZIDENTIFIER exist.
TEST_F(WhatsAppReaderTest, AColumnTheStoreLacksReadsEmpty) {
  BuildSample(
      "ALTER TABLE ZWACHATSESSION DROP COLUMN ZPARTNERNAME;"
      "ALTER TABLE ZWAPROFILEPICTUREITEM DROP COLUMN ZPICTUREID;"
      "ALTER TABLE ZWAGROUPINFO DROP COLUMN ZCREATORJID;"
      "ALTER TABLE ZWAGROUPMEMBER DROP COLUMN ZCONTACTNAME;"
      "ALTER TABLE ZWAMESSAGE DROP COLUMN ZTEXT;"
      "ALTER TABLE ZWAMEDIAITEM DROP COLUMN ZMEDIALOCALPATH;"
      "ALTER TABLE ZWAVCARDMENTION DROP COLUMN ZWHATSAPPID;"
      "ALTER TABLE ZWAMESSAGEINFO DROP COLUMN ZRECEIPTINFO;"
      "ALTER TABLE ZWAPROFILEPUSHNAME DROP COLUMN ZPUSHNAME;",
      "ALTER TABLE ZWAADDRESSBOOKCONTACT DROP COLUMN ZIDENTIFIER;");
  kit::LogCapture log;
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  ASSERT_EQ(2u, sessions.size());
  const ChatSessionInfoExtend& alice = sessions[0];
  EXPECT_EQ("", Text(alice.session, "name"));
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(alice.session, "contact_id"));
  EXPECT_EQ("", Text(alice.session, "ZPICTUREID"));
  EXPECT_EQ("Media/Profile/447700900123-1650000000", Text(alice.session, "ZPATH"));
  ASSERT_EQ(6u, alice.messages.size());
  EXPECT_EQ("", Text(alice.messages[0], "text"));
  EXPECT_EQ("Alice", Text(alice.messages[0], "send_name"));
  EXPECT_EQ(kAbsent, Text(alice.messages[0], "name_id"));  // no push names to find it by
  EXPECT_EQ(1, Int(alice.messages[1], "has_msg_info"));
  EXPECT_EQ(std::vector<unsigned char>{}, Blob(alice.messages[1], "ZRECEIPTINFO"));
  EXPECT_EQ("", Text(alice.messages[2], "media_path"));
  EXPECT_EQ("Message/Media/447700900123@s.whatsapp.net/3/a/3a1f0c2e-7d51.thumb",
            Text(alice.messages[2], "media_path_thumb"));
  EXPECT_EQ(1, Int(alice.messages[3], "is_vcard"));
  EXPECT_EQ("", Text(alice.messages[3], "ZWHATSAPPID"));
  EXPECT_EQ("447700900123@s.whatsapp.net", Text(alice.messages[3], "ZSENDERJID"));

  const ChatSessionInfoExtend& club = sessions[1];
  EXPECT_EQ(0u, club.groupInfo.texts.count("ZCREATORJID"));
  EXPECT_EQ("447700900123@s.whatsapp.net", club.groupInfo.texts.at("ZOWNERJID"));
  ASSERT_EQ(2u, club.members.size());
  EXPECT_EQ("", Text(club.members[0], "ZCONTACTNAME"));
  EXPECT_EQ("", Text(club.members[0], "member_name"));
  EXPECT_EQ("Alice", Text(club.members[0], "ZFIRSTNAME"));
  EXPECT_EQ(6u, club.messages.size());
  EXPECT_EQ(0u, log.Count(3, ""));
}

TEST_F(WhatsAppReaderTest, WithoutAddressBookMembersHaveNoName) {
  BuildSample();
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk,
            SearchWhatsAppChatSessionDataExtend(nullptr, chat_->get(), nullptr, kBackup, sessions));
  ASSERT_EQ(2u, sessions.size());
  ASSERT_EQ(2u, sessions[1].members.size());
  EXPECT_EQ("", Text(sessions[1].members[0], "member_name"));
  EXPECT_EQ("Alice Moreau", Text(sessions[1].members[0], "ZCONTACTNAME"));
}

TEST_F(WhatsAppReaderTest, MemberNameLookUp) {
  BuildSample();
  struct Case {
    const char* identifier;
    std::string name;
  };
  const Case cases[] = {{"C2-BRUNO", "Bruno Keller"}, {"C9-NONE", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    TableBasic member;
    ASSERT_EQ(kResultOk, SearchMemberNameDataExtend(contacts_->get(), c.identifier, member));
    ASSERT_EQ(1u, member.texts.size());
    EXPECT_EQ("member_name", member.texts[0].first);
    EXPECT_EQ(c.name, member.texts[0].second);
  }
  TableBasic member;
  EXPECT_EQ(kResultPrepareFailed, SearchMemberNameDataExtend(chat_->get(), "C2-BRUNO", member));
  EXPECT_TRUE(member.texts.empty());
}

TEST_F(WhatsAppReaderTest, StopBeforeASessionReturnsOne) {
  BuildSample();
  KoDealControl control;
  control.word = kDealStop;
  deal_control = &control;
  std::vector<ChatSessionInfoExtend> sessions;
  EXPECT_EQ(kResultStopped, Read(sessions));
  EXPECT_TRUE(sessions.empty());
}

TEST_F(WhatsAppReaderTest, MediaFileFromTheManifest) {
  kit::TempStore manifest(
      "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER,"
      " file BLOB);"
      "INSERT INTO Files VALUES ('ab12cd0000000000000000000000000000000000', 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared',"
      " 'Message/Media/p.jpg', 1, NULL);");
  struct Case {
    const char* relative;
    std::string out;
  };
  const Case cases[] = {{"Message/Media/p.jpg", "/backup/ab/ab12cd0000000000000000000000000000000000"},
                        {"Message/Media/none.jpg", "/backup//"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::string out;
    EXPECT_EQ(kResultOk, GetMediaFilePathExtend(manifest.db(), c.relative, kBackup, out));
    EXPECT_EQ(c.out, out);
  }
  kit::TempStore other("CREATE TABLE other (x);");
  std::string out = "kept";
  EXPECT_EQ(kResultBindFailed, GetMediaFilePathExtend(other.db(), "x", kBackup, out));
  EXPECT_EQ("kept", out);
}

}  // namespace

namespace {

// Profile pictures, push names and address-book names are matched in code;
// the answers are those of the store's own "=" on text.
TEST_F(WhatsAppReaderTest, TextMatchesAnswerAsTheStoreWould) {
  Build(whatsapp_stores::ChatSchema() + R"sql(
    INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID) VALUES
      (1, 'twice@s.whatsapp.net'), (2, NULL), (3, 'Case@s.whatsapp.net'), (4, 'g@g.us');
    INSERT INTO ZWAPROFILEPICTUREITEM (Z_PK, ZJID, ZPATH) VALUES
      (1, 'twice@s.whatsapp.net', 'first'), (2, '', 'empty'), (3, 'twice@s.whatsapp.net', 'second'),
      (4, 'case@s.whatsapp.net', 'lower'), (5, NULL, 'none');
    INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZISACTIVE, ZMEMBERJID, ZCONTACTIDENTIFIER)
      VALUES (1, 4, 1, 'twice@s.whatsapp.net', 'ID-1'), (2, 4, 1, NULL, 'id-1');
    INSERT INTO ZWAPROFILEPUSHNAME (Z_PK, ZJID, ZPUSHNAME) VALUES
      (1, 'first@s.whatsapp.net', 'Sam'), (2, 'second@s.whatsapp.net', 'Sam'),
      (3, 'lower@s.whatsapp.net', 'sam');
    INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZPUSHNAME) VALUES (1, 3, 'Sam'), (2, 3, 'SAM');
  )sql",
        whatsapp_stores::ContactsSchema() + R"sql(
    INSERT INTO ZWAADDRESSBOOKCONTACT (Z_PK, ZIDENTIFIER, ZHIGHLIGHTEDNAME) VALUES
      (1, 'ID-1', 'First'), (2, 'ID-1', 'Second'), (3, NULL, 'Nobody');
  )sql");
  std::vector<ChatSessionInfoExtend> sessions;
  ASSERT_EQ(kResultOk, Read(sessions));
  // A JID with two pictures gives two records, in the pictures' order; a
  // NULL JID joins nothing, not even the empty one; case counts.
  std::vector<std::string> paths;
  for (const ChatSessionInfoExtend& s : sessions) paths.push_back(Text(s.session, "ZPATH"));
  EXPECT_EQ((std::vector<std::string>{"first", "second", "", "", ""}), paths);

  const std::vector<TableBasic>& members = sessions[4].members;
  ASSERT_EQ(3u, members.size());
  EXPECT_EQ("first", Text(members[0], "ZPATH"));
  EXPECT_EQ("second", Text(members[1], "ZPATH"));
  EXPECT_EQ("First", Text(members[0], "member_name"));
  EXPECT_EQ("", Text(members[2], "ZPATH"));
  EXPECT_EQ("", Text(members[2], "member_name"));

  const std::vector<TableBasic>& messages = sessions[3].messages;
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("first@s.whatsapp.net", Text(messages[0], "name_id"));
  EXPECT_EQ(kAbsent, Text(messages[1], "name_id"));
}

}  // namespace
