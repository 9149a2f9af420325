// A backup whose property lists are built to kill a parser: nested a
// hundred thousand levels, claiming more elements than bytes, holding
// themselves, or sharing elements until they expand past any memory. The
// package refuses each one as an invalid property list and goes on: the
// Kik attachment reports 7 under message 69, the other attachments, the
// chats and the photos still reach the host.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PListFiles.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

const char kKikDomain[] = "AppDomainGroup-group.com.kik.chat";
const char kAccount[] = "cores/private/4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99";
const char* const kAttachments[] = {"a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21", "b2e1d4f3-2222-4c6d-8e9f-0a1b2c3d4e52",
                                    "c3d2e5f4-3333-4d7e-9fa0-1b2c3d4e5f63"};

// The Kik store with its first attachment, the Books list and the photos'
// thumbnail configuration replaced by `hostile`.
std::vector<kit::BackupFile> Files(const std::string& hostile) {
  const std::string account(kAccount);
  return {
      kit::BackupFile::Sql(kKikDomain, account + "/kik.sqlite", kit::ReadSample("kik/kik.sql")),
      kit::BackupFile::Bytes(kKikDomain, account + "/attachments/" + kAttachments[0], hostile),
      kit::BackupFile::Bytes(kKikDomain, account + "/attachments/" + kAttachments[1],
                             kit::ReadSample("kik/video.plist")),
      kit::BackupFile::Bytes(kKikDomain, account + "/attachments/" + kAttachments[2],
                             kit::ReadSample("kik/card.plist")),
      kit::BackupFile::Beside("BooksDomain", "Books.plist", "BooksDomain/Backup-Books.plist", hostile),
      kit::BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kit::ReadSample("photos/Photos.sql")),
      kit::BackupFile::Bytes("CameraRollDomain", "Media/PhotoData/Thumbnails/thumbnailConfiguration", hostile),
  };
}

class HostilePListPackage : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(HostilePListPackage, EachHostileListIsRefusedAsInvalidAndTheRestGoesOn) {
  for (const kit::HostilePList& hostile : kit::HostilePLists()) {
    SCOPED_TRACE(hostile.name);
    kit::TempDir dir;
    const std::string backup = dir.Path("backup");
    const std::vector<kit::BackupFile> files = Files(hostile.bytes);
    ASSERT_EQ("", kit::BuildBackup(backup, files, kit::BackupLayout::kSubfolders));
    const auto before = kit::FolderContents(backup);
    HostRecorder host;
    kit::LogCapture log;
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
    ASSERT_EQ(0, AddBackupFolder(backup.c_str()));
    AddPackageFileFinish();
    UninitPackageData();

    // The attachment and the Books list: invalid (7), each reported; the
    // attachment's neighbours still go out.
    const std::vector<HostMessage> errors = host.OfCode(kMsgError);
    ASSERT_EQ(2u, errors.size());
    std::set<std::string> refused;
    for (const HostMessage& m : errors) {
      const Json::Value error = ParseJsonOrNull(m.text);
      EXPECT_EQ(7, error["error_code"].asInt());
      refused.insert(error["search_type"].asString());
    }
    EXPECT_EQ((std::set<std::string>{"kik media", "ibook"}), refused);
    std::set<std::string> ids;
    for (const HostMessage& m : host.OfCode(kMsgKikMedia)) {
      const Json::Value doc = ParseJsonOrNull(m.text);
      for (const Json::Value& item : doc["media_datas"]) ids.insert(item["plist_id"].asString());
    }
    EXPECT_EQ((std::set<std::string>{kAttachments[1], kAttachments[2]}), ids);
    EXPECT_EQ(1u, host.OfCode(kMsgKik).size());

    // The photos go out with the default thumbnail format; an unreadable
    // Books list sends no books.
    ASSERT_EQ(1u, host.OfCode(kMsgPhotos).size());
    EXPECT_GT(ParseJsonOrNull(host.OfCode(kMsgPhotos)[0].text)["size"].asInt(), 0);
    EXPECT_TRUE(host.OfCode(kMsgBooks).empty());

    // All three sites refused it before parsing.
    EXPECT_EQ(3u, log.Count(3, "refused"));
    EXPECT_EQ(before, kit::FolderContents(backup));
  }
}

}  // namespace
