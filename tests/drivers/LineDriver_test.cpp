/*
 * Runs the Line driver on SQLite stores made from the shared Line fixture, some of them damaged on
 * purpose, and checks the return code, the document sent to the host and the log. Input turns
 * pairs of account id and store path into the driver's JSON, Run passes it on, and Reported or a
 * test's own recorder gives back what was sent. The failure tests separate a store that does not
 * open, one that yields nothing and one that breaks part way, since these differ in code and in
 * what is reported.
 */
#include "drivers/LineDriver.h"

#include <gtest/gtest.h>

#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "extract/chat/LineStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

const std::string kFirst = "P_u0123456789abcdef0123456789abcdef";
const std::string kSecond = "P_ufedcba9876543210fedcba9876543210";

// ZUSER as a view whose ZNAME cannot be computed for Fay (a user in no
// chat): the chats read, the user list fails at its step.
const char kFailingUsers[] = R"sql(
  ALTER TABLE ZUSER RENAME TO ZUSER_ROWS;
  CREATE VIEW ZUSER AS SELECT Z_PK, Z_ENT, Z_OPT, ZMID,
    CASE WHEN Z_PK = 6 THEN abs(-9223372036854775807 - Z_PK / Z_PK) ELSE ZNAME END AS ZNAME,
    ZADDRESSBOOKNAME, ZPICTUREURL, ZCREATEDTIME, ZSTATUSUPDATEDAT, ZBLOCKING, ZCAPABILITIES, ZCONTACTTYPE,
    ZFAVORITEORDER, ZFRIENDREQUESTSTATUS, ZISFRIEND, ZISHIDDEN, ZISINADDRESSBOOK, ZISRECOMMENDED, ZISREMOVED,
    ZISUNREGISTERED, ZISVIEWED, ZMYHOMECAPABLE, ZUSERTYPE, ZVIDEOCALLCAPABLE, ZVOICECALLCAPABLE, ZCOUNTRY,
    ZCUSTOMNAME, ZPICTURESTATUS, ZPROFILEIMAGE, ZRECOMMENDPARAMS, ZSORTABLENAME, ZSTATUSMESSAGE,
    ZE2EEPUBLICKEYCHAIN, ZPUBLICKEYCHAIN FROM ZUSER_ROWS;
)sql";

class LineDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
  }

  std::string backup() const { return dir_.Path("backup"); }
  std::string StorePath(const std::string& account) const {
    return kit::BackupFilePath(backup(), "AppDomainGroup-group.com.linecorp.line",
                               "Library/Application Support/PrivateStore/" + account + "/Messages/Line.sqlite",
                               kit::BackupLayout::kSubfolders);
  }
  // Returns the path for use in Input. Because it returns a value it can only use EXPECT, so a
  // failed build is recorded and the test goes on.
  std::string MakeStore(const std::string& account, const std::string& sql) {
    std::string path = StorePath(account);
    EXPECT_EQ("", kit::MakeSqliteFromSql(path, sql));
    return path;
  }
  // Makes one line_backup_dbs element holding the accounts in the given order. The list is created
  // as an array so that no accounts would still give [] and not null.
  static std::string Input(const std::vector<std::pair<std::string, std::string>>& accounts) {
    Json::Value list(Json::arrayValue);
    for (const auto& a : accounts) {
      Json::Value entry;
      entry["account_id"] = a.first;
      entry["line_contact_db"] = a.second;
      list.append(entry);
    }
    Json::Value root;
    root["line_backup_dbs"][0]["line_dbs"] = list;
    return JsonToString(root);
  }
  int Run(const std::string& input) {
    return SearchLineDataExtend(input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback);
  }
  std::vector<Json::Value> Reported() const {
    std::vector<Json::Value> docs;
    for (const HostMessage& m : host_.OfCode(kMsgLine)) docs.push_back(kit::ParseJson(m.text));
    return docs;
  }
  static std::vector<std::string> AccountIds(const Json::Value& doc) {
    std::vector<std::string> ids;
    for (const Json::Value& a : doc["line_accounts"]) ids.push_back(a["account_id"].asString());
    return ids;
  }

  // Declared first so that it is destroyed last, after control_, which SetUp hands to the driver
  // globals.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
};

TEST_F(LineDriverTest, IsTheLineDriverOfTheTable) {
  EXPECT_NE(nullptr, GetDriver(DriverKind::kLine));
  EXPECT_STREQ("SearchLineDataExtend", DriverName(DriverKind::kLine));
}

TEST_F(LineDriverTest, ReportsEveryAccountInListOrder) {
  std::string first = MakeStore(kFirst, linefixture::Store() + "PRAGMA journal_mode=wal;");
  // Leaves a single chat in the second store, so the sessions counted below cannot have come from
  // the first store, which has 5.
  std::string second = MakeStore(kSecond, linefixture::Store() + "DELETE FROM ZCHAT WHERE Z_PK <> 5;");
  ASSERT_EQ(0, Run(Input({{kFirst, first}, {kSecond, second}})));

  std::vector<Json::Value> docs = Reported();
  ASSERT_EQ(1u, docs.size());
  const Json::Value& doc = docs[0];
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  EXPECT_EQ((std::vector<std::string>{kFirst, kSecond}), AccountIds(doc));

  const Json::Value& one = doc["line_accounts"][0];
  ASSERT_EQ(5u, one["line_chat_sessions"].size());
  const Json::Value& ada = one["line_chat_sessions"][0];
  EXPECT_EQ("Ada", ada["session_name"].asString());
  ASSERT_EQ(2u, ada["messages"].size());
  EXPECT_EQ("01-01-2021 00:00:00", ada["messages"][0]["send_date"].asString());
  EXPECT_EQ(0, ada["messages"][0]["type"].asInt());
  EXPECT_FALSE(one["line_chat_sessions"][4].isMember("messages"));  // the room without messages
  // Eve and Fay, in that order. The failing view relies on it: with Fay's row broken, Eve has
  // already been read.
  ASSERT_EQ(2u, one["user_info"].size());
  EXPECT_EQ("Eve", one["user_info"][0]["ZNAME"].asString());

  const Json::Value& two = doc["line_accounts"][1];
  ASSERT_EQ(1u, two["line_chat_sessions"].size());
  EXPECT_EQ("Team", two["line_chat_sessions"][0]["session_name"].asString());

  // The journal mode is left as the app keeps it.
  kit::SqliteDb db(first);
  EXPECT_EQ("wal", db.Column("PRAGMA journal_mode")[0]);
  EXPECT_EQ(1u, log_.Count(1, "SearchLineDataExtend Begin:"));
  EXPECT_EQ(1u, log_.Count(1, "SearchLineDataExtend End."));
}

TEST_F(LineDriverTest, AFailingAccountCostsOnlyItself) {
  struct Case {
    const char* what;
    std::vector<std::string> stores;  // SQL per account; "" for a store that does not open
    int code;
    std::vector<std::string> reported;
    std::vector<std::string> lines;
  };
  const std::string store = linefixture::Store();
  const std::string third = "P_uthird0000000000000000000000000";
  // Code 2 is a store that does not open, 3 one whose chats cannot be read, 6 one that breaks
  // after some reading. For the last, the view computes abs(-9223372036854775807 - 6 / 6) for Fay.
  // That is abs of the smallest 64-bit integer, which has no positive counterpart, so SQLite
  // reports an integer overflow at that row while the rows before it are still delivered.
  const Case cases[] = {
      {"the second store does not open", {store, "", store}, 2, {kFirst, third},
       {"ERROR CODE : 2, fail to open", "at line : 3610"}},
      // Nothing of the first account could be read: only its error tells of it.
      {"the chats fail without a membership table", {"CREATE TABLE ZCHAT (Z_PK INTEGER PRIMARY KEY);", store}, 3,
       {kSecond}, {"ERROR CODE : 3, fail to search line, at line : 3624", "line contact db : "}},
      // A store that breaks part way keeps what was read of it.
      {"the users fail after the chats read", {store + kFailingUsers, store}, 6, {kFirst, kSecond},
       {"ERROR CODE : 6, fail to search line, at line : 3624", "line contact db : integer overflow"}},
  };
  // Matched with a case's stores by index, so the third id is used only by the case with three
  // stores.
  const std::string accounts[] = {kFirst, kSecond, third};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder per case, so a store given as "" really has no file. Its path still goes into
    // the input, which is what makes the open fail.
    kit::TempDir dir;
    HostRecorder host;
    log_.Clear();
    std::vector<std::pair<std::string, std::string>> input;
    for (size_t i = 0; i < c.stores.size(); ++i) {
      std::string path = dir.Path(accounts[i] + ".sqlite");
      if (!c.stores[i].empty()) {
        ASSERT_EQ("", kit::MakeSqliteFromSql(path, c.stores[i]));
      }
      input.push_back({accounts[i], path});
    }
    EXPECT_EQ(c.code, Run(Input(input)));
    std::vector<HostMessage> sent = host.OfCode(kMsgLine);
    ASSERT_EQ(1u, sent.size());
    Json::Value doc = kit::ParseJson(sent[0].text);
    // size counts the accounts reported, not those listed: the first case lists 3 and reports 2.
    EXPECT_EQ(static_cast<int>(c.reported.size()), doc["size"].asInt());
    EXPECT_EQ(c.reported, AccountIds(doc));
    for (const std::string& line : c.lines) EXPECT_EQ(1u, log_.Count(3, line)) << line;
  }
}

TEST_F(LineDriverTest, AnAccountWhoseStoreBreaksPartWayKeepsWhatWasRead) {
  struct Case {
    const char* what;
    std::string damage;
    size_t chats, users;
  };
  // Both kinds of damage return 6 but cost different things. The broken user list loses Fay and
  // keeps all 5 chats; the broken messages cost neither a chat nor a user.
  const Case cases[] = {
      // The users before the damaged row.
      {"the user list", kFailingUsers, 5, 1},
      // The chat is kept without the messages, and the user list still comes.
      {"a chat's messages", linefixture::FailingMessagesOf(1), 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    std::string first = MakeStore(kFirst, linefixture::Store() + c.damage);
    EXPECT_EQ(6, Run(Input({{kFirst, first}})));
    std::vector<HostMessage> sent = host.OfCode(kMsgLine);
    ASSERT_EQ(1u, sent.size());
    const Json::Value doc = kit::ParseJson(sent[0].text);
    const Json::Value& account = doc["line_accounts"][0];
    EXPECT_EQ(c.chats, account["line_chat_sessions"].size());
    ASSERT_EQ(c.users, account["user_info"].size());
    EXPECT_EQ("Eve", account["user_info"][0]["ZNAME"].asString());
  }
}

TEST_F(LineDriverTest, InputsAndReportingRules) {
  std::string first = MakeStore(kFirst, linefixture::Store());
  struct Case {
    const char* what;
    std::string input;
    int stopWord;
    ScanType wanted;
    int code;
    size_t reports;
  };
  // An element with an empty account list still produces a document, while a list without elements
  // produces none. Reports do not follow the number of elements: the input with wrong kinds has
  // three and makes one report.
  const Case cases[] = {
      {"an empty account list reports the empty document", R"({"line_backup_dbs": [{"line_dbs": []}]})", kDealRun,
       kScanTypeAll, 0, 1},
      {"an account without a store is passed over", R"({"line_backup_dbs": [{"line_dbs": [{"account_id": "x"}]}]})",
       kDealRun, kScanTypeAll, 0, 1},
      {"no element", R"({"line_backup_dbs": []})", kDealRun, kScanTypeAll, 0, 0},
      {"values of the wrong kinds read as nothing",
       R"({"line_backup_dbs": [5, {"line_dbs": "x"}, {"line_dbs": [7, {"line_contact_db": 3, "account_id": []}]}]})",
       kDealRun, kScanTypeAll, 0, 1},
      {"the root is no object", "[1, 2]", kDealRun, kScanTypeAll, 0, 0},
      {"the input is not JSON", "{", kDealRun, kScanTypeAll, 8, 0},
      // The readers see the stop first: the account ends with 1.
      {"the scan was stopped", Input({{kFirst, first}}), kDealStop, kScanTypeAll, 1, 0},
      {"Line is not wanted", Input({{kFirst, first}}), kDealRun, kScanTypeKik, 0, 0},
      {"Line is wanted", Input({{kFirst, first}}), kDealRun, kScanTypeLine, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    // Stop word and scan types are set for every case, since the values of the case before would
    // otherwise still apply, such as the stop before the last two.
    control_.word = c.stopWord;
    kit::WantScanTypes({c.wanted});
    EXPECT_EQ(c.code, Run(c.input));
    EXPECT_EQ(c.reports, host.OfCode(kMsgLine).size());
  }
  // The log is not cleared between cases, so this covers them all: only the text "{" counts as a
  // parse failure. The array root is valid JSON and passes quietly with 0.
  EXPECT_EQ(1u, log_.Count(3, "fail to parse input param, at line : 3556"));
}

// Each element has its own account walk: a failure in one does not keep
// the next from being read, and the first failure is the result.
TEST_F(LineDriverTest, AFailureEndsOnlyItsElement) {
  std::string good = MakeStore(kFirst, linefixture::Store());
  Json::Value root = kit::ParseJson(Input({{kSecond, dir_.Path("missing.sqlite")}}));
  // Takes the single element out of a second input and adds it to the first, giving two elements
  // with one account each: one whose store is missing, then a good one.
  root["line_backup_dbs"].append(kit::ParseJson(Input({{kFirst, good}}))["line_backup_dbs"][0]);
  std::string input = JsonToString(root);
  // The good store in the second element does not turn the 2 for the missing store back into 0.
  EXPECT_EQ(2, Run(input));
  std::vector<Json::Value> docs = Reported();
  ASSERT_EQ(1u, docs.size());  // the first element's document
  // The only account of that element failed to open, yet its document is sent, with a size of 0.
  EXPECT_EQ(0, docs[0]["size"].asInt());
  EXPECT_EQ(1u, log_.Count(1, "SearchLineDataExtend End."));
}

}  // namespace
