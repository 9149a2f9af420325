// A manifest that lists a file twice: the file is dealt once, so its
// records reach the host once, and the repeat is logged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

// The domain and the store's path go unchanged into both the built backup and the hand-written
// manifest record, so every copy names the same file.
const char kKikDomain[] = "AppDomainGroup-group.com.kik.chat";
const char kStore[] = "cores/private/4f3c2b1a0e9d8c7b6a5f4e3d2c1b0a99/kik.sqlite";

// Each test first measures a run in which the store is named once, then repeats the run with
// duplicates and compares two numbers: the chat sessions and the Kik documents. KikSessions starts
// and ends a whole package per call, so nothing filed in one run counts as a repeat in the next.
class DuplicateManifestRows : public ::testing::Test {
 protected:
  void SetUp() override { kit::PinTimeZoneUtc(); }
  void TearDown() override { UninitPackageData(); }

  // Scans `backup` and returns the Kik chat sessions the host received.
  Json::ArrayIndex KikSessions(const std::string& backup, size_t& documents) {
    // A string argument picks this overload and a callable the template below. The lambda may hold
    // `backup` by reference because it is called before this returns.
    return KikSessions([&backup] { EXPECT_EQ(0, AddBackupFolder(backup.c_str())); }, documents);
  }

  // The same for the input `handOver` gives.
  template <typename HandOver>
  Json::ArrayIndex KikSessions(HandOver handOver, size_t& documents) {
    // A new recorder for each run keeps messages of an earlier run out of the counts.
    HostRecorder host;
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {kScanTypeKik});
    handOver();
    AddPackageFileFinish();
    // The package is torn down before the messages are read, so documents sent during teardown are
    // counted too.
    UninitPackageData();
    Json::ArrayIndex sessions = 0;
    // Sessions are summed over all documents, and the documents are counted apart: a store dealt
    // twice would show either as more sessions or as a second document.
    documents = host.OfCode(kMsgKik).size();
    for (const HostMessage& m : host.OfCode(kMsgKik)) {
      const Json::Value doc = ParseJsonOrNull(m.text);
      for (const Json::Value& account : doc["kik_accounts"]) sessions += account["kik_chat_sessions"].size();
    }
    return sessions;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(DuplicateManifestRows, EachFileIsDealtOnce) {
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql(kKikDomain, kStore, kit::ReadSample("kik/kik.sql"))};
  kit::TempDir once;
  ASSERT_EQ("", kit::BuildBackup(once.path(), files, kit::BackupLayout::kSubfolders));
  size_t documents = 0;
  const Json::ArrayIndex expected = KikSessions(once.path(), documents);
  // With no sessions in the plain run, the comparisons below would also hold for runs that deliver
  // nothing.
  ASSERT_GT(expected, 0u);
  ASSERT_EQ(1u, documents);

  // Manifest.db: every row three times (the table without its key).
  kit::TempDir twice;
  ASSERT_EQ("", kit::BuildBackup(twice.path(), files, kit::BackupLayout::kSubfolders));
  {
    kit::SqliteDb manifest(twice.Path("Manifest.db"));
    // CREATE TABLE AS copies rows but no primary key, so equal rows can be inserted. With one row:
    // rowid 1 is copied to 2, then only the even rowid 2 is copied to 3, which gives three. The
    // even-rowid step triples every row only when the row count is odd.
    ASSERT_EQ("", manifest.Exec("CREATE TABLE Copy AS SELECT * FROM Files; DROP TABLE Files;"
                                "ALTER TABLE Copy RENAME TO Files;"
                                "INSERT INTO Files SELECT * FROM Files; INSERT INTO Files SELECT * FROM Files "
                                "WHERE rowid % 2 = 0;"));
  }
  // Manifest.mbdb: every record twice.
  kit::TempDir older;
  ASSERT_EQ("", kit::BuildBackup(older.path(), files, kit::BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb));
  kit::MbdbRecord record;
  record.domain = kKikDomain;
  record.relativePath = kStore;
  // This replaces the manifest just built; the store's file in the folder stays as it was.
  ASSERT_TRUE(kit::WriteFile(older.Path("Manifest.mbdb"), kit::MbdbFile({record, record})));

  for (const kit::TempDir* backup : {&twice, &older}) {
    SCOPED_TRACE(backup->path());
    // Taken before the run, to show that the scan leaves the backup's files unchanged.
    const auto before = kit::FolderContents(backup->path());
    kit::LogCapture log;
    EXPECT_EQ(expected, KikSessions(backup->path(), documents));
    EXPECT_EQ(1u, documents);
    EXPECT_TRUE(log.Contains("listed twice in the manifest", 3));
    EXPECT_EQ(before, kit::FolderContents(backup->path()));
  }
}

// The host may hand a file over twice: in one list, in two lists, or in a
// list beside the backup folder it comes from. It is dealt once.
TEST_F(DuplicateManifestRows, AFileHandedOverTwiceIsDealtOnce) {
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Sql(kKikDomain, kStore, kit::ReadSample("kik/kik.sql"))};
  kit::TempDir backup;
  ASSERT_EQ("", kit::BuildBackup(backup.path(), files, kit::BackupLayout::kSubfolders));
  const std::vector<FileInfoItem> list = kit::BackupFileList(backup.path(), files, true);
  std::vector<FileInfoItem> storeTwice = list;
  // Only the first entry is doubled: a list of a, b becomes a, a, b.
  storeTwice.insert(storeTwice.begin(), list.front());
  size_t documents = 0;
  const Json::ArrayIndex expected = KikSessions([&list] { kit::AddFileList(list); }, documents);
  ASSERT_GT(expected, 0u);
  ASSERT_EQ(1u, documents);

  struct Case {
    const char* what;
    // std::function lets lambdas of different types share one array. They hold the lists by
    // reference, so those must outlive the loop.
    std::function<void()> handOver;
  };
  const Case cases[] = {
      {"one list naming the store twice", [&storeTwice] { kit::AddFileList(storeTwice); }},
      {"the same list twice",
       [&list] {
         kit::AddFileList(list);
         kit::AddFileList(list);
       }},
      {"the backup folder and a list of its files",
       [&backup, &list] {
         EXPECT_EQ(0, AddBackupFolder(backup.path().c_str()));
         kit::AddFileList(list);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A capture for each case, so the message logged for one cannot satisfy the check for the
    // next.
    kit::LogCapture log;
    EXPECT_EQ(expected, KikSessions(c.handOver, documents));
    EXPECT_EQ(1u, documents);
    EXPECT_TRUE(log.Contains("handed over twice, filed once", 3));
  }
}

}  // namespace
