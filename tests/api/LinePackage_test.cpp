// Line chats as the host receives them: the sample Line store and its sent
// file handed over through the entry points, the Line document (code 43)
// with every message kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/PackageApi.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

const char kAccount[] = "P_u7f3c2a9e4b1d6085c3e2f1a0b9d8c7e6";
const char kStoreDomain[] = "AppDomainGroup-group.com.linecorp.line";
const char kAppDomain[] = "AppDomain-jp.naver.line";

std::string Sample(const std::string& name) { return kit::ReadSample("line/" + name); }
// Files of one account lie under a folder named by its id, and the same prefix is used in both
// domains. The test expects that folder name back as account_id.
std::string Private(const std::string& rest) {
  return std::string("Library/Application Support/PrivateStore/") + kAccount + "/" + rest;
}

// TearDown runs before the members are destroyed, so a package left running by a failed assertion
// is torn down while host_ and the temporary folders still exist.
class LinePackage : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  std::string backup() const { return dir_.Path("backup"); }
  std::string PathOf(const std::string& domain, const std::string& relativePath) const {
    return kit::BackupFilePath(backup(), domain, relativePath, kit::BackupLayout::kSubfolders);
  }

  // Builds the backup on disk first, because the file list handed over describes files in it.
  // Waiting for the package end proves the run completed, so a test may read an absent message as
  // a decision and not as a delay. The teardown follows the end, and the recorder is read after
  // both.
  void Run(ScanType wanted) {
    // The store lies in the group domain and the sent file in the app domain, so the document can
    // name the attachment only by looking beyond the domain of its own store.
    const std::vector<kit::BackupFile> files = {
        kit::BackupFile::Sql(kStoreDomain, Private("Messages/Line.sqlite"), Sample("Line.sql")),
        kit::BackupFile::Bytes(kAppDomain, Private("Message Attachments/u_ada/10008_minutes.txt"),
                               Sample("minutes.txt")),
    };
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {wanted});
    kit::AddFileList(kit::BackupFileList(backup(), files, true));
    AddPackageFileFinish();
    ASSERT_TRUE(host_.WaitForCode(kMsgPackageEnd));
    UninitPackageData();
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  HostRecorder host_;
};

TEST_F(LinePackage, DeliversTheAccountWithEveryMessageKind) {
  Run(kScanTypeLine);
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
  std::vector<HostMessage> sent = host_.OfCode(kMsgLine);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc;
  ASSERT_EQ(0, ParseStringToJson(sent[0].text.data(), sent[0].length, doc));
  EXPECT_EQ(1, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  const Json::Value& account = doc["line_accounts"][0];
  EXPECT_EQ(kAccount, account["account_id"].asString());
  ASSERT_EQ(1u, account["user_info"].size());
  EXPECT_EQ("Eve", account["user_info"][0]["ZNAME"].asString());

  const Json::Value& chats = account["line_chat_sessions"];
  ASSERT_EQ(3u, chats.size());
  EXPECT_EQ("Ada", chats[0]["session_name"].asString());
  EXPECT_EQ("Bletchley", chats[1]["session_name"].asString());
  // This name is put together from two others, and each is followed by a semicolon, the last one
  // too.
  EXPECT_EQ("Grace;Alan;", chats[2]["session_name"].asString());

  // A null extraValue limits the row to kind and date, and its extraKey is then not read. Row 1 is
  // such a row: its is_from_me is compared as a number after the loop.
  struct Expected {
    int kind;
    const char* sendDate;
    const char* extraKey;
    const char* extraValue;
  };
  const Expected expected[] = {
      {0, "01-01-2021 00:00:00", "text", "Hello from Line"},
      {0, "01-01-2021 00:00:00", "is_from_me", nullptr},
      {1, "01-01-2021 00:02:00", "media_path", nullptr},
      {3, "01-01-2021 00:03:00", "media_path", "Media/DCIM/100APPLE/IMG_0042.MOV"},
      {2, "01-01-2021 00:04:00", "duration", "8"},
      {9, "01-01-2021 00:05:00", "duration", "65"},
      {8, "01-01-2021 00:06:00", "text", "Grace Hopper"},
      {4, "01-01-2021 00:07:00", "text", "minutes.txt 26"},
      {17, "01-01-2021 00:08:00", "text", nullptr},
      {7, "01-01-2021 00:09:00", "text", nullptr},
  };
  const Json::Value& messages = chats[0]["messages"];
  // Has to stop the test on a mismatch, since the loop runs to messages.size() and indexes the ten
  // rows of expected with it.
  ASSERT_EQ(10u, messages.size());
  for (Json::ArrayIndex i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].kind, messages[i]["type"].asInt());
    EXPECT_EQ(expected[i].sendDate, messages[i]["send_date"].asString());
    if (expected[i].extraValue) {
      EXPECT_EQ(expected[i].extraValue, messages[i][expected[i].extraKey].asString());
    }
  }
  EXPECT_EQ(1, messages[1]["is_from_me"].asInt());
  EXPECT_EQ(1, messages[1]["send_status"].asInt());
  // Run puts neither this movie nor the thumbnail below into the backup. Both paths follow from
  // domain and relative path alone, the movie in the camera roll's domain and the thumbnail in the
  // store's.
  EXPECT_EQ(PathOf("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0042.MOV"), messages[3]["backup_media"].asString());
  EXPECT_EQ("17", messages[3]["duration"].asString());
  EXPECT_EQ(PathOf(kStoreDomain, Private("Message Thumbnails/u_ada/10004.thumb")),
            messages[3]["backup_thumb"].asString());
  EXPECT_EQ(-1, messages[7]["media_type"].asInt());  // .txt is no media kind
  // The sent file lies in the backup where the document says.
  EXPECT_EQ(Sample("minutes.txt"), kit::ReadFile(messages[7]["backup_media"].asString()));

  // Kind 10 does not occur in the first chat's table, so it is checked here in the second chat.
  const Json::Value& groupCall = chats[1]["messages"][0];
  EXPECT_EQ(10, groupCall["type"].asInt());
  EXPECT_EQ("120", groupCall["duration"].asString());
}

// The same store is handed over with another type wanted. Leaving it out must be silent: neither a
// document nor an error may reach the host.
TEST_F(LinePackage, NothingWhenLineIsNotWanted) {
  Run(kScanTypeKik);
  EXPECT_TRUE(host_.OfCode(kMsgLine).empty());
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
}

}  // namespace
