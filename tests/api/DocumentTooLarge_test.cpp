// A document longer than the callback's int length can say is never sent
// with a wrong length: the driver fails with 9 under message 69 and nothing
// goes out for it. The limit is lowered here, so no 2 GB document is built.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/TestKit.h"

namespace {

TEST(DocumentTooLarge, TheDriverFailsWithNineAndSendsNothing) {
  kit::GlobalsGuard globals;
  kit::PinTimeZoneUtc();
  kit::TempDir dir;
  kit::TempDir temp;
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Beside("BooksDomain", "Books.plist", "BooksDomain/Backup-Books.plist",
                              kit::ReadSample("books/Backup-Books.plist")),
      kit::BackupFile::Sql("HomeDomain", "Library/Calendar/Calendar.sqlitedb", kit::ReadSample("calendar/Calendar.sql")),
  };
  ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kSubfolders));
  // Room for progress and error messages, not for a document of records.
  kit::ScopedHostTextLimit limit(100);
  HostRecorder host;
  kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp.path(), {});
  ASSERT_EQ(0, AddBackupFolder(dir.path().c_str()));
  AddPackageFileFinish();
  UninitPackageData();

  EXPECT_TRUE(host.OfCode(kMsgBooks).empty());
  EXPECT_TRUE(host.OfCode(kMsgCalendar).empty());
  EXPECT_TRUE(host.OfCode(kMsgReminders).empty());  // the older reminders of the same store
  std::set<std::pair<int, std::string>> errors;
  for (const HostMessage& m : host.OfCode(kMsgError)) {
    const Json::Value error = ParseJsonOrNull(m.text);
    errors.emplace(error["error_code"].asInt(), error["search_type"].asString());
  }
  EXPECT_EQ((std::set<std::pair<int, std::string>>{{9, "ibook"}, {9, "calendar"}, {9, "reminder"}}), errors);
  for (const HostMessage& m : host.Messages()) EXPECT_LE(m.text.size(), 100u);
  EXPECT_EQ(1u, host.OfCode(kMsgPackageEnd).size());
}

}  // namespace
