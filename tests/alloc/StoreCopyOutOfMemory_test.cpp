// Whatever allocation fails while a store is copied to apply its log, the
// open fails (2) and no private copy is left behind in the temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "alloc/FailingAlloc.h"
#include "common/SqliteRows.h"
#include "common/StoreOpener.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

// The copies in the temporary folder: entries below the package's copy
// folder (the folder itself may stay until teardown).
size_t CopiesIn(const std::string& temp) {
  size_t copies = 0;
  for (const auto& entry : kit::FolderFingerprint(temp)) {
    if (entry.first.find('/') != std::string::npos) ++copies;
  }
  return copies;
}

TEST(StoreCopyOutOfMemory, AFailedCopyLeavesNothingBehind) {
  kit::GlobalsGuard globals;
  kit::TempDir dir;
  ASSERT_TRUE(kit::MakeDirs(dir.Path("tmp")));
  s_temp_folder = dir.Path("tmp");
  const std::string store = dir.Path("backup/store.db");
  ASSERT_EQ("", kit::MakeSqliteWithLog(store, "CREATE TABLE t (x);", "INSERT INTO t VALUES ('logged');"));
  const StoreCompanions companions = salvage_backup::FindStoreCompanions(store);
  ASSERT_FALSE(companions.wal.empty());

  bool failedOnce = false;
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    sqlite3* db = nullptr;
    std::string error;
    alloc::FailAllocation(n);
    const int rc = OpenBackupStore(store, companions, db, error);
    const bool fired = alloc::Disarm();
    if (rc == 0) {
      ASSERT_NE(nullptr, db);
      EXPECT_EQ(1u, StoreCopyCount());
      FreeSqlite(db, nullptr);
    } else {
      EXPECT_EQ(2, rc);
      EXPECT_EQ(nullptr, db);
      failedOnce = true;
    }
    EXPECT_EQ(0u, StoreCopyCount());
    EXPECT_EQ(0u, CopiesIn(dir.Path("tmp")));
    if (!fired) break;
    ASSERT_LT(n, 10000);
  }
  EXPECT_TRUE(failedOnce);
  RemoveStoreCopies();
  EXPECT_TRUE(kit::FolderFingerprint(dir.Path("tmp")).empty());
}

}  // namespace
