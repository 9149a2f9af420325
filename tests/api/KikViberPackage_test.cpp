// Kik chats, Kik attachments and Viber of a backup as the host receives
// them: the sample stores handed over through the entry points, the
// documents under codes 38, 39 and 40.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "common/Common.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

const char kKikDomain[] = "AppDomainGroup-group.com.kik.chat";
const char kFirst[] = "4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99";
const char kSecond[] = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";
// The order matters: entry i receives the i-th sample of `plists` in SampleFiles, and the test
// expects image, video and card results at 0, 1 and 2.
const char* const kAttachments[] = {"a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21", "b2e1d4f3-2222-4c6d-8e9f-0a1b2c3d4e52",
                                    "c3d2e5f4-3333-4d7e-9fa0-1b2c3d4e5f63"};

std::string Sample(const std::string& name) { return kit::ReadSample(name); }

// `rest` must bring its own leading slash. The account's folder name is also the account_id the
// test looks for in the documents.
std::string Account(const char* account, const std::string& rest) {
  return std::string("cores/private/") + account + rest;
}

// Run uses this one list both to build the backup and to hand its files over, so the two cannot
// differ. All attachments belong to the first account; the second has only its store.
std::vector<kit::BackupFile> SampleFiles() {
  std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql(kKikDomain, Account(kFirst, "/kik.sqlite"), Sample("kik/kik.sql")),
      kit::BackupFile::Sql(kKikDomain, Account(kSecond, "/kik.sqlite"), Sample("kik/kik2.sql")),
      kit::BackupFile::Sql("AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data",
                           Sample("viber/Contacts.sql")),
      // The photo library, whose asset a Viber picture points to.
      kit::BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite", Sample("photos/Photos.sql")),
      kit::BackupFile::Bytes("CameraRollDomain", "Media/PhotoData/Thumbnails/thumbnailConfiguration",
                             Sample("photos/thumbnailConfiguration.plist")),
  };
  const char* const plists[] = {"kik/image.plist", "kik/video.plist", "kik/card.plist"};
  // The bound is the length of both `plists` and kAttachments; a new attachment needs an entry in
  // each and a new bound.
  for (int i = 0; i < 3; ++i) {
    files.push_back(kit::BackupFile::Bytes(kKikDomain, Account(kFirst, std::string("/attachments/") + kAttachments[i]),
                                           Sample(plists[i])));
  }
  return files;
}

// Run does the whole package from building the backup to teardown, and the tests then only read
// what host_ recorded. TearDown ends the package again for the case where Run stops early, while
// host_ still exists to receive messages.
class KikViberPackage : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  std::string backup() const { return dir_.Path("backup"); }
  // The layout here must be the one Run builds with, or the expected paths would point elsewhere.
  std::string PathOf(const std::string& domain, const std::string& relativePath) const {
    return kit::BackupFilePath(backup(), domain, relativePath, kit::BackupLayout::kSubfolders);
  }

  // Returns nothing because the ASSERT macros leave the function with a plain return. The backup
  // has to be on disk before its files are handed over, and the end message is awaited before
  // teardown.
  void Run(const std::vector<ScanType>& types) {
    const std::vector<kit::BackupFile> files = SampleFiles();
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    kit::AddFileList(kit::BackupFileList(backup(), files, true));
    AddPackageFileFinish();
    ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
    UninitPackageData();  // Viber, waiting for a Photos store, runs at the end
  }
  std::vector<Json::Value> Documents(CallbackTypeExtend code) const {
    std::vector<Json::Value> docs;
    for (const HostMessage& m : host_.OfCode(code)) docs.push_back(ParseJsonOrNull(m.text));
    return docs;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  HostRecorder host_;
};

TEST_F(KikViberPackage, DeliversKikChatsAttachmentsAndViber) {
  // Photos is wanted along with Viber because one Viber picture is compared below with the asset
  // the Photos scan reports.
  Run({kScanTypeKik, kScanTypeViber, kScanTypePhotos});
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());

  // Each account's store is handed to the driver as it arrives.
  std::map<std::string, Json::Value> accounts;
  // The accounts may come in one document or in several and in either order, so they are gathered
  // by id before anything is checked.
  for (const Json::Value& doc : Documents(kMsgKik)) {
    for (const Json::Value& account : doc["kik_accounts"]) accounts[account["account_id"].asString()] = account;
  }
  // Checked first because operator[] on the map would quietly add an empty account for a missing
  // id.
  ASSERT_EQ(2u, accounts.size());
  const Json::Value& first = accounts[kFirst]["kik_chat_sessions"];
  ASSERT_EQ(4u, first.size());
  EXPECT_EQ("Ada Lovelace", first[0]["session_name"].asString());
  // Kik gives is_group as a string, while the Viber check below reads a number.
  EXPECT_EQ("1", first[1]["is_group"].asString());
  EXPECT_EQ(2u, first[1]["members"].size());
  const Json::Value& picture = first[0]["messages"][2];
  EXPECT_EQ("1", picture["type"].asString());
  // media_backup is a path: the file it names must hold the very bytes of the sample attachment.
  EXPECT_EQ(Sample("kik/image.plist"), kit::ReadFile(picture["media_backup"].asString()));
  // SampleFiles has no such picture, so this checks the path worked out from domain and relative
  // path, not a file's content.
  EXPECT_EQ(PathOf(kKikDomain, Account(kFirst, "/profpix/thumb_ada_l@talk.kik.com")),
            first[0]["thumb_file"].asString());
  // Messages outside any chat, also those a NULL link row would have hidden.
  EXPECT_EQ("Charles Babbage", first[2]["session_name"].asString());
  EXPECT_EQ(2u, first[2]["messages"].size());
  EXPECT_EQ("deleted", first[2]["messages"][1]["tag"].asString());
  EXPECT_EQ("Grace Hopper", accounts[kSecond]["kik_chat_sessions"][0]["session_name"].asString());

  std::map<std::string, Json::Value> media;
  for (const Json::Value& doc : Documents(kMsgKikMedia)) {
    EXPECT_EQ(kFirst, doc["account_id"].asString());
    for (const Json::Value& item : doc["media_datas"]) media[item["plist_id"].asString()] = item;
  }
  ASSERT_EQ(3u, media.size());
  // The whole object is compared, so an extra or missing member fails too. data_size is the length
  // of the text in data: "/9j/4AAQ" has 8 characters.
  EXPECT_EQ(ParseJsonOrNull(R"({"plist_id": "a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21", "data_type": 1,
      "data_suffix": ".jpg", "data": "/9j/4AAQ", "data_size": 8})"),
            media[kAttachments[0]]);
  EXPECT_EQ(3, media[kAttachments[1]]["data_type"].asInt());
  EXPECT_EQ(-1, media[kAttachments[2]]["data_type"].asInt());

  std::vector<Json::Value> viber = Documents(kMsgViber);
  ASSERT_EQ(1u, viber.size());
  EXPECT_EQ(2, viber[0]["size"].asInt());
  const Json::Value& ada = viber[0]["viber_chat_session"][0];
  EXPECT_EQ("Ada Lovelace", ada["session_name"].asString());
  // Stops here on a wrong count, since the checks below pick messages by position.
  ASSERT_EQ(9u, ada["messages"].size());
  EXPECT_EQ(8, ada["messages"][6]["type"].asInt());
  EXPECT_EQ("Bletchley Park", ada["messages"][7]["location_info"].asString());
  // The picture from the photo library carries the asset's files as the
  // Photos scan found them.
  std::vector<Json::Value> photos = Documents(kMsgPhotos);
  ASSERT_EQ(1u, photos.size());
  // Points into photos[0], so `photos` must stay unchanged while it is used. It stays null when no
  // asset has the id, which the ASSERT catches before it is followed.
  const Json::Value* asset = nullptr;
  for (const Json::Value& p : photos[0]["photo_data"]) {
    if (p["ZUUID"].asString() == "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C41") asset = &p;
  }
  ASSERT_NE(nullptr, asset);
  const Json::Value& fromLibrary = ada["messages"][2];
  for (const char* key : {"other_file_path", "origin_file_path", "thumb_file_path"}) {
    // Two missing members would compare equal as null, so the asset's path must first be shown to
    // be there.
    EXPECT_FALSE((*asset)[key].asString().empty()) << key;
    EXPECT_EQ((*asset)[key], fromLibrary[key]) << key;
  }
  EXPECT_EQ(1, viber[0]["viber_chat_session"][1]["is_group"].asInt());
  EXPECT_EQ(3u, viber[0]["viber_calls"].size());
}

// The same files are handed over with only contacts wanted. Run returns after the package has
// ended, so empty lists here mean nothing was sent, not that it was still to come.
TEST_F(KikViberPackage, NothingWhenNotWanted) {
  Run({kScanTypeContacts});
  EXPECT_TRUE(host_.OfCode(kMsgKik).empty());
  EXPECT_TRUE(host_.OfCode(kMsgKikMedia).empty());
  EXPECT_TRUE(host_.OfCode(kMsgViber).empty());
}

}  // namespace
