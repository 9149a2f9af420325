// Stores in WAL mode, with their logs kept as a backup or a copied folder
// keeps them, scanned through the entry points: the backup is left exactly
// as it was, what lives only in a log reaches the host, and the private
// copies the logs were applied to are gone after teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "common/StoreOpener.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

constexpr char kDomain[] = "HomeDomain";
constexpr char kSms[] = "Library/SMS/sms.db";
constexpr char kSmsLog[] =
    "INSERT INTO message (ROWID, guid, text, handle_id, other_handle, service, error, date, is_from_me, "
    "is_read, attributedBody, destination_caller_id, cache_roomnames) VALUES (7, 'LOG-ONLY-0007', "
    "'Sent after the last checkpoint', 1, 0, 'SMS', 0, 631500000000000000, 0, 1, NULL, '+15550100', NULL);"
    "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (1, 7, 631500000000000000);";
constexpr char kRecordings[] = "Media/Recordings/Recordings.db";
constexpr char kRecordingsLog[] =
    "INSERT INTO ZRECORDING VALUES (3, 1, 1, 560100000, 3.5, 'Recorded after the last checkpoint', "
    "'/var/mobile/Media/Recordings/20190312 090000.m4a');";

// How the backup hands the store and its log over.
enum class Input {
  kManifestDb,                // AddTypeBackupFolder; the log is a row of its own
  kManifestMbdb,              // the same with an older manifest
  kCopiedFolder,              // a host's list naming the store of a copied folder
  kCopiedFolderNamingTheLog,  // ... and its log as an entry of its own
  kListNamingALogElsewhere,   // a list naming a log that lies under another name
  kVoiceMemoFolder,           // AddVoiceMemosBackupFolder
};

struct Case {
  const char* what;
  Input input;
  kit::BackupLayout layout;
};

struct Store {
  const char* domain;
  const char* relativePath;
  const char* sample;
  const char* logSql;
  const char* logOnly;    // a text that only the log holds
  const char* committed;  // a text of the main file
  ScanType type;
  CallbackTypeExtend code;
};

const Store kMessages{kDomain, kSms, "sms/sms.sql", kSmsLog, "Sent after the last checkpoint",
                      "Are we still on for Thursday?", kScanTypeMessages, kMsgMessages};
// Bare folders copied from the phone are classified by their stores' names:
// the Voice Memos store is one of those.
const Store kVoiceMemos{"MediaDomain", kRecordings, "voice_memos/Recordings.sql", kRecordingsLog,
                        "Recorded after the last checkpoint", "Lecture notes", kScanTypeVoiceMemos,
                        kMsgVoiceMemos};

bool ThroughManifest(Input input) { return input == Input::kManifestDb || input == Input::kManifestMbdb; }

class StoreLogsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    SalvageSetDeletedRecords(kScanMessages, nullptr, 0);
    ASSERT_TRUE(kit::MakeDirs(temp()));
  }
  void TearDown() override { UninitPackageData(); }

  std::string backup() const { return dir_.Path("backup"); }
  std::string temp() const { return dir_.Path("tmp"); }

  // Lays out the backup of `c` with the store in WAL mode and its log (or,
  // `withLog` false, checkpointed with no log left), and returns the host's
  // list for the cases handed over as a list.
  std::vector<FileInfoItem> Build(const Case& c, const Store& s, bool withLog = true) {
    const std::string rel = s.relativePath;
    std::vector<FileInfoItem> list;
    std::string store, wal;
    switch (c.input) {
      case Input::kManifestDb:
      case Input::kManifestMbdb: {
        const kit::ManifestKind kind =
            c.input == Input::kManifestDb ? kit::ManifestKind::kManifestDb : kit::ManifestKind::kManifestMbdb;
        EXPECT_EQ("", kit::BuildBackup(backup(),
                                       {kit::BackupFile::Bytes(s.domain, rel, "placeholder"),
                                        kit::BackupFile::Bytes(s.domain, rel + "-wal", "placeholder")},
                                       c.layout, kind));
        store = kit::BackupFilePath(backup(), s.domain, rel, c.layout);
        wal = kit::BackupFilePath(backup(), s.domain, rel + "-wal", c.layout);
        break;
      }
      case Input::kCopiedFolder:
      case Input::kCopiedFolderNamingTheLog:
        store = backup() + "/Recordings.db";
        wal = store + "-wal";
        list.push_back({store, "", rel});
        if (c.input == Input::kCopiedFolderNamingTheLog) list.push_back({wal, "", rel + "-wal"});
        break;
      case Input::kListNamingALogElsewhere:
        // Under a name nothing could guess: only the list's entry tells.
        store = kit::BackupFilePath(backup(), s.domain, rel, c.layout);
        wal = backup() + "/logs/0001";
        list.push_back({wal, s.domain, rel + "-wal"});
        list.push_back({store, s.domain, rel});
        break;
      case Input::kVoiceMemoFolder:
        store = backup() + "/Recordings.db";
        wal = store + "-wal";
        break;
    }
    EXPECT_EQ("", kit::MakeSqliteWithLog(store, kit::ReadSample(s.sample), s.logSql, wal));
    if (!withLog) {
      EXPECT_TRUE(kit::RemoveTree(wal));
      if (c.input == Input::kCopiedFolderNamingTheLog || c.input == Input::kListNamingALogElsewhere) {
        list.erase(list.begin() + (c.input == Input::kListNamingALogElsewhere ? 0 : 1));
      }
    }
    return list;
  }

  void Scan(const Case& c, const Store& s, const std::vector<FileInfoItem>& list, bool stop = false) {
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp(), {s.type});
    if (ThroughManifest(c.input)) {
      EXPECT_EQ(0, AddTypeBackupFolder(backup().c_str()));
    } else if (c.input == Input::kVoiceMemoFolder) {
      EXPECT_EQ(0, AddVoiceMemosBackupFolder(backup().c_str()));
    } else {
      kit::AddFileList(list);
    }
    if (stop) StopPackage();
    AddPackageFileFinish();
    if (!stop) {
      EXPECT_TRUE(host_->WaitForCode(kMsgPackageEnd));
    }
    UninitPackageData();
  }

  std::string Reported(CallbackTypeExtend code) const {
    std::string all;
    for (const HostMessage& m : host_->OfCode(code)) all += m.text;
    return all;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  std::unique_ptr<HostRecorder> host_ = std::make_unique<HostRecorder>();
};

TEST_F(StoreLogsEndToEnd, TheLogReachesTheHostAndTheBackupStaysAsItWas) {
  const Case cases[] = {
      {"Manifest.db, subfolders", Input::kManifestDb, kit::BackupLayout::kSubfolders},
      {"Manifest.db, flat", Input::kManifestDb, kit::BackupLayout::kFlat},
      {"Manifest.mbdb", Input::kManifestMbdb, kit::BackupLayout::kFlat},
      {"copied folder, log found beside", Input::kCopiedFolder, kit::BackupLayout::kFlat},
      {"copied folder, log named in the list", Input::kCopiedFolderNamingTheLog, kit::BackupLayout::kFlat},
      {"list naming a log that lies elsewhere", Input::kListNamingALogElsewhere, kit::BackupLayout::kSubfolders},
      {"voice memo folder", Input::kVoiceMemoFolder, kit::BackupLayout::kFlat},
  };
  for (const Case& c : cases) {
    for (const Store* s : {&kMessages, &kVoiceMemos}) {
     for (const bool withLog : {true, false}) {
      const bool byName = c.input == Input::kCopiedFolder || c.input == Input::kCopiedFolderNamingTheLog ||
                          c.input == Input::kVoiceMemoFolder;
      if (byName && s != &kVoiceMemos) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + s->relativePath + (withLog ? ", with its log" : ", no log"));
      kit::RemoveTree(backup());
      host_.reset();
      host_ = std::make_unique<HostRecorder>();
      const std::vector<FileInfoItem> list = Build(c, *s, withLog);
      const auto before = kit::FolderFingerprint(backup());
      ASSERT_FALSE(before.empty());
      Scan(c, *s, list);

      EXPECT_TRUE(host_->OfCode(kMsgError).empty());
      EXPECT_EQ(1u, host_->OfCode(s->code).size());
      const std::string text = Reported(s->code);
      EXPECT_EQ(withLog, text.find(s->logOnly) != std::string::npos) << "the record that lives only in the log";
      EXPECT_NE(std::string::npos, text.find(s->committed));
      // Every file the same bytes, none added (no -shm, no checkpoint).
      EXPECT_EQ(before, kit::FolderFingerprint(backup()));
      EXPECT_TRUE(kit::FolderFingerprint(temp()).empty()) << "private copies left";
      EXPECT_EQ(0u, StoreCopyCount());
     }
    }
  }
}

// The driver whose Begin line the host pauses the scan at (through the
// stop word, once, and not over a stop): the driver then holds its private
// copy at its next look at the word, until the stop. The teardown's first
// line is noted, so the stop can be pressed while it joins the workers.
std::atomic<const char*> g_pause_at{nullptr};
std::atomic<bool> g_teardown_began{false};

void PauseWhenTheDriverBegins(int, const char* line, void*) {
  if (std::strncmp(line, "UninitPackageData, at line", 26) == 0) g_teardown_began.store(true);
  const char* begin = g_pause_at.load();
  if (begin == nullptr || std::strncmp(line, begin, std::strlen(begin)) != 0) return;
  int32_t running = kDealRun;
  if (KoDealControl* word = deal_control.load()) word->word.compare_exchange_strong(running, kDealPause);
}

// Waits (a bound, not a timed check) until `ready` holds.
template <typename Ready>
bool Await(Ready ready) {
  for (int i = 0; i < 30000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

// The host presses stop while the package tears down and a driver reads a
// private copy: in the final pass (Messages without a contacts store), or
// on a worker the teardown is joining (Voice Memos, the input not even
// finished). Nothing is sent for the stopped driver, the package ends
// once, and every copy is gone.
TEST_F(StoreLogsEndToEnd, CopiesAreGoneAfterAStop) {
  struct StopCase {
    const char* what;
    Case input;
    const Store* store;
    const char* begin;
    bool finalPass;
  };
  const StopCase cases[] = {
      {"in the final pass", {"stopped", Input::kManifestDb, kit::BackupLayout::kSubfolders}, &kMessages,
       "SearchSMSDataExtend Begin:", true},
      {"on a worker", {"stopped", Input::kVoiceMemoFolder, kit::BackupLayout::kFlat}, &kVoiceMemos,
       "SearchVoiceMemosDataExtend Begin:", false},
  };
  for (const StopCase& sc : cases) {
    SCOPED_TRACE(sc.what);
    kit::RemoveTree(backup());
    host_.reset();
    host_ = std::make_unique<HostRecorder>();
    Build(sc.input, *sc.store);
    const auto before = kit::FolderFingerprint(backup());
    g_pause_at.store(sc.begin);
    g_teardown_began.store(false);
    SalvageSetLogHook(&PauseWhenTheDriverBegins, nullptr);
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp(), {sc.store->type});
    if (sc.finalPass) {
      EXPECT_EQ(0, AddTypeBackupFolder(backup().c_str()));
      AddPackageFileFinish();
      EXPECT_TRUE(host_->WaitForCode(kMsgPackageEnd));
    } else {
      EXPECT_EQ(0, AddVoiceMemosBackupFolder(backup().c_str()));
    }
    std::thread teardown([] { UninitPackageData(); });
    const bool copyMade = Await([] { return StoreCopyCount() > 0; }) && !kit::FolderFingerprint(temp()).empty();
    const bool inTeardown = Await([] { return g_teardown_began.load(); });
    StopPackage();
    teardown.join();
    SalvageSetLogHook(nullptr, nullptr);
    g_pause_at.store(nullptr);

    EXPECT_TRUE(copyMade) << "no private copy while the driver ran";
    EXPECT_TRUE(inTeardown);
    EXPECT_TRUE(host_->OfCode(sc.store->code).empty()) << "a stopped scan sends no document";
    EXPECT_EQ(1u, host_->OfCode(kMsgPackageEnd).size());
    EXPECT_EQ(before, kit::FolderFingerprint(backup()));
    EXPECT_TRUE(kit::FolderFingerprint(temp()).empty());
    EXPECT_EQ(0u, StoreCopyCount());
  }
}

// A message that lives only in a store's log.
std::string LogOnlyMessage(const std::string& guid, const std::string& text) {
  return "INSERT INTO message (ROWID, guid, text, handle_id, other_handle, service, error, date, is_from_me, "
         "is_read, attributedBody, destination_caller_id, cache_roomnames) VALUES (7, '" + guid + "', '" + text +
         "', 1, 0, 'SMS', 0, 631500000000000000, 0, 1, NULL, '+15550100', NULL);"
         "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (1, 7, 631500000000000000);";
}

// Two phones' backups handed over in two lists of one package: each list
// names the same store path, so a log one list names must be read with
// that list's store only. The first list also carries the address book,
// so that its Messages document goes out before the second list comes.
TEST_F(StoreLogsEndToEnd, AListsLogIsReadWithItsOwnStoreOnly) {
  enum class SecondLog { kNamedInItsList, kNone, kUnderItsBackupNameListed, kUnderItsBackupNameNotListed };
  struct ListCase {
    const char* what;
    SecondLog log;
  };
  const ListCase cases[] = {
      {"each list names its own log", SecondLog::kNamedInItsList},
      {"the second phone has no log", SecondLog::kNone},
      {"the second log under its backup name, in its list", SecondLog::kUnderItsBackupNameListed},
      {"the second log under its backup name, not listed", SecondLog::kUnderItsBackupNameNotListed},
  };
  const std::string firstOnly = "Only in the log of the first phone";
  const std::string secondOnly = "Only in the log of the second phone";
  const std::string rel = kSms;
  const kit::BackupLayout layout = kit::BackupLayout::kSubfolders;
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    kit::RemoveTree(backup());
    host_.reset();
    host_ = std::make_unique<HostRecorder>();
    const std::string first = backup() + "/first";
    const std::string second = backup() + "/second";

    // The first phone: address book, and the store with its log under a
    // name nothing could guess, so only its list's entry tells.
    std::vector<FileInfoItem> firstList;
    for (const char* book : {"AddressBook", "AddressBookImages"}) {
      const std::string bookRel = std::string("Library/AddressBook/") + book + ".sqlitedb";
      const std::string path = kit::BackupFilePath(first, kDomain, bookRel, layout);
      ASSERT_EQ("", kit::MakeSqliteFromSql(path, kit::ReadSample(std::string("contacts/") + book + ".sql")));
      firstList.push_back({path, kDomain, bookRel});
    }
    const std::string firstStore = kit::BackupFilePath(first, kDomain, rel, layout);
    const std::string firstLog = first + "/logs/0001";
    ASSERT_EQ("", kit::MakeSqliteWithLog(firstStore, kit::ReadSample("sms/sms.sql"),
                                         LogOnlyMessage("LOG-FIRST-0007", firstOnly), firstLog));
    firstList.push_back({firstLog, kDomain, rel + "-wal"});
    firstList.push_back({firstStore, kDomain, rel});

    // The second phone: the same store path, its own log (or none).
    const std::string secondStore = kit::BackupFilePath(second, kDomain, rel, layout);
    const std::string secondLog = c.log == SecondLog::kNamedInItsList
                                      ? second + "/logs/0001"
                                      : kit::BackupFilePath(second, kDomain, rel + "-wal", layout);
    ASSERT_EQ("", kit::MakeSqliteWithLog(secondStore, kit::ReadSample("sms/sms.sql"),
                                         LogOnlyMessage("LOG-SECOND-0007", secondOnly), secondLog));
    std::vector<FileInfoItem> secondList{{secondStore, kDomain, rel}};
    if (c.log == SecondLog::kNone) {
      ASSERT_TRUE(kit::RemoveTree(secondLog));
    }
    if (c.log == SecondLog::kNamedInItsList || c.log == SecondLog::kUnderItsBackupNameListed) {
      secondList.push_back({secondLog, kDomain, rel + "-wal"});
    }
    const auto before = kit::FolderFingerprint(backup());

    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp(), {kScanTypeMessages});
    EXPECT_EQ(0, kit::AddFileList(firstList));
    EXPECT_TRUE(host_->WaitForCode(kMsgMessages)) << "the first phone's messages before the second list";
    EXPECT_EQ(0, kit::AddFileList(secondList));
    AddPackageFileFinish();
    EXPECT_TRUE(host_->WaitForCode(kMsgPackageEnd));
    UninitPackageData();

    EXPECT_TRUE(host_->OfCode(kMsgError).empty());
    const std::vector<HostMessage> documents = host_->OfCode(kMsgMessages);
    ASSERT_EQ(2u, documents.size());
    const std::string& firstDoc = documents[0].text;
    const std::string& secondDoc = documents[1].text;
    EXPECT_NE(std::string::npos, firstDoc.find(firstOnly)) << "the first list's log, read with its store";
    EXPECT_EQ(std::string::npos, firstDoc.find(secondOnly));
    EXPECT_EQ(std::string::npos, secondDoc.find(firstOnly)) << "the first list's log read with another store";
    EXPECT_EQ(c.log != SecondLog::kNone, secondDoc.find(secondOnly) != std::string::npos);
    for (const std::string* doc : {&firstDoc, &secondDoc}) {
      EXPECT_NE(std::string::npos, doc->find("Are we still on for Thursday?"));
    }
    EXPECT_EQ(before, kit::FolderFingerprint(backup()));
    EXPECT_EQ(0u, StoreCopyCount());
  }
}

// The same with two phones' backup folders, whose manifests list each log
// as a row of its own.
TEST_F(StoreLogsEndToEnd, ABackupsLogIsReadWithItsOwnStoreOnly) {
  const std::string firstOnly = "Only in the log of the first phone";
  const std::string secondOnly = "Only in the log of the second phone";
  const std::string rel = kSms;
  const kit::BackupLayout layout = kit::BackupLayout::kSubfolders;
  for (const bool secondHasLog : {false, true}) {
    SCOPED_TRACE(secondHasLog ? "each backup has its log" : "the second backup has no log");
    kit::RemoveTree(backup());
    host_.reset();
    host_ = std::make_unique<HostRecorder>();
    const std::string first = backup() + "/first";
    const std::string second = backup() + "/second";
    std::vector<kit::BackupFile> firstFiles;
    for (const char* book : {"AddressBook", "AddressBookImages"}) {
      firstFiles.push_back(kit::BackupFile::Sql(kDomain, std::string("Library/AddressBook/") + book + ".sqlitedb",
                                                kit::ReadSample(std::string("contacts/") + book + ".sql")));
    }
    for (const std::string& name : {rel, rel + "-wal"}) {
      firstFiles.push_back(kit::BackupFile::Bytes(kDomain, name, "placeholder"));
    }
    ASSERT_EQ("", kit::BuildBackup(first, firstFiles, layout));
    ASSERT_EQ("", kit::MakeSqliteWithLog(kit::BackupFilePath(first, kDomain, rel, layout),
                                         kit::ReadSample("sms/sms.sql"), LogOnlyMessage("LOG-FIRST-0007", firstOnly),
                                         kit::BackupFilePath(first, kDomain, rel + "-wal", layout)));
    std::vector<kit::BackupFile> secondFiles{kit::BackupFile::Bytes(kDomain, rel, "placeholder")};
    if (secondHasLog) secondFiles.push_back(kit::BackupFile::Bytes(kDomain, rel + "-wal", "placeholder"));
    ASSERT_EQ("", kit::BuildBackup(second, secondFiles, layout));
    const std::string secondStore = kit::BackupFilePath(second, kDomain, rel, layout);
    const std::string secondLog = kit::BackupFilePath(second, kDomain, rel + "-wal", layout);
    ASSERT_EQ("", kit::MakeSqliteWithLog(secondStore, kit::ReadSample("sms/sms.sql"),
                                         LogOnlyMessage("LOG-SECOND-0007", secondOnly), secondLog));
    if (!secondHasLog) {
      ASSERT_TRUE(kit::RemoveTree(secondLog));
    }
    const auto before = kit::FolderFingerprint(backup());

    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp(), {kScanTypeMessages});
    EXPECT_EQ(0, AddTypeBackupFolder(first.c_str()));
    EXPECT_TRUE(host_->WaitForCode(kMsgMessages)) << "the first phone's messages before the second backup";
    EXPECT_EQ(0, AddTypeBackupFolder(second.c_str()));
    AddPackageFileFinish();
    EXPECT_TRUE(host_->WaitForCode(kMsgPackageEnd));
    UninitPackageData();

    EXPECT_TRUE(host_->OfCode(kMsgError).empty());
    const std::vector<HostMessage> documents = host_->OfCode(kMsgMessages);
    ASSERT_EQ(2u, documents.size());
    EXPECT_NE(std::string::npos, documents[0].text.find(firstOnly));
    EXPECT_EQ(std::string::npos, documents[0].text.find(secondOnly));
    EXPECT_EQ(std::string::npos, documents[1].text.find(firstOnly)) << "the first backup's log read with another store";
    EXPECT_EQ(secondHasLog, documents[1].text.find(secondOnly) != std::string::npos);
    EXPECT_EQ(before, kit::FolderFingerprint(backup()));
    EXPECT_EQ(0u, StoreCopyCount());
  }
}

TEST_F(StoreLogsEndToEnd, NoRoomForTheCopyIsTheDriversOpenError) {
  const Case c{"no room", Input::kManifestDb, kit::BackupLayout::kSubfolders};
  Build(c, kMessages);
  const auto before = kit::FolderFingerprint(backup());
  // A temporary "folder" that is a file: no copy can be made in it.
  ASSERT_TRUE(kit::RemoveTree(temp()));
  ASSERT_TRUE(kit::WriteFile(temp(), "not a folder"));
  Scan(c, kMessages, {});
  EXPECT_TRUE(host_->OfCode(kMsgMessages).empty());
  const std::vector<HostMessage> errors = host_->OfCode(kMsgError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(2, kit::ParseJson(errors[0].text)["error_code"].asInt());
  EXPECT_EQ(before, kit::FolderFingerprint(backup()));
}

TEST_F(StoreLogsEndToEnd, ALogBesideAStoreNotInWalModeIsHarmless) {
  const Case c{"journal mode", Input::kManifestDb, kit::BackupLayout::kSubfolders};
  ASSERT_EQ("", kit::BuildBackup(backup(),
                                 {kit::BackupFile::Sql(kDomain, kSms, kit::ReadSample("sms/sms.sql")),
                                  kit::BackupFile::Bytes(kDomain, std::string(kSms) + "-wal",
                                                         std::string(8192, '\x37'))},
                                 c.layout));
  const auto before = kit::FolderFingerprint(backup());
  Scan(c, kMessages, {});
  EXPECT_TRUE(host_->OfCode(kMsgError).empty());
  EXPECT_NE(std::string::npos, Reported(kMsgMessages).find("Are we still on for Thursday?"));
  EXPECT_EQ(before, kit::FolderFingerprint(backup()));
  EXPECT_TRUE(kit::FolderFingerprint(temp()).empty());
}

}  // namespace
