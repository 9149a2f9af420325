/*
 * Checks the look-ups that turn a file's suffix, path, name or domain into a type code, and those
 * that list store and table names for a data type, all answered from KoConfiger.db. Small
 * databases made from SQL pin single rules, and the shipped one is compared with known stores and
 * with stores.txt. The type look-ups take no folder, so ConfigFolder or s_config_folder has to be
 * set up before they are asked. They keep the rules they have read, and a changed database shows
 * only after ForgetConfigRules. Here 37 means that nothing matched.
 */
#include "common/ConfigDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/ConfigFolder.h"
#include "kit/TestKit.h"
#include "pipeline/FileClassifier.h"

namespace {

// Most rows stand for one edge: a NULL type, one suffix with two types, a name with a quote, a
// NULL store name, an android row among the ios ones. Later tests compare whole lists, so a new
// row here can change what they expect.
constexpr char kConfig[] = R"sql(
  CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT, relative_path TEXT, filename TEXT);
  INSERT INTO use_file_type VALUES
    (1, '.jpg', NULL, NULL),
    (9, NULL, 'Documents/Contacts.data', NULL),
    (16, NULL, NULL, '3d0d7e5fb2ce288813306e4d4636395e047a3d28'),
    (NULL, '.nul', NULL, NULL),
    (3, '.two', NULL, NULL),
    (4, '.two', NULL, NULL),
    (5, NULL, NULL, 'it''s.db');
  CREATE TABLE domain_type (type INTEGER, domain_text TEXT);
  INSERT INTO domain_type VALUES (66, 'AppDomain-com.viber'), (NULL, 'AppDomain-null');
  CREATE TABLE use_database_filename (system_type TEXT, data_type TEXT, filename TEXT);
  INSERT INTO use_database_filename VALUES
    ('ios', 'contact', 'c1'), ('ios', 'sms', 's1'), ('ios', 'contact_img', 'c2'),
    ('android', 'contact', 'x'), ('ios', 'note', NULL), ('ios', 'note', 'n1'),
    ('ios', 'kik', 'k1');
  CREATE TABLE scan_table_info (system_type TEXT, data_type TEXT, table_name TEXT);
  INSERT INTO scan_table_info VALUES ('ios', 'sms', 'message'), ('ios', 'sms', 'handle');
)sql";

TEST(GetBackupFileType, MatchesTheColumnOfItsKind) {
  struct Case {
    const char* what;
    std::string text;
    int kind;
    int type;
  };
  // Not found (37) and found with a NULL type (0) are different answers, and both appear here. The
  // kind selects the one column that is compared, so a text present in another column does not
  // match.
  const Case cases[] = {
      {"suffix with its dot", ".jpg", kMatchFileSuffix, 1},
      {"suffix without the dot is not typed", "jpg", kMatchFileSuffix, 37},
      {"comparison is case-sensitive", ".JPG", kMatchFileSuffix, 37},
      {"relative path", "Documents/Contacts.data", kMatchRelativePath, 9},
      {"a relative path is not a suffix", "Documents/Contacts.data", kMatchFileSuffix, 37},
      {"file name", "3d0d7e5fb2ce288813306e4d4636395e047a3d28", kMatchFilename, 16},
      {"a name with a quote is bound, not pasted", "it's.db", kMatchFilename, 5},
      {"NULL type reads as 0", ".nul", kMatchFileSuffix, 0},
      {"first of two rows", ".two", kMatchFileSuffix, 3},
      {"kind 3 is no kind", ".jpg", 3, 37},
      {"negative kind", ".jpg", -1, 37},
      {"no row", ".png", kMatchFileSuffix, 37},
  };
  kit::ConfigFolder config(kConfig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.type, GetBackupFileType(c.text, c.kind));
  }
}

TEST(GetDomainType, MatchesWholeDomains) {
  kit::ConfigFolder config(kConfig);
  EXPECT_EQ(66, GetDomainType("AppDomain-com.viber"));
  EXPECT_EQ(37, GetDomainType("AppDomain-com.viber2"));
  EXPECT_EQ(37, GetDomainType(""));
  EXPECT_EQ(0, GetDomainType("AppDomain-null"));
}

// The vector starts with an entry to show that a failed call leaves the caller's list alone. The
// access() check matters because SQLite, opened with its default flags, creates a missing file,
// and an empty database would then be left in the configuration folder.
TEST(ConfigLookUps, AnswerNotFoundWithoutTheDatabaseAndNeverCreateIt) {
  kit::ConfigFolder config(nullptr);
  EXPECT_EQ(37, GetBackupFileType(".jpg", kMatchFileSuffix));
  EXPECT_EQ(37, GetDomainType("AppDomain-com.viber"));
  std::vector<std::string> out{"kept"};
  EXPECT_FALSE(GetDBFilenameFromConfig(config.dir().c_str(), kScanMessages, out));
  EXPECT_EQ(std::vector<std::string>{"kept"}, out);
  EXPECT_NE(0, access((config.dir() + "/KoConfiger.db").c_str(), F_OK));
}

// The database opens here but has neither rule table, so the queries themselves fail; the callers
// must see the same answers as with no database at all.
TEST(ConfigLookUps, AnswerNotFoundWhenATableIsMissing) {
  kit::ConfigFolder config("CREATE TABLE other (x);");
  EXPECT_EQ(37, GetBackupFileType(".jpg", kMatchFileSuffix));
  EXPECT_EQ(37, GetDomainType("AppDomain-com.viber"));
  std::vector<std::string> out;
  EXPECT_FALSE(GetTablenameFromConfig(config.dir().c_str(), kScanWhatsApp, out));
  EXPECT_TRUE(out.empty());
}

TEST(GetDBInfoFromConfig, AppendsTheTypesNonNullValuesInRowOrder) {
  struct Case {
    const char* what;
    ScanDataType type;
    bool ok;
    std::vector<std::string> out;
  };
  // The result tells a valid type without rows, which succeeds and adds nothing, from a type
  // outside the table, which fails. Contacts match by prefix, so contact and contact_img give c1
  // and c2, while the android row x stays out. In every case old must remain in front, because
  // results are appended.
  const Case cases[] = {
      {"every word that begins with contact, ios rows only", kScanContacts, true, {"old", "c1", "c2"}},
      {"exact word", kScanMessages, true, {"old", "s1"}},
      {"NULL values skipped", kScanNotes, true, {"old", "n1"}},
      {"no row", kScanViber, true, {"old"}},
      {"kik", kScanKik, true, {"old", "k1"}},
      {"type 11 is outside the table", kScanWeChat, false, {"old"}},
      {"negative type", static_cast<ScanDataType>(-1), false, {"old"}},
  };
  kit::ConfigFolder config(kConfig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> out{"old"};
    EXPECT_EQ(c.ok, GetDBFilenameFromConfig(config.dir().c_str(), c.type, out));
    EXPECT_EQ(c.out, out);
  }
  std::vector<std::string> tables;
  EXPECT_TRUE(GetTablenameFromConfig(config.dir().c_str(), kScanMessages, tables));
  EXPECT_EQ((std::vector<std::string>{"message", "handle"}), tables);
  // A null folder is refused with false rather than read as a path.
  EXPECT_FALSE(GetDBFilenameFromConfig(nullptr, kScanMessages, tables));
}

// The shipped database: the older calls find each data type's stores.
TEST(ShippedConfig, NamesTheOlderCallsStores) {
  struct Case {
    ScanDataType type;
    std::vector<std::string> names;
  };
  // The names are SHA-1 backup names; the one for messages is that of HomeDomain and
  // Library/SMS/sms.db. Calendar and reminders share one store, so the same name is expected for
  // both.
  const Case cases[] = {
      {kScanContacts,
       {"31bb7ba8914766d4ba40d6dfb6113c8b614be442", "cd6702cea29fe89cf280a76794405adb17f9a0ee"}},
      {kScanMessages, {"3d0d7e5fb2ce288813306e4d4636395e047a3d28"}},
      {kScanCallHistory, {"5a4935c78a5255723f707230a451d79c540d2741"}},
      {kScanCalendar, {"2041457d5fe04d39d0ab481178355df6781e6858"}},
      {kScanReminders, {"2041457d5fe04d39d0ab481178355df6781e6858"}},
      {kScanSafari, {"d1f062e2da26192a6625d968274bfda8d07821e4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<std::string> names;
    ASSERT_TRUE(GetDBFilenameFromConfig(BRINDLE_CONFIG_DIR, c.type, names));
    EXPECT_EQ(c.names, names);
    std::vector<std::string> tables;
    EXPECT_TRUE(GetTablenameFromConfig(BRINDLE_CONFIG_DIR, c.type, tables));
    EXPECT_FALSE(tables.empty());
  }
}

TEST(ShippedConfig, TypesTheChatAppsDomains) {
  struct Case {
    const char* domain;
    int type;
  };
  // Domains are compared whole, so an app with two domains, such as 64 or 66, needs a row for
  // each. The last two domains belong to no chat app and must stay at 37.
  const Case cases[] = {
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", 63},
      {"AppDomain-jp.naver.line", 64},
      {"AppDomainGroup-group.com.linecorp.line", 64},
      {"AppDomainGroup-group.com.kik.chat", 65},
      {"AppDomain-com.viber", 66},
      {"AppDomainGroup-group.viber.share.container", 66},
      {"AppDomain-com.tencent.xin", 67},
      {"HomeDomain", 37},
      {"CameraRollDomain", 37},
  };
  kit::GlobalsGuard globals;
  s_config_folder = BRINDLE_CONFIG_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(c.type, GetDomainType(c.domain));
  }
}

// The SQL text carries the rows generated from the readable list of
// stores: every store there is typed by its backup name (or, one store per
// account, by its path) and has its location.
TEST(ShippedConfig, TypesEveryListedStoreByItsBackupName) {
  kit::GlobalsGuard globals;
  s_config_folder = BRINDLE_CONFIG_DIR;
  const std::string list = kit::ReadFile(BRINDLE_SOURCE_DIR "/config/stores.txt");
  ASSERT_FALSE(list.empty());
  kit::SqliteDb config(BRINDLE_CONFIG_DIR "/KoConfiger.db");
  ASSERT_TRUE(config.ok());
  size_t stores = 0;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    // The last line may lack a newline; end then becomes the size of the text, and start = end + 1
    // ends the loop.
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t from = 0;
    // This loop takes the fields that are followed by a bar; the rest of the line is added after
    // it, so four bars give five fields.
    for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      fields.push_back(line.substr(from, bar - from));
    }
    fields.push_back(line.substr(from));
    for (std::string& f : fields) {
      // A field of blanks alone is safe to trim: the first erase gets npos and clears it, then
      // npos + 1 wraps to 0 and the second erase has nothing left to remove.
      f.erase(0, f.find_first_not_of(' '));
      f.erase(f.find_last_not_of(' ') + 1);
    }
    ASSERT_EQ(5u, fields.size()) << line;
    SCOPED_TRACE(line);
    std::string path = fields[2];
    const size_t any = path.find('*');
    if (any == std::string::npos) {
      // Without a star the path is complete, so domain and path can be hashed into one fixed name,
      // and that name must carry the type code of the line's first field.
      EXPECT_EQ(std::stoi(fields[0]), GetBackupFileType(DeviceFileName2BackupName(fields[1], path), kMatchFilename));
    } else {
      // One store per account: no backup name of its own, typed by its path.
      path.replace(any, 1, "0A1B2C3D-0000-4000-8000-000000000000");
      // With an account's identifier in place of the star, the hash differs for each account and
      // no row can hold it, hence 37. GetFileType also receives the relative path and must reach
      // the listed type through that.
      EXPECT_EQ(37, GetBackupFileType(DeviceFileName2BackupName(fields[1], path), kMatchFilename));
      EXPECT_EQ(std::stoi(fields[0]), GetFileType("/backup/" + DeviceFileName2BackupName(fields[1], path), path));
    }
    // The companion layer finds the store by the same line.
    const std::vector<std::string> located = config.Column(
        "SELECT count(*) FROM store_location WHERE type_code = " + fields[0] + " AND domain = '" + fields[1] +
        "' AND relative_path = '" + fields[2] + "'");
    // The query uses fields[2], which still has its star, and not path, where it has been
    // replaced. A count of exactly 1 rules out a missing row and a doubled one.
    EXPECT_EQ(std::vector<std::string>{"1"}, located);
    ++stores;
  }
  // Without a lower bound the test could pass while checking hardly anything, for instance if the
  // list lost most of its lines.
  EXPECT_GT(stores, 20u);
  // The loop proves that every listed store has a row; equal totals prove the reverse, that no row
  // is left without a line in the list.
  EXPECT_EQ(std::vector<std::string>{std::to_string(stores)}, config.Column("SELECT count(*) FROM store_location"));
}

// A typed suffix wins over the last-element rules, so no suffix that a
// store carries may be typed.
TEST(ShippedConfig, TypesNoSuffixThatStoresCarry) {
  kit::GlobalsGuard globals;
  s_config_folder = BRINDLE_CONFIG_DIR;
  for (const char* suffix : {".db", ".sqlite", ".sqlitedb", ".storedata", ".plist", ".data",
                             ".archive", ".sqlite-wal", ".sqlite-shm", ".db-wal"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(37, GetBackupFileType(suffix, kMatchFileSuffix));
  }
  struct Media {
    const char* suffix;
    int type;
  };
  // Capitals are listed separately because a plain TEXT column compares case-sensitively: a row
  // for .jpg alone would leave .JPG untyped.
  const Media media[] = {{".jpg", 1}, {".JPG", 1}, {".heic", 1}, {".HEIC", 1}, {".png", 1},
                         {".m4a", 2}, {".amr", 2}, {".caf", 2}, {".mov", 3}, {".MOV", 3},
                         {".mp4", 3}, {".pdf", 4}, {".PDF", 4}};
  for (const Media& m : media) {
    SCOPED_TRACE(m.suffix);
    EXPECT_EQ(m.type, GetBackupFileType(m.suffix, kMatchFileSuffix));
  }
}

}  // namespace

namespace {

// The question as SQLite answers it on a connection of its own: what every
// look-up answered when each asked the database.
int AskedOfSqlite(const std::string& folder, const std::string& sql, const std::string& text) {
  kit::SqliteDb db(folder + "/KoConfiger.db");
  if (!db.ok()) return -1;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return 37;
  // The length is passed explicitly, so a text with a zero byte inside is bound whole and not cut
  // at the zero.
  sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  // Just the first row counts. sqlite3_column_int also settles the odd type codes: NULL and 'x'
  // read as 0, '12' as 12 and 3.7 as 3.
  const int answer = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 37;
  sqlite3_finalize(stmt);
  return answer;
}

}  // namespace

// The rules read into memory answer every question as the database does,
// however the host's database declares and fills its tables.
TEST(ConfigLookUps, AnswerAsTheDatabaseDoesForEveryTableShape) {
  struct Case {
    const char* what;
    const char* sql;
  };
  // Each shape changes what equals what, or which row comes first. In an untyped column the number
  // 123 does not equal the text 123, so the second row answers. In a NUMERIC column '0123' is
  // stored as 123, so 0123, 123 and 123.0 all find it. NOCASE lets .Jpg match .JPG. In the table
  // without rowid the key sets the order, so .jpg finds the row keyed a, type 2, before the one
  // keyed z.
  const Case cases[] = {
      {"text columns, repeated texts, odd answers",
       "CREATE TABLE use_file_type (type_code, file_suffix TEXT, relative_path VARCHAR(80), filename CLOB);"
       "INSERT INTO use_file_type VALUES (1, '.jpg', NULL, NULL), (2, '.jpg', NULL, NULL), (NULL, '.nul', NULL, NULL),"
       "  ('12', '.txt', 'a/b.txt', NULL), ('x', '.x', NULL, NULL), (3.7, '.real', NULL, 'n'), (9, X'2E6A7067', NULL, NULL),"
       "  (5, '', '', ''), (6, ' .jpg', NULL, NULL), (7, 'a' || char(0) || 'b', NULL, NULL), (8, '.JPG', NULL, NULL);"
       "CREATE TABLE domain_type (type INTEGER, domain_text TEXT);"
       "INSERT INTO domain_type VALUES (66, 'AppDomain-com.viber'), (67, 'AppDomain-com.viber'), (NULL, 'n');"},
      {"untyped columns holding numbers and blobs",
       "CREATE TABLE use_file_type (type_code, file_suffix, relative_path, filename);"
       "INSERT INTO use_file_type VALUES (1, 123, NULL, NULL), (2, '123', NULL, NULL), (3, X'313233', NULL, NULL),"
       "  (4, 1.5, NULL, NULL), (5, '.jpg', NULL, NULL);"
       "CREATE TABLE domain_type (type, domain_text);"
       "INSERT INTO domain_type VALUES (66, 7), (67, '7');"},
      {"an index and a later first row",
       "CREATE TABLE use_file_type (id INTEGER PRIMARY KEY, type_code INTEGER, file_suffix TEXT, relative_path TEXT,"
       "  filename TEXT);"
       "CREATE INDEX s ON use_file_type(file_suffix DESC);"
       "INSERT INTO use_file_type VALUES (9, 1, '.jpg', NULL, NULL), (3, 2, '.jpg', NULL, NULL), (5, 3, '.png', 'p', 'f');"
       "CREATE TABLE domain_type (type INTEGER, domain_text TEXT UNIQUE);"
       "INSERT INTO domain_type VALUES (66, 'AppDomain-com.viber');"},
      {"a table without rowid",
       "CREATE TABLE use_file_type (k TEXT PRIMARY KEY, type_code INTEGER, file_suffix TEXT, relative_path TEXT,"
       "  filename TEXT) WITHOUT ROWID;"
       "INSERT INTO use_file_type VALUES ('z', 1, '.jpg', NULL, NULL), ('a', 2, '.jpg', NULL, NULL), ('m', 3, '.JPG', 'r', 'f');"
       "CREATE TABLE domain_type (type INTEGER, domain_text TEXT);"},
      {"another collation and numeric affinity",
       "CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT COLLATE NOCASE, relative_path TEXT COLLATE RTRIM,"
       "  filename NUMERIC);"
       "INSERT INTO use_file_type VALUES (1, '.JPG', 'a ', '0123'), (2, '.jpg', 'a', '123'), (3, '.png', 'b', 'x1');"
       "CREATE TABLE domain_type (type INTEGER, domain_text INTEGER);"
       "INSERT INTO domain_type VALUES (66, '42'), (67, 'AppDomain-com.viber');"},
      {"a column missing, a table missing",
       "CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT, filename TEXT);"
       "INSERT INTO use_file_type VALUES (1, '.jpg', 'f');"},
      {"a view",
       "CREATE TABLE t (type_code INTEGER, file_suffix TEXT, relative_path TEXT, filename TEXT);"
       "INSERT INTO t VALUES (1, '.jpg', 'r', 'f'), (2, '.jpg', 'r', 'f');"
       "CREATE VIEW use_file_type AS SELECT * FROM t ORDER BY type_code DESC;"
       "CREATE TABLE domain_type (type INTEGER, domain_text TEXT);"},
  };
  // The texts are near misses of the stored values: other case, blanks before or after, numbers
  // written differently, a zero byte inside. Each is put to every table shape, so a text made for
  // one shape also tests the others.
  const std::string texts[] = {".jpg", ".JPG", ".Jpg", " .jpg", ".jpg ", "", ".nul", ".txt", "a/b.txt", ".x", ".real",
                               "n", std::string("a\0b", 3), "a", "123", "0123", "123.0", "1.5", "7", "42", "x1", ".png",
                               "p", "f", "r", "b", "a ", "AppDomain-com.viber", "appdomain-com.viber", "Ω.jpg"};
  // The position in this array is the kind passed to GetBackupFileType: 0 for the suffix, 1 for
  // the relative path, 2 for the file name. Reordering the queries would compare different
  // columns.
  const char* const questions[] = {"select type_code from use_file_type where file_suffix = ?1",
                                   "select type_code from use_file_type where relative_path = ?1",
                                   "select type_code from use_file_type where filename = ?1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rules are kept once read, so each case relies on its new ConfigFolder to bring in its own
    // tables; otherwise the first case's rules would answer for the rest.
    kit::ConfigFolder config(c.sql);
    for (const std::string& text : texts) {
      SCOPED_TRACE("\"" + text + "\"");
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(AskedOfSqlite(config.dir(), questions[kind], text), GetBackupFileType(text, kind));
      }
      // Domains have a table of their own and no kind, so one question per text is enough. Where
      // domain_type is missing, both sides must say 37.
      EXPECT_EQ(AskedOfSqlite(config.dir(), "select type from domain_type where domain_text = ?1", text),
                GetDomainType(text));
    }
  }
}

// Read once: a database changed under a running package is not seen until
// the rules are forgotten, as InitPackageData does for each package.
TEST(ConfigLookUps, TheRulesAreReadOncePerPackage) {
  kit::ConfigFolder config("CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT, relative_path TEXT,"
                           "  filename TEXT);"
                           "INSERT INTO use_file_type VALUES (1, '.jpg', NULL, NULL);");
  // This first call is what loads the rules; without it the replaced database below would be the
  // first one read.
  EXPECT_EQ(1, GetBackupFileType(".jpg", kMatchFileSuffix));
  // The new database takes the same path and gives .jpg the type 3 instead of 1, so the number
  // returned tells which of the two was read.
  ASSERT_EQ("", kit::MakeSqliteFromSql(config.dir() + "/KoConfiger.db",
                                       "CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT,"
                                       "  relative_path TEXT, filename TEXT);"
                                       "INSERT INTO use_file_type VALUES (3, '.jpg', NULL, NULL);"));
  EXPECT_EQ(1, GetBackupFileType(".jpg", kMatchFileSuffix));
  int other = 0;
  // A second thread must get the kept answer too, which shows that the rules are shared and not
  // loaded per thread. The join comes before other is read, so the two threads do not race on it.
  std::thread([&] { other = GetBackupFileType(".jpg", kMatchFileSuffix); }).join();
  EXPECT_EQ(1, other);
  // Forgetting drops the kept rules, and the next question reads the file again and finds 3.
  ForgetConfigRules();
  EXPECT_EQ(3, GetBackupFileType(".jpg", kMatchFileSuffix));
}
