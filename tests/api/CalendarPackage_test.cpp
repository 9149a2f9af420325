// The calendar and reminders of a backup as the host receives them: files
// handed over through the entry points, reports sent by the final pass when
// the package is torn down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageApi.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

const char kCalendarPath[] = "Library/Calendar/Calendar.sqlitedb";
const char kAttachmentPath[] = "Library/Calendar/Attachments/5A1D2C3E/agenda.pdf";
const char kReminderStore[] =
    "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite";

// A record without a title yields an empty string here, so it still shows up in a comparison
// instead of shortening the list.
std::vector<std::string> Titles(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& item : list) out.push_back(item["title"].asString());
  return out;
}

class CalendarPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // Deleted records are set through the entry points, outside the fixture, so both lists are
    // emptied before each test as well as after it. Records set by one test would otherwise add
    // titles to the next one's reports.
    SalvageSetDeletedRecords(kScanCalendar, nullptr, 0);
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
  }
  void TearDown() override {
    // Run already tears the package down; this call covers a test that stopped at a failed
    // assertion in between. TearDown comes before the fixture's members are destroyed, so host_
    // and the folders still exist here.
    UninitPackageData();
    SalvageSetDeletedRecords(kScanCalendar, nullptr, 0);
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
  }

  std::string backup() const { return dir_.Path("backup"); }
  std::string PathOf(const char* relativePath) const {
    // The layout has to be the one Run builds with, or the expected path would name a different
    // file.
    return kit::BackupFilePath(backup(), "HomeDomain", relativePath,
                               kit::BackupLayout::kSubfolders);
  }

  // Builds the backup from `files` and hands every file of it to a package
  // that wants `types`, then tears the package down.
  void Run(const std::vector<kit::BackupFile>& files, const std::vector<ScanType>& types) {
    // A failed ASSERT leaves only Run, not the test that called it; the test goes on and its own
    // checks then fail too.
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    kit::AddFileList(kit::BackupFileList(backup(), files, true));
    // The end of the file list has to be announced before the package is torn down, and the
    // reports are complete only after the teardown, so tests look at host_ once Run has returned.
    AddPackageFileFinish();
    UninitPackageData();
  }

  std::vector<kit::BackupFile> SampleFiles() const {
    return {kit::BackupFile::Sql("HomeDomain", kCalendarPath, kit::ReadSample("calendar/Calendar.sql")),
            kit::BackupFile::Bytes("HomeDomain", kAttachmentPath, kit::ReadSample("calendar/agenda.pdf")),
            kit::BackupFile::Sql("HomeDomain", kReminderStore, kit::ReadSample("reminders/Data.sql"))};
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. When nothing was
  // sent it returns a null value, so the caller's lookups find nothing rather than reading past an
  // empty list.
  Json::Value Only(CallbackTypeExtend code) {
    std::vector<HostMessage> sent = host_.OfCode(code);
    EXPECT_EQ(1u, sent.size()) << code;
    return sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  // Declared last, so it is destroyed first, while the folders and the globals guard are still
  // there.
  HostRecorder host_;
};

TEST_F(CalendarPackage, FinalPassSendsCalendarAndReminders) {
  // Set before Run, since the package picks the deleted records up while it builds its reports.
  // The utf_Title given here is expected back as the title of the last event.
  SalvageSetDeletedRecords(kScanCalendar,
                           R"([{"unique_identifier": "DEL-E", "utf_Title": "Cancelled call"}])", 0);
  SalvageSetDeletedRecords(kScanReminders,
                           R"([{"unique_identifier": "DEL-R", "utf_Title": "Buy stamps"}])", 0);
  Run(SampleFiles(), {kScanTypeAll});

  // After the package end, calendar first, then reminders; no error.
  std::vector<CallbackTypeExtend> codes = host_.Codes();
  auto end = std::find(codes.begin(), codes.end(), kMsgPackageEnd);
  auto calendar = std::find(codes.begin(), codes.end(), kMsgCalendar);
  auto reminders = std::find(codes.begin(), codes.end(), kMsgReminders);
  // A missing report makes find return codes.end(), which still counts as later than a found one.
  // The order checks alone would therefore accept missing reminders; the call of Only further down
  // catches that.
  ASSERT_NE(codes.end(), end);
  EXPECT_LT(end, calendar);
  EXPECT_LT(calendar, reminders);
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());

  Json::Value events = Only(kMsgCalendar);
  // Four events come from the store, in this order, and the deleted one is appended after them.
  EXPECT_EQ((std::vector<std::string>{"Quarterly planning", "Bouldering", "Check-up",
                                      "Bank holiday", "Cancelled call"}),
            Titles(events["calendar_content"]));
  // A reference into events, so it is valid only as long as that document lives.
  const Json::Value& media = events["calendar_content"][0]["media_list"];
  ASSERT_EQ(1u, media.size());
  EXPECT_EQ(PathOf(kAttachmentPath), media[0]["file_path"].asString());
  // Opens the reported path and compares the bytes, so the path must lead to the real attachment
  // and not merely look right.
  EXPECT_EQ(kit::ReadSample("calendar/agenda.pdf"), kit::ReadFile(media[0]["file_path"].asString()));

  Json::Value doc = Only(kMsgReminders);
  // Seven reminders come from the stores; the deleted one makes the eighth, which the size below
  // must count too.
  EXPECT_EQ((std::vector<std::string>{"Pick up dry cleaning", "Post the parcel",
                                      "Book the flights", "Old idea", "Renew passport",
                                      "Oat milk", "Call the plumber", "Buy stamps"}),
            Titles(doc["reminder_content"]));
  EXPECT_EQ(8, doc["size"].asInt());

  char word[16], root[1024];
  // Asserted, because the buffers hold nothing usable unless the call succeeds. They are reused
  // for the calendar below, so the reminder values are checked first.
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanReminders, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("13", word);
  EXPECT_EQ(backup(), root);
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanCalendar, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("12", word);
  EXPECT_EQ(backup(), root);
}

TEST_F(CalendarPackage, OnlyTheWantedTypeIsSent) {
  struct Case {
    const char* what;
    ScanType wanted;
    bool calendar;
    bool reminders;
  };
  const Case cases[] = {
      {"calendar only", kScanTypeCalendar, true, false},
      {"reminders only, older ones from the calendar store too", kScanTypeReminders, false, true},
      {"neither", kScanTypeMessages, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A recorder and a backup folder of its own for each case, so messages and files of one case
    // cannot count in the next.
    HostRecorder host;
    kit::TempDir dir;
    std::vector<kit::BackupFile> files = SampleFiles();
    ASSERT_EQ("", kit::BuildBackup(dir.Path("b"), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {c.wanted});
    kit::AddFileList(kit::BackupFileList(dir.Path("b"), files, false));
    AddPackageFileFinish();
    UninitPackageData();
    EXPECT_EQ(c.calendar ? 1u : 0u, host.OfCode(kMsgCalendar).size());
    // Asserted rather than expected, because the block below reads the first message.
    ASSERT_EQ(c.reminders ? 1u : 0u, host.OfCode(kMsgReminders).size());
    if (c.reminders) {
      Json::Value doc = kit::ParseJson(host.OfCode(kMsgReminders)[0].text);
      // One fewer than the eight of the full run: SetUp emptied the deleted records and this test
      // sets none.
      EXPECT_EQ(7, doc["size"].asInt());
    }
    EXPECT_TRUE(host.OfCode(kMsgError).empty());
  }
}

TEST_F(CalendarPackage, BackupWithoutCalendarStoreSendsNoError) {
  // Every type is wanted, so the missing reports come from the missing stores and not from the
  // choice of types.
  Run({kit::BackupFile::Sql("HomeDomain", "Library/Other/other.db", "CREATE TABLE t (x);")},
      {kScanTypeAll});
  EXPECT_TRUE(host_.OfCode(kMsgCalendar).empty());
  EXPECT_TRUE(host_.OfCode(kMsgReminders).empty());
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
  // Shows that the package ran to its end; without this the three checks above would also pass if
  // nothing had happened at all.
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
}

}  // namespace
