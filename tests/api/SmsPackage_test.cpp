// The Messages of a backup as the host receives them: the sample address
// book and Messages store handed over through the entry points, the
// Messages document (code 46) merged with deleted messages and named from
// the contacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

// Builds a backup from the sample address book, Messages store and one attachment file, runs it
// through a package and checks the Messages document the host gets. Run does the common work and
// waits for the end message before it uninitialises; the tests then read host_. Deleted messages
// have to be set before Run, which merges them in: one may join a known chat, open a new one, or
// be dropped as a copy.
const char kAttachment[] =
    "Library/SMS/Attachments/4f/15/8E1A52C0-6B0D-4D7A-9B7F-2A41C3D5E6F7/directions.txt";

class SmsPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    SalvageSetDeletedRecords(kScanMessages, nullptr, 0);
    // Contacts are reset as well, because the names in the chats come from them.
    SalvageSetDeletedRecords(kScanContacts, nullptr, 0);
  }
  void TearDown() override {
    // Covers a Run cut short by a failed assertion; after a full Run this is the second call.
    UninitPackageData();
    SalvageSetDeletedRecords(kScanMessages, nullptr, 0);
    SalvageSetDeletedRecords(kScanContacts, nullptr, 0);
  }

  std::string backup() const { return dir_.Path("backup"); }
  std::string PathOf(const std::string& domain, const std::string& relativePath) const {
    return kit::BackupFilePath(backup(), domain, relativePath, kit::BackupLayout::kSubfolders);
  }

  // `smsChange`: SQL run on the sample Messages store after it is built.
  void Run(const std::vector<ScanType>& types, const std::string& smsChange = "") {
    const std::vector<kit::BackupFile> files = {
        kit::BackupFile::Sql("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                             kit::ReadSample("contacts/AddressBook.sql")),
        kit::BackupFile::Sql("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb",
                             kit::ReadSample("contacts/AddressBookImages.sql")),
        kit::BackupFile::Sql("HomeDomain", "Library/SMS/sms.db", kit::ReadSample("sms/sms.sql") + smsChange),
        kit::BackupFile::Bytes("MediaDomain", kAttachment, kit::ReadSample("sms/directions.txt")),
    };
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    kit::AddFileList(kit::BackupFileList(backup(), files, true));
    AddPackageFileFinish();
    // A package that does not end fails here, and not later as a puzzling lack of messages.
    ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
    UninitPackageData();
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  // A member and not a local of the test, so it still exists while TearDown uninitialises the
  // package.
  HostRecorder host_;
};

TEST_F(SmsPackage, DeliversMessagesMergedAndNamed) {
  // The first record repeats a message of the store and is dropped. The second names the group's
  // room and becomes its fourth entry. The third has no room, only a number, so it opens a
  // conversation of its own.
  SalvageSetDeletedRecords(kScanMessages, R"([
    {"uuid": "6A1B2C3D-0001-4E5F-8A9B-0C1D2E3F4A01", "cache_roomnames": "+12125550123"},
    {"uuid": "DEL-1", "cache_roomnames": "chat640213587", "utf_conTent": "Sorry, wrong group",
     "utf_Time": "01-02-2021 10:00:00", "is_fromMe": 0, "error": 0},
    {"uuid": "DEL-2", "handle_id": 4, "utf_PhoneNumber": "+14155550142", "utf_conTent": "Call me"}])", 0);
  Run({kScanTypeMessages});

  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
  EXPECT_TRUE(host_.OfCode(kMsgContacts).empty());  // read for the names, not wanted
  std::vector<HostMessage> sent = host_.OfCode(kMsgMessages);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = kit::ParseJson(sent[0].text);
  EXPECT_TRUE(doc["is_exist"].asBool());
  ASSERT_EQ(5, doc["size"].asInt());  // four read, one from the deleted side
  const Json::Value& chats = doc["SMS_content"];
  ASSERT_EQ(5u, chats.size());

  const Json::Value& ada = chats[0];
  EXPECT_EQ("+12125550123", ada["chat_identifier"].asString());
  EXPECT_EQ("Ada", ada["members"][0]["first"].asString());
  EXPECT_EQ("Lovelace", ada["members"][0]["last"].asString());
  ASSERT_EQ(2u, ada["content"].size());  // the deleted copy of the first is dropped
  EXPECT_EQ("01-01-2021 00:00:00", ada["content"][0]["send_date"].asString());
  EXPECT_EQ("Ada", ada["content"][0]["first"].asString());
  const Json::Value& directions = ada["content"][1];
  EXPECT_EQ("text/plain", directions["mime_type"].asString());
  // Comparing contents shows that the reported path leads to the attachment itself.
  EXPECT_EQ(kit::ReadSample("sms/directions.txt"), kit::ReadFile(directions["media_backup_path"].asString()));
  // The value goes by the kind of attachment: 4 for this text file, 1 for the photo and 3 for the
  // film below.
  EXPECT_EQ(4, directions["type"].asInt());

  const Json::Value& group = chats[1];
  EXPECT_EQ("Bletchley", group["display_name"].asString());
  EXPECT_EQ(1, group["is_group"].asInt());
  ASSERT_EQ(3u, group["members"].size());
  EXPECT_EQ("Alan", group["members"][1]["first"].asString());
  EXPECT_FALSE(group["members"][2].isMember("first"));  // an e-mail handle gets no name
  // One message with a photo and a film gives two entries, so the two messages read make three and
  // the deleted one four.
  ASSERT_EQ(4u, group["content"].size());  // welcome, the photo, the film, the deleted one
  EXPECT_EQ("Alan", group["content"][0]["first"].asString());
  const Json::Value& photo = group["content"][1];
  EXPECT_EQ("iMessage", photo["service"].asString());
  // More than 2147483647, the most a signed 32-bit integer holds, so the size must stay 64-bit all
  // the way.
  EXPECT_EQ(2415919104LL, photo["total_bytes"].asInt64());
  // Run puts no such file in the backup; the path is reported all the same.
  EXPECT_EQ(PathOf("MediaDomain", "Library/SMS/Attachments/0a/10/B7C8D9E0-1111-4A2B-8C3D-4E5F60718293/IMG_0412.HEIC"),
            photo["media_backup_path"].asString());
  EXPECT_EQ(1, photo["type"].asInt());
  EXPECT_EQ(3, group["content"][2]["type"].asInt());

  EXPECT_EQ("ada@example.com", chats[2]["chat_identifier"].asString());  // a chat without members
  EXPECT_TRUE(chats[2]["members"].isNull());
  EXPECT_EQ(1u, chats[2]["content"].size());

  const Json::Value& parcel = chats[3];  // a message in no chat
  // With no chat to name it, the phone number serves as the identifier, and the member's name is
  // found in the contacts.
  EXPECT_EQ("+14155550142", parcel["chat_identifier"].asString());
  EXPECT_EQ("Grace", parcel["members"][0]["first"].asString());

  // From the deleted side: one message into its group, one new conversation.
  const Json::Value& wrong = group["content"][3];
  EXPECT_EQ("deleted", wrong["tag"].asString());
  EXPECT_EQ("Sorry, wrong group", wrong["text"].asString());
  EXPECT_EQ("0", wrong["is_from_me"].asString());
  // Its number is the same as that of chats[3], yet the two stay separate conversations.
  const Json::Value& callMe = chats[4];
  EXPECT_EQ("deleted", callMe["tag"].asString());
  EXPECT_EQ("Grace", callMe["members"][0]["first"].asString());
  EXPECT_EQ("Call me", callMe["content"][0]["text"].asString());

  char word[8], root[1024];
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanMessages, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("12", word);
  EXPECT_EQ(backup(), root);
}

TEST_F(SmsPackage, NothingWhenMessagesAreNotWanted) {
  // Run adds no call history to the backup, and that alone must not raise an error.
  Run({kScanTypeCallHistory});
  EXPECT_TRUE(host_.OfCode(kMsgMessages).empty());
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
}

TEST_F(SmsPackage, AnAttachmentTableThatCannotBeReadIsReportedOnceAndTheMessagesGoOut) {
  // The table is dropped after the store is filled, so the messages stay intact and only the
  // attachments cannot be read.
  Run({kScanTypeMessages}, "DROP TABLE attachment;");
  const std::vector<HostMessage> errors = host_.OfCode(kMsgError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(3, kit::ParseJson(errors[0].text)["error_code"].asInt());
  std::vector<HostMessage> sent = host_.OfCode(kMsgMessages);
  ASSERT_EQ(1u, sent.size());
  const Json::Value doc = kit::ParseJson(sent[0].text);
  const Json::Value& chats = doc["SMS_content"];
  // No deleted records are set here, so there is no fifth conversation.
  ASSERT_EQ(4u, chats.size());
  // Each message once, those with attachments without their fields.
  ASSERT_EQ(2u, chats[0]["content"].size());
  EXPECT_FALSE(chats[0]["content"][1].isMember("mime_type"));
  ASSERT_EQ(2u, chats[1]["content"].size());  // welcome, the message of the photo and the film
  EXPECT_FALSE(chats[1]["content"][1].isMember("media_backup_path"));
  EXPECT_EQ(1u, chats[2]["content"].size());
  EXPECT_EQ("+14155550142", chats[3]["chat_identifier"].asString());
}

}  // namespace
