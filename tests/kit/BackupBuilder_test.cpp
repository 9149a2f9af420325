/*
 * Checks the backup builder against the library code that reads such folders, then the test
 * helpers themselves. Backups are built in temporary folders and read back through the library's
 * path functions, parse_mbdb or plain SQL on the written manifest. The sample tests first write a
 * small samples tree and let BuildSampleBackupFrom assemble it. Tests that change library globals
 * hold a GlobalsGuard so that later tests do not inherit the change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

// Covers a domain root with an empty path, a folder, a database and a plain file. The
// Manifest.mbdb test compares by index, so it relies on the builder keeping this order.
const std::vector<kit::BackupFile> kFiles = {
    kit::BackupFile::Folder("HomeDomain", ""),
    kit::BackupFile::Folder("HomeDomain", "Library/SMS"),
    kit::BackupFile::Sql("HomeDomain", "Library/SMS/sms.db",
                         "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT);"
                         "INSERT INTO message VALUES (1, 'hi');"),
    kit::BackupFile::Bytes("MediaDomain", "Library/SMS/Attachments/a.jpg", "JPEG"),
};

// Both layouts resolve through the library's own path helpers.
TEST(BackupBuilder, BothLayoutsResolve) {
  kit::GlobalsGuard guard;
  for (kit::BackupLayout layout : {kit::BackupLayout::kSubfolders, kit::BackupLayout::kFlat}) {
    const bool subfolders = layout == kit::BackupLayout::kSubfolders;
    SCOPED_TRACE(subfolders ? "subfolders" : "flat");
    kit::TempDir dir;
    ASSERT_EQ("", kit::BuildBackup(dir.path(), kFiles, layout));
    // The library learns the layout from this global, so it has to match the folder just built
    // before any path is resolved.
    has_subdirectory = subfolders;

    const std::string name = DeviceFileName2BackupName("HomeDomain", "Library/SMS/sms.db");
    const std::string path = GetBackupFilePath(dir.path(), name);
    // The library and the builder work out the path separately; agreement here is what lets other
    // tests use BackupFilePath.
    EXPECT_EQ(path, kit::BackupFilePath(dir.path(), "HomeDomain", "Library/SMS/sms.db", layout));
    EXPECT_TRUE(IsFileExist(path));
    EXPECT_EQ(subfolders, GetBackupType(path));
    // The way back from a file to the backup's root must drop one level in the flat layout and two
    // with subfolders.
    EXPECT_EQ(dir.path(), GetBackupPath(path));

    kit::SqliteDb sms(path);
    EXPECT_EQ(std::vector<std::string>{"hi"}, sms.Column("SELECT text FROM message"));
    kit::SqliteDb manifest(dir.Path("Manifest.db"));
    // The two folder rows carry flag 2 and the two file rows flag 1, so descending order puts
    // folders first.
    EXPECT_EQ((std::vector<std::string>{"2", "2", "1", "1"}),
              manifest.Column("SELECT flags FROM Files ORDER BY flags DESC, domain"));
    EXPECT_EQ("JPEG", kit::ReadFile(kit::BackupFilePath(
                          dir.path(), "MediaDomain", "Library/SMS/Attachments/a.jpg", layout)));
  }
}

// Folders count as records too, so four pairs are expected. The first has an empty path, which is
// written as 0xFFFF and must be read back as "".
TEST(BackupBuilder, WritesAManifestMbdbTheReaderReads) {
  kit::TempDir dir;
  ASSERT_EQ("", kit::BuildBackup(dir.path(), kFiles, kit::BackupLayout::kFlat,
                                 kit::ManifestKind::kManifestMbdb));
  EXPECT_FALSE(IsFileExist(dir.Path("Manifest.db")));
  std::vector<std::pair<std::string, std::string>> pairs;
  ASSERT_EQ(0, parse_mbdb(dir.Path("Manifest.mbdb"), pairs));
  ASSERT_EQ(kFiles.size(), pairs.size());
  for (size_t i = 0; i < kFiles.size(); ++i) {
    EXPECT_EQ(kFiles[i].domain, pairs[i].first);
    EXPECT_EQ(kFiles[i].relativePath, pairs[i].second);
  }
}

// The statement is incomplete, so SQLite rejects it. The returned text must name the phone file as
// domain-path, since the hashed name on disk would tell a reader little.
TEST(BackupBuilder, ReportsBadSql) {
  kit::TempDir dir;
  const std::string error = kit::BuildBackup(
      dir.path(), {kit::BackupFile::Sql("HomeDomain", "x.db", "CREATE TABLE")},
      kit::BackupLayout::kFlat);
  EXPECT_NE(std::string::npos, error.find("HomeDomain-x.db")) << error;
}

TEST(SampleBackup, AssemblesEveryTypeFolder) {
  kit::TempDir samples;
  // The list exercises the line rules together: a comment, a blank line, repeated blanks between
  // words and a path that contains a blank itself.
  kit::WriteFile(samples.Path("sms/manifest.txt"),
                 "# Messages\n"
                 "HomeDomain Library/SMS/sms.db sms.sql\n"
                 "\n"
                 "MediaDomain  Library/SMS/Attachments/a b.jpg   pic.bin\n");
  kit::WriteFile(samples.Path("sms/sms.sql"), "CREATE TABLE message (text TEXT);");
  kit::WriteFile(samples.Path("sms/pic.bin"), "PIC");
  kit::WriteFile(samples.Path("notes/manifest.txt"), "HomeDomain Library/Notes/notes.sqlite n.sql\n");
  kit::WriteFile(samples.Path("notes/n.sql"), "CREATE TABLE ZNOTE (Z_PK INTEGER);");
  // A folder without a manifest.txt is passed over and is no error.
  kit::WriteFile(samples.Path("empty/readme.txt"), "no manifest here");

  kit::TempDir backup;
  ASSERT_EQ("", kit::BuildSampleBackupFrom(samples.path(), backup.path(),
                                           kit::BackupLayout::kSubfolders));
  kit::SqliteDb manifest(backup.Path("Manifest.db"));
  EXPECT_EQ((std::vector<std::string>{"Library/Notes/notes.sqlite", "Library/SMS/Attachments/a b.jpg",
                                       "Library/SMS/sms.db"}),
            manifest.Column("SELECT relativePath FROM Files ORDER BY relativePath"));
  EXPECT_EQ("PIC", kit::ReadFile(kit::BackupFilePath(backup.path(), "MediaDomain",
                                                     "Library/SMS/Attachments/a b.jpg",
                                                     kit::BackupLayout::kSubfolders)));

  // Only two words, so the relative path is missing. "bad" sorts before the other types, and its
  // error returns before anything is written to the second backup.
  kit::WriteFile(samples.Path("bad/manifest.txt"), "HomeDomain missing.sql\n");
  kit::TempDir other;
  EXPECT_NE("", kit::BuildSampleBackupFrom(samples.path(), other.path(), kit::BackupLayout::kFlat));
}

// The file must be absent under its hashed name and present at the path after the arrow, in both
// layouts, while the manifest lists only the path before the arrow.
TEST(SampleBackup, FilesKeptBesideTheHashedNames) {
  kit::TempDir samples;
  kit::WriteFile(samples.Path("books/manifest.txt"),
                 "BooksDomain Books.plist -> BooksDomain/Backup-Books.plist list.plist\n");
  kit::WriteFile(samples.Path("books/list.plist"), "LIST");
  for (kit::BackupLayout layout : {kit::BackupLayout::kSubfolders, kit::BackupLayout::kFlat}) {
    kit::TempDir backup;
    ASSERT_EQ("", kit::BuildSampleBackupFrom(samples.path(), backup.path(), layout));
    const std::string hashed = kit::BackupFilePath(backup.path(), "BooksDomain", "Books.plist", layout);
    EXPECT_FALSE(IsFileExist(hashed));
    EXPECT_EQ("LIST", kit::ReadFile(backup.Path("BooksDomain/Backup-Books.plist")));
    kit::SqliteDb manifest(backup.Path("Manifest.db"));
    EXPECT_EQ(std::vector<std::string>{"Books.plist"}, manifest.Column("SELECT relativePath FROM Files"));
  }
}

TEST(TestKit, SourcePathFindsTheTree) {
  EXPECT_TRUE(IsFileExist(kit::SourcePath("samples/README.md")));
}

// Builds the project's real samples, so a malformed list line, a missing file or broken SQL among
// them shows up here with its message.
TEST(SampleBackup, ProjectSamplesBuild) {
  kit::TempDir backup;
  EXPECT_EQ("", kit::BuildSampleBackup(backup.path(), kit::BackupLayout::kSubfolders));
  EXPECT_TRUE(IsFileExist(backup.Path("Manifest.db")));
}

// Changes three globals inside an inner block and expects the old values once the guard is gone.
TEST(TestKit, GlobalsGuardRestores) {
  const bool before = has_subdirectory.load();
  const std::string temp = s_temp_folder;
  std::unordered_set<ScanType> wanted;
  {
    // The block releases the mutex before it is locked again below; std::mutex must not be locked
    // twice by one thread.
    std::lock_guard<std::mutex> lock(need_scan_lock);
    wanted = need_scan_set;
  }
  {
    kit::GlobalsGuard guard;
    has_subdirectory = !before;
    s_temp_folder = "/elsewhere";
    // Declared after the guard, this lock is released before the guard's destructor runs, which
    // would otherwise hang if it takes the same mutex.
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set.insert(kScanTypeBooks);
  }
  EXPECT_EQ(before, has_subdirectory.load());
  EXPECT_EQ(temp, s_temp_folder);
  std::lock_guard<std::mutex> lock(need_scan_lock);
  EXPECT_EQ(wanted, need_scan_set);
}

TEST(TestKit, LogCaptureCollectsLines) {
  kit::LogCapture log;
  Log(3, "fail to open %s, at line : %d", "x.db", 12);
  Log(1, "%s Begin:\n", "FilterSMSData");
  EXPECT_TRUE(log.Contains("fail to open x.db, at line : 12", 3));
  // The text was logged at level 3, so asking for level 1 must not find it.
  EXPECT_FALSE(log.Contains("fail to open", 1));
  EXPECT_EQ(2u, log.Lines().size());
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
