// WeChat accounts of a backup as the host receives them: the sample
// account (and a second one made from it) handed over through the entry
// points, the WeChat document (code 52) merged with deleted messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

// Domain and account folder that the paths in the built backup start from. kAnn names Ann's folder
// twice: under OpenData, where her attachment lies, and in the headImg path of her picture.
constexpr char kDomain[] = "AppDomain-com.tencent.xin";
const std::string kSample = "3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b";
const std::string kSecond = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
constexpr char kAnn[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

std::string Sample(const std::string& name) { return kit::ReadSample("wechat/" + name); }

// Replaces each occurrence of `from`. The search goes on behind the text just put in, so a `to`
// that contains `from` ends too: "Sam Owner" replaced by "Sam Owner" passes over it once. `from`
// must not be empty, as an empty text matches at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The sample account's files under `md5`, its owner renamed to `owner`;
// without the deleted-data store when `withDeletedStore` is false.
std::vector<kit::BackupFile> AccountFiles(const std::string& md5, const std::string& owner, bool withDeletedStore) {
  const std::string base = "Documents/" + md5;
  // Only the folder and the name in mmsetting.archive differ between two accounts; the databases
  // are the same samples. Both owner names used in the tests have nine characters, so the archive
  // keeps its size.
  std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql(kDomain, base + "/session/session.db", Sample("session.sql")),
      kit::BackupFile::Sql(kDomain, base + "/DB/MM.sqlite", Sample("MM.sql")),
      kit::BackupFile::Sql(kDomain, base + "/DB/WCDB_Contact.sqlite", Sample("WCDB_Contact.sql")),
      kit::BackupFile::Bytes(kDomain, base + "/mmsetting.archive",
                             Replaced(Sample("mmsetting.archive"), "Sam Owner", owner)),
      kit::BackupFile::Bytes(kDomain, base + "/OpenData/" + kAnn + "/7.txt", Sample("agenda.txt")),
  };
  // This store decides how an account is sent: with it the account may go out as soon as it is
  // complete, without it the accounts go together at the end.
  if (withDeletedStore) {
    files.push_back(kit::BackupFile::Sql(kDomain, base + "/fts/fts_message.db", Sample("fts_message.sql")));
  }
  return files;
}

// Of these four records only the second adds a message. The first has id 1 and the time of the
// live message ann[0], the third has an id that is not a number, and the fourth names a session
// the account lacks. Ann's chat therefore grows from 12 to 13 messages, and the session count
// stays 3.
const char kDeleted[] = R"([
  {"utf_usr_name": "wxid_ann", "utf_message": "Happy new year!", "utf_time": "01-01-2021 00:00:00", "mesLocalId": 1},
  {"utf_usr_name": "wxid_ann", "utf_message": "Call me when you land", "utf_time": "01-01-2021 04:00:00",
   "mesLocalId": 13},
  {"utf_usr_name": "wxid_ann", "utf_message": "no id", "utf_time": "01-01-2021 04:01:00", "mesLocalId": "x"},
  {"utf_usr_name": "wxid_nobody", "utf_message": "no such session", "utf_time": "t", "mesLocalId": 14}])";

// Reads one key of each item as text. A missing key gives "" just like an empty value, so a check
// that a key is absent needs isMember.
std::vector<std::string> Field(const Json::Value& list, const char* key) {
  std::vector<std::string> out;
  for (const Json::Value& item : list) out.push_back(item[key].asString());
  return out;
}

class WeChatPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // Must be set before the scan starts, since the records are merged while it runs.
    SalvageSetDeletedRecords(kScanWeChat, kDeleted, 0);
  }
  void TearDown() override {
    // Run has torn the package down already unless one of its ASSERTs left early. The teardown
    // comes before the records are cleared, so that no scan is still using them.
    UninitPackageData();
    SalvageSetDeletedRecords(kScanWeChat, nullptr, 0);
  }

  std::string backup() const { return dir_.Path("backup"); }

  // Builds the backup of `files` and scans it as the host does.
  void Run(const std::vector<kit::BackupFile>& files, ScanType wanted) {
    // A failed ASSERT in here leaves only Run; the calling test goes on and its own checks will
    // fail as well.
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {wanted});
    ASSERT_EQ(0, AddTypeBackupFolder(backup().c_str()));
    AddPackageFileFinish();
    // The teardown finishes the scan, so a test may read the host's messages as soon as Run
    // returns.
    UninitPackageData();
  }

  std::vector<Json::Value> Documents() const {
    std::vector<Json::Value> out;
    for (const HostMessage& m : host_.OfCode(kMsgWeChat)) {
      Json::Value doc;
      // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A
      // document that fails to parse is still added, so the count stays that of the messages.
      EXPECT_EQ(0, ParseStringToJson(m.text.data(), m.length, doc)) << m.text;
      out.push_back(doc);
    }
    return out;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  HostRecorder host_;
};

// Checks the sample account as the document holds it.
void ExpectSampleAccount(const Json::Value& user, const std::string& md5, const std::string& ownerName,
                         const std::string& backup, bool merged) {
  EXPECT_EQ(md5, user["user_md5"].asString());
  EXPECT_EQ("wxid_owner_sample", user["wx_id"].asString());
  EXPECT_EQ(ownerName, user["wx_name"].asString());
  EXPECT_EQ("+8613800138000", user["phone"].asString());
  // The official and the system account are left out.
  const Json::Value& sessions = user["sessions"];
  EXPECT_EQ((std::vector<std::string>{"wxid_ann", "20210101@chatroom", "wxid_owner_sample"}), Field(sessions, "id"));
  EXPECT_EQ(3, user["session_size"].asInt());
  // The owner's own session follows the renamed archive, but the group name keeps "Sam Owner" in
  // the second account too, because the databases were not changed.
  EXPECT_EQ((std::vector<std::string>{"Ann", "Ann;Bob;Sam Owner;", ownerName}), Field(sessions, "name"));
  EXPECT_EQ((std::vector<std::string>{"0", "1", "0"}), Field(sessions, "is_group"));

  const Json::Value& ann = sessions[0]["content"];
  // Stops this helper before the checks by index below if the count is off; the calling test still
  // goes on.
  ASSERT_EQ(merged ? 13u : 12u, ann.size());
  std::vector<std::string> kinds = Field(ann, "content_type");
  // Drops the kind of the merged thirteenth message, so that one list serves with and without
  // deleted records.
  kinds.resize(12);
  EXPECT_EQ((std::vector<std::string>{"0", "0", "1", "2", "7", "19", "4", "12", "10", "17", "0", "0"}), kinds);
  EXPECT_EQ("01-01-2021 00:00:00", ann[0]["data_time"].asString());
  EXPECT_EQ("Happy new year, Sam! See you at 10:30", ann[1]["text"].asString());
  EXPECT_EQ("4", ann[3]["duration"].asString());
  EXPECT_EQ("People's Square, Shanghai", ann[4]["location_info"].asString());
  EXPECT_EQ("agenda.txt", ann[6]["title"].asString());
  // media_backup is a path on this disk, so the file is opened to show it is the right one;
  // media_path is the path on the phone.
  EXPECT_EQ("Agenda\n10:30 coffee\n11:00 review\n", kit::ReadFile(ann[6]["media_backup"].asString()));
  EXPECT_EQ("Documents/" + md5 + "/OpenData/" + kAnn + "/7.txt", ann[6]["media_path"].asString());
  EXPECT_EQ("¥20.00", ann[7]["money"].asString());
  EXPECT_EQ("95", ann[8]["duration"].asString());
  EXPECT_EQ("look at <b>this</b>", ann[10]["text"].asString());
  // AccountFiles puts no such picture into the backup: the expected path is worked out from domain
  // and relative path alone.
  EXPECT_EQ(kit::BackupFilePath(backup, "AppDomainGroup-group.com.tencent.xin",
                                "share/" + md5 + "/session/headImg/" + kAnn + ".pic", kit::BackupLayout::kSubfolders),
            sessions[0]["head_backup"].asString());
  // The deleted message stands behind the twelve live ones, at index 12, and is told apart by its
  // tag.
  if (merged) {
    EXPECT_EQ("deleted", ann[12]["tag"].asString());
    EXPECT_EQ("Call me when you land", ann[12]["text"].asString());
    EXPECT_EQ("13", ann[12]["msg_local_id"].asString());
  }

  const Json::Value& group = sessions[1]["content"];
  ASSERT_EQ(5u, group.size());
  EXPECT_EQ((std::vector<std::string>{"see you at 10:30", "", "On my way: 5 min", "\"Bob;\" recalled a message",
                                      "Thanks!"}),
            Field(group, "text"));
  EXPECT_EQ((std::vector<std::string>{"Ann", "Bob", "", "", "Bob"}), Field(group, "from_id"));
  EXPECT_EQ("1", group[1]["content_type"].asString());
  // Field shows "" for the third sender either way; this makes sure the key is really absent.
  EXPECT_FALSE(group[2].isMember("from_id"));
}

TEST_F(WeChatPackage, TwoCompleteAccountsAreReportedAsTheyComplete) {
  std::vector<kit::BackupFile> files = AccountFiles(kSample, "Sam Owner", true);
  const std::vector<kit::BackupFile> second = AccountFiles(kSecond, "Sam Again", true);
  files.insert(files.end(), second.begin(), second.end());
  Run(files, kScanTypeWeChat);

  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
  // Each account goes as soon as its last file has been dealt. Two workers
  // may finish both accounts before either takes them, and the one that
  // takes them then sends both in one document: either way each account
  // arrives once, complete.
  const std::vector<Json::Value> docs = Documents();
  ASSERT_TRUE(docs.size() == 1u || docs.size() == 2u) << docs.size();
  // Accounts are pooled over the documents, so the checks below hold for one document or two.
  std::vector<Json::Value> users;
  for (const Json::Value& doc : docs) {
    EXPECT_EQ(doc["wechat_users"].size(), doc["size"].asUInt());
    EXPECT_TRUE(doc["is_exist"].asBool());
    for (const Json::Value& user : doc["wechat_users"]) users.push_back(user);
  }
  ASSERT_EQ(2u, users.size());
  // Workers may finish in either order, so the sample account is put first.
  if (users[0]["user_md5"].asString() != kSample) std::swap(users[0], users[1]);
  ExpectSampleAccount(users[0], kSample, "Sam Owner", backup(), true);
  ExpectSampleAccount(users[1], kSecond, "Sam Again", backup(), true);
  char word[8], path[1024];
  // One search for each account's deleted-data store gives 2; the tests with no search get 0.
  ASSERT_EQ(2, SalvageLastSearchArgs(kScanWeChat, word, sizeof word, path, sizeof path));
  EXPECT_STREQ("12", word);
  // Two workers may search and report in either order: the last search is
  // one of the two accounts' deleted-data stores.
  const auto ftsOf = [this](const std::string& md5) {
    return kit::BackupFilePath(backup(), kDomain, "Documents/" + md5 + "/fts/fts_message.db",
                               kit::BackupLayout::kSubfolders);
  };
  EXPECT_TRUE(path == ftsOf(kSample) || path == ftsOf(kSecond)) << path;
}

TEST_F(WeChatPackage, AccountsWithoutDeletedStoresGoTogetherAtTheEnd) {
  std::vector<kit::BackupFile> files = AccountFiles(kSample, "Sam Owner", false);
  const std::vector<kit::BackupFile> second = AccountFiles(kSecond, "Sam Again", false);
  files.insert(files.end(), second.begin(), second.end());
  Run(files, kScanTypeAll);

  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
  const std::vector<Json::Value> docs = Documents();
  ASSERT_EQ(1u, docs.size());
  EXPECT_EQ(2, docs[0]["size"].asInt());
  ASSERT_EQ(2u, docs[0]["wechat_users"].size());
  // With a single document at the end the order is fixed, so no swap is needed. The records set in
  // SetUp are still there, yet none is merged, as no deleted-data store was handed over.
  ExpectSampleAccount(docs[0]["wechat_users"][0], kSample, "Sam Owner", backup(), false);
  ExpectSampleAccount(docs[0]["wechat_users"][1], kSecond, "Sam Again", backup(), false);
  EXPECT_EQ(0, SalvageLastSearchArgs(kScanWeChat, nullptr, 0, nullptr, 0)) << "no deleted-data store to search";
}

TEST_F(WeChatPackage, NothingWhenWeChatIsNotWanted) {
  // The account is complete, deleted-data store included, so only the wanted type can explain that
  // nothing is sent or searched.
  Run(AccountFiles(kSample, "Sam Owner", true), kScanTypeLine);
  EXPECT_TRUE(host_.OfCode(kMsgWeChat).empty());
  EXPECT_EQ(0, SalvageLastSearchArgs(kScanWeChat, nullptr, 0, nullptr, 0));
}

}  // namespace
