/*
 * Checks that stores are found by type code in phone backups and in plain copied folders. Each
 * test lays files out in a temporary folder, reads the wanted locations from the real
 * configuration, and compares the paths that FindStores or StoreAt return with those the kit
 * computes for the same layout. A backup names a file by a hash of its domain and path, so a fixed
 * path can be looked up directly, while a name pattern needs the manifest. Links that lead out of
 * the backup must not be followed, neither for a store nor for its log.
 */
#include "search/StoreFinder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

using salvage_search::FindStores;
using salvage_search::FoundStore;
using salvage_search::StoreLocation;

constexpr char kSms[] = "Library/SMS/sms.db";
constexpr char kStores[] = "Library/Reminders/Container_v1/Stores/";
// The smallest content that makes a real SQLite file; the tests care about where a store lies, not
// about its rows.
const char* const kStore = "CREATE TABLE t (a);";

std::vector<StoreLocation> Locations(const std::vector<int>& types) {
  std::vector<StoreLocation> out;
  // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a value.
  // After a failure the list may be empty, and callers that take [0] rely on it not being so.
  EXPECT_TRUE(salvage_search::ReadStoreLocations(BRINDLE_CONFIG_DIR, types, out));
  return out;
}

std::vector<std::string> Paths(const std::vector<FoundStore>& stores, const std::string& root) {
  std::vector<std::string> out;
  // Cuts the root off by length alone, so each path must begin with root; what is left starts with
  // a slash.
  for (const FoundStore& s : stores) out.push_back(s.path.substr(root.size()));
  return out;
}

TEST(StoreFinder, LocationsComeFromTheConfiguration) {
  const std::vector<StoreLocation> sms = Locations({16});
  ASSERT_EQ(1u, sms.size());
  EXPECT_EQ("HomeDomain", sms[0].domain);
  EXPECT_EQ(kSms, sms[0].relativePath);
  EXPECT_EQ(2u, Locations({19}).size()) << "History.db lies in two domains";
  EXPECT_EQ(std::string(kStores) + "Data-*.sqlite", Locations({36})[0].relativePath);
  std::vector<StoreLocation> none;
  // A missing configuration folder is reported by the return value and leaves the list as it was.
  EXPECT_FALSE(salvage_search::ReadStoreLocations("/nonexistent", {16}, none));
  EXPECT_TRUE(none.empty());
}

TEST(StoreFinder, ThroughEachKindOfBackup) {
  const std::string name = kit::BackupFilePath("", "HomeDomain", kSms, kit::BackupLayout::kSubfolders);
  const std::string reminder = std::string(kStores) + "Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite";
  // The last two entries hold a real database, so only their names can rule them out: "-wal"
  // follows the part that Data-*.sqlite has to end with, and "data-" differs in case.
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql("HomeDomain", kSms, kStore),
      kit::BackupFile::Bytes("HomeDomain", std::string(kSms) + "-wal", "a log"),
      kit::BackupFile::Sql("HomeDomain", reminder, kStore),
      kit::BackupFile::Sql("HomeDomain", std::string(kStores) + "Data-local.sqlite-wal", kStore),
      kit::BackupFile::Sql("HomeDomain", std::string(kStores) + "data-LOWER.sqlite", kStore),
  };
  struct Case {
    const char* what;
    kit::BackupLayout layout;
    kit::ManifestKind manifest;
    // A preference and not a filter: the flat backups with word 12 must still be found.
    const char* word;
    size_t reminders;  // iOS 13 stores found (a manifest is needed to name them)
  };
  const Case cases[] = {
      {"Manifest.db, subfolders", kit::BackupLayout::kSubfolders, kit::ManifestKind::kManifestDb, "12", 1},
      {"Manifest.db, flat, word 12", kit::BackupLayout::kFlat, kit::ManifestKind::kManifestDb, "12", 1},
      {"Manifest.mbdb", kit::BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb, "9", 1},
      {"no manifest, subfolders", kit::BackupLayout::kSubfolders, kit::ManifestKind::kNone, "12", 0},
      {"no manifest, flat, word 12", kit::BackupLayout::kFlat, kit::ManifestKind::kNone, "12", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that files of one layout cannot satisfy the search for the
    // next.
    kit::TempDir dir;
    const std::string root = dir.Path("backup");
    ASSERT_EQ("", kit::BuildBackup(root, files, c.layout, c.manifest));
    std::vector<FoundStore> found = FindStores(root, c.word, Locations({16}));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(kit::BackupFilePath(root, "HomeDomain", kSms, c.layout), found[0].path);
    EXPECT_EQ(16, found[0].typeCode);
    // The log's name is a hash of its own path, so it cannot be had by adding "-wal" to the
    // store's path in the backup.
    EXPECT_EQ(kit::BackupFilePath(root, "HomeDomain", std::string(kSms) + "-wal", c.layout), found[0].companions.wal)
        << "its log under its own backup name";

    found = FindStores(root, c.word, Locations({36}));
    // Without a manifest the count is 0: the pattern cannot be hashed, and hashed names do not
    // show which files would match it.
    ASSERT_EQ(c.reminders, found.size()) << "no log, no other case of the name";
    if (c.reminders != 0) {
      EXPECT_EQ(reminder, found[0].relativePath);
      EXPECT_EQ(kit::BackupFilePath(root, "HomeDomain", reminder, c.layout), found[0].path);
    }
  }
}

TEST(StoreFinder, ACopiedFolderByRealNames) {
  kit::TempDir dir;
  const std::string copy = dir.Path("copy");
  ASSERT_EQ("", kit::MakeSqliteFromSql(copy + "/" + kSms, kStore));
  ASSERT_TRUE(kit::WriteFile(copy + "/" + kSms + "-wal", "a log"));
  ASSERT_EQ("", kit::MakeSqliteFromSql(copy + "/" + kStores + "Data-A.sqlite", kStore));
  ASSERT_EQ("", kit::MakeSqliteFromSql(copy + "/" + kStores + "Data-B.sqlite", kStore));
  ASSERT_EQ("", kit::MakeSqliteFromSql(copy + "/" + kStores + "Other.sqlite", kStore));
  // The second root already lies inside Library/SMS, so the store has to be found by its file name
  // there and not by the full relative path.
  for (const std::string& root : {copy, copy + "/Library/SMS"}) {
    SCOPED_TRACE(root);
    const std::vector<FoundStore> found = FindStores(root, "9", Locations({16}));
    ASSERT_EQ(1u, found.size()) << "the copy's root, or the store's own folder as a driver names it";
    EXPECT_EQ(copy + "/" + kSms, found[0].path);
    EXPECT_EQ(copy + "/" + kSms + "-wal", found[0].companions.wal);
  }
  // Other.sqlite does not fit the pattern. The comparison also fixes the order, A before B. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{std::string("/") + kStores + "Data-A.sqlite",
                                      std::string("/") + kStores + "Data-B.sqlite"}),
            Paths(FindStores(copy, "9", Locations({36})), copy));
  // A root that is missing or empty gives no stores rather than an error.
  EXPECT_TRUE(FindStores(dir.Path("nothing"), "9", Locations({16})).empty());
  EXPECT_TRUE(FindStores("", "9", Locations({16})).empty());
}

TEST(StoreFinder, TheWordSaysWhichLayoutComesFirst) {
  kit::TempDir dir;
  const std::string root = dir.Path("backup");
  const std::vector<kit::BackupFile> files = {kit::BackupFile::Sql("HomeDomain", kSms, kStore)};
  ASSERT_EQ("", kit::BuildBackup(root, files, kit::BackupLayout::kSubfolders, kit::ManifestKind::kNone));
  const std::string flat = kit::BackupFilePath(root, "HomeDomain", kSms, kit::BackupLayout::kFlat);
  // BuildBackup wrote the subfolder layout; this adds the same store under its flat name, so both
  // candidates exist and the word alone decides between them.
  ASSERT_EQ("", kit::MakeSqliteFromSql(flat, kStore));
  EXPECT_EQ(flat, FindStores(root, "9", Locations({16}))[0].path);
  EXPECT_EQ(kit::BackupFilePath(root, "HomeDomain", kSms, kit::BackupLayout::kSubfolders),
            FindStores(root, "13", Locations({16}))[0].path);
  EXPECT_TRUE(salvage_search::PrefersFlatLayout("9"));
  EXPECT_FALSE(salvage_search::PrefersFlatLayout("12"));
  // An empty word falls to the subfolder side.
  EXPECT_FALSE(salvage_search::PrefersFlatLayout(""));
}

TEST(StoreFinder, AStoreLinkedOutOfTheBackupIsPassedOver) {
  kit::TempDir dir;
  const std::string root = dir.Path("backup");
  ASSERT_EQ("", kit::MakeSqliteFromSql(dir.Path("elsewhere.db"), kStore));
  const std::string path = kit::BackupFilePath(root, "HomeDomain", kSms, kit::BackupLayout::kSubfolders);
  // No backup is built in this test, so the folder that will hold the link has to be made first.
  ASSERT_TRUE(kit::MakeDirs(path.substr(0, path.rfind('/'))));
  ASSERT_EQ(0, symlink(dir.Path("elsewhere.db").c_str(), path.c_str()));
  EXPECT_TRUE(FindStores(root, "12", Locations({16})).empty());
  EXPECT_TRUE(salvage_search::StoreAt(path).path.empty());

  // The store is the backup's own, its log is not: the store is read alone.
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, kStore));
  ASSERT_TRUE(kit::WriteFile(dir.Path("elsewhere.db-wal"), "a log"));
  const std::string wal = kit::BackupFilePath(root, "HomeDomain", std::string(kSms) + "-wal",
                                              kit::BackupLayout::kSubfolders);
  // The log has a hash of its own and may belong in another subfolder than the store.
  ASSERT_TRUE(kit::MakeDirs(wal.substr(0, wal.rfind('/'))));
  ASSERT_EQ(0, symlink(dir.Path("elsewhere.db-wal").c_str(), wal.c_str()));
  const std::vector<FoundStore> found = FindStores(root, "12", Locations({16}));
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("", found[0].companions.wal);

  // A store named by path in a copied folder, linked out of it.
  const std::string copy = dir.Path("copy");
  ASSERT_TRUE(kit::MakeDirs(copy));
  ASSERT_EQ(0, symlink(dir.Path("elsewhere.db").c_str(), (copy + "/fts_message.db").c_str()));
  EXPECT_TRUE(salvage_search::StoreAt(copy + "/fts_message.db").path.empty());
}

TEST(StoreFinder, AStoreNamedByItsPathTakesItsLocationFromTheManifest) {
  const std::string rel = "Documents/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/fts/fts_message.db";
  const struct {
    const char* what;
    kit::ManifestKind manifest;
    kit::BackupLayout layout;
  } cases[] = {{"Manifest.db", kit::ManifestKind::kManifestDb, kit::BackupLayout::kSubfolders},
               {"Manifest.mbdb", kit::ManifestKind::kManifestMbdb, kit::BackupLayout::kFlat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const std::string root = dir.Path("backup");
    ASSERT_EQ("", kit::BuildBackup(root,
                                   {kit::BackupFile::Sql("AppDomain-com.tencent.xin", rel, kStore),
                                    kit::BackupFile::Bytes("AppDomain-com.tencent.xin", rel + "-wal", "a log")},
                                   c.layout, c.manifest));
    // StoreAt is given the hashed path alone. A hash cannot be turned back into a path, so the
    // relative path checked below has to come from the manifest.
    const std::string path = kit::BackupFilePath(root, "AppDomain-com.tencent.xin", rel, c.layout);
    const FoundStore store = salvage_search::StoreAt(path);
    EXPECT_EQ(path, store.path);
    EXPECT_EQ(rel, store.relativePath);
    EXPECT_EQ(kit::BackupFilePath(root, "AppDomain-com.tencent.xin", rel + "-wal", c.layout), store.companions.wal);
    // A path with no file behind it gives a FoundStore with an empty path, the same answer as for
    // a link out of the backup.
    EXPECT_TRUE(salvage_search::StoreAt(dir.Path("missing.db")).path.empty());
  }
}

}  // namespace
