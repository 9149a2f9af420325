// The searches as the SDK calls them: arguments, result codes, the buffer,
// and a stop asked for while a search runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "kit/BackupBuilder.h"
#include "kit/ParseJson.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

using SearchFn = int (*)(char*, char*, char**, int*, SalvageProgressFn);

// Messages and reminders stores holding deleted rows: many, so that whole
// pages go to the freelist.
std::vector<kit::BackupFile> Files() {
  // Forty rows of 400 padding characters put some 16 000 bytes into each table, well over one
  // 4096-byte page, so the deletes below empty pages and do not just free cells.
  const std::string padding(400, 'x');
  std::string sms = kit::ReadSample("sms/sms.sql");
  // The added semicolon ends the sample's last statement, so that the INSERTs appended below
  // parse; a spare one does no harm in SQLite.
  std::string calendar = kit::ReadSample("calendar/Calendar.sql") + ";";
  for (int i = 0; i < 40; ++i) {
    // Rowids run from 100 to 139 and the identifiers from GONE-100 to GONE-139. The tests tell
    // deleted rows from the sample's live ones by that prefix.
    const std::string n = std::to_string(100 + i);
    sms += "INSERT INTO message (ROWID, guid, text, handle_id, date) VALUES (" + n + ", 'GONE-" + n + "', '" +
           padding + "', 1, 0);";
    calendar += "INSERT INTO CalendarItem (ROWID, summary, description, unique_identifier, entity_type) VALUES (" +
                n + ", 'gone', '" + padding + "', 'GONE-" + n + "', 3);";
  }
  sms += "DELETE FROM message WHERE ROWID >= 100;";
  calendar += "DELETE FROM CalendarItem WHERE ROWID >= 100;";
  return {kit::BackupFile::Sql("HomeDomain", "Library/SMS/sms.db", "PRAGMA secure_delete=0;" + sms),
          kit::BackupFile::Sql("HomeDomain", "Library/Calendar/Calendar.sqlitedb", "PRAGMA secure_delete=0;" + calendar),
          kit::BackupFile::Sql("HomeDomain",
                               "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite",
                               kit::ReadSample("reminders/Data.sql"))};
}

class DeletedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    // Gives the layer its configuration and also lifts a stop left by an earlier search, as the
    // stop test shows, so the tests do not depend on their order.
    InitBackupAnalysisExtend("", BRINDLE_CONFIG_DIR);
    SalvageSetDeletedRecords(kScanMessages, nullptr, 0);
    SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
    ASSERT_EQ("", kit::BuildBackup(root(), Files(), kit::BackupLayout::kSubfolders));
  }
  void TearDown() override { UninitBackupAnalysisExtend(); }

  std::string root() const { return dir_.Path("backup"); }

  // Runs one search, copies its document into json and returns its result code. On a failure it
  // also checks that both output arguments were reset, which is why they start with values that
  // are neither null nor zero.
  int Search(SearchFn fn, SalvageProgressFn progress, std::string& json) {
    char word[] = "12";
    std::string path = root();
    char* buffer = reinterpret_cast<char*>(&word);  // must be reset by the search
    int length = 99;
    const int rc = fn(word, &path[0], &buffer, &length, progress);
    json.assign(buffer != nullptr ? buffer : "", static_cast<size_t>(length));
    if (rc != 0) {
      EXPECT_EQ(nullptr, buffer);
      EXPECT_EQ(0, length);
    }
    // The caller owns the returned buffer and gives it back once the text is copied. After a
    // failure nullptr is passed, so a pointer left unreset, which here would be the local array,
    // is not freed.
    FreeRetDatas(rc == 0 ? buffer : nullptr);
    return rc;
  }

  kit::TempDir dir_;
};

// Stops the search from its own progress reports: at its start, or after
// its first store.
int g_stopAt = 0;
std::vector<int> g_states;
// The callback type is a plain function pointer with no context argument, so the wanted state and
// the log of states are globals that a test sets before it searches. The stop is asked for from
// inside the callback, hence while the search is still running.
int StopWhen(ScanDataType, CallbackType state, int, int) {
  g_states.push_back(state);
  if (static_cast<int>(state) == g_stopAt) SetDeleteDataScanStop();
  return 0;
}

TEST_F(DeletedSearch, FindsAndHandsOutTheDocument) {
  std::string json;
  g_states.clear();
  g_stopAt = -1;
  ASSERT_EQ(0, Search(SearchSmsDeleteData, StopWhen, json));
  const Json::Value doc = kit::ParseJson(json);
  ASSERT_TRUE(doc.isArray());
  ASSERT_FALSE(doc.empty());
  for (const Json::Value& message : doc) EXPECT_EQ("GONE-", message["uuid"].asString().substr(0, 5));
  // The messages search reads one store and so reports progress once between begin and end. A
  // stopped run must lack the last of these states.
  EXPECT_EQ((std::vector<int>{kSearchBegin, kSearchProgress, kSearchEnd}), g_states);
  ASSERT_EQ(0, Search(SearchReminderDeleteData, nullptr, json));
  EXPECT_NE(std::string::npos, json.find("\"unique_identifier\":\"GONE-1"));
}

TEST_F(DeletedSearch, AStopWhileTheSearchRunsReturnsNothing) {
  struct Case {
    const char* what;
    SearchFn fn;
    int stopAt;
  };
  const Case cases[] = {
      {"messages, at its start", SearchSmsDeleteData, kSearchBegin},
      {"reminders, after the first of its two stores", SearchReminderDeleteData, kSearchProgress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_states.clear();
    g_stopAt = c.stopAt;
    std::string json;
    EXPECT_NE(0, Search(c.fn, StopWhen, json));
    EXPECT_EQ("", json);
    EXPECT_NE(kSearchEnd, g_states.back());
    // A later search stopped too, until the analysis starts again.
    g_stopAt = -1;
    // Nothing asks for a stop this time, as g_stopAt is -1, yet the search fails because the
    // earlier request still holds. The new Init call below lifts it, which also lets the next case
    // start afresh.
    EXPECT_NE(0, Search(c.fn, StopWhen, json));
    InitBackupAnalysisExtend("", BRINDLE_CONFIG_DIR);
    EXPECT_EQ(0, Search(c.fn, StopWhen, json));
  }
}

TEST_F(DeletedSearch, ArgumentsThatFindNothing) {
  std::string json;
  char word[] = "12";
  char missing[] = "/nonexistent/backup";
  char* buffer = nullptr;
  int length = 0;
  // A backup path that does not exist is no error: the result is 0 with an empty array, in a
  // buffer that must still be freed. A null buffer argument, below, gives 6.
  ASSERT_EQ(0, SearchCalendarDeleteData(word, missing, &buffer, &length, nullptr));
  EXPECT_EQ("[]", std::string(buffer, static_cast<size_t>(length)));
  FreeRetDatas(buffer);
  EXPECT_EQ(6, SearchSmsDeleteData(word, missing, nullptr, &length, nullptr));

  // Without its configuration the layer knows no store.
  InitBackupAnalysisExtend("", "/nonexistent");
  ASSERT_EQ(0, Search(SearchSmsDeleteData, nullptr, json));
  EXPECT_EQ("[]", json);
  ASSERT_EQ(0, SearchWeChatDeleteData(word, missing, &buffer, &length, nullptr));
  EXPECT_EQ("[]", std::string(buffer, static_cast<size_t>(length)));
  FreeRetDatas(buffer);
}

}  // namespace
