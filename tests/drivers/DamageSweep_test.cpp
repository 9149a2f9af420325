// Every page of a sample store overwritten in turn, as a bad sector or a
// half-written backup leaves it: the driver never passes the damage off as
// success. Either its document is the intact store's (the page held
// nothing it reads), or its result is a failure, which the dispatch sends
// as message 69 - with the records read still going out when there are
// any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "kit/HostRecorder.h"
#include "kit/ParseJson.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

struct SweepCase {
  const char* what;
  DriverKind kind;
  const char* sample;     // the store's SQL under samples/
  const char* fileName;   // its name on disk
  CallbackTypeExtend code;
  // The driver's input for the store at `path`.
  std::string (*input)(const std::string& path);
};

std::string PhotoInput(const std::string& path) {
  Json::Value in;
  in["photo_backup_dbs"][0]["photo_db"] = path;
  return JsonToString(in);
}

std::string ReminderInput(const std::string& path) {
  Json::Value in;
  in["reminder_backup_dbs"][0][0]["is_ios13"] = true;
  in["reminder_backup_dbs"][0][0]["reminder_dbs"][0] = path;
  return JsonToString(in);
}

std::string SmsInput(const std::string& path) {
  Json::Value in;
  in["sms_backup_dbs"][0]["sms_db"] = path;
  return JsonToString(in);
}

std::string ContactInput(const std::string& path) {
  Json::Value in;
  in["contact_backup_dbs"][0]["contact_db"] = path;
  return JsonToString(in);
}

class DamageSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
    s_temp_folder = temp_.path();
  }

  // The driver's result and the one document it sent (null when none).
  int Run(const SweepCase& c, const std::string& path, Json::Value& document) {
    kit::HostRecorder host;
    PhoneNameMap phones;
    PhotoPathMap photos;
    DriverMaps maps{phones, photos};
    const std::string in = c.input(path);
    const int rc = GetDriver(c.kind)(in.c_str(), static_cast<int>(in.size()), maps, &kit::HostRecorder::Callback);
    const std::vector<HostMessage> sent = host.OfCode(c.code);
    EXPECT_LE(sent.size(), 1u);
    document = sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
    return rc;
  }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  kit::TempDir temp_;
};

TEST_F(DamageSweep, NoOverwrittenPageIsPassedOffAsSuccess) {
  const SweepCase cases[] = {
      {"photos", DriverKind::kPhotos, "photos/Photos.sql", "Photos.sqlite", kMsgPhotos, &PhotoInput},
      {"iOS 13 reminders", DriverKind::kReminders, "reminders/Data.sql", "Data.sqlite", kMsgReminders,
       &ReminderInput},
      {"messages", DriverKind::kSms, "sms/sms.sql", "sms.db", kMsgMessages, &SmsInput},
      {"contacts", DriverKind::kContacts, "contacts/AddressBook.sql", "AddressBook.sqlitedb", kMsgContacts,
       &ContactInput},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const std::string intactPath = dir.Path(std::string("intact-") + c.fileName);
    // Small pages: every table and index has pages of its own to lose.
    ASSERT_EQ("", kit::MakeSqliteFromSql(intactPath, "PRAGMA page_size=512;" + kit::ReadSample(c.sample)));
    Json::Value intact;
    ASSERT_EQ(0, Run(c, intactPath, intact));
    ASSERT_FALSE(intact.isNull());
    const std::string bytes = kit::ReadFile(intactPath);
    const int pages = static_cast<int>(bytes.size() / 512);
    ASSERT_GT(pages, 4);
    int failures = 0;
    for (int page = 2; page <= pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const std::string path = dir.Path(std::to_string(page) + "-" + c.fileName);
      ASSERT_TRUE(kit::WriteFile(path, bytes));
      ASSERT_TRUE(kit::OverwritePage(path, page, '\xff'));
      Json::Value document;
      const int rc = Run(c, path, document);
      if (rc == 0) {
        EXPECT_EQ(intact, document) << "damage passed off as success";
      } else {
        ++failures;
      }
    }
    EXPECT_GT(failures, 0) << "some pages hold what the reader reads";
  }
}

}  // namespace
