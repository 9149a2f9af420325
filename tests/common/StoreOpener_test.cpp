/*
 * Checks that opening a store from a backup folder leaves that folder unchanged, whatever journal
 * or log lies beside the store. Each test builds a store, takes a fingerprint of a folder, opens
 * the store with the companions found for it and queries the result. Where a companion has to be
 * applied, a working copy is made under the temporary folder, so the tests also follow the number
 * of copies. Releasing the connection drops its copy, and the teardown call removes copies whose
 * connection is still open.
 */
#include "common/StoreOpener.h"

#include <gtest/gtest.h>

#include "common/SqliteRows.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

// Gives the first column of the first row as text. A failed prepare or step, or a query without
// rows, gives "<error>", while an SQL NULL gives "NULL", so a failure shows up in the comparison.
// The text is copied into the string before the statement is finalized, because SQLite's pointer
// dies with the statement.
std::string One(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string text = "<error>";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(stmt, 0);
    text = value != nullptr ? reinterpret_cast<const char*>(value) : "NULL";
  }
  sqlite3_finalize(stmt);
  return text;
}

class StoreOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit::MakeDirs(dir_.Path("tmp")));
    // Sends the copies to a folder apart from "backup", so the fingerprints of the two folders do
    // not affect each other.
    s_temp_folder = dir_.Path("tmp");
  }
  // Runs before the members are destroyed, so the copies go while the temporary directory still
  // exists.
  void TearDown() override { RemoveStoreCopies(); }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
};

TEST_F(StoreOpenerTest, AHotJournalIsRolledBackOnACopyOnly) {
  const std::string store = dir_.Path("backup/store.db");
  ASSERT_EQ("", kit::MakeSqliteWithHotJournal(
                    store,
                    "CREATE TABLE t (id INTEGER PRIMARY KEY, x); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                    "SELECT i + 1 FROM c WHERE i < 400) INSERT INTO t SELECT i, printf('kept%0500d', i) FROM c;",
                    "UPDATE t SET x = printf('half%0500d', id);"));
  // Taken before the first open, so it covers both the plain opening and the one that uses the
  // journal.
  const auto before = kit::FolderFingerprint(dir_.Path("backup"));

  // Read as it lies, the store shows the pages the transaction had written.
  sqlite3* db = nullptr;
  std::string error;
  ASSERT_EQ(0, OpenBackupStore(store, StoreCompanions(), db, error)) << error;
  EXPECT_NE("0", One(db, "SELECT count(*) FROM t WHERE x LIKE 'half%'"));
  FreeSqlite(db, nullptr);

  // With the companions passed in, the journal takes effect: all 400 rows read 'kept', one copy
  // exists while the connection is open, and none remains after it is freed.
  ASSERT_EQ(0, OpenBackupStore(store, salvage_backup::FindStoreCompanions(store), db, error)) << error;
  EXPECT_EQ(1u, StoreCopyCount());
  EXPECT_EQ("400", One(db, "SELECT count(*) FROM t WHERE x LIKE 'kept%'"));
  FreeSqlite(db, nullptr);
  EXPECT_EQ(0u, StoreCopyCount());
  EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
}

// Appends the record by which a rollback journal names the super-journal
// of a transaction over several stores.
void NameSuperJournal(const std::string& journal, const std::string& super) {
  // SQLite looks for this record at the very end of the journal, so it has to be the last thing
  // appended.
  std::string record(4, '\0');  // the lock page's number, not read back
  record += super;
  const uint32_t length = static_cast<uint32_t>(super.size());
  uint32_t sum = 0;
  for (unsigned char c : super) sum += c;
  for (uint32_t v : {length, sum}) {
    // Both numbers are stored in four bytes, highest first. For the name "ab" the length 2 becomes
    // 00 00 00 02 and the byte sum 97 + 98 = 195 becomes 00 00 00 c3.
    for (int shift = 24; shift >= 0; shift -= 8) record += static_cast<char>((v >> shift) & 0xff);
  }
  record += std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  ASSERT_TRUE(kit::WriteFile(journal, kit::ReadFile(journal) + record));
}

TEST_F(StoreOpenerTest, AJournalNamingAnotherFileAsItsSuperJournalDeletesNothing) {
  // SQLite rolls back a journal whose super-journal exists, then deletes
  // that file unless a journal it lists points back; one that names a file
  // that is not there belongs to a transaction that was committed.
  const struct {
    const char* what;
    bool superExists;
    bool rolledBack;
  } cases[] = {
      {"the named file exists", true, true},
      {"the named file is not there", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder; otherwise the file written by the first case would
    // still exist in the second, which needs it absent.
    ASSERT_TRUE(kit::RemoveTree(dir_.Path("backup")));
    const std::string store = dir_.Path("backup/store.db");
    ASSERT_EQ("", kit::MakeSqliteWithHotJournal(
                      store,
                      "CREATE TABLE t (id INTEGER PRIMARY KEY, x); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                      "SELECT i + 1 FROM c WHERE i < 400) INSERT INTO t SELECT i, printf('kept%0500d', i) FROM c;",
                      "UPDATE t SET x = printf('half%0500d', id);"));
    // Any file of the backup, read as a list of journals none of which exists.
    const std::string victim = dir_.Path("backup/Manifest.plist");
    if (c.superExists) {
      ASSERT_TRUE(kit::WriteFile(victim, "no journal names in here"));
    }
    NameSuperJournal(store + "-journal", victim);
    // Taken after the test's own changes to the journal, so a difference later can only come from
    // opening, reading or closing the store.
    const auto before = kit::FolderFingerprint(dir_.Path("backup"));

    sqlite3* db = nullptr;
    std::string error;
    ASSERT_EQ(0, OpenBackupStore(store, salvage_backup::FindStoreCompanions(store), db, error)) << error;
    // Rolled back, every row is as committed; else the half-written pages show.
    const std::string kept = One(db, "SELECT count(*) FROM t WHERE x LIKE 'kept%'");
    if (c.rolledBack) {
      EXPECT_EQ("400", kept);
    } else {
      EXPECT_NE("400", kept);
    }
    FreeSqlite(db, nullptr);
    // Covers both cases: the named file must not be deleted where it existed, nor the journal
    // removed after its rollback.
    EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
    EXPECT_EQ(0u, StoreCopyCount());
  }
}

TEST_F(StoreOpenerTest, ALogBesideAStoreInJournalModeIsHarmless) {
  const std::string store = dir_.Path("backup/store.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(store, "CREATE TABLE t (x); INSERT INTO t VALUES ('main');"));
  // One repeated byte does not form a valid log header, so there is nothing in here to apply to
  // the store.
  ASSERT_TRUE(kit::WriteFile(store + "-wal", std::string(4096, '\x5a')));
  const auto before = kit::FolderFingerprint(dir_.Path("backup"));
  sqlite3* db = nullptr;
  std::string error;
  ASSERT_EQ(0, OpenBackupStore(store, salvage_backup::FindStoreCompanions(store), db, error)) << error;
  EXPECT_EQ("main", One(db, "SELECT x FROM t"));
  FreeSqlite(db, nullptr);
  EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
}

TEST_F(StoreOpenerTest, TeardownRemovesCopiesStillOpen) {
  const std::string store = dir_.Path("backup/store.db");
  ASSERT_EQ("", kit::MakeSqliteWithLog(store, "CREATE TABLE t (x);", "INSERT INTO t VALUES ('logged');"));
  sqlite3* db = nullptr;
  std::string error;
  ASSERT_EQ(0, OpenBackupStore(store, salvage_backup::FindStoreCompanions(store), db, error)) << error;
  EXPECT_EQ("logged", One(db, "SELECT x FROM t"));
  // Shows that the copy really lies in this folder, which gives the emptiness checks below their
  // meaning.
  EXPECT_FALSE(kit::FolderFingerprint(dir_.Path("tmp")).empty());
  // The connection is still open here. Its copy must leave the disk and the count at once, and the
  // later release must cope with files that are already gone.
  RemoveStoreCopies();
  EXPECT_EQ(0u, StoreCopyCount());
  EXPECT_TRUE(kit::FolderFingerprint(dir_.Path("tmp")).empty());
  FreeSqlite(db, nullptr);
  EXPECT_TRUE(kit::FolderFingerprint(dir_.Path("tmp")).empty());
}

}  // namespace
