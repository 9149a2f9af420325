// WhatsApp chats as the host receives them (code 51): a backup folder
// handed over through the entry points, current stores under a Manifest.db
// and an older store under a Manifest.mbdb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "common/Common.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

// Both tests depend on this domain: the first builds its files under it, the second hashes it into
// an expected backup name. kDocument is a path inside the domain and also serves twice, to place
// the PDF and to work out where it must be found.
const char kShared[] = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
const char kDocument[] = "Message/Media/447700900123@s.whatsapp.net/c/9/c9e2d4b0.pdf";

std::string Sample(const std::string& name) {
  return kit::ReadSample("whatsapp/" + name);
}

// A parse failure is recorded together with the text, and the function still returns, since a
// gtest ASSERT cannot stand in a function that returns a value. The caller then gets whatever the
// parser left in out.
Json::Value Parse(const std::string& text) {
  Json::Value out;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), out)) << text;
  return out;
}

// TearDown runs even when an ASSERT ends a test early. After a normal Run it is the second
// UninitPackageData, so that call has to bear being repeated.
class WhatsAppPackage : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  std::string backup() const { return dir_.Path("backup"); }

  // Builds the backup and hands the folder to a package, then tears the
  // package down; returns the documents sent with 51.
  std::vector<Json::Value> Run(const std::vector<kit::BackupFile>& files, kit::BackupLayout layout,
                               kit::ManifestKind manifest) {
    // BuildBackup answers with an error text, so the empty string means success.
    EXPECT_EQ("", kit::BuildBackup(backup(), files, layout, manifest));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
    EXPECT_EQ(0, AddBackupFolder(backup().c_str()));
    AddPackageFileFinish();
    // The end message has to arrive before the teardown, or the package could be stopped with its
    // document still unsent. The recorded messages are read after the teardown, so one sent during
    // it counts too.
    EXPECT_TRUE(host_.WaitForCode(kMsgPackageEnd));
    UninitPackageData();
    EXPECT_TRUE(host_.OfCode(kMsgError).empty());
    std::vector<Json::Value> documents;
    for (const HostMessage& m : host_.OfCode(kMsgWhatsApp)) documents.push_back(Parse(m.text));
    return documents;
  }

  // Members are destroyed in reverse order: the recorder first, then the folders, and the globals
  // guard last. TearDown has stopped the package before any of them goes.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  HostRecorder host_;
};

TEST_F(WhatsAppPackage, CurrentStoresOfAManifestDbBackup) {
  std::vector<Json::Value> documents =
      Run({kit::BackupFile::Sql(kShared, "ChatStorage.sqlite", Sample("ChatStorage.sql")),
           kit::BackupFile::Sql(kShared, "ContactsV2.sqlite", Sample("ContactsV2.sql")),
           kit::BackupFile::Bytes(kShared, kDocument, Sample("itinerary.final.pdf"))},
          kit::BackupLayout::kSubfolders, kit::ManifestKind::kManifestDb);
  // This has to be an ASSERT, because documents[0] on an empty vector is undefined.
  ASSERT_EQ(1u, documents.size());
  const Json::Value& doc = documents[0];
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  // On a const Json::Value a missing key reads as null, so this holds for an absent key as well as
  // for an explicit null.
  EXPECT_TRUE(doc["push_name_info"].isNull());

  const Json::Value& alice = doc["whatsapp_chatsessions"][0];
  EXPECT_EQ("Alice Moreau", alice["name"].asString());
  EXPECT_EQ("0", alice["is_group"].asString());
  ASSERT_EQ(6u, alice["messages"].size());
  // The document's file is where the message says it lies in the backup.
  const Json::Value& document = alice["messages"][4];
  EXPECT_EQ("4", document["type"].asString());
  EXPECT_EQ("4", document["media_type"].asString());
  const std::string path =
      kit::BackupFilePath(backup(), kShared, kDocument, kit::BackupLayout::kSubfolders);
  EXPECT_EQ(path, document["media_backup"].asString());
  EXPECT_EQ(Sample("itinerary.final.pdf"), kit::ReadFile(path));
  EXPECT_EQ("8", alice["messages"][3]["type"].asString());
  EXPECT_EQ(1, alice["messages"][3]["is_vcard"].asInt());

  const Json::Value& club = doc["whatsapp_chatsessions"][1];
  EXPECT_EQ("1", club["is_group"].asString());
  ASSERT_EQ(2u, club["group_members"].size());
  EXPECT_EQ("Alice Moreau", club["group_members"][0]["member_name"].asString());
  EXPECT_EQ("", club["group_members"][1]["member_name"].asString());
  // A half is exact in binary floating point, so plain equality works here and shows that the
  // fraction is not cut off.
  EXPECT_EQ(662688000.5, club["ZCREATIONDATE"].asDouble());
}

TEST_F(WhatsAppPackage, OlderStoreOfAManifestMbdbBackup) {
  // The rows follow the schema in one script. Messages 1 and 2 belong to the chat with Alice and
  // message 3 to the group; message 2 has no text and points at the media item.
  const std::string store = std::string(whatsapp_stores::kOlderChatSchema) + R"sql(
    INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME, ZGROUPINFO) VALUES
      (1, 'alice@s.whatsapp.net', 'Alice', NULL), (2, 'a-1@g.us', 'Club', 1);
    INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZISACTIVE, ZCONTACTNAME, ZMEMBERJID) VALUES
      (1, 2, 1, 'Bruno', 'bruno@s.whatsapp.net');
    INSERT INTO ZWAMEDIAITEM (Z_PK, ZMEDIALOCALPATH) VALUES (1, 'Media/alice/x.jpg');
    INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMEDIAITEM, ZGROUPEVENTTYPE, ZMESSAGETYPE, ZTEXT)
      VALUES (1, 1, NULL, 0, 0, 'hi'), (2, 1, 1, 0, 1, NULL), (3, 2, NULL, 2, 10, NULL);
  )sql";
  std::vector<Json::Value> documents =
      Run({kit::BackupFile::Sql("AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
                                store)},
          kit::BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb);
  ASSERT_EQ(1u, documents.size());
  const Json::Value& doc = documents[0];
  // Comparing the whole key list also proves that nothing else is sent for an older store,
  // push_name_info included.
  EXPECT_EQ((std::vector<std::string>{"size", "whatsapp_chatsessions"}), doc.getMemberNames());
  EXPECT_EQ(2, doc["size"].asInt());
  const Json::Value& alice = doc["whatsapp_chatsessions"][0];
  EXPECT_FALSE(alice.isMember("group_members"));
  ASSERT_EQ(2u, alice["messages"].size());
  EXPECT_EQ("hi", alice["messages"][0]["text"].asString());
  EXPECT_EQ("Library/Media/alice/x.jpg", alice["messages"][1]["media_path"].asString());
  // The backup holds the store alone, so x.jpg is not in it and the path expected here is purely
  // computed: the flat folder plus the hash of the shared domain and the path with Library/ in
  // front, although the store itself lies under another domain.
  EXPECT_EQ(backup() + "/" + DeviceFileName2BackupName(kShared, "Library/Media/alice/x.jpg"),
            alice["messages"][1]["media_backup"].asString());
  const Json::Value& club = doc["whatsapp_chatsessions"][1];
  EXPECT_EQ("Bruno", club["group_members"][0]["member_name"].asString());
  // The stored message type is 10 with group event 2, and the pair comes out as 13.
  EXPECT_EQ("13", club["messages"][0]["type"].asString());
}

}  // namespace
