/*
 * Runs the WeChat driver over backups with one or two accounts and checks the report, the return
 * code, the log and the questions put to the deleted-record search. AccountFiles describes the
 * five files of an account, Entry names their paths for the input, and Run writes the files and
 * calls RunWeChatDriver with FakeSearch as its search. FakeSearch answers by path from g_answers
 * and notes each question in g_asked. Several tests harm one account and check that the other
 * comes through whole.
 */
#include "drivers/WeChatDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "extract/chat/WeChatStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "kit/PListFiles.h"

namespace {

using namespace wechatfixture;

constexpr char kDomain[] = "AppDomain-com.tencent.xin";
// Account ids serve both as the folder name under Documents and as the user_md5 expected in the
// report.
const std::string kFirst = "11111111111111111111111111111111";
const std::string kSecond = "22222222222222222222222222222222";

// A reference to another entry of $objects by its index, in the form an XML property list gives
// it.
std::string Uid(int index) { return "<dict><key>CF$UID</key><integer>" + std::to_string(index) + "</integer></dict>"; }

// The account settings as a keyed archive: $null, the archived object,
// then the owner's user name, display name, an object and the phone.
std::string SettingsArchive(const std::vector<std::string>& items) {
  // These two entries take the indexes 0 and 1, so the first item lands at 2, which is where the
  // UsrName reference points; NickName points at 3 and $class at 4.
  std::string objects = "<string>$null</string><dict><key>UsrName</key>" + Uid(2) + "<key>NickName</key>" + Uid(3) +
                        "<key>$class</key>" + Uid(4) + "</dict>";
  for (const std::string& item : items) objects += item;
  return kit::XmlPlistToBinary(kit::PlistXml(
      "<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer>"
      "<key>$top</key><dict><key>root</key>" + Uid(1) + "</dict><key>$objects</key><array>" + objects +
      "</array></dict>"));
}

// The four items land at the indexes 2 to 5. The phone at 5 is not referred to by the archived
// object, so a reader can find it only by its position.
std::string OwnerArchive(const std::string& id, const std::string& name, const std::string& phone) {
  return SettingsArchive({"<string>" + id + "</string>", "<string>" + name + "</string>",
                          "<dict><key>$classname</key><string>MMSetting</string></dict>", "<string>" + phone + "</string>"});
}

// One account: a session with a friend, with `text` as its one message.
std::vector<kit::BackupFile> AccountFiles(const std::string& md5, const std::string& plist, const std::string& text) {
  const std::string base = "Documents/" + md5;
  // The last two parts of the path name the chat table: aa/11 belongs to Chat_aa11 below. The
  // second session, bb/22, is the first account's owner and has no chat table here.
  const std::string session = std::string(kSessionSchema) +
                              "INSERT INTO SessionAbstract (UsrName, ConStrRes1) VALUES ('wxid_ann', '/" + md5 +
                              "/session/data/aa/11'), ('wxid_me', '/" + md5 + "/session/data/bb/22');";
  const std::string chat = ChatTable("aa11") + "INSERT INTO Chat_aa11 (MesLocalID, CreateTime, Message, Status, Type, Des) "
                           "VALUES (1, 1609459200, '" + text + "', 5, 1, 0);";
  // Only the friend has a contact row, so a name on the owner's session has to come from the
  // settings.
  const std::string contact = std::string(kContactSchema) + "INSERT INTO Friend (userName, dbContactRemark) VALUES "
                              "('wxid_ann', " + Remark("Ann") + ");";
  // The order is relied on throughout: 0 session store, 1 message store, 2 contact store, 3
  // settings, 4 the path for deleted data. Entry pairs its role names with it, and tests replace
  // single files by index.
  return {kit::BackupFile::Sql(kDomain, base + "/session/session.db", session),
          kit::BackupFile::Sql(kDomain, base + "/DB/MM.sqlite", chat),
          kit::BackupFile::Sql(kDomain, base + "/DB/WCDB_Contact.sqlite", contact),
          kit::BackupFile::Bytes(kDomain, base + "/mmsetting.archive", plist),
          kit::BackupFile::Sql(kDomain, base + "/fts/fts_message.db", "CREATE TABLE fts_username_id (usrName TEXT);")};
}

// What the fake deleted-record search answers per deleted-data path.
struct Answer {
  // Used only when result is 0; any other result is returned by FakeSearch in place of the text.
  std::string json;
  int result = 0;
};
// Globals because the search is passed as a plain function pointer, which has no way to reach the
// fixture. SetUp empties both, so nothing carries over between tests.
std::map<std::string, Answer> g_answers;
std::vector<std::pair<std::string, std::string>> g_asked;  // version word, path

int FakeSearch(char* versionWord, char* path, char** buffer, int* length, SalvageProgressFn) {
  // Noted before the answer is looked up, so a search that fails still counts as asked.
  g_asked.emplace_back(versionWord, path);
  auto answer = g_answers.find(path);
  // A path without a planted answer fails with 6. Tests that plant none therefore run with a
  // failing search for each account it is asked about.
  if (answer == g_answers.end()) return 6;
  if (answer->second.result != 0) return answer->second.result;
  *buffer = static_cast<char*>(std::malloc(answer->second.json.size() + 1));
  // The copy takes the closing zero along, while the length reported leaves it out: a text of 10
  // characters fills 11 bytes and reports 10. The buffer is not freed here; it passes to the
  // caller.
  std::memcpy(*buffer, answer->second.json.c_str(), answer->second.json.size() + 1);
  *length = static_cast<int>(answer->second.json.size());
  return 0;
}

// The record names wxid_ann, so the message belongs to the friend's session, the first one in both
// accounts.
std::string Deleted(const std::string& text, int id) {
  return R"([{"utf_usr_name": "wxid_ann", "utf_message": ")" + text + R"(", "utf_time": "t", "mesLocalId": )" +
         std::to_string(id) + "}]";
}

class WeChatDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
    g_answers.clear();
    g_asked.clear();
    // These are descriptions only. The files are written in Run, so a test can still replace an
    // entry of first_ or second_ before calling it.
    first_ = AccountFiles(kFirst, OwnerArchive("wxid_me", "Me", "+8613800000001"), "hello");
    second_ = AccountFiles(kSecond, OwnerArchive("wxid_two", "Two", "+8613800000002"), "second");
  }

  std::string backup() const { return dir_.Path("backup"); }
  std::string PathOf(const kit::BackupFile& f) const {
    return kit::BackupFilePath(backup(), f.domain, f.relativePath, kit::BackupLayout::kSubfolders);
  }
  Json::Value Entry(const std::string& md5, const std::vector<kit::BackupFile>& files) const {
    Json::Value entry(Json::objectValue);
    entry["account_id"] = md5;
    const char* roles[] = {"wechat_session_db", "wechat_chat_content_db", "wechat_contact_db", "wechat_user_plist",
                           "wechat_deleted_data_db"};
    // roles and files have to run in the same order, as the pairing is by position alone.
    for (size_t i = 0; i < 5; ++i) entry[roles[i]] = PathOf(files[i]);
    return entry;
  }
  std::string Input(const std::vector<Json::Value>& entries) const {
    Json::Value element(Json::objectValue);
    for (const Json::Value& e : entries) element["users_dbs"].append(e);
    Json::Value doc(Json::objectValue);
    doc["wechat_backup_dbs"].append(element);
    return JsonToString(doc);
  }
  // Writes both accounts whatever the input names; which of them the driver reads depends on the
  // entries alone.
  int Run(const std::string& input) {
    std::vector<kit::BackupFile> files = first_;
    files.insert(files.end(), second_.begin(), second_.end());
    EXPECT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    // The search is handed in here, unlike in SearchWeChatDataExtend, which takes none and is
    // tried in the last test.
    return RunWeChatDriver(input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback, &FakeSearch);
  }
  int RunBoth() { return Run(Input({Entry(kFirst, first_), Entry(kSecond, second_)})); }
  Json::Value Reported() {
    auto sent = host_.OfCode(kMsgWeChat);
    EXPECT_EQ(1u, sent.size());
    // Yields a null value when nothing was sent, so that the caller's checks fail instead of
    // sent[0] reading an empty vector.
    return sent.empty() ? Json::Value() : ParseJsonOrNull(sent[0].text);
  }
  static std::vector<std::string> Texts(const Json::Value& user) {
    std::vector<std::string> out;
    // Looks at the first session only, the one with the friend, where both the live and the
    // deleted messages end up.
    for (const Json::Value& m : user["sessions"][0]["content"]) out.push_back(m["text"].asString());
    return out;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
  std::vector<kit::BackupFile> first_, second_;
};

TEST_F(WeChatDriverTest, IsTheWeChatDriverOfTheTable) {
  EXPECT_NE(nullptr, GetDriver(DriverKind::kWeChat));
  EXPECT_STREQ("SearchWeChatDataExtend", DriverName(DriverKind::kWeChat));
}

TEST_F(WeChatDriverTest, TwoAccountsReadMergedAndReported) {
  // Each account gets a text of its own, so an answer merged into the wrong account would show up
  // in the lists below.
  g_answers[PathOf(first_[4])] = {Deleted("lost one", 5)};
  g_answers[PathOf(second_[4])] = {Deleted("lost two", 6)};
  ASSERT_EQ(0, RunBoth());

  const Json::Value doc = Reported();
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  const Json::Value& one = doc["wechat_users"][0];
  EXPECT_EQ(kFirst, one["user_md5"].asString());
  EXPECT_EQ("wxid_me", one["wx_id"].asString());
  EXPECT_EQ("Me", one["wx_name"].asString());
  EXPECT_EQ("+8613800000001", one["phone"].asString());
  EXPECT_EQ(2, one["session_size"].asInt());
  EXPECT_EQ("Ann", one["sessions"][0]["name"].asString());
  EXPECT_EQ("Me", one["sessions"][1]["name"].asString());  // the owner's own session
  // The deleted message comes after the live one and is told apart by its tag.
  EXPECT_EQ((std::vector<std::string>{"hello", "lost one"}), Texts(one));
  EXPECT_EQ("deleted", one["sessions"][0]["content"][1]["tag"].asString());
  const Json::Value& two = doc["wechat_users"][1];
  EXPECT_EQ(kSecond, two["user_md5"].asString());
  EXPECT_EQ("wxid_two", two["wx_id"].asString());
  EXPECT_EQ((std::vector<std::string>{"second", "lost two"}), Texts(two));

  ASSERT_EQ(2u, g_asked.size());
  // One question per account, in the order of the input, each with that account's own path.
  EXPECT_EQ((std::pair<std::string, std::string>{"12", PathOf(first_[4])}), g_asked[0]);
  EXPECT_EQ((std::pair<std::string, std::string>{"12", PathOf(second_[4])}), g_asked[1]);
  // The indexes 0 to 2 are the three stores; the settings and the deleted data are left out. A
  // store left in WAL mode would report wal here.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ("delete", kit::SqliteDb(PathOf(second_[i])).Column("PRAGMA journal_mode")[0]);
  }
  EXPECT_EQ(1u, log_.Count(1, "SearchWeChatDataExtend Begin:"));
  // Seen once for two accounts: the merge is one step over the whole result and not one per
  // account.
  EXPECT_EQ(1u, log_.Count(1, "FilterWeChatData End."));
  EXPECT_EQ(1u, log_.Count(1, "SearchWeChatDataExtend End."));
}

TEST_F(WeChatDriverTest, TheVersionWordIsTwelveInAFlatBackup) {
  // The SMS driver switches its word to 9 in this layout, while this one keeps 12.
  has_subdirectory.store(false);
  std::vector<kit::BackupFile> files = first_;
  // Built here and not through Run, which always writes subfolders; PathOf is tied to that layout
  // too, hence the paths made by hand below.
  ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kFlat));
  Json::Value entry(Json::objectValue);
  entry["account_id"] = kFirst;
  const char* roles[] = {"wechat_session_db", "wechat_chat_content_db", "wechat_contact_db", "wechat_user_plist",
                         "wechat_deleted_data_db"};
  for (size_t i = 0; i < 5; ++i) {
    entry[roles[i]] = kit::BackupFilePath(backup(), files[i].domain, files[i].relativePath, kit::BackupLayout::kFlat);
  }
  const std::string input = Input({entry});
  ASSERT_EQ(0, RunWeChatDriver(input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback, &FakeSearch));
  ASSERT_EQ(1u, g_asked.size());
  EXPECT_EQ("12", g_asked[0].first);
  // Media and head paths lie in the flat backup.
  const std::string head = Reported()["wechat_users"][0]["sessions"][0]["head_backup"].asString();
  // No such picture is in the backup built above, so the path is computed and not found by looking
  // for a file. Its name aa11 comes from the aa/11 of the session's path.
  EXPECT_EQ(kit::BackupFilePath(backup(), "AppDomainGroup-group.com.tencent.xin",
                                "share/" + kFirst + "/session/headImg/aa11.pic", kit::BackupLayout::kFlat),
            head);
}

TEST_F(WeChatDriverTest, OwnerIdentityFromTheSettings) {
  struct Case {
    const char* what;
    std::string plist;
    std::string id, name, phone;
  };
  // The id is read from index 2 of $objects, the name from 3 and the phone from 5, each on its
  // own. With two items the list has only four entries and the phone stays empty; where entry 2 is
  // a number and entry 5 a dictionary, the name alone is left. The UsrName key itself is not
  // consulted, as the case without $objects shows, and a list still in XML form is read as well.
  const Case cases[] = {
      {"a keyed archive", OwnerArchive("wxid_me", "Me", "+86 1"), "wxid_me", "Me", "+86 1"},
      {"fewer than six objects", SettingsArchive({"<string>wxid_me</string>", "<string>Me</string>"}), "wxid_me", "Me",
       ""},
      {"items that are no texts", SettingsArchive({"<integer>5</integer>", "<string>Me</string>", "<string>x</string>",
                                                   "<dict/>"}), "", "Me", ""},
      {"no keyed archive", kit::XmlPlistToBinary(kit::PlistXml("<dict><key>UsrName</key><string>x</string></dict>")),
       "", "", ""},
      {"an XML list", kit::PlistXml("<dict><key>$objects</key><array><string>$null</string><dict/>"
                                    "<string>wxid_xml</string></array></dict>"), "wxid_xml", "", ""},
      {"not a property list", "garbage", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.Path("mmsetting.archive");
    ASSERT_TRUE(kit::WriteFile(path, c.plist));
    // A new object for each case, so a field the reader leaves alone cannot show the value of the
    // case before.
    WeChatUserInfo user;
    ReadWeChatOwnerIdentity(path, user);
    EXPECT_EQ(c.id, user.wx_id);
    EXPECT_EQ(c.name, user.wx_name);
    EXPECT_EQ(c.phone, user.phone);
  }
  WeChatUserInfo user;
  // A file that does not exist leaves the identity empty.
  ReadWeChatOwnerIdentity(dir_.Path("missing.archive"), user);
  EXPECT_EQ("", user.wx_id);
}

TEST_F(WeChatDriverTest, AMissingSettingsListStillReadsTheAccount) {
  // The settings give only the owner's identity, so losing them must empty wx_id and nothing else
  // that is checked here: the messages stay, the run still returns 0 and the second account keeps
  // its id.
  first_[3] = kit::BackupFile::Bytes(kDomain, "Documents/" + kFirst + "/mmsetting.archive", "not a list");
  ASSERT_EQ(0, RunBoth());
  const Json::Value doc = Reported();
  EXPECT_EQ("", doc["wechat_users"][0]["wx_id"].asString());
  EXPECT_EQ("hello", doc["wechat_users"][0]["sessions"][0]["content"][0]["text"].asString());
  EXPECT_EQ("wxid_two", doc["wechat_users"][1]["wx_id"].asString());
}

TEST_F(WeChatDriverTest, AFailingAccountCostsOnlyItself) {
  struct Case {
    const char* what;
    bool badOpen;
    int expected;
    std::vector<std::string> lines;
    std::vector<std::string> reported;  // account ids
  };
  // An account whose message store does not open is left out entirely. One whose session query
  // fails is kept with no sessions, and each of its three stores gets a log line; "not an error"
  // is SQLite's own text for a connection without a failure.
  const Case cases[] = {
      {"the first message store does not open", true, 2, {}, {kSecond}},
      // The account itself is still reported, with its owner and its
      // deleted messages.
      {"the first session store has no sessions table", false, 3,
       {"ERROR CODE : 3, fail to search wechat, at line : 2710", "session db : no such table: SessionAbstract",
        "chat db : not an error", "friend db : not an error"},
       {kFirst, kSecond}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    g_asked.clear();
    // The second case overwrites first_[0], so each pass starts again from a whole account.
    first_ = AccountFiles(kFirst, OwnerArchive("wxid_me", "Me", "+8613800000001"), "hello");
    g_answers[PathOf(first_[4])] = {Deleted("lost one", 5)};
    g_answers[PathOf(second_[4])] = {Deleted("lost two", 6)};
    Json::Value first = Entry(kFirst, first_);
    if (c.badOpen) {
      // Only the path in the input changes; the file in the backup stays as it was.
      first["wechat_chat_content_db"] = "/nonexistent/MM.sqlite";
    } else {
      // Entry has already taken the path, which stays the same, as only the content of the file is
      // replaced.
      first_[0] = kit::BackupFile::Sql(kDomain, "Documents/" + kFirst + "/session/session.db", "CREATE TABLE x (y);");
    }
    EXPECT_EQ(c.expected, Run(Input({first, Entry(kSecond, second_)})));
    if (c.badOpen) {
      // The line names all three stores, whichever of them failed, and has to match the driver's
      // wording letter for letter.
      const std::string line = "ERROR CODE : 2, fali Open " + PathOf(first_[0]) +
                               " or /nonexistent/MM.sqlite or " + PathOf(first_[2]) + ", at line : 2654";
      EXPECT_EQ(1u, log_.Count(3, line)) << line;
    }
    for (const std::string& line : c.lines) EXPECT_EQ(1u, log_.Count(3, line)) << line;

    // The later account is reported, merged with its deleted messages.
    auto sent = host.OfCode(kMsgWeChat);
    ASSERT_EQ(1u, sent.size());
    const Json::Value doc = ParseJsonOrNull(sent[0].text);
    std::vector<std::string> reported;
    for (const Json::Value& user : doc["wechat_users"]) reported.push_back(user["user_md5"].asString());
    EXPECT_EQ(c.reported, reported);
    // size - 1 is the second account in both cases: index 0 when the first is left out, index 1
    // when it is kept.
    EXPECT_EQ((std::vector<std::string>{"second", "lost two"}), Texts(doc["wechat_users"][doc["size"].asInt() - 1]));
    if (!c.badOpen) {
      EXPECT_EQ("wxid_me", doc["wechat_users"][0]["wx_id"].asString());
      EXPECT_EQ(0, doc["wechat_users"][0]["session_size"].asInt());
    }
    // As many questions as reported accounts: the search is not asked about an account that was
    // left out.
    ASSERT_EQ(c.reported.size(), g_asked.size());
    EXPECT_EQ(PathOf(second_[4]), g_asked.back().second);
    // The stores were closed: they can be reopened.
    EXPECT_EQ("delete", kit::SqliteDb(PathOf(second_[1])).Column("PRAGMA journal_mode")[0]);
    EXPECT_EQ(1u, log_.Count(1, "SearchWeChatDataExtend End."));
  }
}

// The contact store only lends names: one that does not open or cannot be
// read costs those, never the messages.
TEST_F(WeChatDriverTest, AContactStoreThatCannotBeReadCostsOnlyTheNames) {
  struct Case {
    const char* what;
    bool opens;
    std::string line;
  };
  const Case cases[] = {
      {"not a database", true, "fail to read wechat contact db, error msg : file is not a database"},
      {"does not open", false, "ERROR CODE : 2, fali Open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    // SQLite does not read the header when it opens a file, so this content opens without
    // complaint and fails at the first query. That makes it a different case from the path that
    // does not exist.
    first_[2] = kit::BackupFile::Bytes(kDomain, "Documents/" + kFirst + "/DB/WCDB_Contact.sqlite", std::string(4096, 'x'));
    Json::Value first = Entry(kFirst, first_);
    if (!c.opens) first["wechat_contact_db"] = "/nonexistent/WCDB_Contact.sqlite";
    // The result stays 0, unlike for a session or message store that fails.
    ASSERT_EQ(0, Run(Input({first, Entry(kSecond, second_)})));
    auto sent = host.OfCode(kMsgWeChat);
    ASSERT_EQ(1u, sent.size());
    const Json::Value doc = ParseJsonOrNull(sent[0].text);
    ASSERT_EQ(2, doc["size"].asInt());
    const Json::Value& one = doc["wechat_users"][0];
    EXPECT_EQ((std::vector<std::string>{"hello"}), Texts(one));
    // The key is absent, not present with an empty text.
    EXPECT_FALSE(one["sessions"][0].isMember("name"));
    EXPECT_EQ("Me", one["sessions"][1]["name"].asString());  // the owner's name comes from the settings
    EXPECT_EQ("Ann", doc["wechat_users"][1]["sessions"][0]["name"].asString());
    EXPECT_EQ(1u, log_.Count(3, c.line)) << c.line;
  }
}

TEST_F(WeChatDriverTest, ADamagedSessionStoreKeepsTheSessionsReadBeforeTheDamage) {
  // Many sessions over many pages, then the last page overwritten, so the
  // session walk fails part way.
  std::string sql = std::string("PRAGMA page_size=1024;") + kSessionSchema +
                    "INSERT INTO SessionAbstract (UsrName, ConStrRes1) VALUES ('wxid_ann', '/" + kSecond +
                    "/session/data/aa/11');"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                    "INSERT INTO SessionAbstract (UsrName, ConStrRes1) SELECT printf('wxid_p%03d', i), '' FROM n;";
  // wxid_ann is inserted ahead of the 400 others, so her session lies well before the page that is
  // damaged below.
  second_[0] = kit::BackupFile::Sql(kDomain, "Documents/" + kSecond + "/session/session.db", sql);
  std::vector<kit::BackupFile> files = first_;
  files.insert(files.end(), second_.begin(), second_.end());
  // Run is not used, because it would write the files again and undo the damage.
  ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
  std::string bytes = kit::ReadFile(PathOf(second_[0]));
  // With more than eight pages, the last one is far from the start of the file, where the table
  // definitions and the first rows lie.
  ASSERT_GT(bytes.size(), 8u * 1024);
  // The page size was set to 1024 in the SQL, so this overwrites exactly the last page.
  std::fill(bytes.end() - 1024, bytes.end(), '\xff');
  ASSERT_TRUE(kit::WriteFile(PathOf(second_[0]), bytes));

  const std::string input = Input({Entry(kFirst, first_), Entry(kSecond, second_)});
  // The 6 comes from the broken session walk. No answers are planted, so the fake search fails
  // with 6 as well, but a failing search leaves the driver's result at 0, as the next test shows.
  EXPECT_EQ(6, RunWeChatDriver(input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback, &FakeSearch));
  const Json::Value doc = Reported();
  ASSERT_EQ(2, doc["size"].asInt());
  EXPECT_EQ(kSecond, doc["wechat_users"][1]["user_md5"].asString());
  EXPECT_EQ((std::vector<std::string>{"second"}), Texts(doc["wechat_users"][1]));
}

TEST_F(WeChatDriverTest, DeletedRecordFailuresSkipOnlyTheirAccount) {
  struct Case {
    const char* what;
    Answer first, second;
    std::vector<std::string> firstTexts, secondTexts;
    std::string line;
  };
  // A failed search, an answer that does not parse and an answer that is valid JSON but no list
  // each cost their account its deleted messages only. The last of them is expected without a log
  // line, which the empty text stands for.
  const Case cases[] = {
      {"the first search fails", {"", 6}, {Deleted("lost two", 6)}, {"hello"}, {"second", "lost two"},
       "ERROR CODE : 6, fail to search wechat deleted data of " + PathOf(first_[4])},
      {"the second answer is no JSON", {Deleted("lost one", 5)}, {"[{", 0}, {"hello", "lost one"}, {"second"},
       "ERROR CODE : 8, fail to parse deleted json, at line : 2922"},
      {"the first answer is no list", {R"({"a": 1})"}, {Deleted("lost two", 6)}, {"hello"}, {"second", "lost two"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    g_answers[PathOf(first_[4])] = c.first;
    g_answers[PathOf(second_[4])] = c.second;
    // Unlike in the SMS driver, where such failures return 6 and 8, the result here stays 0 and
    // the log tells of them.
    EXPECT_EQ(0, RunBoth());
    auto sent = host.OfCode(kMsgWeChat);
    ASSERT_EQ(1u, sent.size());
    const Json::Value doc = ParseJsonOrNull(sent[0].text);
    EXPECT_EQ(c.firstTexts, Texts(doc["wechat_users"][0]));
    EXPECT_EQ(c.secondTexts, Texts(doc["wechat_users"][1]));
    if (!c.line.empty()) {
      EXPECT_EQ(1u, log_.Count(3, c.line)) << c.line;
    }
  }
}

TEST_F(WeChatDriverTest, InputsWithoutAccounts) {
  struct Case {
    const char* what;
    std::string input;
    int expected;
  };
  // An input without usable accounts counts as success with nothing to send; only text that does
  // not parse is an error, 8.
  const Case cases[] = {
      {"an empty users list", R"({"wechat_backup_dbs": [{"users_dbs": []}]})", 0},
      {"no users list", R"({"wechat_backup_dbs": [{}]})", 0},
      {"entries without store paths", R"({"wechat_backup_dbs": [{"users_dbs": [{"account_id": "x"}, 3]}]})", 0},
      {"no elements", R"({"wechat_backup_dbs": 5})", 0},
      {"not JSON", "{", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    EXPECT_EQ(c.expected, RunWeChatDriver(c.input.c_str(), static_cast<int>(c.input.size()), &HostRecorder::Callback,
                                          &FakeSearch));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(1u, log_.Count(1, "SearchWeChatDataExtend End."));
  }
  // The log is cleared at the start of each pass, so this sees the last case alone. The input that
  // is not JSON has to stay at the end of the table.
  EXPECT_EQ(1u, log_.Count(3, "fail to parse input param, at line : 2827"));
}

TEST_F(WeChatDriverTest, ReportedOnlyWhenWeChatIsWanted) {
  struct Case {
    std::unordered_set<ScanType> wanted;
    size_t reports;
  };
  // The last set wants other types only and so expects no report.
  const Case cases[] = {{{kScanTypeWeChat}, 1}, {{kScanTypeAll}, 1}, {{kScanTypeLine, kScanTypeMessages}, 0}};
  for (const Case& c : cases) {
    HostRecorder host;
    g_asked.clear();
    kit::WantScanTypes(c.wanted);
    EXPECT_EQ(0, RunBoth());
    EXPECT_EQ(c.reports, host.OfCode(kMsgWeChat).size());
    // The wanted types decide about the report alone, so the searches are made in all three cases.
    EXPECT_EQ(2u, g_asked.size()) << "read and merged either way";
  }
}

TEST_F(WeChatDriverTest, AStopReportsNothing) {
  // Set before the run, so the driver ends with 1 and has neither asked the search nor sent
  // anything.
  control_.word.store(kDealStop);
  EXPECT_EQ(1, RunBoth());
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_TRUE(g_asked.empty());
}

TEST_F(WeChatDriverTest, TheCompanionSearchThroughTheEntryPoint) {
  // Here the answer is planted in the companion layer instead of g_answers, because this entry
  // point does not take a search function.
  SalvageSetDeletedRecords(kScanWeChat, Deleted("from the layer", 9).c_str(), 0);
  std::vector<kit::BackupFile> files = first_;
  ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
  const std::string input = Input({Entry(kFirst, first_)});
  EXPECT_EQ(0, SearchWeChatDataExtend(input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback));
  // Cleared by hand, since this fixture has no TearDown that would keep the records from later
  // tests.
  SalvageSetDeletedRecords(kScanWeChat, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"hello", "from the layer"}), Texts(Reported()["wechat_users"][0]));
}

}  // namespace
