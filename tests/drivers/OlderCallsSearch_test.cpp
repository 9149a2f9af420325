/*
 * Runs the older search calls against small backups built in temporary folders and checks their
 * return code, output document, log lines and effect on the stores. The fixture points the global
 * configuration folder at the shipped configuration, or at one made by a test, and this must
 * happen before a call, since the call takes its store names from there. Successful calls hand
 * back JSON text that is parsed and then released with FreeSearchData. Failure tests pass in
 * marked output variables and expect them unchanged, with 2 for a store that cannot be opened and
 * 5 for an unusable configuration, pattern or manifest table.
 */
#include "drivers/OlderCallsSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

using SearchFn = int (*)(const char*, char**, int*, int, HostCallback);

// The two parts from which the kit works out where a file lies in the backup. Build and PathOf
// must be given the same pair, or a test looks at a different path from the one it filled.
struct Store {
  const char* domain;
  const char* relativePath;
};

// The stores the shipped configuration names for each call, in the order
// the call opens them (Manifest.db besides, where the call opens it).
struct SearchCase {
  // Serves as the trace label and also as the start of the expected log lines, such as
  // "SearchSMSData Begin:", so it must match the text the call logs.
  const char* name;
  SearchFn search;
  std::vector<Store> stores;
  bool opensManifest;
  // Key of the call's own list in the returned document, beside "size" and "is_exist".
  const char* listKey;
};

const Store kSms{"HomeDomain", "Library/SMS/sms.db"};
const Store kContacts{"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"};
const Store kContactImages{"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb"};
const Store kCalendar{"HomeDomain", "Library/Calendar/Calendar.sqlitedb"};
const Store kNotes{"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"};
const Store kWhatsApp{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite"};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Calendar and reminders share one store and differ in their function and list key.
const std::vector<SearchCase>& SearchCases() {
  static const std::vector<SearchCase> cases = {
      {"SearchWhatsappData", &SearchWhatsappData, {kWhatsApp}, true, "whatsapp_chatsessions"},
      {"SearchSMSData", &SearchSMSData, {kSms}, true, "SMS_content"},
      {"SearchContactData", &SearchContactData, {kContacts, kContactImages}, false, "contacts_info"},
      {"SearchCallHistoryData",
       &SearchCallHistoryData,
       {{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"}},
       false,
       "callhistory_records"},
      {"SearchSafariData",
       &SearchSafariData,
       {{"HomeDomain", "Library/Safari/Bookmarks.db"}},
       false,
       "safari_content"},
      {"SearchSafariHisData",
       &SearchSafariHisData,
       {{"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db"}},
       false,
       "safari_his_content"},
      {"SearchCalendarData", &SearchCalendarData, {kCalendar}, false, "calendar_content"},
      {"SearchReminderData", &SearchReminderData, {kCalendar}, false, "reminder_content"},
      {"SearchNoteData", &SearchNoteData, {kNotes}, true, "notes"},
  };
  return cases;
}

// A store left in WAL mode, so a test can see the call set it to delete.
constexpr char kWalStore[] = "PRAGMA journal_mode=wal; CREATE TABLE t (x INTEGER);";

std::string JournalMode(const std::string& path) {
  kit::SqliteDb db(path);
  if (!db.ok()) return "cannot open";
  std::vector<std::string> mode = db.Column("PRAGMA journal_mode;");
  return mode.empty() ? "" : mode[0];
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A parse failure is recorded but does not stop the test; the caller then goes on with whatever
// value was left in v.
Json::Value Parse(const char* text, int length) {
  Json::Value v;
  EXPECT_EQ(0, ParseStringToJson(text, length, v));
  return v;
}

class OlderSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that need other names replace this through UseConfig, or set the folder themselves,
    // after SetUp has run.
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory = false;  // the calls use the two-letter layout whatever it says
  }

  // A backup in the two-letter layout holding `stores` and a Manifest.db,
  // every database in WAL mode.
  std::string Build(const std::string& folder, const std::vector<Store>& stores) {
    std::vector<kit::BackupFile> files;
    for (const Store& s : stores) files.push_back(kit::BackupFile::Sql(s.domain, s.relativePath, kWalStore));
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void and
    // this one returns the folder.
    EXPECT_EQ("", kit::BuildBackup(folder, files, kit::BackupLayout::kSubfolders));
    // WAL mode is recorded in the database file itself, so it outlives this connection and
    // JournalMode can read it back later.
    kit::SqliteDb manifest(folder + "/Manifest.db");
    EXPECT_EQ("", manifest.Exec("PRAGMA journal_mode=wal;"));
    return folder;
  }

  // Uses the same layout as Build; if one changes, the other has to follow.
  std::string PathOf(const std::string& folder, const Store& s) const {
    return kit::BackupFilePath(folder, s.domain, s.relativePath, kit::BackupLayout::kSubfolders);
  }

  // A configuration database of our own from SQL rows.
  void UseConfig(const std::string& rows) {
    // The given rows run after the two CREATE TABLE statements, so they may also drop a table. One
    // test calls this several times with the same path, so each call needs a new database there.
    // If it fails, ASSERT leaves only this helper, and the previous configuration folder stays in
    // use.
    ASSERT_EQ("", kit::MakeSqliteFromSql(config_.Path("KoConfiger.db"), R"sql(
      CREATE TABLE use_database_filename (system_type TEXT, data_type TEXT, filename TEXT);
      CREATE TABLE scan_table_info (system_type TEXT, data_type TEXT, table_name TEXT);
    )sql" + rows));
    s_config_folder = config_.path();
  }

  // Declared first, so it is constructed before SetUp changes the globals and destroyed after both
  // temporary folders.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir config_;
};

TEST_F(OlderSearchTest, EachCallReturnsItsEmptyDocumentAndLeavesTheStores) {
  for (const SearchCase& c : SearchCases()) {
    SCOPED_TRACE(c.name);
    kit::TempDir backup;
    const std::string folder = Build(backup.path(), c.stores);
    // Both passes use the same backup, so the second also shows that the first left the stores fit
    // to be opened again.
    for (int flag : {0, 1}) {
      kit::HostRecorder host;
      kit::LogCapture log;
      char* out = nullptr;
      int length = -1;
      ASSERT_EQ(0, c.search(folder.c_str(), &out, &length, flag, &kit::HostRecorder::Callback));
      ASSERT_NE(nullptr, out);
      // The text has to be parsed before FreeSearchData releases it; the Json::Value keeps its own
      // copy.
      const Json::Value document = Parse(out, length);
      FreeSearchData(out);
      EXPECT_EQ(3u, document.size());
      EXPECT_EQ(0, document["size"].asInt());
      // The flag is reflected inverted: 0 gives true and 1 gives false, although "size" is 0 both
      // times.
      EXPECT_EQ(flag == 0, document["is_exist"].asBool());
      // Indexing a const Json::Value with an absent key also yields null, so the next check alone
      // would not prove that the key is there.
      EXPECT_TRUE(document.isMember(c.listKey));
      EXPECT_TRUE(document[c.listKey].isNull());
      EXPECT_TRUE(host.Messages().empty());
      EXPECT_EQ(1u, log.Count(1, std::string(c.name) + " Begin:\n"));
      EXPECT_EQ(1u, log.Count(1, std::string(c.name) + " End."));
    }
    // Stores and manifest keep the journal mode the phone gave them.
    for (const Store& s : c.stores) EXPECT_EQ("wal", JournalMode(PathOf(folder, s)));
    EXPECT_EQ("wal", JournalMode(folder + "/Manifest.db"));
  }
}

TEST_F(OlderSearchTest, AStoreThatCannotBeOpenedIs2AndNothingIsWritten) {
  struct Case {
    const char* what;
    SearchFn search;
    std::vector<Store> present;
    bool manifest;
    std::string missing;  // a Store's relative path, or "Manifest.db"
    // The number expected in the logged message after "at line : ". It tells apart two opens in
    // one call: contacts reports 831 for its first store and 845 for its second.
    int line;
    // The newlines that end the message; the manifest open after WhatsApp ends with two, the other
    // cases with one.
    const char* lineEnd;
  };
  // Where a call opens two databases, the case for the second supplies the first, so that the
  // failure comes from the intended open.
  const Case cases[] = {
      {"messages store", &SearchSMSData, {}, true, "Library/SMS/sms.db", 535, "\n"},
      {"manifest after messages", &SearchSMSData, {kSms}, false, "Manifest.db", 549, "\n"},
      {"first contacts store",
       &SearchContactData,
       {kContactImages},
       false,
       kContacts.relativePath,
       831,
       "\n"},
      {"second contacts store",
       &SearchContactData,
       {kContacts},
       false,
       kContactImages.relativePath,
       845,
       "\n"},
      {"WhatsApp store", &SearchWhatsappData, {}, true, kWhatsApp.relativePath, 293, "\n"},
      {"manifest after WhatsApp", &SearchWhatsappData, {kWhatsApp}, false, "Manifest.db", 307, "\n\n"},
      {"calendar store", &SearchCalendarData, {}, true, kCalendar.relativePath, 1599, "\n"},
      {"reminder store", &SearchReminderData, {}, true, kCalendar.relativePath, 1782, "\n"},
      {"notes store", &SearchNoteData, {}, true, kNotes.relativePath, 2257, "\n"},
      {"manifest after notes", &SearchNoteData, {kNotes}, false, "Manifest.db", 2271, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    std::vector<kit::BackupFile> files;
    for (const Store& s : c.present)
      files.push_back(kit::BackupFile::Sql(s.domain, s.relativePath, kWalStore));
    ASSERT_EQ("", kit::BuildBackup(backup.path(), files, kit::BackupLayout::kSubfolders,
                                   c.manifest ? kit::ManifestKind::kManifestDb : kit::ManifestKind::kNone));
    // Manifest.db is the default, and a matching store replaces it. "Library/SMS/sms.db" matches
    // kSms and becomes its path in the backup, while "Manifest.db" matches no store and keeps the
    // default.
    std::string missingPath = backup.Path("Manifest.db");
    for (const Store& s : {kSms, kContacts, kContactImages, kWhatsApp, kCalendar, kNotes}) {
      if (c.missing == s.relativePath) missingPath = PathOf(backup.path(), s);
    }

    kit::LogCapture log;
    // A non-null pointer and a length of -7 reveal even a write of null or 0. The pointer refers
    // to a local variable, so it must not go to FreeSearchData.
    char sentinel = 0;
    char* out = &sentinel;
    int length = -7;
    EXPECT_EQ(2, c.search(backup.path().c_str(), &out, &length, 0, nullptr));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(-7, length);
    const std::string prefix = "ERROR CODE : 2, fail to open " + missingPath +
                               ", at line : " + std::to_string(c.line) + ", error msg : ";
    bool found = false;
    for (const auto& line : log.Lines()) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The SQLite error text after the prefix is left unchecked.
      if (line.level == 3 && line.text.rfind(prefix, 0) == 0) {
        found = true;
        // Takes everything after the last character that is not a newline, so a message ending in
        // "\n\n" gives exactly those two.
        EXPECT_EQ(c.lineEnd, line.text.substr(line.text.find_last_not_of('\n') + 1));
      }
    }
    EXPECT_TRUE(found) << prefix;
    // The closing log line is expected on this failure path too, after the error.
    EXPECT_GT(log.IndexOf(" End."), log.IndexOf("fail to open"));
    // SQLite's default open creates an absent file, so a failed search could otherwise leave an
    // empty database in the backup.
    EXPECT_FALSE(Exists(missingPath)) << "the call must not create a store";
  }
}

TEST_F(OlderSearchTest, AConfigurationThatCannotServeTheCallIs5) {
  struct Case {
    const char* what;
    SearchFn search;
    std::string rows;  // "" : no configuration database at all
    int line;
    // True where the names cannot be read at all. False where the tables can be read but name too
    // few stores, which gives only the error 5 line.
    bool loadMessage;
  };
  const Case cases[] = {
      {"no configuration database", &SearchSMSData, "", 522, true},
      {"no table for the names", &SearchContactData, "DROP TABLE use_database_filename;", 818, true},
      {"no messages store named", &SearchSMSData,
       "INSERT INTO scan_table_info VALUES ('ios', 'sms', 'message');", 522, false},
      // The contacts call opens two stores: one name is too few.
      {"one contacts store named", &SearchContactData,
       "INSERT INTO use_database_filename VALUES ('ios', 'contact', "
       "'31bb7ba8914766d4ba40d6dfb6113c8b614be442');",
       818, false},
      {"no notes store named", &SearchNoteData, "INSERT INTO scan_table_info VALUES ('ios', 'note', 'x');",
       2237, false},
  };
  // Holds every store these calls need, so a result of 5 comes from the configuration and not from
  // an absent file.
  const std::string folder = Build(dir_.Path("backup"), {kSms, kContacts, kContactImages, kNotes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir empty;
    if (c.rows.empty()) {
      s_config_folder = empty.path();
    } else {
      UseConfig(c.rows);
    }
    kit::LogCapture log;
    char sentinel = 0;
    char* out = &sentinel;
    int length = -7;
    EXPECT_EQ(5, c.search(folder.c_str(), &out, &length, 0, nullptr));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(-7, length);
    EXPECT_EQ(c.loadMessage ? 1u : 0u, log.Count(3, "Fail to load contact config!"));
    EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 5, at line : " + std::to_string(c.line) + "\n"));
    EXPECT_EQ(1u, log.Count(1, " End."));
  }
  char* out = nullptr;
  int length = 0;
  EXPECT_EQ(5, SearchSMSData(nullptr, &out, &length, 0, nullptr));
  EXPECT_EQ(nullptr, out);
}

TEST_F(OlderSearchTest, NotesOpensTheCurrentStoreOfThoseConfigured) {
  // The older Notes app's store comes first here; the call opens the
  // current store, whose backup name begins with '4'.
  UseConfig(R"sql(
    INSERT INTO use_database_filename VALUES ('ios', 'note', 'ca3bc056d4da0bbf88b5fb3be254f3b7147e639c'),
      ('ios', 'note', '4f98687d8ab0d6d1a371110e6b7300f6e465bef2');
    INSERT INTO scan_table_info VALUES ('ios', 'note', 'ZICCLOUDSYNCINGOBJECT');
  )sql");
  const std::string folder = Build(dir_.Path("backup"), {kNotes});
  // Confirms that kNotes maps to the second configured name, with its first two characters as the
  // folder. The backup has no file for the first name, so a call that simply took the first row
  // could not succeed.
  ASSERT_TRUE(Exists(folder + "/4f/4f98687d8ab0d6d1a371110e6b7300f6e465bef2"));
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(0, SearchNoteData(folder.c_str(), &out, &length, 1, nullptr));
  const Json::Value document = Parse(out, length);
  FreeSearchData(out);
  EXPECT_FALSE(document["is_exist"].asBool());
  EXPECT_EQ("wal", JournalMode(PathOf(folder, kNotes)));
}

TEST_F(OlderSearchTest, SearchDataCommonListsTheConfiguredPaths) {
  UseConfig(R"sql(
    INSERT INTO use_database_filename VALUES ('ios', 'contact', 'aa11'), ('ios', 'contact_img', 'bb22'),
      ('ios', 'sms', 'cc33'), ('android', 'contact', 'dd44');
    INSERT INTO scan_table_info VALUES ('ios', 'contact', 'ABPerson'), ('ios', 'contact_img', 'ABThumbnailImage');
  )sql");
  // The expected paths still contain the two-letter folder, as in "aa11" becoming "/b/aa/aa11",
  // although this is false.
  has_subdirectory = false;
  std::vector<std::string> names, tables, paths;
  std::string manifest;
  ASSERT_TRUE(SearchDataCommon("/b", kScanContacts, names, tables, paths, manifest));
  // Contacts draw on both the 'contact' and 'contact_img' rows. The 'sms' row and the 'android'
  // row must not appear, which shows that both type columns are used.
  EXPECT_EQ((std::vector<std::string>{"aa11", "bb22"}), names);
  EXPECT_EQ((std::vector<std::string>{"ABPerson", "ABThumbnailImage"}), tables);
  EXPECT_EQ((std::vector<std::string>{"/b/aa/aa11", "/b/bb/bb22"}), paths);
  EXPECT_EQ("/b/Manifest.db", manifest);

  kit::LogCapture log;
  // With the same configuration still in place, a type value of 11 is refused and logged like a
  // configuration that cannot be loaded.
  EXPECT_FALSE(SearchDataCommon("/b", static_cast<ScanDataType>(11), names, tables, paths, manifest));
  EXPECT_EQ(1u, log.Count(3, "Fail to load contact config!"));
}

// Only the first two rows fit both patterns used below: the third has another domain and the
// fourth another path.
constexpr char kWeChatManifest[] = R"sql(
  CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
  INSERT INTO Files VALUES
    ('aa00000000000000000000000000000000000001', 'AppDomain-com.tencent.xin', 'Documents/u1/DB/MM.sqlite', 1, NULL),
    ('bb00000000000000000000000000000000000002', 'AppDomain-com.tencent.xin', 'Documents/u2/DB/MM.sqlite', 1, NULL),
    ('cc00000000000000000000000000000000000003', 'AppDomain-com.other', 'Documents/u3/DB/MM.sqlite', 1, NULL),
    ('dd00000000000000000000000000000000000004', 'AppDomain-com.tencent.xin', 'Documents/u1/session/session.db', 1, NULL);
)sql";

TEST_F(OlderSearchTest, WeChatFilePathsComeFromTheManifest) {
  kit::TempStore manifest(kWeChatManifest, "Manifest.db");
  ASSERT_EQ("", manifest.error());
  // Unlike the search calls above, this function follows has_subdirectory, so both layouts are
  // tried.
  for (bool sub : {true, false}) {
    SCOPED_TRACE(sub);
    has_subdirectory = sub;
    std::vector<std::string> ids, paths;
    // The patterns are passed with their SQL quotes included. The first is matched against the
    // relative path, the second against the domain.
    ASSERT_EQ(0, GetWeChatBackupFilePath(manifest.db(), "'%/DB/MM.sqlite'", "'%xin%'", "/bk", ids, paths));
    const std::string a = "aa00000000000000000000000000000000000001";
    const std::string b = "bb00000000000000000000000000000000000002";
    // Despite its name, ids receives full backup paths: "/bk/aa/aa00..." with subfolders,
    // "/bk/aa00..." without. The entry at the same index in paths is the relative path from the
    // manifest.
    EXPECT_EQ((std::vector<std::string>{sub ? "/bk/aa/" + a : "/bk/" + a, sub ? "/bk/bb/" + b : "/bk/" + b}),
              ids);
    EXPECT_EQ((std::vector<std::string>{"Documents/u1/DB/MM.sqlite", "Documents/u2/DB/MM.sqlite"}), paths);
  }
}

TEST_F(OlderSearchTest, WeChatPatternsMustBeOneStringLiteral) {
  kit::TempStore manifest(kWeChatManifest, "Manifest.db");
  const char* patterns[] = {
      "%/DB/MM.sqlite",                  // not quoted
      "'%' OR 1=1 OR relativePath = '",  // closes the literal
      "'%'; DROP TABLE Files; --'",
      "'",
      "",
  };
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> ids, paths;
    // Each pattern is tried in both positions beside a well-formed partner, so the 5 can only come
    // from the pattern under test.
    EXPECT_EQ(5, GetWeChatBackupFilePath(manifest.db(), pattern, "'%xin%'", "/bk", ids, paths));
    EXPECT_EQ(5, GetWeChatBackupFilePath(manifest.db(), "'%'", pattern, "/bk", ids, paths));
    EXPECT_TRUE(ids.empty());
  }
  // A quote inside, doubled, is part of the literal.
  std::vector<std::string> ids, paths;
  // Accepted with 0 but finds nothing, since no listed path contains "it's". An empty result is
  // not an error.
  EXPECT_EQ(0, GetWeChatBackupFilePath(manifest.db(), "'%it''s%'", "'%'", "/bk", ids, paths));
  EXPECT_TRUE(ids.empty());
  // All four rows must still be there after the pattern that carries a DROP TABLE statement.
  EXPECT_EQ((std::vector<std::string>{"4"}),
            kit::SqliteDb(manifest.path()).Column("SELECT count(*) FROM Files"));
  EXPECT_EQ(5, GetWeChatBackupFilePath(nullptr, "'%'", "'%'", "/bk", ids, paths));
}

TEST_F(OlderSearchTest, WeChatChecksTheManifest) {
  static const char kEmptyWeChat[] = R"({"size": 0, "is_exist": false, "wechat_users": null})";
  struct Case {
    const char* what;
    const char* manifestSql;  // null: no Manifest.db
    int rc;
  };
  // The first two cases expect the same empty document, so listed WeChat files do not change the
  // result here. A manifest that opens but lacks the Files table gives 5, and an absent one gives
  // 2.
  const Case cases[] = {
      {"WeChat files listed", kWeChatManifest, 0},
      {"no WeChat files", "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT);", 0},
      {"a manifest without Files", "CREATE TABLE Other (x);", 5},
      {"no manifest", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    if (c.manifestSql != nullptr) {
      ASSERT_EQ("", kit::MakeSqliteFromSql(backup.Path("Manifest.db"),
                                           std::string("PRAGMA journal_mode=wal;") + c.manifestSql));
    }
    kit::LogCapture log;
    char sentinel = 0;
    char* out = &sentinel;
    int length = -7;
    ASSERT_EQ(c.rc, SearchWeChatData(backup.path().c_str(), &out, &length, 1, nullptr));
    if (c.rc == 0) {
      const Json::Value document = Parse(out, length);
      FreeSearchData(out);
      // The array size includes the terminating null character, hence the minus 1. Comparing
      // parsed values ignores spacing and key order.
      EXPECT_EQ(Parse(kEmptyWeChat, sizeof kEmptyWeChat - 1), document);
      EXPECT_EQ("wal", JournalMode(backup.Path("Manifest.db")));
      EXPECT_EQ(1u, log.Count(1, "SearchWeChatData End."));
      continue;
    }
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(-7, length);
    if (c.rc == 5) {
      EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 5, at line : 2790\n"));
      EXPECT_EQ(1u, log.Count(1, "SearchWeChatData End."));
    } else {
      EXPECT_EQ(1u, log.Count(3, "Fali Open " + backup.Path("Manifest.db") + "\n"));
      // With no manifest the call returns without its closing log line, unlike the error 5 case
      // and the other searches' failed opens.
      EXPECT_EQ(0u, log.Count(1, "SearchWeChatData End."));
      EXPECT_FALSE(Exists(backup.Path("Manifest.db")));
    }
  }
}

// A caller that starts with a null pointer can therefore release it without checking whether the
// search filled it.
TEST(FreeSearchData, ANullBufferIsFine) { FreeSearchData(nullptr); }

}  // namespace
