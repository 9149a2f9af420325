// The ground-level backup access shared by the SDK and the companion layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include "backup/BackupLinks.h"
#include "backup/BackupNames.h"
#include "backup/ReadOnlyStore.h"
#include "backup/StoreCompanions.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

using namespace salvage_backup;

// Checks the helpers that find a file inside a backup and open it without changing it. A domain
// and relative path are hashed into the stored name, and the folder above that name is worked out
// for both layouts. A store's log and journal are then sought by names made the same way. Stores
// open immutable, and links are followed to see whether they leave the backup. Tests that need
// files build them in temporary folders of their own.
TEST(BackupNames, NameIsTheSha1OfDomainAndPath) {
  // sha1("HomeDomain-Library/SMS/sms.db")
  EXPECT_EQ("3d0d7e5fb2ce288813306e4d4636395e047a3d28", BackupFileName("HomeDomain", "Library/SMS/sms.db"));
  EXPECT_TRUE(IsBackupName("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_FALSE(IsBackupName("3d0d7e5fb2ce288813306e4d4636395e047a3d2"));
  EXPECT_FALSE(IsBackupName("3d0d7e5fb2ce288813306e4d4636395e047a3d2g"));
  // Either case; the characters beside the digits' ranges are none.
  EXPECT_TRUE(IsBackupName("3D0D7E5FB2CE288813306E4D4636395E047A3D28"));
  // The prefix has 39 digits, so each edge character gives a name of the right length and only the
  // character check can refuse it. The first six lie just outside '0' to '9', 'A' to 'F' and 'a'
  // to 'f'. The last two are 'A' and 'f' with the top bit set, which a check that masks that bit
  // would let through.
  for (const char* edge : {"/", ":", "@", "G", "`", "g", "\xc1", "\xe6"}) {
    SCOPED_TRACE(edge);
    EXPECT_FALSE(IsBackupName(std::string("3d0d7e5fb2ce288813306e4d4636395e047a3d2") + edge));
  }
}

TEST(BackupNames, BackupFolderOfBothLayouts) {
  const std::string name = BackupFileName("HomeDomain", "Library/SMS/sms.db");
  EXPECT_EQ("/b", BackupFolderOf("/b/3d/" + name));
  EXPECT_EQ("/b", BackupFolderOf("/b/" + name));
  // The name starts with 3d, so 4f is not its subfolder and counts as the backup folder itself.
  // Dropping every two-digit folder would give /b here.
  EXPECT_EQ("/b/4f", BackupFolderOf("/b/4f/" + name)) << "a subfolder of another name";
  EXPECT_EQ("/copy/Library/SMS", BackupFolderOf("/copy/Library/SMS/sms.db"));
}

TEST(ReadOnlyStore, UriEscapesWhatWouldEndThePath) {
  // A raw ? would start the query, # the fragment and % an escape, so they become %3F, %23 and
  // %25, while slashes stay. An absolute path also gets an empty authority; with one, a relative
  // path's first folder would be read as a host.
  EXPECT_EQ("file:///a/b%20c/d%3Fe%23f%25g.db?immutable=1", ImmutableUri("/a/b c/d?e#f%g.db"));
  EXPECT_EQ("file:rel/x.db?immutable=1", ImmutableUri("rel/x.db"));
}

TEST(ReadOnlyStore, OpensAnOddlyNamedWalStoreWithoutTouchingIt) {
  kit::TempDir dir;
  const std::string path = dir.Path("a ?#%b/store.db");
  // WAL mode is stored in the file itself, so an ordinary open could make -wal and -shm files
  // beside the store. Equal fingerprints before and after show that the immutable open makes none.
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, "PRAGMA journal_mode=wal; CREATE TABLE t (x); INSERT INTO t VALUES (7);"));
  const auto before = kit::FolderFingerprint(dir.path());
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, OpenImmutableStore(path, &db));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  EXPECT_EQ(7, sqlite3_column_int(stmt, 0));
  sqlite3_finalize(stmt);
  EXPECT_NE(SQLITE_OK, sqlite3_exec(db, "INSERT INTO t VALUES (8)", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  EXPECT_EQ(before, kit::FolderFingerprint(dir.path()));

  std::string error;
  // db still holds the handle closed above, so the null check below shows that a failed open
  // clears the caller's pointer.
  EXPECT_NE(SQLITE_OK, OpenImmutableStore(dir.Path("missing.db"), &db, &error));
  EXPECT_EQ(nullptr, db);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(SQLITE_OK, OpenImmutableStore("", &db));
  EXPECT_EQ(before, kit::FolderFingerprint(dir.path())) << "nothing created";
}

TEST(StoreCompanions, FoundWhereEachLayoutKeepsThem) {
  const std::string domain = "HomeDomain";
  const std::string rel = "Library/SMS/sms.db";
  const std::string store = BackupFileName(domain, rel);
  // Each companion is hashed from its own full path, suffix included, so in a subfolder backup it
  // can lie under another two-digit folder than its store.
  const std::string wal = BackupFileName(domain, rel + "-wal");
  const std::string journal = BackupFileName(domain, rel + "-journal");
  struct Case {
    const char* what;
    std::string storePath, walPath, journalPath;
  };
  kit::TempDir dir;
  const std::string b = dir.path();
  const Case cases[] = {
      {"subfolders", b + "/s/" + store.substr(0, 2) + "/" + store, b + "/s/" + wal.substr(0, 2) + "/" + wal,
       b + "/s/" + journal.substr(0, 2) + "/" + journal},
      {"flat", b + "/f/" + store, b + "/f/" + wal, b + "/f/" + journal},
      {"copied folder", b + "/c/Library/SMS/sms.db", b + "/c/Library/SMS/sms.db-wal",
       b + "/c/Library/SMS/sms.db-journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(kit::WriteFile(c.storePath, "store"));
    EXPECT_TRUE(FindStoreCompanions(c.storePath, domain, rel).empty());
    ASSERT_TRUE(kit::WriteFile(c.walPath, "log"));
    ASSERT_TRUE(kit::WriteFile(c.journalPath, std::string("\xd9\xd5\x05\xf9", 4)));
    StoreCompanionPaths found = FindStoreCompanions(c.storePath, domain, rel);
    EXPECT_EQ(c.walPath, found.wal);
    EXPECT_EQ(c.journalPath, found.journal);
    // An empty log and a journal whose header was zeroed hold nothing.
    ASSERT_TRUE(kit::WriteFile(c.walPath, ""));
    // The size is not zero here, so the journal has to be judged by its content, not its length.
    ASSERT_TRUE(kit::WriteFile(c.journalPath, std::string(512, '\0')));
    EXPECT_TRUE(FindStoreCompanions(c.storePath, domain, rel).empty());
  }
}

TEST(StoreCompanions, RelativePathsNamingACompanion) {
  std::string store;
  EXPECT_EQ(CompanionKind::kWal, CompanionOf("Library/SMS/sms.db-wal", &store));
  EXPECT_EQ("Library/SMS/sms.db", store);
  EXPECT_EQ(CompanionKind::kJournal, CompanionOf("Library/SMS/sms.db-journal", &store));
  EXPECT_EQ("Library/SMS/sms.db", store);
  EXPECT_EQ(CompanionKind::kNone, CompanionOf("Library/SMS/sms.db-shm"));
  EXPECT_EQ(CompanionKind::kNone, CompanionOf("-wal"));
  EXPECT_EQ(CompanionKind::kNone, CompanionOf("Library/SMS/sms.db"));
}

TEST(StoreCompanions, AHotJournalIsOneARollbackWouldApply) {
  kit::TempDir dir;
  const std::string path = dir.Path("store.db");
  ASSERT_EQ("", kit::MakeSqliteWithHotJournal(path, "CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(200000));",
                                              "UPDATE t SET x = randomblob(200000);"));
  EXPECT_TRUE(IsHotJournal(path + "-journal"));
  EXPECT_FALSE(IsHotJournal(dir.Path("none-journal")));
}

TEST(BackupLinks, OnlyLinksLeadingOutOfTheBackupCount) {
  kit::TempDir backup, outside;
  ASSERT_TRUE(kit::WriteFile(outside.Path("target.db"), "x"));
  ASSERT_TRUE(kit::WriteFile(backup.Path("ab/abcd"), "x"));
  const std::string name = BackupFileName("HomeDomain", "Library/SMS/sms.db");
  ASSERT_TRUE(kit::MakeDirs(backup.Path("3d")));
  ASSERT_EQ(0, symlink(outside.Path("target.db").c_str(), backup.Path("3d/" + name).c_str()));
  ASSERT_EQ(0, symlink(backup.Path("ab/abcd").c_str(), backup.Path("ab/inside").c_str()));
  ASSERT_EQ(0, symlink(outside.path().c_str(), backup.Path("linked").c_str()));
  EXPECT_TRUE(LeadsOutsideBackup(backup.Path("3d/" + name)));
  EXPECT_FALSE(LeadsOutsideBackup(backup.Path("ab/abcd")));
  // Being a link is not enough to count: this one resolves to a file beside it.
  EXPECT_FALSE(LeadsOutsideBackup(backup.Path("ab/inside")));
  // The file itself is no link, but a folder on the way to it is, so the whole path has to be
  // resolved before it is compared with the root.
  EXPECT_TRUE(LeadsOutsideFolder(backup.Path("linked/target.db"), backup.path()));
  EXPECT_FALSE(LeadsOutsideBackup(backup.Path("missing")));
}

}  // namespace
