/*
 * Builds small Kik stores in a temporary backup folder, describes them to the two Kik drivers as
 * JSON, and checks the return code, the documents that reach the host and the log lines. Store
 * tests send accounts through Run and read the answer with Reported; the media tests inherit the
 * same fixture and use RunMedia and Media instead. The wanted scan types and the stop word stay as
 * set from one run to the next, so a test that changes them sets them again before a later step
 * depends on them.
 */
#include "drivers/KikDrivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "kit/PListFiles.h"

namespace {

constexpr char kDomain[] = "AppDomainGroup-group.com.kik.chat";
constexpr char kFirst[] = "4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99";
constexpr char kSecond[] = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";

std::string Sample(const std::string& name) { return kit::ReadSample("kik/" + name); }

// GoogleTest makes a new fixture object per test, so folder, recorder and log start fresh. Within
// one test host_ and log_ add up over the runs, and counts are running totals unless a test clears
// the log or uses a recorder of its own.
class KikDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
  }
  std::string backup() const { return dir_.Path("backup"); }
  std::string StorePath(const std::string& account) const {
    return kit::BackupFilePath(backup(), kDomain, "cores/private/" + account + "/kik.sqlite",
                               kit::BackupLayout::kSubfolders);
  }
  // Builds the account's store from `sql`, kept in WAL mode to see that the
  // driver leaves the journal alone.
  void MakeStore(const std::string& account, const std::string& sql) {
    // ASSERT_EQ in a helper leaves only the helper, so the calling test still goes on after a
    // store that could not be built.
    ASSERT_EQ("", kit::MakeSqliteFromSql(StorePath(account), "PRAGMA journal_mode=wal;" + sql));
  }
  static Json::Value Account(const std::string& id, const std::string& path) {
    Json::Value entry(Json::objectValue);
    entry["account_id"] = id;
    entry["kik_contact_db"] = path;
    return entry;
  }
  // Puts the accounts into a single kik_backup_dbs element. An empty array stays an array in the
  // text, which gives ReportRules its input without accounts.
  int Run(const Json::Value& accounts, const PhotoPathMap& photos = {}) {
    Json::Value element(Json::objectValue);
    element["kik_dbs"] = accounts;
    Json::Value input(Json::objectValue);
    input["kik_backup_dbs"].append(element);
    const std::string text = JsonToString(input);
    return SearchKikDataExtend(text.c_str(), static_cast<int>(text.size()), photos, &HostRecorder::Callback);
  }
  Json::Value BothAccounts() const {
    Json::Value accounts(Json::arrayValue);
    accounts.append(Account(kFirst, StorePath(kFirst)));
    accounts.append(Account(kSecond, StorePath(kSecond)));
    return accounts;
  }
  std::vector<Json::Value> Reported() const {
    std::vector<Json::Value> docs;
    for (const HostMessage& m : host_.OfCode(kMsgKik)) docs.push_back(ParseJsonOrNull(m.text));
    return docs;
  }

  // Built first and destroyed last, so it spans the change SetUp makes to the driver globals and
  // the whole life of control_.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
};

TEST_F(KikDriversTest, AreTheKikDriversOfTheTable) {
  EXPECT_NE(nullptr, GetDriver(DriverKind::kKik));
  EXPECT_NE(nullptr, GetDriver(DriverKind::kKikMedia));
  EXPECT_STREQ("SearchKikDataExtend", DriverName(DriverKind::kKik));
}

TEST_F(KikDriversTest, TwoAccountsInOneDocument) {
  MakeStore(kFirst, Sample("kik.sql"));
  MakeStore(kSecond, Sample("kik2.sql"));
  ASSERT_EQ(0, Run(BothAccounts()));
  std::vector<Json::Value> docs = Reported();
  ASSERT_EQ(1u, docs.size());
  const Json::Value& doc = docs[0];
  EXPECT_EQ(2, doc["size"].asInt());
  ASSERT_EQ(2u, doc["kik_accounts"].size());
  const Json::Value& first = doc["kik_accounts"][0];
  EXPECT_EQ(kFirst, first["account_id"].asString());
  ASSERT_EQ(4u, first["kik_chat_sessions"].size());
  const Json::Value& ada = first["kik_chat_sessions"][0];
  EXPECT_EQ("Ada Lovelace", ada["session_name"].asString());
  // The attachment is reported by its place in the backup, under the same domain, account folder
  // and layout as the store itself.
  EXPECT_EQ(kit::BackupFilePath(backup(), kDomain,
                                std::string("cores/private/") + kFirst + "/attachments/a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21",
                                kit::BackupLayout::kSubfolders),
            ada["messages"][2]["media_backup"].asString());
  EXPECT_EQ("Charles Babbage", first["kik_chat_sessions"][2]["session_name"].asString());
  EXPECT_EQ("deleted", first["kik_chat_sessions"][2]["messages"][0]["tag"].asString());
  EXPECT_EQ(kSecond, doc["kik_accounts"][1]["account_id"].asString());
  EXPECT_EQ("Second account here", doc["kik_accounts"][1]["kik_chat_sessions"][0]["messages"][0]["text"].asString());

  // SQLite records WAL mode in the database file, so a driver that had switched the mode would
  // show up when the store is opened again here.
  kit::SqliteDb db(StorePath(kFirst));
  EXPECT_EQ("wal", db.Column("PRAGMA journal_mode")[0]);
  EXPECT_EQ(1u, log_.Count(1, "SearchKikDataExtend End."));

  // The photo map plays no part.
  HostRecorder again;
  ASSERT_EQ(0, Run(BothAccounts(), PhotoPathMap{{"X", {"a", "b", "c"}}}));
  ASSERT_EQ(1u, again.OfCode(kMsgKik).size());
  EXPECT_EQ(host_.OfCode(kMsgKik)[0].text, again.OfCode(kMsgKik)[0].text);
}

TEST_F(KikDriversTest, AFailingAccountCostsOnlyWhatItLeavesUnread) {
  // The driver is always given both accounts, and the case says which stores are made. If the
  // first does not open, the run returns 2 although the second reads well, and the document holds
  // only kSecond with its 1 chat. An account that opens but fails while being read stays in the
  // document, with 0 chats if none could be read.
  const struct {
    const char* what;
    std::string first;   // SQL of the first account's store ("" none)
    std::string second;
    int expected;
    std::vector<std::string> accounts;  // in the document
    std::vector<size_t> chats;          // per account
    std::vector<std::string> lines;
  } cases[] = {
      {"the first store does not open", "", Sample("kik2.sql"), 2, {kSecond}, {1},
       {"ERROR CODE : 2, fail to open " + StorePath(kFirst) + ", at line : 3339"}},
      {"the second store does not open", Sample("kik.sql"), "", 2, {kFirst}, {4},
       {"ERROR CODE : 2, fail to open " + StorePath(kSecond) + ", at line : 3339"}},
      // The group keeps its messages, and the next account is read.
      {"the first account's group members cannot be read", Sample("kik.sql") + "DROP TABLE Z_6MEMBERS;",
       Sample("kik2.sql"), 3, {kFirst, kSecond}, {4, 1},
       {"ERROR CODE : 3, fail to search kik, at line : 3352", "kik contact db : ",
        "fail to search kik group member of chat 2"}},
      // Reported with its error, not as an empty success.
      {"the first store has no chats", "CREATE TABLE unrelated (x);", Sample("kik2.sql"), 3, {kFirst, kSecond},
       {0, 1}, {"ERROR CODE : 3, fail to search kik, at line : 3352", "kik contact db : no such table"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Store paths depend only on the account, so a store left from the case before would open
    // where this case wants none.
    kit::RemoveTree(backup());
    HostRecorder host;
    // The lines below must occur exactly once per case. The code 3 line belongs to two cases and
    // would count 2 in the last one without this.
    log_.Clear();
    if (!c.first.empty()) MakeStore(kFirst, c.first);
    if (!c.second.empty()) MakeStore(kSecond, c.second);
    EXPECT_EQ(c.expected, Run(BothAccounts()));
    ASSERT_EQ(1u, host.OfCode(kMsgKik).size());
    Json::Value doc = ParseJsonOrNull(host.OfCode(kMsgKik)[0].text);
    std::vector<std::string> accounts;
    std::vector<size_t> chats;
    for (const Json::Value& account : doc["kik_accounts"]) {
      accounts.push_back(account["account_id"].asString());
      chats.push_back(account["kik_chat_sessions"].size());
    }
    EXPECT_EQ(c.accounts, accounts);
    EXPECT_EQ(c.chats, chats);
    for (const std::string& line : c.lines) EXPECT_EQ(1u, log_.Count(3, line)) << line;
  }
}

TEST_F(KikDriversTest, ReportRules) {
  MakeStore(kFirst, Sample("kik.sql"));
  Json::Value one(Json::arrayValue);
  one.append(Account(kFirst, StorePath(kFirst)));

  ASSERT_EQ(0, Run(Json::Value(Json::arrayValue)));  // no account: the empty document
  ASSERT_EQ(1u, Reported().size());
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0})"), Reported()[0]);

  Json::Value blank(Json::arrayValue);
  blank.append(Account(kSecond, ""));
  EXPECT_EQ(0, Run(blank));  // an account without a store path is passed over
  // host_ keeps the first run's document at index 0, so this one is at 1, and a total that stays 2
  // below means nothing more was sent.
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0})"), Reported()[1]);

  kit::WantScanTypes({kScanTypeLine});
  EXPECT_EQ(0, Run(one));
  EXPECT_EQ(2u, Reported().size());
  // Kik is wanted again before the stop is set, so the missing report below is due to the stop and
  // not to the scan types.
  kit::WantScanTypes({kScanTypeKik});
  control_.word.store(kDealStop);
  EXPECT_EQ(1, Run(one));  // the reader saw the stop too
  EXPECT_EQ(2u, Reported().size());
  control_.word.store(kDealRun);

  const std::string broken = "{\"kik_backup_dbs\": [";
  // Called directly because Run can only produce well-formed JSON.
  EXPECT_EQ(8, SearchKikDataExtend(broken.c_str(), static_cast<int>(broken.size()), {}, &HostRecorder::Callback));
  EXPECT_EQ(1u, log_.Count(3, "fail to parse input param, at line : 3285"));
}

class KikMediaDriverTest : public KikDriversTest {
 protected:
  // Takes XML or binary bytes alike. The check is an EXPECT because GoogleTest's ASSERT macros
  // cannot be used in a function that returns a value.
  std::string Plist(const std::string& name, const std::string& xml) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(kit::WriteFile(path, xml));
    return path;
  }
  // An entry is path, account and plist id, in that order. With no entries the input is an object
  // without any media_file_info member.
  int RunMedia(const std::vector<std::vector<std::string>>& entries) {
    Json::Value input(Json::objectValue);
    for (const auto& e : entries) {
      Json::Value entry(Json::objectValue);
      entry["file_path"] = e[0];
      entry["account_id"] = e[1];
      entry["plist_id"] = e[2];
      input["media_file_info"].append(entry);
    }
    const std::string text = JsonToString(input);
    return SearchKikMediaDataExtend(text.c_str(), static_cast<int>(text.size()), &HostRecorder::Callback);
  }
  std::vector<Json::Value> Media() const {
    std::vector<Json::Value> docs;
    for (const HostMessage& m : host_.OfCode(kMsgKikMedia)) docs.push_back(ParseJsonOrNull(m.text));
    return docs;
  }
};

TEST_F(KikMediaDriverTest, OneMessagePerAccountInIdOrder) {
  const std::string image = Plist("image", Sample("image.plist"));
  const std::string video = Plist("video", kit::XmlPlistToBinary(Sample("video.plist")));
  const std::string card = Plist("card", Sample("card.plist"));
  // The accounts come in as B, A, B and go out as A, then B, while B's two items keep their input
  // order.
  ASSERT_EQ(0, RunMedia({{image, "B", "img-1"}, {video, "A", "mov-1"}, {card, "B", "card-1"}}));
  std::vector<Json::Value> docs = Media();
  ASSERT_EQ(2u, docs.size());
  // data_size is the length of the Base64 text, not of the bytes it stands for: both texts here
  // have 8 characters, though they encode 4 and 6 bytes. The card, which has no data, carries
  // neither member.
  EXPECT_EQ(ParseJsonOrNull(R"({"account_id": "A", "media_datas": [
      {"plist_id": "mov-1", "data_type": 3, "data_suffix": ".mov", "data": "iVBORw==", "data_size": 8}]})"),
            docs[0]);
  EXPECT_EQ(ParseJsonOrNull(R"({"account_id": "B", "media_datas": [
      {"plist_id": "img-1", "data_type": 1, "data_suffix": ".jpg", "data": "/9j/4AAQ", "data_size": 8},
      {"plist_id": "card-1", "data_type": -1, "data_suffix": ""}]})"),
            docs[1]);
  EXPECT_EQ(1u, log_.Count(1, "SearchKikMediaDataExtend End."));
}

TEST_F(KikMediaDriverTest, AnUnusableAttachmentCostsOnlyItsItem) {
  const std::string image = Plist("image", Sample("image.plist"));
  const std::string noImages = Plist("bare", kit::PlistXml("<dict><key>app-id</key><string>camera</string></dict>"));
  const std::string missing = dir_.Path("missing");
  // Items 2 and 4 fail, one for a missing file and one for a list without images. A keeps item 1
  // and B keeps 3 and 5; the result is still 7 although the last item succeeds.
  ASSERT_EQ(7, RunMedia({{image, "A", "1"}, {missing, "A", "2"}, {image, "B", "3"}, {noImages, "B", "4"},
                         {image, "B", "5"}}));
  std::vector<Json::Value> docs = Media();
  ASSERT_EQ(2u, docs.size());
  EXPECT_EQ(1u, docs[0]["media_datas"].size());
  ASSERT_EQ(2u, docs[1]["media_datas"].size());
  EXPECT_EQ("5", docs[1]["media_datas"][1]["plist_id"].asString());
  EXPECT_EQ(2u, log_.Count(3, "ERROR CODE : 7, fail to search kik media, at line : 3407"));
  EXPECT_EQ(1u, log_.Count(3, "kik media plist : " + missing));
}

TEST_F(KikMediaDriverTest, WhenNothingIsSent) {
  const std::string image = Plist("image", Sample("image.plist"));
  kit::WantScanTypes({kScanTypeViber});
  EXPECT_EQ(0, RunMedia({{image, "A", "1"}}));
  kit::WantScanTypes({kScanTypeKik});
  control_.word.store(kDealStop);
  // A stopped media run returns 0, unlike the store driver, which returns 1.
  EXPECT_EQ(0, RunMedia({{image, "A", "1"}}));
  control_.word.store(kDealRun);
  // An account whose only item fails gets no message, so just the code tells of it.
  EXPECT_EQ(7, RunMedia({{dir_.Path("missing"), "A", "1"}}));
  EXPECT_EQ(0, RunMedia({}));
  EXPECT_TRUE(Media().empty());
  kit::WantScanTypes({kScanTypeAll});
  // The same image now gets through, which shows that the silence above was not caused by the
  // file.
  EXPECT_EQ(0, RunMedia({{image, "A", "1"}}));
  EXPECT_EQ(1u, Media().size());
}

}  // namespace
