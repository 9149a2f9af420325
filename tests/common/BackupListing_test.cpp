/*
 * Checks a listing of a backup folder that answers whether a file exists without asking the file
 * system for each name. Find takes a name and a place, flat or in the two-character subfolder, and
 * answers present, absent or ask. The first test compares every firm answer with IsFileExist on
 * the same path, so the listing may be unsure but must not be wrong. The others cover folders that
 * cannot be listed and a backup of many files.
 */
#include "common/BackupListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/BackupFiles.h"
#include "kit/TestKit.h"

namespace {

using Answer = BackupListing::Answer;

const std::string kName = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
const std::string kOther = "4e01aa5fb2ce288813306e4d4636395e047a3d28";

// The test's own idea of the layout: with inSubfolder, kName lies at base/3d/3d0d..., otherwise
// directly at base/3d0d....
std::string WhereIs(const std::string& base, const std::string& name, bool inSubfolder) {
  return inSubfolder ? base + "/" + name.substr(0, 2) + "/" + name : base + "/" + name;
}

// Every answer agrees with access(): a file the listing holds for certain is
// there, one it does not list is not, and what it cannot answer for is asked.
TEST(BackupListing, AnswersAsTheFileSystemWould) {
  kit::TempDir backup;
  const std::string& base = backup.path();
  ASSERT_TRUE(kit::WriteFile(WhereIs(base, kName, true), "x"));
  ASSERT_TRUE(kit::WriteFile(WhereIs(base, kOther, false), "x"));
  // A folder counts as present, since access() does not tell folders from files either.
  ASSERT_TRUE(kit::MakeDirs(WhereIs(base, "3d0d000000000000000000000000000000000000", true)));
  ASSERT_EQ(0, symlink("nowhere", WhereIs(base, "3d11111111111111111111111111111111111111", true).c_str()));
  ASSERT_EQ(0, symlink(WhereIs(base, kName, true).c_str(),
                       WhereIs(base, "3d22222222222222222222222222222222222222", true).c_str()));
  ASSERT_TRUE(kit::WriteFile(WhereIs(base, "3D0D7E5FB2CE288813306E4D4636395E047A3D28", false), "x"));
  // kOther begins with 4e, so its subfolder would need this very path. As a plain file is there,
  // nothing can exist below it, and the answer is a firm no.
  ASSERT_TRUE(kit::WriteFile(base + "/4e", "a file where a subfolder would be"));
  ASSERT_TRUE(kit::WriteFile(base + "/5a/not-a-backup-name", "x"));

  struct Case {
    const char* what;
    std::string name;
    bool inSubfolder;
    Answer answer;
  };
  // Links get kAsk because their own entry does not tell whether the target exists: one of the two
  // leads nowhere, the other to a real file.
  const Case cases[] = {
      {"a file in its subfolder", kName, true, Answer::kPresent},
      {"the same name flat", kName, false, Answer::kAbsent},
      {"a flat file", kOther, false, Answer::kPresent},
      {"under a file that takes the subfolder's name", kOther, true, Answer::kAbsent},
      {"a folder of a backup name", "3d0d000000000000000000000000000000000000", true, Answer::kPresent},
      {"a link leading nowhere is asked about", "3d11111111111111111111111111111111111111", true, Answer::kAsk},
      {"a link to a file is asked about", "3d22222222222222222222222222222222222222", true, Answer::kAsk},
      {"a name in capitals", "3D0D7E5FB2CE288813306E4D4636395E047A3D28", false, Answer::kPresent},
      {"capitals do not match the lower-case file", "3D0D7E5FB2CE288813306E4D4636395E047A3D28", true,
       Answer::kAbsent},
      {"a subfolder that does not exist", "9f" + kName.substr(2), true, Answer::kAbsent},
      {"a name missing from a listed subfolder", "3d" + kOther.substr(2), true, Answer::kAbsent},
      {"a name of another length", "not-a-backup-name", false, Answer::kAbsent},
      {"another length in a subfolder", "5a", true, Answer::kAbsent},
  };
  // The listing is built once everything is on disk; files written later could be missing from it.
  const BackupListing listing(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = listing.Find(c.name, c.inSubfolder);
    // The casts let a failure print plain numbers for the scoped enum.
    EXPECT_EQ(static_cast<int>(c.answer), static_cast<int>(answer));
    if (answer != Answer::kAsk) {
      EXPECT_EQ(answer == Answer::kPresent, IsFileExist(WhereIs(base, c.name, c.inSubfolder)));
    }
  }
}

// Failing to list a folder says nothing about its files, so the answer must be kAsk; kAbsent would
// turn an unreadable folder into an empty backup.
TEST(BackupListing, AFolderThatCannotBeListedLeavesEveryQuestionToTheFileSystem) {
  kit::TempDir dir;
  const BackupListing missing(dir.Path("missing"));
  EXPECT_EQ(static_cast<int>(Answer::kAsk), static_cast<int>(missing.Find(kName, true)));
  EXPECT_EQ(static_cast<int>(Answer::kAsk), static_cast<int>(missing.Find(kName, false)));
  ASSERT_TRUE(kit::WriteFile(dir.Path("file"), "x"));
  const BackupListing notAFolder(dir.Path("file"));
  EXPECT_EQ(static_cast<int>(Answer::kAsk), static_cast<int>(notAFolder.Find(kName, false)));
}

TEST(BackupListing, HoldsEveryFileOfALargeBackup) {
  kit::TempDir backup;
  std::vector<std::string> names;
  for (int i = 0; i < 1200; ++i) {
    names.push_back(DeviceFileName2BackupName("HomeDomain", "Library/f" + std::to_string(i)));
    // Even numbers are written, 600 files in all, and those divisible by 3 lie flat: 6 is flat, 4
    // is in its subfolder, and 5 is never written but still asked for.
    if (i % 2 == 0) {
      ASSERT_TRUE(kit::WriteFile(WhereIs(backup.path(), names.back(), i % 3 != 0), ""));
    }
  }
  const BackupListing listing(backup.path());
  for (int i = 0; i < 1200; ++i) {
    SCOPED_TRACE(i);
    const bool there = i % 2 == 0;
    const bool inSubfolder = i % 3 != 0;
    EXPECT_EQ(static_cast<int>(there ? Answer::kPresent : Answer::kAbsent),
              static_cast<int>(listing.Find(names[i], inSubfolder)));
    if (there) {
      // The same name in the other place must be absent, so the two places may not be merged.
      EXPECT_EQ(static_cast<int>(Answer::kAbsent), static_cast<int>(listing.Find(names[i], !inSubfolder)));
    }
  }
}

}  // namespace
