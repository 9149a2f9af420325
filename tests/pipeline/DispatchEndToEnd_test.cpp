// The dispatch as the host drives it: file lists through the entry points,
// several workers at once, recording drivers in place of the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

// Drives the package entry points through process-wide state, so each test gets its own
// InitPackageData and guard. The recorders are members and so outlive TearDown, which still may
// reach the host callback or a driver.
class DispatchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPackageData("brindle-tests", BRINDLE_CONFIG_DIR, temp_.path().c_str());
    AddTypeNeedScan(kScanTypeAll);
  }
  // Both tests also call UninitPackageData themselves to finish the work before they read the
  // recorders, so this second call has to be harmless. It covers a test that stops early at an
  // ASSERT.
  void TearDown() override { UninitPackageData(); }

  // An empty file where a backup keeps `domain`-`rel`, handed over alone.
  std::string Add(const std::string& domain, const std::string& rel) {
    const std::string name = DeviceFileName2BackupName(domain, rel);
    // The first two characters of the backup name are its folder, so a name starting with "3d0d"
    // lands in "3d/3d0d...".
    const std::string path = backup_.Path(name.substr(0, 2) + "/" + name);
    EXPECT_TRUE(kit::WriteFile(path, ""));
    // FileInfoItem takes path, domain, rel, while the FileItem of DealFixture.h takes path, rel,
    // domain; all are strings, so a swap would compile.
    Queue({FileInfoItem{path, domain, rel}});
    return path;
  }
  static void Queue(const std::vector<FileInfoItem>& files) {
    const std::string text = serialization_add_file_info(files);
    AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
  kit::TempDir backup_;
  HostRecorder host_;
  DriverRecorder drivers_;
};

TEST_F(DispatchEndToEnd, ScansEveryTypeOnceAndTheFinalPassAfterThePackageEnd) {
  bool endBeforeCalendar = false;
  // Runs inside the driver call, the one moment at which the order against the host's message can
  // be seen. The flag also stays false when the calendar driver is never called, so the check
  // below covers both cases.
  drivers_.SetProbe([&](DriverCall& call, DriverMaps&) {
    if (call.kind == DriverKind::kCalendar) endBeforeCalendar = !host_.OfCode(kMsgPackageEnd).empty();
  });
  // A failing contacts scan must still release the stores that wait for it: SMS and call history
  // are expected below, with exactly one error.
  drivers_.SetResult(DriverKind::kContacts, 2);
  StartPackage(HostRecorder::Callback);
  const std::string sms = Add("HomeDomain", "Library/SMS/sms.db");
  Add("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
  Add("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb");
  Add("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata");
  Add("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
  const std::string calendar = Add("HomeDomain", "Library/Calendar/Calendar.sqlitedb");
  const std::string manifest = backup_.Path("Manifest.db");
  ASSERT_TRUE(kit::WriteFile(manifest, ""));
  Queue({FileInfoItem{manifest, "", ""}});
  AddPackageFileFinish();
  UninitPackageData();

  std::vector<DriverKind> kinds = drivers_.Kinds();
  // A multiset ignores the order, which the workers may vary, but keeps duplicates, so a type
  // scanned twice fails. Seven files give six scans: the images store and the manifest have none
  // of their own, and the calendar store serves reminders too.
  std::multiset<DriverKind> once(kinds.begin(), kinds.end());
  EXPECT_EQ((std::multiset<DriverKind>{DriverKind::kContacts, DriverKind::kSms,
                                       DriverKind::kCallHistory, DriverKind::kNotes,
                                       DriverKind::kCalendar, DriverKind::kReminders}),
            once);
  // Names are read only after contacts were scanned.
  auto at = [&](DriverKind k) { return std::find(kinds.begin(), kinds.end(), k) - kinds.begin(); };
  EXPECT_LT(at(DriverKind::kContacts), at(DriverKind::kSms));
  EXPECT_LT(at(DriverKind::kContacts), at(DriverKind::kCallHistory));
  EXPECT_TRUE(endBeforeCalendar);
  EXPECT_EQ(ParseJsonOrNull(R"({"sms_backup_dbs": [{"sms_db": ")" + sms + "\"}]}"),
            drivers_.Of(DriverKind::kSms).at(0).document);
  EXPECT_EQ(ParseJsonOrNull(R"({"calendar_backup_dbs": [{"calendar_db": ")" + calendar +
                            R"("}], "manifest_db": ")" + manifest + "\"}"),
            drivers_.Of(DriverKind::kCalendar).at(0).document);
  const std::vector<HostMessage> errors = host_.OfCode(kMsgError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ParseJsonOrNull(R"({"error_code": 2, "line": 782, "search_type": "contact"})"),
            ParseJsonOrNull(errors[0].text));
  EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
}

// Many accounts' files in random order on every worker: each complete
// account reaches its driver exactly once.
TEST_F(DispatchEndToEnd, ScansEachAccountOnceWhileWorkersDealAtTheSameTime) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> kik, wechat;
  for (int i = 0; i < 24; ++i) {
    char account[33];
    // Pads to 32 hex digits plus the terminator, hence 33 chars. For i = 23 the value is 0x1017,
    // giving 28 zeros and "1017".
    std::snprintf(account, sizeof account, "%032x", 0x1000 + i);
    kik.insert(account);
    wechat.insert(account);
    files.emplace_back("AppDomainGroup-group.com.kik.chat",
                       std::string("cores/private/") + account + "/kik.sqlite");
    for (const char* rel : {"/session/session.db", "/DB/MM.sqlite", "/DB/WCDB_Contact.sqlite",
                            "/mmsetting.archive", "/fts/fts_message.db"}) {
      files.emplace_back("AppDomain-com.tencent.xin", std::string("Documents/") + account + rel);
    }
  }
  // The fixed seed keeps the hand-over order the same from run to run with one standard library;
  // how the workers interleave still varies. There are 24 * (1 + 5) = 144 files.
  std::shuffle(files.begin(), files.end(), std::mt19937(7));
  StartPackage(HostRecorder::Callback);
  for (const auto& [domain, rel] : files) Add(domain, rel);
  AddPackageFileFinish();
  UninitPackageData();

  std::multiset<std::string> kikSeen, wechatSeen;
  for (const DriverCall& call : drivers_.Of(DriverKind::kKik)) {
    for (const Json::Value& entry : call.document["kik_backup_dbs"][0]["kik_dbs"]) {
      kikSeen.insert(entry["account_id"].asString());
    }
  }
  for (const DriverCall& call : drivers_.Of(DriverKind::kWeChat)) {
    for (const Json::Value& entry : call.document["wechat_backup_dbs"][0]["users_dbs"]) {
      // The five stores of the account plus its account_id; a lower count means the account was
      // sent before it was complete.
      EXPECT_EQ(6u, entry.size());
      wechatSeen.insert(entry["account_id"].asString());
    }
  }
  // Built from a set, so each account is expected once; a lost account and one scanned twice both
  // fail.
  EXPECT_EQ(std::multiset<std::string>(kik.begin(), kik.end()), kikSeen);
  EXPECT_EQ(std::multiset<std::string>(wechat.begin(), wechat.end()), wechatSeen);
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
}

}  // namespace
