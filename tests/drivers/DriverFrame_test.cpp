/*
 * Exercises RunDriverFrame, which turns a JSON input naming backup stores into one message for the
 * host, using a small made-up row that reads an item table. A run parses the input, opens an
 * element's stores, lets the extractor read while a deleted-record search works on another thread,
 * merges the search's answer through the filter, applies the post-step and sends the document.
 * Frame() builds the row from lambdas that count their calls in the fixture, and FakeSearch plays
 * the search. Tests alter one piece and compare the return code, log lines and messages.
 * FakeSearch and the driver globals are process-wide, so SetUp sets them anew before each test.
 */
#include "drivers/DriverFrame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/JsonText.h"
#include "common/StoreOpener.h"
#include "kit/HostRecorder.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

// WAL mode is recorded in the database file itself, so the store is still a WAL store when the
// driver opens it later.
constexpr char kStore[] = R"sql(
  PRAGMA journal_mode=wal;
  CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT);
  INSERT INTO item VALUES (1, 'one'), (2, 'two');
)sql";

// Two parties that each wait for the other: both get through only while
// both run at once. The bound only turns a missing party into a failure
// instead of a hang.
class Rendezvous {
 public:
  // The first caller waits until the second raises the count to 2, which satisfies both; false
  // means the two minutes ran out. The count never goes down, so an instance serves one meeting
  // only.
  bool Meet() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    met_.notify_all();
    return met_.wait_for(lock, std::chrono::minutes(2), [this] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int arrived_ = 0;
};

// A fake deleted-record search: answers what the test set and records the
// words it was called with.
struct FakeSearch {
  // Search is a static member without an object, so all it reads or records has to be static too.
  // Reset brings it back to a known state between tests.
  static int result;
  static std::string answer;
  static std::string version;
  static std::string root;
  static int calls;
  static Rendezvous* meet;  // when set, the search first meets the extractor there
  static bool met;
  static bool throws;
  // Set on the search's thread, and only on its successful path: a failing or throwing search
  // leaves it false.
  static std::atomic<bool> returned;
  // Counts the call and meets the extractor first, then records its words, so these are known even
  // when it goes on to throw. The caller must pass a null buffer and zero length, and its progress
  // function must answer 0 for the search to go on.
  static int Search(char* versionWord, char* backupRoot, char** buffer, int* length, SalvageProgressFn progress) {
    ++calls;
    if (meet) met = meet->Meet();
    version = versionWord;
    root = backupRoot;
    if (throws) throw std::runtime_error("search broke");
    EXPECT_EQ(nullptr, *buffer);
    EXPECT_EQ(0, *length);
    EXPECT_EQ(0, progress(kScanMessages, kSearchBegin, 0, 0));
    // A failing search leaves the buffer null and the length 0.
    if (result != 0) return result;
    *buffer = static_cast<char*>(malloc(answer.size()));
    // No NUL is added, so the length is the only end of the answer. The buffer comes from malloc
    // and is not freed here: it passes to the caller.
    memcpy(*buffer, answer.data(), answer.size());
    *length = static_cast<int>(answer.size());
    returned = true;
    return 0;
  }
  static void Reset() {
    result = 0;
    // The default is a successful search that finds one record, "gone", which the merge tests look
    // for.
    answer = R"([{"name": "gone"}])";
    version.clear();
    root.clear();
    calls = 0;
    meet = nullptr;
    met = false;
    throws = false;
    returned = false;
  }
};
int FakeSearch::result = 0;
std::string FakeSearch::answer;
std::string FakeSearch::version;
std::string FakeSearch::root;
int FakeSearch::calls = 0;
Rendezvous* FakeSearch::meet = nullptr;
bool FakeSearch::met = false;
bool FakeSearch::throws = false;
std::atomic<bool> FakeSearch::returned{false};

class DriverFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSearch::Reset();
    // The run reads its stop and pause word through this pointer, so a test steers it by writing
    // control_.word.
    deal_control.store(&control_);
    {
      std::lock_guard<std::mutex> lock(need_scan_lock);
      // With every type wanted the row's document is reported; a test that wants it held back
      // replaces this set under the same lock.
      need_scan_set = {kScanTypeAll};
    }
    has_subdirectory.store(true);
    // A backup in the subfolder layout: <dir>/backup/ab/abcdef...
    dbPath_ = dir_.Path("backup/ab/abcdef");
    ASSERT_EQ("", kit::MakeSqliteFromSql(dbPath_, kStore));
  }

  // The row under test: reads `item` into {"size": n, "names": [...]},
  // merges deleted names, and marks the document in the post-step.
  DriverFrame Frame() {
    DriverFrame f;
    f.name = "SearchItemDataExtend";
    f.rootKey = "item_backup_dbs";
    // 101 is the number the log shows when this store cannot be opened. The row's numbers differ
    // by step so that a log line tells which one failed: 100 input parsing, 101 opening, 102 the
    // extractor, 103 parsing the deleted records.
    f.fields = {{"item_db", 101, "item db : %s\n"}};
    f.extract = [this](FrameElement& e, Json::Value& doc, int&) {
      ++extractCalls_;
      lastRoot_ = e.backupRoot;
      sqlite3_stmt* stmt = nullptr;
      // The failed prepare leaves its message on the connection, from where the frame logs it with
      // the field's own format, as "item db : no such table: ...".
      if (sqlite3_prepare_v2(e.dbs[0], extractSql_.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return 3;
      Json::Value names;
      while (sqlite3_step(stmt) == SQLITE_ROW) names.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      sqlite3_finalize(stmt);
      // Taken before the merge, so it counts live rows only: after "gone" is added, names has 3
      // entries and size is still 2.
      doc["size"] = names.size();
      doc["names"] = names;
      return 0;
    };
    f.searchLineFormat = "ERROR CODE : %d, fail to search item, at line : %d\n";
    f.searchLine = 102;
    f.deletedSearch = &FakeSearch::Search;
    // Changes the first document in place. A result other than 0 ends the run before the post-step
    // and the report.
    f.filter = [this](Json::Value& first, Json::Value& deleted) {
      ++filterCalls_;
      for (const Json::Value& d : deleted) first["names"].append(d["name"]);
      return filterResult_;
    };
    f.postStep = [this](Json::Value& first) {
      ++postCalls_;
      first["named"] = true;
    };
    // Compared with need_scan_set to decide whether the document is named and sent.
    f.scanType = kScanTypeMessages;
    f.messageCode = kMsgMessages;
    f.parseLine = 100;
    f.deletedParseLine = 103;
    return f;
  }

  // The path goes into the JSON unescaped, so it must hold no quote or backslash.
  std::string Input(const std::string& path) const {
    return R"({"item_backup_dbs": [{"item_db": ")" + path + R"("}]})";
  }

  int Run(const DriverFrame& f, const std::string& input) {
    return RunDriverFrame(f, input.c_str(), static_cast<int>(input.size()), &HostRecorder::Callback);
  }

  // Insists on exactly one message. The checks are EXPECTs because an ASSERT returns without a
  // value and cannot be used in a function that returns one; with no message the result is a null
  // document.
  Json::Value Reported() const {
    auto messages = host_.OfCode(kMsgMessages);
    EXPECT_EQ(1u, messages.size());
    Json::Value doc;
    if (!messages.empty()) {
      EXPECT_EQ(0, ParseStringToJson(messages[0].text.c_str(), messages[0].length, doc));
    }
    return doc;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  KoDealControl control_;
  HostRecorder host_;
  kit::LogCapture log_;
  std::string dbPath_;
  // Tests swap this for a broken query to make the extractor fail.
  std::string extractSql_ = "SELECT name FROM item ORDER BY id";
  std::string lastRoot_;
  int extractCalls_ = 0;
  int filterCalls_ = 0;
  int postCalls_ = 0;
  int filterResult_ = 0;
};

TEST_F(DriverFrameTest, ReadsMergesNamesAndReports) {
  ASSERT_EQ(0, Run(Frame(), Input(dbPath_)));
  Json::Value doc = Reported();
  EXPECT_EQ(2, doc["size"].asInt());
  ASSERT_EQ(3u, doc["names"].size());
  EXPECT_EQ("gone", doc["names"][2].asString());
  EXPECT_TRUE(doc["named"].asBool());
  EXPECT_EQ(dir_.Path("backup"), lastRoot_);
  EXPECT_EQ(dir_.Path("backup"), FakeSearch::root);
  EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend Begin:"));
  EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend End."));
  EXPECT_EQ(0u, log_.Count(3, ""));
  // The text arrives with its byte length and a NUL after it.
  EXPECT_TRUE(host_.OfCode(kMsgMessages)[0].nul_after);
}

// Opening a WAL store the usual way creates side files next to it, which would alter the backup.
// The folder is therefore compared before and after the run.
TEST_F(DriverFrameTest, LeavesAWalStoreAsItLies) {
  const auto before = kit::FolderFingerprint(dir_.Path("backup"));
  ASSERT_EQ(0, Run(Frame(), Input(dbPath_)));
  EXPECT_EQ(2, Reported()["size"].asInt());
  // Same bytes, no "-shm" or "-wal" added, journal mode as the app left it.
  EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
  // Comes after the comparison because this opens the store itself and may leave files of its own.
  EXPECT_EQ("wal", kit::SqliteDb(dbPath_).Column("PRAGMA journal_mode")[0]);
}

// A store whose newest record lies only in its log, the log kept under a
// name of its own as a backup keeps it.
class DriverFrameLogTest : public DriverFrameTest {
 protected:
  // The base SetUp must run first, as it sets dbPath_ and the globals. The store there is then
  // rebuilt with row 1 in the main file and row 2 in the log alone.
  void SetUp() override {
    DriverFrameTest::SetUp();
    walPath_ = dir_.Path("backup/cd/cdef01");
    ASSERT_EQ("", kit::MakeSqliteWithLog(dbPath_, "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT);"
                                                  "INSERT INTO item VALUES (1, 'one');",
                                         "INSERT INTO item VALUES (2, 'only in the log');", walPath_));
    ASSERT_TRUE(kit::MakeDirs(dir_.Path("tmp")));
    // Beside the backup, not inside it, so that private copies never show up in the backup's
    // fingerprint.
    s_temp_folder = dir_.Path("tmp");
  }

  // The companions sit at the top level of the input, keyed by the store's path. SQLite looks for
  // a log only under the store's name plus "-wal", so this entry is what ties the two files
  // together.
  std::string InputWithLog() const {
    return R"({"item_backup_dbs": [{"item_db": ")" + dbPath_ + R"("}], "store_companions": {")" + dbPath_ +
           R"(": {"wal": ")" + walPath_ + R"("}}})";
  }

  std::string walPath_;
};

TEST_F(DriverFrameLogTest, ReadsTheLogThroughAPrivateCopyThatGoesAfterwards) {
  const auto before = kit::FolderFingerprint(dir_.Path("backup"));
  ASSERT_EQ(0, Run(Frame(), InputWithLog()));
  Json::Value doc = Reported();
  // Two rows prove the log was read, since the main file alone has one.
  ASSERT_EQ(2, doc["size"].asInt());
  EXPECT_EQ("only in the log", doc["names"][1].asString());
  EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
  EXPECT_EQ(0u, StoreCopyCount());
  // The package's copy folder may stay until teardown, empty.
  for (const auto& entry : kit::FolderFingerprint(dir_.Path("tmp"))) EXPECT_EQ("folder", entry.second) << entry.first;
  RemoveStoreCopies();
  EXPECT_TRUE(kit::FolderFingerprint(dir_.Path("tmp")).empty());
}

// An unnamed log is not an error: the run succeeds with the one row of the main file.
TEST_F(DriverFrameLogTest, WithoutItsCompanionTheStoreReadsAsItsMainFile) {
  ASSERT_EQ(0, Run(Frame(), Input(dbPath_)));
  EXPECT_EQ(1, Reported()["size"].asInt());
}

// Failing to copy counts as failing to open: code 2 with the field's number 101. The store is not
// read without its log instead, which would drop row 2 unnoticed.
TEST_F(DriverFrameLogTest, ACopyThatCannotBeMadeIsTheOpenError) {
  // A temporary "folder" that is a file: nothing can be made in it.
  ASSERT_TRUE(kit::WriteFile(dir_.Path("tmpfile"), "x"));
  s_temp_folder = dir_.Path("tmpfile");
  const auto before = kit::FolderFingerprint(dir_.Path("backup"));
  EXPECT_EQ(2, Run(Frame(), InputWithLog()));
  EXPECT_TRUE(host_.OfCode(kMsgMessages).empty());
  EXPECT_EQ(1u, log_.Count(3, "fail to open " + dbPath_ + ", at line : 101, error msg : cannot make a private copy"));
  EXPECT_EQ(before, kit::FolderFingerprint(dir_.Path("backup")));
  EXPECT_EQ(0u, StoreCopyCount());
}

TEST_F(DriverFrameLogTest, ALogLinkedOutsideTheBackupIsNotOpened) {
  kit::TempDir outside;
  // The link's target has the same bytes as the real log, so its place outside the backup is the
  // only reason left to refuse it.
  ASSERT_TRUE(kit::WriteFile(outside.Path("log"), kit::ReadFile(walPath_)));
  ASSERT_EQ(0, unlink(walPath_.c_str()));
  ASSERT_EQ(0, symlink(outside.Path("log").c_str(), walPath_.c_str()));
  EXPECT_EQ(2, Run(Frame(), InputWithLog()));
  EXPECT_EQ(0, extractCalls_);
  EXPECT_EQ(1u, log_.Count(3, "error msg : a symbolic link leading outside the backup folder"));
  EXPECT_EQ(0u, StoreCopyCount());
}

// The target is a valid store, so the refusal comes from where it lies. Its folder is compared
// too, because merely opening a WAL store could leave files there.
TEST_F(DriverFrameTest, AStoreLinkedToAFileOutsideTheBackupIsNotOpened) {
  kit::TempDir outside;
  const std::string target = outside.Path("elsewhere.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(target, kStore));
  const std::string link = dir_.Path("backup/ef/efab01");
  ASSERT_TRUE(kit::MakeDirs(dir_.Path("backup/ef")));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  const auto before = kit::FolderFingerprint(outside.path());
  EXPECT_EQ(2, Run(Frame(), Input(link)));
  EXPECT_EQ(0, extractCalls_);
  EXPECT_EQ(1u, log_.Count(3, "fail to open " + link + ", at line : 101, error msg : a symbolic link leading outside"));
  EXPECT_EQ(before, kit::FolderFingerprint(outside.path()));
}

TEST_F(DriverFrameTest, VersionWordFollowsTheLayout) {
  struct Case {
    bool subfolders;
    const char* fixedWord;
    const char* expected;
  };
  // Without a fixed word the subfolder layout gives "12" and the flat one "9". The last case shows
  // a fixed word winning over the flat layout.
  const Case cases[] = {{true, nullptr, "12"}, {false, nullptr, "9"}, {false, "12", "12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    has_subdirectory.store(c.subfolders);
    DriverFrame f = Frame();
    f.versionWord = c.fixedWord;
    ASSERT_EQ(0, Run(f, Input(dbPath_)));
    EXPECT_EQ(c.expected, FakeSearch::version);
  }
}

TEST_F(DriverFrameTest, InputWithoutElementsOpensAndReportsNothing) {
  // A missing key, an empty list, a value of the wrong type and a root that is no object all mean
  // "nothing to do": result 0 with the usual Begin and End lines, not a parse error.
  const char* inputs[] = {"{}", R"({"item_backup_dbs": []})", R"({"item_backup_dbs": 5})", "[1, 2]", "\"text\""};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    log_.Clear();
    EXPECT_EQ(0, Run(Frame(), input));
    EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend Begin:"));
    EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend End."));
  }
  EXPECT_EQ(0, extractCalls_);
  EXPECT_EQ(0, FakeSearch::calls);
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DriverFrameTest, InputThatDoesNotParseReturnsTheParseCode) {
  DriverFrame f = Frame();
  std::string good = Input(dbPath_);
  // Shorter than the length given.
  EXPECT_EQ(10, RunDriverFrame(f, good.c_str(), static_cast<int>(good.size()) + 5, &HostRecorder::Callback));
  // A null input gives 10, like a text shorter than its stated length; malformed JSON of the right
  // length gives 8. All three log the same parse line.
  EXPECT_EQ(10, RunDriverFrame(f, nullptr, 4, &HostRecorder::Callback));
  std::string bad = "{\"item_backup_dbs\": [";
  EXPECT_EQ(8, Run(f, bad));
  EXPECT_EQ(3u, log_.Count(3, "fail to parse input param, at line : 100"));
  EXPECT_EQ(3u, log_.Count(1, "SearchItemDataExtend End."));
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DriverFrameTest, MissingDatabaseIsNotCreatedAndFailsWithTwo) {
  std::string missing = dir_.Path("backup/cd/cdef");
  EXPECT_EQ(2, Run(Frame(), Input(missing)));
  EXPECT_NE(0, access(missing.c_str(), F_OK));
  EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 2, fail to open " + missing + ", at line : 101, error msg : "));
  EXPECT_EQ(0, extractCalls_);
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend End."));
}

TEST_F(DriverFrameTest, ElementWithEmptyPathIsSkippedWithoutError) {
  // An empty path, a missing key and an element that is no object are each passed over, and the
  // element after them is still read.
  std::string input = R"({"item_backup_dbs": [{"item_db": ""}, {}, 7, {"item_db": ")" + dbPath_ + R"("}]})";
  EXPECT_EQ(0, Run(Frame(), input));
  EXPECT_EQ(1, extractCalls_);  // only the last element
  EXPECT_EQ(0u, log_.Count(3, ""));
  EXPECT_EQ(2, Reported()["size"].asInt());
}

TEST_F(DriverFrameTest, OptionalFieldWithEmptyPathIsNotOpened) {
  DriverFrame f = Frame();
  f.fields.push_back({"extra_db", 104, "extra db : %s\n", true, /*optional=*/true});
  std::vector<bool> open;
  // A copy, because f.extract is about to be replaced; calling through f.extract itself would make
  // the wrapper call itself.
  FrameExtractFn inner = f.extract;
  f.extract = [&open, inner](FrameElement& e, Json::Value& doc, int& line) {
    for (sqlite3* db : e.dbs) open.push_back(db != nullptr);
    return inner(e, doc, line);
  };
  EXPECT_EQ(0, Run(f, Input(dbPath_)));
  // A skipped optional store keeps its place as a null handle, so dbs still lines up with fields
  // and an extractor must test the handle before using it.
  EXPECT_EQ((std::vector<bool>{true, false}), open);
}

TEST_F(DriverFrameTest, SecondDatabaseFailingReleasesTheFirst) {
  DriverFrame f = Frame();
  f.fields.push_back({"extra_db", 104, "extra db : %s\n"});
  // The first store is already open when the second fails, so this path has to close it again.
  std::string input = R"({"item_backup_dbs": [{"item_db": ")" + dbPath_ + R"(", "extra_db": "/nonexistent/x"}]})";
  EXPECT_EQ(2, Run(f, input));
  EXPECT_EQ(1u, log_.Count(3, "fail to open /nonexistent/x, at line : 104"));
  // Nothing holds the first store: it can be removed and rebuilt at once.
  EXPECT_EQ("", kit::MakeSqliteFromSql(dbPath_, kStore));
}

TEST_F(DriverFrameTest, ExtractorFailureLogsBothLinesAndReportsNothing) {
  extractSql_ = "SELECT name FROM no_such_table";
  EXPECT_EQ(3, Run(Frame(), Input(dbPath_)));
  EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 3, fail to search item, at line : 102"));
  EXPECT_EQ(1u, log_.Count(3, "item db : no such table: no_such_table"));
  // The frame's own line with the code comes first, then the database's message for the field.
  EXPECT_LT(log_.IndexOf("fail to search item"), log_.IndexOf("item db : "));
  EXPECT_EQ(0, filterCalls_);
  EXPECT_EQ(0, postCalls_);
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DriverFrameTest, DeletedSearchRunsWhileTheExtractorReads) {
  Rendezvous meet;
  FakeSearch::meet = &meet;
  DriverFrame f = Frame();
  const FrameExtractFn read = f.extract;
  bool extractorMet = false;
  f.extract = [&](FrameElement& e, Json::Value& doc, int& line) {
    // Each side blocks until the other arrives. Run one after the other, the first would wait out
    // its two minutes and report false.
    extractorMet = meet.Meet();
    return read(e, doc, line);
  };
  ASSERT_EQ(0, Run(f, Input(dbPath_)));
  EXPECT_TRUE(extractorMet);
  EXPECT_TRUE(FakeSearch::met);
  EXPECT_EQ(1, FakeSearch::calls);
  EXPECT_EQ("12", FakeSearch::version);
  EXPECT_EQ(dir_.Path("backup"), FakeSearch::root);
  // The same document as a search run after the extractor gives.
  Json::Value doc = Reported();
  ASSERT_EQ(3u, doc["names"].size());
  EXPECT_EQ("gone", doc["names"][2].asString());
  EXPECT_EQ(1, filterCalls_);
  EXPECT_TRUE(doc["named"].asBool());
}

TEST_F(DriverFrameTest, ExtractorFailureDiscardsTheSearchAnswer) {
  struct Case {
    const char* what;
    int searchResult;
    const char* answer;
  };
  const Case cases[] = {
      {"records", 0, R"([{"name": "gone"}])"},
      {"buffer is not JSON", 0, "[{"},
      {"search fails", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostRecorder host;
    log_.Clear();
    // Must come before the case's own values, which it would otherwise overwrite.
    FakeSearch::Reset();
    FakeSearch::result = c.searchResult;
    FakeSearch::answer = c.answer;
    // A new one for each case: a used one lets its callers through at once.
    Rendezvous meet;
    FakeSearch::meet = &meet;
    DriverFrame f = Frame();
    // The search is still under way when the extractor fails.
    f.extract = [&meet](FrameElement&, Json::Value&, int&) {
      meet.Meet();
      return 3;
    };
    EXPECT_EQ(3, Run(f, Input(dbPath_)));
    EXPECT_TRUE(FakeSearch::met);
    // Finished before the run returned: nothing is left running.
    EXPECT_EQ(c.searchResult == 0, FakeSearch::returned.load());
    EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 3, fail to search item, at line : 102"));
    // Even the answer that is not JSON logs nothing, so it is dropped without being parsed.
    EXPECT_EQ(0u, log_.Count(3, "fail to parse deleted json"));
    EXPECT_EQ(0, filterCalls_);
    EXPECT_EQ(0, postCalls_);
    EXPECT_TRUE(host.Messages().empty());
  }
}

// The exception crosses from the search's thread to the run, which returns 6 and logs its text.
// Unlike a search that returns a failure code, this also holds back the rows already read.
TEST_F(DriverFrameTest, ASearchThatThrowsEndsTheRunWithSix) {
  FakeSearch::throws = true;
  EXPECT_EQ(6, Run(Frame(), Input(dbPath_)));
  EXPECT_EQ(1u, log_.Count(3, "SearchItemDataExtend: search broke"));
  EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend End."));
  EXPECT_EQ(0, filterCalls_);
  EXPECT_TRUE(host_.Messages().empty());
}

// Code 6 with a document that holds something goes on through merge, post-step and report, and the
// run still returns 6.
TEST_F(DriverFrameTest, StepFailingPartWayStillReportsWhatWasRead) {
  DriverFrame f = Frame();
  f.extract = [](FrameElement&, Json::Value& doc, int&) {
    doc["names"].append("one");  // read before the step failed
    return 6;
  };
  EXPECT_EQ(6, Run(f, Input(dbPath_)));
  EXPECT_EQ(1u, log_.Count(3, "ERROR CODE : 6, fail to search item, at line : 102"));
  Json::Value doc = Reported();
  ASSERT_EQ(2u, doc["names"].size());  // the rows read, then the deleted one merged in
  EXPECT_EQ("gone", doc["names"][1].asString());
  EXPECT_TRUE(doc["named"].asBool());

  // Any other failure, or a 6 that packaged nothing, reports nothing.
  for (int code : {3, 6}) {
    SCOPED_TRACE(code);
    HostRecorder host;
    // The document stays null here, which is what sets this 6 apart from the one above.
    f.extract = [code](FrameElement&, Json::Value&, int&) { return code; };
    EXPECT_EQ(code, Run(f, Input(dbPath_)));
    EXPECT_TRUE(host.OfCode(kMsgMessages).empty());
  }
}

TEST_F(DriverFrameTest, DeletedSearchFailuresReportTheUnmergedDocument) {
  struct Case {
    const char* what;
    int searchResult;
    std::string answer;
    int expected;
    size_t parseLines;
  };
  // A search that fails gives 6 and no parse line; an answer that cannot be parsed gives 8 and
  // one. Either way the two live names are still sent.
  const Case cases[] = {
      {"search fails", 1, "", 6, 0},
      {"buffer is not JSON", 0, "[{", 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The callback is static, so messages go to the newest recorder. One per case keeps the counts
    // apart.
    HostRecorder host;
    log_.Clear();
    FakeSearch::result = c.searchResult;
    FakeSearch::answer = c.answer;
    filterCalls_ = 0;
    EXPECT_EQ(c.expected, Run(Frame(), Input(dbPath_)));
    EXPECT_EQ(c.parseLines, log_.Count(3, "fail to parse deleted json, at line : 103"));
    EXPECT_EQ(0, filterCalls_);
    auto messages = host.OfCode(kMsgMessages);
    ASSERT_EQ(1u, messages.size());
    Json::Value doc;
    ASSERT_EQ(0, ParseStringToJson(messages[0].text.c_str(), messages[0].length, doc));
    EXPECT_EQ(2u, doc["names"].size());
  }
}

// The run returns the filter's own 1. With the stop word alone and a filter that returns 0, the
// next stop test gets 0.
TEST_F(DriverFrameTest, StoppedFilterEndsTheRunWithoutReport) {
  filterResult_ = 1;
  control_.word = kDealStop;
  EXPECT_EQ(1, Run(Frame(), Input(dbPath_)));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(0, postCalls_);
}

TEST_F(DriverFrameTest, UnwantedTypeIsMergedButNeitherNamedNorReported) {
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = {kScanTypeContacts};
  }
  EXPECT_EQ(0, Run(Frame(), Input(dbPath_)));
  // The merge takes place whether or not the type is wanted; only the post-step and the report
  // depend on it.
  EXPECT_EQ(1, filterCalls_);
  EXPECT_EQ(0, postCalls_);
  EXPECT_TRUE(host_.Messages().empty());

  // A post-step that runs after the report runs all the same.
  DriverFrame f = Frame();
  f.postStepAfterReport = true;
  EXPECT_EQ(0, Run(f, Input(dbPath_)));
  EXPECT_EQ(1, postCalls_);
}

TEST_F(DriverFrameTest, StopWordAtTheReport) {
  control_.word = kDealStop;
  DriverFrame f = Frame();
  f.postStepAfterReport = true;
  // Stopping at the report is not a failure: the result is 0, but neither the message nor the
  // later post-step follows.
  EXPECT_EQ(0, Run(f, Input(dbPath_)));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_EQ(0, postCalls_);

  // Paused: the report waits until the word changes.
  control_.word = kDealPause;
  std::atomic<bool> released{false};
  std::thread resume([&] {
    usleep(300000);
    // Set before the word changes, so a message sent at any moment after the release finds it
    // true.
    released = true;
    control_.word = kDealRun;
  });
  host_.SetHandler([&](const HostMessage&) { EXPECT_TRUE(released.load()); });
  EXPECT_EQ(0, Run(Frame(), Input(dbPath_)));
  resume.join();
  EXPECT_EQ(1u, host_.OfCode(kMsgMessages).size());
}

TEST_F(DriverFrameTest, ExceptionInsideIsCaught) {
  DriverFrame f = Frame();
  f.postStep = [](Json::Value& first) { first["names"]["x"] = 1; };  // operator[] on an array throws
  EXPECT_EQ(6, Run(f, Input(dbPath_)));
  EXPECT_EQ(1u, log_.Count(1, "SearchItemDataExtend End."));
  // Rebuilding the store at its old path shows that the exception left nothing holding it.
  EXPECT_EQ("", kit::MakeSqliteFromSql(dbPath_, kStore));
}

TEST_F(DriverFrameTest, OwnElementHandlerAndInputHook) {
  DriverFrame f = Frame();
  std::string seen;
  // The hook gets the whole input, so it can read keys that lie outside the row's own list.
  f.onInput = [&seen](const Json::Value& root) { seen = FramePathOf(root, "manifest_db"); };
  // Takes the place of opening and extracting: "a" and "b" are no real stores, yet the run returns
  // 0 and not the open error 2.
  f.handleElement = [](const Json::Value& element, std::vector<Json::Value>& results) {
    Json::Value doc;
    doc["path"] = FramePathOf(element, "item_db");
    results.push_back(doc);
    return 0;
  };
  std::string input = R"({"manifest_db": "/m", "item_backup_dbs": [{"item_db": "a"}, {"item_db": "b"}]})";
  EXPECT_EQ(0, Run(f, input));
  EXPECT_EQ("/m", seen);
  EXPECT_EQ("a", Reported()["path"].asString());  // only the first document is reported
}

}  // namespace
