// Contacts, call history and voicemail of a backup as the host receives
// them through the entry points: contacts run first and their names reach
// the calls and voicemail.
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

const char kBookPath[] = "Library/AddressBook/AddressBook.sqlitedb";
const char kImagesPath[] = "Library/AddressBook/AddressBookImages.sqlitedb";
const char kCallsPath[] = "Library/CallHistoryDB/CallHistory.storedata";
const char kVoicePath[] = "Library/Voicemail/voicemail.db";
const char kSmsPath[] = "Library/SMS/sms.db";

// "first last" of each record, "-" for a record without names.
std::vector<std::string> Names(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& item : list) {
    // Only the key "first" decides between a name and "-". A record with a first name but no last
    // one would give the first name followed by a space.
    out.push_back(item.isMember("first") ? item["first"].asString() + " " + item["last"].asString()
                                         : "-");
  }
  return out;
}

// Holds the files of the backup as a member, so a test can change the list before calling Run. The
// recorder comes from the test instead, which lets a loop over cases start each one with no
// messages.
class ContactsPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // The companion layer finds a deleted contact carrying the number of
    // the caller no existing contact has, and one deleted call of Alan's.
    SalvageSetDeletedRecords(kScanContacts, R"([{"pName_first": "Mallory", "pName_last": "X",
        "pPhoneNumber": [{"_$!<Mobile>!$_": "(646) 555-0188"}]}])", 0);
    // The number is written in the international form with spaces and must still lead to Alan's
    // contact, which gives the deleted call its name.
    SalvageSetDeletedRecords(kScanCallHistory, R"([{"unique_id": "DEL-1", "time": "t",
        "type": "0", "PhoneNumber": "+44 7700 900123", "Duration": "0"}])", 0);
    // The order matters to the test that removes the images store by its position, the second
    // entry.
    files_ = {
        kit::BackupFile::Sql("HomeDomain", kBookPath, kit::ReadSample("contacts/AddressBook.sql")),
        kit::BackupFile::Sql("HomeDomain", kImagesPath, kit::ReadSample("contacts/AddressBookImages.sql")),
        kit::BackupFile::Sql("HomeDomain", kCallsPath, kit::ReadSample("callhistory/CallHistory.sql")),
        kit::BackupFile::Sql("HomeDomain", kVoicePath, kit::ReadSample("voicemail/voicemail.sql")),
        kit::BackupFile::Sql("HomeDomain", kSmsPath, kit::ReadSample("sms/sms.sql")),
    };
  }
  void TearDown() override {
    UninitPackageData();
    // The lists outlive the fixture, so they are emptied here to keep Mallory and the deleted call
    // out of other tests.
    SalvageSetDeletedRecords(kScanContacts, nullptr, 0);
    SalvageSetDeletedRecords(kScanCallHistory, nullptr, 0);
  }

  // Hands every file to a package that wants `types`, then tears it down.
  void Run(const std::vector<ScanType>& types, HostRecorder& host) {
    // The backup folder belongs to this one call, while temp_ belongs to the fixture. Files the
    // package writes to temp_ can therefore still be read by the test after Run returns.
    kit::TempDir dir;
    ASSERT_EQ("", kit::BuildBackup(dir.Path("b"), files_, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    kit::AddFileList(kit::BackupFileList(dir.Path("b"), files_, false));
    AddPackageFileFinish();
    UninitPackageData();
    // Checked here so that every test using Run also requires that no error was sent, after the
    // teardown has sent its last reports.
    EXPECT_TRUE(host.OfCode(kMsgError).empty());
  }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
  std::vector<kit::BackupFile> files_;
};

TEST_F(ContactsPackage, ContactNamesReachMessagesCallsAndVoicemail) {
  HostRecorder host;
  Run({kScanTypeAll}, host);
  std::vector<CallbackTypeExtend> codes = host.Codes();
  auto contacts = std::find(codes.begin(), codes.end(), kMsgContacts);
  auto calls = std::find(codes.begin(), codes.end(), kMsgCallHistory);
  auto voicemail = std::find(codes.begin(), codes.end(), kMsgVoicemail);
  auto messages = std::find(codes.begin(), codes.end(), kMsgMessages);
  // Only contacts needs this check. If one of the other three were missing, its position would be
  // codes.end() and the comparison would pass, but the counts of exactly one further down would
  // fail.
  ASSERT_NE(codes.end(), contacts);
  EXPECT_LT(contacts, calls);
  EXPECT_LT(contacts, voicemail);
  EXPECT_LT(contacts, messages);

  ASSERT_EQ(1u, host.OfCode(kMsgContacts).size());
  Json::Value people = kit::ParseJson(host.OfCode(kMsgContacts)[0].text);
  // Three contacts from the address book and the deleted one, which comes last.
  EXPECT_EQ(4, people["size"].asInt());
  EXPECT_EQ((std::vector<std::string>{"Ada Lovelace", "Alan Turing", "Grace Hopper", "Mallory X"}),
            Names(people["contacts_info"]));
  const Json::Value& ada = people["contacts_info"][0];
  EXPECT_EQ(temp_.Path("1.jpg"), ada["img_data"].asString());
  // The size is sent as decimal text, so the length of the written image is turned into text
  // before comparing.
  EXPECT_EQ(std::to_string(kit::ReadFile(temp_.Path("1.jpg")).size()), ada["img_size"].asString());
  EXPECT_EQ("London", ada["address_info"][0]["City"].asString());
  // The month comes first: the tenth of December 1815. The time zone pinned in SetUp keeps the
  // hour the same on every machine.
  EXPECT_EQ("12-10-1815 12:00:00", ada["birthday"].asString());
  EXPECT_EQ("2", people["contacts_info"][2]["alt_birthday_type"].asString());

  // Numbers match however they are written; the deleted contact lends its
  // name to nobody.
  ASSERT_EQ(1u, host.OfCode(kMsgCallHistory).size());
  Json::Value log = kit::ParseJson(host.OfCode(kMsgCallHistory)[0].text);
  // Four calls from the store and the deleted one.
  EXPECT_EQ(5, log["size"].asInt());
  // The fourth caller's number belongs only to the deleted Mallory, so that call stays "-". The
  // fifth is the deleted call, named after the existing contact Alan.
  EXPECT_EQ((std::vector<std::string>{"Ada Lovelace", "Alan Turing", "Grace Hopper", "-",
                                      "Alan Turing"}),
            Names(log["callhistory_records"]));
  EXPECT_EQ(temp_.Path("1.thumb"), log["callhistory_records"][0]["thumb_data"].asString());
  // A missing key would read as an empty string as well, so this only rules out a location with
  // text in it.
  EXPECT_EQ("", log["callhistory_records"][2]["location"].asString());
  EXPECT_EQ("deleted", log["callhistory_records"][4]["tag"].asString());

  ASSERT_EQ(1u, host.OfCode(kMsgVoicemail).size());
  Json::Value mail = kit::ParseJson(host.OfCode(kMsgVoicemail)[0].text);
  // Voicemail takes its names from the same contacts; the second caller matches none and stays
  // without a name.
  EXPECT_EQ((std::vector<std::string>{"Ada Lovelace", "-"}), Names(mail["voicd_mail_items"]));
  EXPECT_EQ("01-01-2023 12:00:00", mail["voicd_mail_items"][0]["datetime"].asString());

  ASSERT_EQ(1u, host.OfCode(kMsgMessages).size());
  // Kept as a value and not as a reference, because the parsed document it is taken from is gone
  // at the end of this statement.
  Json::Value chats = kit::ParseJson(host.OfCode(kMsgMessages)[0].text)["SMS_content"];
  EXPECT_EQ("Ada Lovelace", Names(chats[0]["members"])[0]);
  // The same image path as in the contacts report: the members of a chat receive the contact's
  // picture along with the name.
  EXPECT_EQ(temp_.Path("1.jpg"), chats[0]["members"][0]["img_data"].asString());
}

TEST_F(ContactsPackage, NamesArriveWhenContactsAreNotWanted) {
  struct Case {
    const char* what;
    ScanType wanted;
    CallbackTypeExtend code;
    const char* list;
    const char* firstName;
  };
  const Case cases[] = {
      {"call history only", kScanTypeCallHistory, kMsgCallHistory, "callhistory_records",
       "Ada Lovelace"},
      {"voicemail only", kScanTypeVoicemail, kMsgVoicemail, "voicd_mail_items", "Ada Lovelace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    // The address book is handed over in each case though contacts are not wanted. It must be read
    // for its names, yet no contacts report may be sent.
    Run({c.wanted}, host);
    EXPECT_TRUE(host.OfCode(kMsgContacts).empty());
    ASSERT_EQ(1u, host.OfCode(c.code).size());
    EXPECT_EQ(c.firstName, Names(kit::ParseJson(host.OfCode(c.code)[0].text)[c.list])[0]);
    // Goes over both reports and skips the wanted one, so a calls only package must not send
    // voicemail, nor the other way round.
    for (CallbackTypeExtend other : {kMsgCallHistory, kMsgVoicemail}) {
      if (other != c.code) {
        EXPECT_TRUE(host.OfCode(other).empty());
      }
    }
  }
}

// A backup without the images store: its contacts arrive in the final pass,
// without images, and their names still reach calls and messages.
TEST_F(ContactsPackage, ContactsWithoutTheImagesStoreStillArrive) {
  // Removes the images store, the second entry set in SetUp. gtest makes a new fixture for each
  // test, so the other tests keep the full list.
  files_.erase(files_.begin() + 1);
  HostRecorder host;
  Run({kScanTypeAll}, host);
  ASSERT_EQ(1u, host.OfCode(kMsgContacts).size());
  Json::Value people = kit::ParseJson(host.OfCode(kMsgContacts)[0].text);
  // The same four contacts as with the images store, the deleted one included, so only the
  // pictures are lost.
  EXPECT_EQ((std::vector<std::string>{"Ada Lovelace", "Alan Turing", "Grace Hopper", "Mallory X"}),
            Names(people["contacts_info"]));
  // The size is still sent, as the text "0", when there is no image.
  EXPECT_EQ("0", people["contacts_info"][0]["img_size"].asString());

  ASSERT_EQ(1u, host.OfCode(kMsgCallHistory).size());
  EXPECT_EQ("Ada Lovelace",
            Names(kit::ParseJson(host.OfCode(kMsgCallHistory)[0].text)["callhistory_records"])[0]);
  ASSERT_EQ(1u, host.OfCode(kMsgMessages).size());
  Json::Value chats = kit::ParseJson(host.OfCode(kMsgMessages)[0].text)["SMS_content"];
  // Messages must get the name too, although these contacts are sent only in the final pass.
  EXPECT_EQ("Ada Lovelace", Names(chats[0]["members"])[0]);
}

}  // namespace
