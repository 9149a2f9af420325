/*
 * Builds small phone backups on disk from sample SQL, runs the calendar and reminder drivers on
 * them, and checks the return code, the JSON report and the search for deleted records. Build has
 * to come first, because the path helpers answer for the latest backup and its layout. The store
 * paths then go into the driver's JSON input, and HostRecorder catches what is sent.
 * SalvageSetDeletedRecords plants the answer of the deleted-record search, and LastSearch reads
 * back the version word and root folder that the driver passed to it.
 */
#include "drivers/CalendarDrivers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/ParseJson.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

const char kCalendarPath[] = "Library/Calendar/Calendar.sqlitedb";
const char kAttachmentPath[] = "Library/Calendar/Attachments/5A1D2C3E/agenda.pdf";
const char kStoreA[] =
    "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite";
const char kStoreB[] = "Library/Reminders/Container_v1/Stores/Data-B.sqlite";

// One reminder in a second iOS 13 store.
constexpr char kStoreBRows[] = R"sql(
  INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZNAME1) VALUES (1, 6, 'Shared');
  INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, ZLIST, ZCOMPLETED, ZPRIORITY, ZTITLE1,
      ZDACALENDARITEMUNIQUEIDENTIFIER) VALUES (2, 7, 1, 0, 0, 'Water the plants', 'B-2');
)sql";

std::string Text(const Json::Value& v) { return JsonToString(v); }

std::vector<std::string> Values(const Json::Value& list, const char* key) {
  std::vector<std::string> out;
  // A missing or null member reads as an empty string in JsonCpp, so the list keeps one entry per
  // item and an invitee without a name appears as "".
  for (const Json::Value& item : list) out.push_back(item[key].asString());
  return out;
}

class CalendarDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reports hold formatted local times, so the expected texts match only under a fixed time
    // zone.
    kit::PinTimeZoneUtc();
    deal_control = &control_;
    {
      // The braces release the lock at once, so no driver is called while the test still holds it.
      std::lock_guard<std::mutex> lock(need_scan_lock);
      need_scan_set = {kScanTypeAll};
    }
    // The planted answers live outside the fixture and would carry over into the next test, so
    // they are cleared both before and after each one.
    SalvageSetDeletedRecords(kScanCalendar, nullptr, 0);
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
  }
  void TearDown() override {
    SalvageSetDeletedRecords(kScanCalendar, nullptr, 0);
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
  }

  void Build(kit::BackupLayout layout) {
    // PathOf reads this layout and backup() reads the counter, so paths taken before a later Build
    // point into the earlier folder. Tests that build in a loop have to ask for their paths again
    // each time round.
    layout_ = layout;
    ++builds_;
    // The drivers share this global, so it has to agree with the folder shape that is written to
    // disk.
    has_subdirectory = layout == kit::BackupLayout::kSubfolders;
    std::string storeB = kit::ReadSample("reminders/Data.sql");
    // Store B takes the sample's text up to its first Z_PRIMARYKEY insert and adds its own two
    // rows. If that marker left the sample, find would return npos and the whole sample, store A's
    // rows included, would stay in.
    storeB = storeB.substr(0, storeB.find("INSERT INTO Z_PRIMARYKEY")) + kStoreBRows;
    ASSERT_EQ("", kit::BuildBackup(
                      backup(),
                      {kit::BackupFile::Sql("HomeDomain", kCalendarPath, kit::ReadSample("calendar/Calendar.sql")),
                       kit::BackupFile::Bytes("HomeDomain", kAttachmentPath, "agenda"),
                       kit::BackupFile::Sql("HomeDomain", kStoreA, kit::ReadSample("reminders/Data.sql")),
                       kit::BackupFile::Sql("HomeDomain", kStoreB, storeB)},
                      layout));
  }
  // A fresh folder for every backup built.
  std::string backup() const { return dir_.Path("backup" + std::to_string(builds_)); }
  std::string PathOf(const char* relativePath) const {
    return kit::BackupFilePath(backup(), "HomeDomain", relativePath, layout_);
  }
  std::string CalendarInput(const std::string& manifest) const {
    Json::Value in;
    in["calendar_backup_dbs"][0]["calendar_db"] = PathOf(kCalendarPath);
    in["manifest_db"] = manifest;
    return Text(in);
  }
  int Calendar(const std::string& input) {
    return SearchCalendarDataExtend(input.c_str(), static_cast<int>(input.size()),
                                    &HostRecorder::Callback);
  }
  int Reminders(const std::string& input) {
    return SearchReminderDataExtendCombine(input.c_str(), static_cast<int>(input.size()),
                                           &HostRecorder::Callback);
  }
  // {"reminder_backup_dbs": [[iOS 13 element with `stores`, older element]]}
  std::string ReminderInput(const std::vector<std::string>& stores, bool older) const {
    // Builds the one inner list the combined driver expects, with the iOS 13 element ahead of the
    // older one. A kind that is not asked for is left out altogether, not added as an empty
    // element.
    Json::Value inner;
    if (!stores.empty()) {
      Json::Value ios13;
      ios13["is_ios13"] = true;
      for (const std::string& s : stores) ios13["reminder_dbs"].append(s);
      inner.append(ios13);
    }
    if (older) {
      Json::Value old;
      old["is_ios13"] = false;
      // Older reminders sit in the calendar database itself, so this is the same file the calendar
      // tests read.
      old["reminder_db"] = PathOf(kCalendarPath);
      inner.append(old);
    }
    Json::Value in;
    in["reminder_backup_dbs"].append(inner);
    return Text(in);
  }
  std::string LastSearch(ScanDataType type, std::string* root, int* calls = nullptr) {
    char word[16], rootBuf[1024];
    int n = SalvageLastSearchArgs(type, word, sizeof word, rootBuf, sizeof rootBuf);
    if (calls) *calls = n;
    if (root) *root = rootBuf;
    return word;
  }
  Json::Value OnlyReport(const HostRecorder& host, CallbackTypeExtend code) {
    std::vector<HostMessage> sent = host.Messages();
    EXPECT_EQ(1u, sent.size());
    // EXPECT_EQ does not end the function, so this return keeps sent[0] from being read when
    // nothing arrived. The caller then gets a null document and its own checks fail.
    if (sent.size() != 1) return Json::Value();
    EXPECT_EQ(code, sent[0].code);
    return kit::ParseJson(sent[0].text);
  }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  kit::TempDir dir_;
  kit::BackupLayout layout_ = kit::BackupLayout::kSubfolders;
  int builds_ = 0;
};

TEST_F(CalendarDriversTest, CalendarWithManifestReportsMergedEvents) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  // The first record carries the identifier of an event the store still holds, so it is dropped,
  // and only Dinner is added. Four stored events plus one deleted make the five expected below.
  SalvageSetDeletedRecords(kScanCalendar, R"([
      {"unique_identifier": "0F6E9A52-6C0D-4D4B-A0C1-EVENT0000002", "utf_Title": "dup"},
      {"unique_identifier": "DEL-1", "utf_Title": "Dinner", "start_date": "01-02-2020 19:00:00",
       "all_day": 0}])", 0);
  ASSERT_EQ(0, Calendar(CalendarInput(backup() + "/Manifest.db")));

  Json::Value doc = OnlyReport(host, kMsgCalendar);
  EXPECT_EQ(5, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  const Json::Value& events = doc["calendar_content"];
  EXPECT_EQ((std::vector<std::string>{"Quarterly planning", "Bouldering", "Check-up",
                                      "Bank holiday", "Dinner"}),
            Values(events, "title"));
  const Json::Value& planning = events[0];
  EXPECT_EQ("01-06-2020 10:40:00", planning["start_date_time"].asString());
  EXPECT_EQ("12 Harbour Road, Leith", planning["location"].asString());
  EXPECT_EQ("Work", planning["list"].asString());
  EXPECT_EQ((std::vector<std::string>{"Priya Raman", "Tom Baird", ""}),
            Values(planning["invite_list"], "display_name"));
  // Attachments are found through the manifest; the same event has no media list when no usable
  // manifest is given. The file name comes from the original relative path, while file_path is
  // where the copy lies inside the backup.
  ASSERT_EQ(1u, planning["media_list"].size());
  EXPECT_EQ("agenda.pdf", planning["media_list"][0]["filename"].asString());
  EXPECT_EQ(PathOf(kAttachmentPath), planning["media_list"][0]["file_path"].asString());
  EXPECT_EQ("Climbing wall", events[1]["location"].asString());
  EXPECT_EQ("4 Bridge Street", events[2]["location"].asString());  // through its alarm
  EXPECT_EQ("deleted", events[4]["tag"].asString());
  EXPECT_EQ("01-02-2020 19:00:00", events[4]["start_date_time"].asString());

  std::string root;
  EXPECT_EQ("12", LastSearch(kScanCalendar, &root));
  EXPECT_EQ(backup(), root);
  // The store keeps the journal mode the app gave it.
  kit::SqliteDb store(PathOf(kCalendarPath));
  EXPECT_EQ((std::vector<std::string>{"wal"}), store.Column("PRAGMA journal_mode;"));
}

TEST_F(CalendarDriversTest, CalendarWithoutUsableManifest) {
  struct Case {
    const char* what;
    bool hasKey;
    std::string manifest;
    bool openLogged;
  };
  // The parent folder does not exist either, so opening this path cannot create a database there.
  const std::string missing = dir_.Path("nowhere/Manifest.db");
  const Case cases[] = {
      {"no manifest_db key", false, "", false},
      {"an empty manifest_db", true, "", false},
      {"a manifest that does not open", true, missing, true},
  };
  Build(kit::BackupLayout::kSubfolders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    kit::LogCapture log;
    Json::Value in;
    in["calendar_backup_dbs"][0]["calendar_db"] = PathOf(kCalendarPath);
    // A missing key and an empty path are separate cases; neither counts as a failed open, so
    // neither is logged.
    if (c.hasKey) in["manifest_db"] = c.manifest;
    const std::string input = Text(in);
    ASSERT_EQ(0, SearchCalendarDataExtend(input.c_str(), static_cast<int>(input.size()),
                                          &HostRecorder::Callback));
    ASSERT_EQ(1u, host.Messages().size());
    Json::Value doc = kit::ParseJson(host.Messages()[0].text);
    EXPECT_EQ(4, doc["size"].asInt());
    // The non-const operator[] inserts a null for a key that is not there, so this check accepts a
    // missing media_list as well as a null one.
    EXPECT_TRUE(doc["calendar_content"][0]["media_list"].isNull());
    // The number is part of the logged text, so changing it in the driver breaks this check even
    // if the behaviour stays the same.
    EXPECT_EQ(c.openLogged, log.Contains("fail to open " + missing + ", at line : 1653", 3));
  }
}

TEST_F(CalendarDriversTest, CalendarFailures) {
  Build(kit::BackupLayout::kFlat);
  struct Case {
    const char* what;
    std::string input;
    int deletedResult;
    int result;
    bool reported;
  };
  Json::Value missingStore;
  missingStore["calendar_backup_dbs"][0]["calendar_db"] = dir_.Path("none.sqlitedb");
  // A null element means there is nothing to read and gives 0. A store that does not open gives 2,
  // and broken JSON gives 8. A failed deleted-record search passes on its own 6, but the events
  // already read are still sent.
  const Case cases[] = {
      {"no calendar store (a null element)", R"({"calendar_backup_dbs": [null], "manifest_db": ""})",
       0, 0, false},
      {"a store that does not exist", Text(missingStore), 0, 2, false},
      {"input that is not JSON", "{", 0, 8, false},
      {"a failed deleted-record search still reports", CalendarInput(""), 6, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    if (c.deletedResult != 0) SalvageSetDeletedRecords(kScanCalendar, "[]", c.deletedResult);
    EXPECT_EQ(c.result, SearchCalendarDataExtend(c.input.c_str(), static_cast<int>(c.input.size()),
                                                 &HostRecorder::Callback));
    EXPECT_EQ(c.reported ? 1u : 0u, host.Messages().size());
    // Clears the planted failure, so neither a later case nor the call after the loop inherits the
    // 6.
    SalvageSetDeletedRecords(kScanCalendar, nullptr, 0);
  }
  // The flat layout asks with "9".
  ASSERT_EQ(0, Calendar(CalendarInput("")));
  std::string root;
  EXPECT_EQ("9", LastSearch(kScanCalendar, &root));
  // The input held no manifest path, so the root was worked out from the store's path alone.
  EXPECT_EQ(backup(), root);
}

TEST_F(CalendarDriversTest, CalendarNotWantedOrStopped) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = {kScanTypeReminders};
  }
  EXPECT_EQ(0, Calendar(CalendarInput("")));
  EXPECT_TRUE(host.Messages().empty());
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = {kScanTypeCalendar};
  }
  // Calendar is wanted again by now, so the 1 comes from the stop and cannot be confused with the
  // 0 that an unwanted type gave above.
  control_.word = kDealStop;
  EXPECT_EQ(1, Calendar(CalendarInput("")));
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(CalendarDriversTest, RemindersCombineBothStoreKinds) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  // The first record's identifier matches a reminder that is still stored, so its title must not
  // appear in the report. The second is new and goes to the end of the list.
  SalvageSetDeletedRecords(kScanReminders, R"([
      {"unique_identifier": "A1E0C7B2-0D1F-4C55-8E2A-REM000000011", "utf_Title": "dup"},
      {"unique_identifier": "DEL-7", "utf_Title": "Return the library books", "status": 0,
       "priority": 0, "utf_Time": "02-01-2020 09:00:00", "utf_List": "Errands"}])", 0);
  ASSERT_EQ(0, Reminders(ReminderInput({PathOf(kStoreA), PathOf(kStoreB)}, true)));

  Json::Value doc = OnlyReport(host, kMsgReminders);
  const Json::Value& items = doc["reminder_content"];
  // Store A's five, store B's one, the older store's reminders except the
  // passport, which store A holds under the same identifier, then the
  // deleted one.
  EXPECT_EQ((std::vector<std::string>{"Pick up dry cleaning", "Post the parcel",
                                      "Book the flights", "Old idea", "Renew passport",
                                      "Water the plants", "Oat milk", "Call the plumber",
                                      "Return the library books"}),
            Values(items, "title"));
  EXPECT_EQ(static_cast<int>(items.size()), doc["size"].asInt());
  EXPECT_FALSE(doc.isMember("is_exist"));
  EXPECT_EQ("Dry cleaner", items[0]["location"].asString());
  EXPECT_EQ(1, items[1]["status"].asInt());          // iOS 13: an integer
  EXPECT_EQ("deleted", items[3]["tag"].asString());  // marked for deletion
  const Json::Value& media = items[2]["media_info"];
  ASSERT_EQ(2u, media.size());
  EXPECT_EQ(PathOf("Library/Reminders/Container_v1/Files/"
                   "Account-8D4C1A2B-77E3-4F0A-9B61-5E2D3C4B1A09/"
                   "Attachment-E1F2A3B4-C5D6-4E7F-8091-A2B3C4D5E6F7/Image.png"),
            media[0]["media_path"].asString());
  EXPECT_EQ("0", items[6]["status"].asString());  // older store: a string
  EXPECT_EQ("Groceries", items[6]["list"].asString());
  EXPECT_EQ("deleted", items[8]["tag"].asString());

  std::string root;
  // The older store was read too, but one iOS 13 store is enough to make the word 13.
  EXPECT_EQ("13", LastSearch(kScanReminders, &root));
  EXPECT_EQ(backup(), root);
}

TEST_F(CalendarDriversTest, RemindersVersionWordAndRoot) {
  struct Case {
    const char* what;
    kit::BackupLayout layout;
    bool ios13;
    bool older;
    const char* word;
  };
  // The layout is decided first: a flat backup gives 9 whichever store kind was read. With
  // subfolders, the word is 13 for iOS 13 stores and 12 for the older store alone.
  const Case cases[] = {
      {"older store only", kit::BackupLayout::kSubfolders, false, true, "12"},
      {"older store only, flat", kit::BackupLayout::kFlat, false, true, "9"},
      {"iOS 13 stores only", kit::BackupLayout::kSubfolders, true, false, "13"},
      {"iOS 13 stores only, flat", kit::BackupLayout::kFlat, true, false, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.layout);
    HostRecorder host;
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
    std::vector<std::string> stores;
    if (c.ios13) stores.push_back(PathOf(kStoreA));
    ASSERT_EQ(0, Reminders(ReminderInput(stores, c.older)));
    std::string root;
    int calls = 0;
    EXPECT_EQ(c.word, LastSearch(kScanReminders, &root, &calls));
    // Each case makes a single search of its own, however many stores were given.
    EXPECT_EQ(1, calls);
    EXPECT_EQ(backup(), root);
    ASSERT_EQ(1u, host.Messages().size());
    Json::Value doc = kit::ParseJson(host.Messages()[0].text);
    EXPECT_EQ(c.ios13 ? 5 : 3, doc["size"].asInt());
    // A missing member reads as false, so the iOS 13 cases pass without the key being there; only
    // a report from the older store alone must carry it as true.
    EXPECT_EQ(!c.ios13, doc["is_exist"].asBool());
  }
}

TEST_F(CalendarDriversTest, AReminderStoreThatFailsCostsOnlyItself) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  kit::LogCapture log;
  const std::string missing = dir_.Path("gone/Data-X.sqlite");
  // The store that does not open is reported; store B after it and the
  // older store are read.
  ASSERT_EQ(2, Reminders(ReminderInput({PathOf(kStoreA), missing, PathOf(kStoreB)}, true)));
  Json::Value doc = OnlyReport(host, kMsgReminders);
  std::vector<std::string> titles = Values(doc["reminder_content"], "title");
  // Five from store A, one from store B, and two of the older store's three, since store A already
  // holds the passport reminder. The failed store takes nothing away from the others but still
  // sets the return code to 2.
  EXPECT_EQ(8u, titles.size());
  EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "Water the plants"));
  EXPECT_EQ("Call the plumber", titles.back());
  EXPECT_TRUE(log.Contains("fail to open " + missing + ", at line : 2104", 3));
}

TEST_F(CalendarDriversTest, ADamagedReminderStoreKeepsWhatItRead) {
  struct Case {
    const char* what;
    bool ios13First;  // the damaged store: the first iOS 13 one, or the older
    int result;
  };
  const Case cases[] = {{"the first iOS 13 store", true, 6}, {"the older calendar store", false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Builds afresh for each case, so the damage done to one store is not still there when the
    // other is tested.
    Build(kit::BackupLayout::kSubfolders);
    const std::string damage = c.ios13First ? kit::FailingRowSql("ZREMCDOBJECT", "Z_PK", 12)
                                            : kit::FailingRowSql("CalendarItem", "ROWID", 3);
    // The temporary database handle is gone when this statement ends, before the driver opens the
    // same file.
    ASSERT_EQ("", kit::SqliteDb(PathOf(c.ios13First ? kStoreA : kCalendarPath)).Exec(damage));
    HostRecorder host;
    kit::LogCapture log;
    EXPECT_EQ(c.result, Reminders(ReminderInput({PathOf(kStoreA), PathOf(kStoreB)}, true)));
    Json::Value doc = OnlyReport(host, kMsgReminders);
    std::vector<std::string> titles = Values(doc["reminder_content"], "title");
    EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "Water the plants")) << "the later store";
    // Store B gives only one title, so more than two means that other stores added theirs despite
    // the damage.
    EXPECT_GT(titles.size(), 2u);
    EXPECT_TRUE(log.Contains("fail to search reminder, at line : " + std::string(c.ios13First ? "2114" : "2153"), 3));
  }
}

TEST_F(CalendarDriversTest, RemindersWithNothingToRead) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  // No store is read here, so the deleted-record search is skipped as well, and even an empty
  // report is not sent.
  ASSERT_EQ(0, Reminders(R"({"reminder_backup_dbs": [null]})"));
  int calls = 0;
  LastSearch(kScanReminders, nullptr, &calls);
  EXPECT_EQ(0, calls);  // nothing read, nothing searched
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(CalendarDriversTest, RemindersReportedWhenTheDeletedSearchFails) {
  HostRecorder host;
  struct Case {
    const char* what;
    const char* answer;
    int searchResult;
    int result;
  };
  // The second case has a search that succeeds but an answer that cannot be parsed. It gives 8,
  // the same code as unreadable input, and the reminders already read are sent in both cases.
  const Case cases[] = {
      {"the search fails", "[]", 6, 6},
      {"its answer is not JSON", "not json", 0, 8},
  };
  Build(kit::BackupLayout::kSubfolders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    SalvageSetDeletedRecords(kScanReminders, c.answer, c.searchResult);
    EXPECT_EQ(c.result, Reminders(ReminderInput({PathOf(kStoreA)}, true)));
    ASSERT_EQ(1u, host.Messages().size());
    Json::Value doc = kit::ParseJson(host.Messages()[0].text);
    // Unmerged with the deleted reminders, but with the older store's.
    EXPECT_EQ(7, doc["size"].asInt());
    // Store A's five and the older store's three, less the passport reminder they share, make
    // seven.
    EXPECT_EQ(7u, doc["reminder_content"].size());
  }
}

TEST_F(CalendarDriversTest, RemindersNotWanted) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    // Only the calendar is wanted here, and the report still arrives: unlike the combined driver,
    // this one does not consult the wanted set.
    need_scan_set = {kScanTypeCalendar};
  }
  EXPECT_EQ(0, Reminders(ReminderInput({PathOf(kStoreA)}, true)));
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(CalendarDriversTest, RemindersStopped) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  control_.word = kDealStop;
  // A stopped read ends the driver with 1, and nothing is sent.
  EXPECT_EQ(1, Reminders(ReminderInput({PathOf(kStoreA)}, true)));
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(CalendarDriversTest, OlderRemindersDriverReportsWhateverIsWanted) {
  HostRecorder host;
  Build(kit::BackupLayout::kSubfolders);
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = {kScanTypeCalendar};
  }
  SalvageSetDeletedRecords(kScanReminders, R"([{"unique_identifier": "D", "utf_Title": "x"}])", 0);
  // This driver takes the calendar driver's input, with the store under calendar_db, not the
  // nested reminder list.
  const std::string input = CalendarInput("");
  ASSERT_EQ(0, SearchReminderDataExtend(input.c_str(), static_cast<int>(input.size()),
                                        &HostRecorder::Callback));
  Json::Value doc = OnlyReport(host, kMsgReminders);
  EXPECT_EQ((std::vector<std::string>{"Renew passport", "Oat milk", "Call the plumber", "x"}),
            Values(doc["reminder_content"], "title"));
  EXPECT_TRUE(doc["is_exist"].asBool());
  std::string root;
  EXPECT_EQ("12", LastSearch(kScanReminders, &root));
  EXPECT_EQ(backup(), root);
}

TEST_F(CalendarDriversTest, OlderIos13CallOnlySearches) {
  struct Case {
    const char* what;
    kit::BackupLayout layout;
    int searchResult;
    const char* word;
    int result;
  };
  const Case cases[] = {
      {"subfolders", kit::BackupLayout::kSubfolders, 0, "13", 0},
      {"flat: an empty word", kit::BackupLayout::kFlat, 0, "", 0},
      {"the search fails", kit::BackupLayout::kSubfolders, 6, "13", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.layout);
    HostRecorder host;
    SalvageSetDeletedRecords(kScanReminders, "[]", c.searchResult);
    Json::Value in;
    // Here the elements sit directly in reminder_backup_dbs, without the inner list that the
    // combined driver takes.
    in["reminder_backup_dbs"][0]["is_ios13"] = true;
    in["reminder_backup_dbs"][0]["reminder_dbs"][0] = PathOf(kStoreA);
    const std::string input = Text(in);
    EXPECT_EQ(c.result, SearchReminderDataExtendIOS13(input.c_str(),
                                                      static_cast<int>(input.size()),
                                                      &HostRecorder::Callback));
    std::string root;
    EXPECT_EQ(c.word, LastSearch(kScanReminders, &root));
    EXPECT_EQ(backup(), root);
    // This call sends no report, so its effect shows only in the return code and in the arguments
    // of the search.
    EXPECT_TRUE(host.Messages().empty());
    // The store is opened again after the call to check that the driver left its write-ahead
    // journal mode as it was.
    kit::SqliteDb store(PathOf(kStoreA));
    EXPECT_EQ((std::vector<std::string>{"wal"}), store.Column("PRAGMA journal_mode;"));
  }
}

}  // namespace
