/*
 * Checks how backup names and paths are formed and taken apart, and how a folder is walked. A name
 * is the SHA-1 of domain, hyphen and path; the path tests then place such names in a folder and
 * recover the folder from a path. Both directions depend on the global has_subdirectory, which
 * each case sets before its call, while GetBackupType judges the layout from the path alone. The
 * walk tests use real files, links and permissions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/TestKit.h"

namespace {

TEST(BackupName, IsTheSha1OfDomainHyphenPath) {
  EXPECT_EQ("3d0d7e5fb2ce288813306e4d4636395e047a3d28",
            DeviceFileName2BackupName("HomeDomain", "Library/SMS/sms.db"));
  // Both empty: the SHA-1 of "-".
  EXPECT_EQ("3bc15c8aae3e4124dd409035f32ea2fd6835efc9", DeviceFileName2BackupName("", ""));
}

TEST(BackupPaths, FollowTheLayoutFlag) {
  kit::GlobalsGuard guard;
  struct Case {
    bool subfolders;
    std::string folder, name, filePath;
  };
  // The subfolder is the first two characters of the name, so 3d0d7e goes into 3d; a name of one
  // character, x, is its own subfolder.
  const Case cases[] = {
      {true, "/F", "3d0d7e", "/F/3d/3d0d7e"},
      {false, "/F", "3d0d7e", "/F/3d0d7e"},
      {true, "/F", "x", "/F/x/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filePath);
    has_subdirectory = c.subfolders;
    EXPECT_EQ(c.filePath, GetBackupFilePath(c.folder, c.name));
  }
}

TEST(BackupPaths, FolderOfABackupFile) {
  kit::GlobalsGuard guard;
  struct Case {
    bool subfolders;
    std::string path, folder;
  };
  // With subfolders two elements are dropped from the end, so /b/3d/3d0d gives /b; without them
  // just the file name goes. A path with a single folder level gives an empty result under either
  // flag.
  const Case cases[] = {
      {true, "/b/3d/3d0d", "/b"},
      {false, "/b/3d/3d0d", "/b/3d"},
      {true, "/ab/x", ""},
      {false, "/ab/x", ""},
      {true, "plain", ""},
      {false, "/back/up/3d0d", "/back/up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    has_subdirectory = c.subfolders;
    EXPECT_EQ(c.folder, GetBackupPath(c.path));
  }
}

TEST(BackupPaths, SubfolderLayoutIsRecognised) {
  struct Case {
    std::string path;
    bool subfolder;
  };
  // The parent folder must equal the first two characters of the name and must have a slash before
  // it: /3d/3d0d qualifies, 3d/3d0d does not.
  const Case cases[] = {
      {"/b/3d/3d0d", true},  {"/b/3d/4e01", false}, {"/b/3d/3", false},
      {"3d/3d0d", false},    {"/3d/3d0d", true},    {"3d0d", false},
      // A flat backup in a folder whose name ends like the file's name.
      {"/backups/iphone3d/3d0d", false}, {"a3d/3d0d", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.subfolder, GetBackupType(c.path));
  }
}

TEST(BackupFiles, ExistenceAndFileWalk) {
  kit::TempDir dir;
  const std::string root = dir.path();
  ASSERT_TRUE(kit::WriteFile(root + "/a", "1"));
  ASSERT_TRUE(kit::WriteFile(root + "/.h", "2"));
  // A hidden file such as .h is reported, but a hidden folder is not entered, so b must be missing
  // from the result. The two links are left out as well.
  ASSERT_TRUE(kit::WriteFile(root + "/.git/b", "3"));
  ASSERT_TRUE(kit::WriteFile(root + "/s/c", "4"));
  ASSERT_EQ(0, symlink((root + "/a").c_str(), (root + "/link").c_str()));
  ASSERT_EQ(0, symlink((root + "/s").c_str(), (root + "/dirlink").c_str()));

  EXPECT_TRUE(IsFileExist(root + "/a"));
  EXPECT_TRUE(IsFileExist(root + "/s"));
  EXPECT_FALSE(IsFileExist(root + "/none"));

  std::vector<std::string> files;
  EXPECT_TRUE(GetFiles(root, files));
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{root + "/.h", root + "/a", root + "/s/c"}), files);

  std::vector<std::string> none;
  EXPECT_FALSE(GetFiles(root + "/missing", none));
  EXPECT_TRUE(none.empty());
}

TEST(BackupFiles, WalkStopsAtAFolderItCannotOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens every folder";
  kit::TempDir dir;
  ASSERT_TRUE(kit::WriteFile(dir.Path("locked/x"), "1"));
  ASSERT_EQ(0, chmod(dir.Path("locked").c_str(), 0));
  std::vector<std::string> files;
  EXPECT_FALSE(GetFiles(dir.path(), files));
  // Permissions are given back so that the temporary folder can be emptied and removed.
  chmod(dir.Path("locked").c_str(), 0755);
}

}  // namespace
