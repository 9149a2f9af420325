// The backup-folder calls as the host makes them: a package is started, a
// folder handed over, and the lists that reach the worker pool recorded in
// place of the per-file dealing.
#include "api/BackupFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PoolProbe.h"
#include "kit/TestKit.h"

namespace {

using kit::BackupFile;
using kit::BackupLayout;
using kit::ManifestKind;

// One queued list as (source path, relative path, domain) triples.
using Triple = std::tuple<std::string, std::string, std::string>;
using List = std::vector<Triple>;

const char* const kSmsPath = "Library/SMS/sms.db";
const char* const kNotesDomain = "AppDomainGroup-group.com.apple.notes";
const char* const kNotesPath = "NoteStore.sqlite";

// The order counts: a Manifest.mbdb is written in this order, and the tests that cut it rely on
// the notes store being the second record.
std::vector<BackupFile> TwoStores() {
  return {BackupFile::Bytes("HomeDomain", kSmsPath, "sms"),
          BackupFile::Bytes(kNotesDomain, kNotesPath, "notes")};
}

// The name a file has on disk inside a backup, without any subfolder in front.
std::string Name(const std::string& domain, const std::string& rel) {
  return DeviceFileName2BackupName(domain, rel);
}

// The probe's action copies each item a worker takes into lists_, and Lists() ends the package and
// returns the result. Flags such as is_device_backup are globals, so a test with several cases
// puts back those it changed, empties lists_ and calls SetUp again for each case.
class BackupFolderIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before StartPackage, so that no item can reach the pool while there is nothing to
    // record it.
    probe_.SetAction([this](const PackageFileItem& item) {
      List list;
      for (const FileItem& f : item.files) list.emplace_back(f.src_fullpath, f.relative_fullpath, f.domain);
      // Several workers run this action at once. The list is built before the lock is taken, so
      // the lock covers just the shared vector.
      std::lock_guard<std::mutex> lock(mutex_);
      lists_.push_back(std::move(list));
    });
    InitPackageData("brindle-tests", config_.path().c_str(), temp_.path().c_str());
    StartPackage(&kit::HostRecorder::Callback);
  }
  // Runs before the members are destroyed. The probe's action uses mutex_ and lists_, so the pool
  // has to be finished by then.
  void TearDown() override { UninitPackageData(); }

  // Ends the package and returns every list the pool took, sorted (several
  // workers take them at once, so their order is not kept).
  std::vector<List> Lists() {
    // Ending the package first lets the workers take what is still queued. Nothing more can be
    // handed over afterwards without another SetUp, and lists_ keeps its content until the test
    // clears it.
    AddPackageFileFinish();
    UninitPackageData();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<List> lists = lists_;
    std::sort(lists.begin(), lists.end());
    return lists;
  }

  // Returns a copy made under the lock, so the comparison runs on a set no other thread can
  // change.
  static std::unordered_set<ScanType> Wanted() {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    return need_scan_set;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir config_;
  kit::TempDir temp_;
  kit::TempDir backup_;
  kit::LogCapture log_;
  kit::HostRecorder host_;
  kit::PoolProbe probe_;
  std::mutex mutex_;
  std::vector<List> lists_;
};

// Brings expected lists into the order Lists() returns. Just the outer order is normalised: the
// files within one list must still match in sequence.
std::vector<List> Sorted(std::vector<List> lists) {
  std::sort(lists.begin(), lists.end());
  return lists;
}

// The sorted comparison proves which lists were queued and how the rows were split between them,
// one file to a list. It does not look at the order in which they were queued.
TEST_F(BackupFolderIntake, AManifestDbBackupQueuesOneListPerRowAndTheManifestLast) {
  struct Case {
    const char* what;
    BackupLayout layout;
    bool subfolders;  // has_subdirectory afterwards
  };
  const Case cases[] = {
      {"files in two-character subfolders", BackupLayout::kSubfolders, true},
      {"files flat in the folder", BackupLayout::kFlat, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    ASSERT_EQ("", kit::BuildBackup(backup.path(), TwoStores(), c.layout));
    // gtest has already run this once before the first case. Later cases need it because Lists()
    // uninitialised the package.
    SetUp();
    EXPECT_EQ(kFolderQueued, AddBackupFolder(backup.path().c_str()));
    EXPECT_FALSE(is_device_backup);
    EXPECT_FALSE(is_low_ios_ver);
    EXPECT_EQ(c.subfolders, has_subdirectory.load());
    // Nothing was asked for beforehand, so kScanTypeAll can only come from AddBackupFolder itself.
    EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeAll}), Wanted());

    const std::string sms = kit::BackupFilePath(backup.path(), "HomeDomain", kSmsPath, c.layout);
    const std::string notes = kit::BackupFilePath(backup.path(), kNotesDomain, kNotesPath, c.layout);
    EXPECT_EQ(Sorted({{Triple{sms, kSmsPath, "HomeDomain"}},
                      {Triple{notes, kNotesPath, kNotesDomain}},
                      {Triple{backup.path() + "/Manifest.db", "", ""}}}),
              Lists());
    // The flat case leaves has_subdirectory false. Both are put back so that a case never inherits
    // the outcome of the one before it.
    lists_.clear();
    has_subdirectory = true;
  }
}

// Six rows go in: two stores, a domain root, a folder, one with a NULL domain and one with a NULL
// file id. The root and the two NULL rows are dropped, which leaves three lists, and the
// manifest's own list makes four.
TEST_F(BackupFolderIntake, ManifestRowsThatNameNoFileAreSkippedOrQueuedFlat) {
  std::vector<BackupFile> files = TwoStores();
  files.push_back(BackupFile::Folder("HomeDomain", ""));             // a domain root
  files.push_back(BackupFile::Folder("HomeDomain", "Library/SMS"));  // a folder: no file on disk
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), files, BackupLayout::kSubfolders));
  kit::SqliteDb manifest(backup_.Path("Manifest.db"));
  ASSERT_EQ("", manifest.Exec("INSERT INTO Files VALUES ('" + std::string(40, 'a') +
                              "', NULL, 'Library/x.db', 1, NULL);"
                              "INSERT INTO Files VALUES (NULL, 'HomeDomain', 'Library/y.db', 1, NULL);"));

  EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str()));
  EXPECT_TRUE(has_subdirectory);  // the folder row's file lies in neither layout
  // The stores lie in two-character subfolders, but this row has no file in either place, so the
  // path falls back to the flat form directly under the backup folder.
  const std::string folderRow = backup_.Path(Name("HomeDomain", "Library/SMS"));
  const std::vector<List> lists = Lists();
  ASSERT_EQ(4u, lists.size());
  EXPECT_NE(lists.end(), std::find(lists.begin(), lists.end(),
                                   List{Triple{folderRow, "Library/SMS", "HomeDomain"}}));
}

TEST_F(BackupFolderIntake, AFileIdThatIsNotABackupNameIsNeverOpened) {
  // Files a crafted manifest could point at, outside the backup.
  kit::TempDir outside;
  // The file really exists, so a row that was followed would find something to open.
  ASSERT_TRUE(kit::WriteFile(outside.Path("secret.db"), "x"));
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), TwoStores(), BackupLayout::kSubfolders));
  // substr(1) drops the leading slash so the absolute path can be appended. With a backup at
  // /tmp/b and the other folder at /tmp/o, the id joined to the backup gives
  // /tmp/b/../../tmp/o/secret.db, which is /tmp/o/secret.db.
  const std::string escape = "../../" + outside.path().substr(1) + "/secret.db";
  // A backup name is 40 hexadecimal digits, and each entry breaks that in its own way. The one
  // with "zz" has the right length, 20 + 2 + 18 = 40, so a length test alone would let it through.
  // The last is an empty string, which SQLite keeps distinct from NULL.
  const std::string hostile[] = {
      escape,
      std::string(39, 'a'),                       // one digit short
      std::string(41, 'a'),                       // one digit too many
      std::string(39, 'a') + "/",                 // a separator in place of a digit
      std::string(20, 'a') + "zz" + std::string(18, 'a'),
      "",
  };
  kit::SqliteDb manifest(backup_.Path("Manifest.db"));
  for (const std::string& id : hostile) {
    sqlite3_stmt* stmt = nullptr;
    // The id is bound as a parameter so that it reaches the table exactly as written, with no
    // quoting in between.
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(manifest.get(),
                                            "INSERT INTO Files VALUES (?1, 'HomeDomain', 'Library/evil.db', 1, NULL)",
                                            -1, &stmt, nullptr));
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the statement does not
    // depend on the string's lifetime.
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt));
    sqlite3_finalize(stmt);
  }
  // Upper-case digits still name a file.
  const std::string upper(40, 'A');
  // The subfolder is "AA" and not "aa": it is the first two characters of the id as the row spells
  // it, which matters on a case-sensitive file system.
  ASSERT_TRUE(kit::WriteFile(backup_.Path("AA/" + upper), "x"));
  ASSERT_EQ("", manifest.Exec("INSERT INTO Files VALUES ('" + upper + "', 'HomeDomain', 'Library/up.db', 1, NULL)"));

  EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str()));
  const std::vector<List> lists = Lists();
  EXPECT_EQ(4u, lists.size());  // the two stores, the upper-case row, the manifest
  for (const List& list : lists) {
    for (const Triple& file : list) EXPECT_NE("Library/evil.db", std::get<1>(file));
  }
  // One log line for each bad id, six in all, so none was dropped silently or reported twice.
  EXPECT_EQ(std::size(hostile), log_.Count(3, "is not a backup name, row skipped"));
  // The message quotes the id it rejected, which is how the entry with the separator can be picked
  // out from the others.
  EXPECT_EQ(1u, log_.Count(3, "\"" + std::string(39, 'a') + "/\""));
}

// A manifest at the top wins over one in Snapshot, and Snapshot is tried when the top has none.
// The file paths must then be built from the folder where the manifest was found.
TEST_F(BackupFolderIntake, TheFirstManifestOfTheProbeOrderIsUsed) {
  struct Case {
    const char* what;
    std::vector<std::string> places;  // where manifests are built: "" top, "Snapshot"
    ManifestKind kind;
    const char* base;                 // "" the folder itself, "Snapshot"
    const char* manifest;
  };
  const Case cases[] = {
      {"top and Snapshot Manifest.db: the top one", {"", "Snapshot"}, ManifestKind::kManifestDb, "",
       "Manifest.db"},
      {"only Snapshot/Manifest.db", {"Snapshot"}, ManifestKind::kManifestDb, "Snapshot", "Manifest.db"},
      {"only Snapshot/Manifest.mbdb", {"Snapshot"}, ManifestKind::kManifestMbdb, "Snapshot",
       "Manifest.mbdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    // Matches how the two formats are looked up: files listed by a lone Manifest.mbdb are expected
    // flat, those of a Manifest.db in subfolders.
    const BackupLayout layout =
        c.kind == ManifestKind::kManifestMbdb ? BackupLayout::kFlat : BackupLayout::kSubfolders;
    for (const std::string& place : c.places) {
      const std::string folder = place.empty() ? backup.path() : backup.Path(place);
      ASSERT_EQ("", kit::BuildBackup(folder, TwoStores(), layout, c.kind));
    }
    SetUp();
    EXPECT_EQ(kFolderQueued, AddBackupFolder(backup.path().c_str()));
    EXPECT_EQ(c.kind == ManifestKind::kManifestMbdb, is_low_ios_ver.load());
    const std::string base = *c.base ? backup.Path(c.base) : backup.path();
    const std::string sms = kit::BackupFilePath(base, "HomeDomain", kSmsPath, layout);
    // Two paths are searched for among all lists, since the number of lists differs by format: one
    // for each row with Manifest.db, one for all records with Manifest.mbdb.
    bool smsQueued = false;
    bool manifestQueued = false;
    for (const List& list : Lists()) {
      for (const Triple& file : list) {
        smsQueued |= std::get<0>(file) == sms;
        manifestQueued |= std::get<0>(file) == base + "/" + c.manifest;
      }
    }
    EXPECT_TRUE(smsQueued);
    EXPECT_TRUE(manifestQueued);
    lists_.clear();
    // A Manifest.mbdb case sets this flag, and a Manifest.db case placed after it would otherwise
    // start with it on.
    is_low_ios_ver = false;
  }
}

// Unlike the rows of a Manifest.db, the records travel together in a single list, and the folder
// record stays in it although it has no file on disk. The manifest still gets a list of its own.
TEST_F(BackupFolderIntake, AManifestMbdbBackupQueuesAllItsFilesInOneList) {
  std::vector<BackupFile> files = TwoStores();
  files.push_back(BackupFile::Folder("HomeDomain", "Library/SMS"));
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), files, BackupLayout::kFlat, ManifestKind::kManifestMbdb));

  EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str()));
  EXPECT_TRUE(is_low_ios_ver);
  EXPECT_FALSE(is_device_backup);
  // Every record, in file order, flat under its backup name.
  const List records = {
      Triple{backup_.Path(Name("HomeDomain", kSmsPath)), kSmsPath, "HomeDomain"},
      Triple{backup_.Path(Name(kNotesDomain, kNotesPath)), kNotesPath, kNotesDomain},
      Triple{backup_.Path(Name("HomeDomain", "Library/SMS")), "Library/SMS", "HomeDomain"},
  };
  EXPECT_EQ(Sorted({records, {Triple{backup_.Path("Manifest.mbdb"), "", ""}}}), Lists());
}

// The 69 documents the host received for the manifest.
std::vector<Json::Value> ManifestErrors(const kit::HostRecorder& host) {
  std::vector<Json::Value> errors;
  for (const HostMessage& m : host.OfCode(kMsgError)) {
    Json::Value error;
    // A text that does not parse is passed over, as is an error of another search type. Callers
    // check the number returned, so a missing manifest error shows up there.
    if (ParseStringToJson(m.text.c_str(), static_cast<int>(m.text.size()), error) == 0 &&
        error["search_type"].asString() == "manifest") {
      errors.push_back(error);
    }
  }
  return errors;
}

TEST_F(BackupFolderIntake, ADamagedManifestMbdbHandsOverTheRecordsBeforeTheDamage) {
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), TwoStores(), BackupLayout::kFlat, ManifestKind::kManifestMbdb));
  const std::string mbdb = backup_.Path("Manifest.mbdb");
  std::string bytes = kit::ReadFile(mbdb);
  // Cut inside the second record's relative path.
  const size_t second = bytes.find(kNotesDomain);
  ASSERT_NE(std::string::npos, second);
  // The cut keeps five bytes after the domain: the two-byte length of the path and its first three
  // characters, "Not". The length then promises more than the file holds.
  ASSERT_TRUE(kit::WriteFile(mbdb, bytes.substr(0, second + std::string(kNotesDomain).size() + 5)));

  EXPECT_EQ(6, AddBackupFolder(backup_.path().c_str()));
  // The damage does not discard what was read before it, and the manifest is queued even though
  // the call returns an error.
  EXPECT_EQ(Sorted({{Triple{backup_.Path(Name("HomeDomain", kSmsPath)), kSmsPath, "HomeDomain"}},
                    {Triple{mbdb, "", ""}}}),
            Lists());
  const std::vector<Json::Value> errors = ManifestErrors(host_);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(6, errors[0]["error_code"].asInt());
  EXPECT_EQ(225, errors[0]["line"].asInt());
}

// A half-written backup leaves its Manifest.mbdb cut anywhere: every
// record whose domain and path lie before the cut is handed over and the
// damage is reported, down to a file cut inside its signature. (A cut that
// falls exactly between records leaves a manifest that is whole as far as
// anyone can tell.)
TEST_F(BackupFolderIntake, AManifestMbdbCutAnywhereIsReported) {
  // Works out from the record format what each cut should still yield, then tries the cuts one
  // byte at a time.
  const std::vector<BackupFile> files = TwoStores();
  kit::TempDir built;
  ASSERT_EQ("", kit::BuildBackup(built.path(), files, BackupLayout::kFlat, ManifestKind::kManifestMbdb));
  const std::string whole = kit::ReadFile(built.Path("Manifest.mbdb"));
  // Where each record's relative path ends, and where the record ends.
  std::vector<size_t> pathEnds;
  std::vector<size_t> recordEnds;
  // The signature takes the first six bytes, so the first record starts at offset 6.
  size_t at = 6;
  for (const BackupFile& f : files) {
    kit::MbdbRecord record;
    record.domain = f.domain;
    record.relativePath = f.relativePath;
    // The 4 is the two-byte length in front of the domain plus the one in front of the path. For
    // the first record that gives 6 + 4 + 10 + 18 = 38.
    pathEnds.push_back(at + 4 + f.domain.size() + f.relativePath.size());
    at += kit::MbdbRecordBytes(record).size();
    recordEnds.push_back(at);
  }
  // Confirms that the computed offsets match the file actually built; if they did not, the
  // expectations below would test the wrong cuts.
  ASSERT_EQ(whole.size(), at);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // A cut at 6 leaves a signature with no records, which reads as a complete manifest just like
    // a cut at a record's end. Cut 0, an empty file, is not skipped and must be reported.
    if (cut == 6 || std::find(recordEnds.begin(), recordEnds.end(), cut) != recordEnds.end()) continue;
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    kit::TempDir backup;
    ASSERT_EQ("", kit::BuildBackup(backup.path(), files, BackupLayout::kFlat, ManifestKind::kManifestMbdb));
    ASSERT_TRUE(kit::WriteFile(backup.Path("Manifest.mbdb"), whole.substr(0, cut)));
    SetUp();
    kit::HostRecorder host;
    // A file cut inside its signature gives this code too, whereas a signature with wrong bytes
    // gives kFolderNotMbdb.
    EXPECT_EQ(kResultStepFailed, AddBackupFolder(backup.path().c_str()));
    List records;
    for (size_t i = 0; i < files.size(); ++i) {
      // The rest of a record after its path is not needed to hand the file over. A cut at 38 keeps
      // bytes 0 to 37 and so yields the first store, while a cut at 37 yields nothing.
      if (cut < pathEnds[i]) break;
      records.emplace_back(backup.Path(Name(files[i].domain, files[i].relativePath)), files[i].relativePath,
                           files[i].domain);
    }
    // When no record survives, `records` is empty and the comparison still expects that empty list
    // beside the manifest's own.
    EXPECT_EQ(Sorted({records, {Triple{backup.Path("Manifest.mbdb"), "", ""}}}), Lists());
    const std::vector<Json::Value> errors = ManifestErrors(host);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(kResultStepFailed, errors[0]["error_code"].asInt());
    lists_.clear();
  }
}

// The call succeeds through the second manifest, yet the host is still told what was wrong with
// the first. The flag for old backups stays off, and the files are looked for in subfolders even
// though a Manifest.mbdb supplied their names.
TEST_F(BackupFolderIntake, ABrokenManifestDbIsStoodInForByTheManifestMbdbBesideIt) {
  struct Case {
    const char* what;
    std::string dbBytes;  // what lies in Manifest.db; "" for a folder SQLite cannot open
    int dbCode;           // the Manifest.db's failure, told in the 69
  };
  const Case cases[] = {{"a Manifest.db that is no database", std::string(4096, 'x'), SQLITE_NOTADB},
                        {"a Manifest.db that cannot be opened", "", kFolderCannotOpenDb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    // The files lie in subfolders, as newer backups keep them.
    ASSERT_EQ("", kit::BuildBackup(backup.path(), TwoStores(), BackupLayout::kSubfolders, ManifestKind::kManifestMbdb));
    if (c.dbBytes.empty()) {
      // A folder bearing the database's name exists on disk but cannot be opened by SQLite as a
      // file.
      ASSERT_TRUE(kit::MakeDirs(backup.Path("Manifest.db")));
    } else {
      ASSERT_TRUE(kit::WriteFile(backup.Path("Manifest.db"), c.dbBytes));
    }
    SetUp();
    kit::HostRecorder host;
    is_low_ios_ver = false;
    EXPECT_EQ(kFolderQueued, AddBackupFolder(backup.path().c_str()));
    EXPECT_FALSE(is_low_ios_ver) << "still a newer backup";
    const std::string sms = Name("HomeDomain", kSmsPath);
    const std::string notes = Name(kNotesDomain, kNotesPath);
    // Each path is the first two characters of the backup name, a slash and the full name. Both
    // files share one list, as records of a Manifest.mbdb do, and the manifest queued is the one
    // that was read, not the broken Manifest.db.
    EXPECT_EQ(Sorted({{Triple{backup.Path(sms.substr(0, 2) + "/" + sms), kSmsPath, "HomeDomain"},
                       Triple{backup.Path(notes.substr(0, 2) + "/" + notes), kNotesPath, kNotesDomain}},
                      {Triple{backup.Path("Manifest.mbdb"), "", ""}}}),
              Lists());
    const std::vector<Json::Value> errors = ManifestErrors(host);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(c.dbCode, errors[0]["error_code"].asInt());
    lists_.clear();
  }
}

// Whether the manifest is queued depends on how far the call got. A Manifest.db that cannot be
// opened queues nothing, one that opens but cannot be read is still queued, and a Manifest.mbdb is
// queued even when it is unreadable.
TEST_F(BackupFolderIntake, ManifestFailuresGiveTheirCodes) {
  struct Case {
    const char* what;
    const char* file;   // written at the top of the folder
    std::string bytes;
    bool folder;        // make `file` a folder instead
    int result;
    size_t lists;       // lists queued: the manifest item, or nothing
  };
  // SQLite opens an empty file as a database without tables, so that case fails at the query with
  // SQLITE_ERROR and not at opening. The 600 bytes of "x" are no database header, which gives
  // SQLITE_NOTADB.
  const Case cases[] = {
      {"an empty folder", nullptr, "", false, kFolderNoManifest, 0},
      {"a Manifest.db SQLite cannot open", "Manifest.db", "", true, kFolderCannotOpenDb, 0},
      {"a Manifest.db that is no database", "Manifest.db", std::string(600, 'x'), false, SQLITE_NOTADB, 1},
      {"a Manifest.db without the Files table", "Manifest.db", "", false, SQLITE_ERROR, 1},
      {"a Manifest.mbdb without its signature", "Manifest.mbdb", "mbdx\x05\x00", false, kFolderNotMbdb, 1},
      {"an unreadable Manifest.mbdb", "Manifest.mbdb", "", true, kFolderNoManifest, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir backup;
    if (c.file != nullptr && c.folder) {
      ASSERT_TRUE(kit::MakeDirs(backup.Path(c.file)));
    }
    if (c.file != nullptr && !c.folder) {
      ASSERT_TRUE(kit::WriteFile(backup.Path(c.file), c.bytes));
    }
    SetUp();
    // Switched on beforehand to show that the call turns it off even when it goes on to fail.
    is_photo_folder = true;
    EXPECT_EQ(c.result, AddBackupFolder(backup.path().c_str()));
    EXPECT_FALSE(is_photo_folder);
    // The flag stays on just for the empty folder. Finding a manifest, however damaged, is enough
    // to treat the folder as a backup.
    EXPECT_EQ(c.file == nullptr, is_device_backup.load());
    const std::vector<List> lists = Lists();
    ASSERT_EQ(c.lists, lists.size());
    if (c.lists == 1) {
      EXPECT_EQ((List{Triple{backup.Path(c.file), "", ""}}), lists[0]);
    }
    lists_.clear();
    is_device_backup = true;
  }
  // The log is not cleared between cases, so this count covers all six of them.
  EXPECT_EQ(2u, log_.Count(3, "old ios version fetch fail."));
}

// The link points at a complete, readable backup manifest, so the refusal can only come from where
// it leads. The result is the same code as for a manifest that cannot be opened.
TEST_F(BackupFolderIntake, AManifestLinkedOutsideTheBackupIsNotOpened) {
  for (const char* name : {"Manifest.db", "Manifest.mbdb"}) {
    SCOPED_TRACE(name);
    kit::TempDir outside, backup;
    ASSERT_EQ("", kit::BuildBackup(outside.path(), TwoStores(), BackupLayout::kFlat,
                                   std::string(name) == "Manifest.db" ? ManifestKind::kManifestDb
                                                                      : ManifestKind::kManifestMbdb));
    ASSERT_EQ(0, symlink(outside.Path(name).c_str(), backup.Path(name).c_str()));
    const std::string before = kit::ReadFile(outside.Path(name));
    SetUp();
    // Clears the lines of the first pass, which would otherwise satisfy the check for the second
    // one.
    log_.Clear();
    const int rc = AddBackupFolder(backup.path().c_str());
    EXPECT_EQ(std::string(name) == "Manifest.db" ? kFolderCannotOpenDb : kFolderNoManifest, rc);
    EXPECT_TRUE(log_.Contains("symbolic link leading outside the backup folder", 3));
    // No row of the outside manifest was queued.
    for (const List& list : Lists()) {
      // A list naming the link itself is accepted, and so is no list at all; a row taken from the
      // outside manifest would carry another path.
      for (const Triple& file : list) EXPECT_EQ(backup.Path(name), std::get<0>(file));
    }
    lists_.clear();
    // Opening a database can change its file, so the bytes are compared as well.
    EXPECT_EQ(before, kit::ReadFile(outside.Path(name)));
  }
}

// The calls differ in what they do before testing for null. AddTypeBackupFolder changes nothing,
// while AddBackupFolder has by then added kScanTypeAll to the wanted types.
TEST_F(BackupFolderIntake, ANullFolder) {
  AddTypeNeedScan(kScanTypeNotes);
  is_photo_folder = true;
  EXPECT_EQ(kFolderNull, AddTypeBackupFolder(nullptr));
  EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeNotes}), Wanted());
  EXPECT_TRUE(is_photo_folder);  // the null test comes before anything changes
  EXPECT_EQ(kFolderNull, AddBackupFolder(nullptr));
  EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeNotes, kScanTypeAll}), Wanted());
  EXPECT_EQ(kFolderNull, AddPhotoBackupFolder(nullptr));
  EXPECT_EQ(kFolderNull, AddVoiceMemosBackupFolder(nullptr));
  EXPECT_TRUE(Lists().empty());
  for (const char* line : {"AddBackupFolder, at line 225", "AddTypeBackupFolder, at line 435",
                           "AddPhotoBackupFolder, at line 349", "AddVoiceMemosBackupFolder, at line 385"}) {
    // Exactly one line each, so AddBackupFolder does not also log the null through the typed call.
    EXPECT_EQ(1u, log_.Count(1, line)) << line;
  }
}

TEST_F(BackupFolderIntake, TheTypedCallQueuesNoManifestAndWantsNothingMore) {
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), TwoStores(), BackupLayout::kSubfolders));
  AddTypeNeedScan(kScanTypeMessages);
  EXPECT_EQ(kFolderQueued, AddTypeBackupFolder(backup_.path().c_str()));
  EXPECT_FALSE(is_device_backup);
  EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeMessages}), Wanted());
  const std::vector<List> lists = Lists();
  ASSERT_EQ(2u, lists.size());
  // Manifest items carry an empty relative path, so a non-empty one in both lists shows that
  // neither is the manifest.
  for (const List& list : lists) EXPECT_NE("", std::get<1>(list.at(0)));
}

TEST_F(BackupFolderIntake, APhotoFolderQueuesItsTwoFilesInOneList) {
  struct Case {
    const char* what;
    bool photos;
    bool thumbnails;
    int result;
  };
  const Case cases[] = {
      {"both files", true, true, kFolderQueued},
      {"no thumbnail configuration: still listed", true, false, kFolderQueued},
      {"no Photos.sqlite", false, true, kFolderNoManifest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir folder;
    if (c.photos) {
      ASSERT_TRUE(kit::WriteFile(folder.Path("Photos.sqlite"), "p"));
    }
    if (c.thumbnails) {
      ASSERT_TRUE(kit::WriteFile(folder.Path("Thumbnails/thumbnailConfiguration"), "t"));
    }
    SetUp();
    EXPECT_EQ(c.result, AddPhotoBackupFolder(folder.path().c_str()));
    EXPECT_EQ(c.photos, is_photo_folder.load());
    EXPECT_TRUE(is_device_backup);
    // The type is added even when the folder turns out to hold no Photos.sqlite, unlike
    // is_photo_folder, which is set on success.
    EXPECT_EQ((std::unordered_set<ScanType>{kScanTypePhotos}), Wanted());
    std::vector<List> expected;
    if (c.photos) {
      expected.push_back({Triple{folder.Path("Photos.sqlite"), "Media/PhotoData/Photos.sqlite", ""},
                          Triple{folder.Path("Thumbnails/thumbnailConfiguration"),
                                 "Media/PhotoData/Thumbnails/thumbnailConfiguration", ""}});
    }
    // No sorting is needed, as there is one list at most. Its two files must come in this order,
    // the database first.
    EXPECT_EQ(expected, Lists());
    lists_.clear();
    is_photo_folder = false;
  }
}

// Each store gets its own list, in contrast to the photo folder, and a store that is absent is
// left out instead of being listed. One store is enough for the call to succeed.
TEST_F(BackupFolderIntake, AVoiceMemoFolderQueuesEachStoreThatExists) {
  struct Case {
    const char* what;
    bool recordings;
    bool cloud;
    int result;
  };
  const Case cases[] = {
      {"both stores: two lists", true, true, kFolderQueued},
      {"only CloudRecordings.db", false, true, kFolderQueued},
      {"neither", false, false, kFolderNoManifest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir folder;
    if (c.recordings) {
      ASSERT_TRUE(kit::WriteFile(folder.Path("Recordings.db"), "r"));
    }
    if (c.cloud) {
      ASSERT_TRUE(kit::WriteFile(folder.Path("CloudRecordings.db"), "c"));
    }
    SetUp();
    EXPECT_EQ(c.result, AddVoiceMemosBackupFolder(folder.path().c_str()));
    EXPECT_EQ(c.recordings || c.cloud, is_voice_memo_folder.load());
    EXPECT_EQ((std::unordered_set<ScanType>{kScanTypeVoiceMemos}), Wanted());
    std::vector<List> expected;
    if (c.recordings) expected.push_back({Triple{folder.Path("Recordings.db"), "Media/Recordings/Recordings.db", ""}});
    if (c.cloud) {
      expected.push_back({Triple{folder.Path("CloudRecordings.db"), "Media/Recordings/CloudRecordings.db", ""}});
    }
    EXPECT_EQ(Sorted(expected), Lists());
    lists_.clear();
    // Left on, the flag would make the check pass in the next case even if the call had not set
    // it.
    is_voice_memo_folder = false;
  }
}

TEST_F(BackupFolderIntake, ABackupFolderAfterABareFolderEndsTheBareFolderHandling) {
  kit::TempDir photos;
  ASSERT_TRUE(kit::WriteFile(photos.Path("Photos.sqlite"), "p"));
  kit::TempDir memos;
  ASSERT_TRUE(kit::WriteFile(memos.Path("Recordings.db"), "r"));
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), TwoStores(), BackupLayout::kSubfolders));
  EXPECT_EQ(kFolderQueued, AddPhotoBackupFolder(photos.path().c_str()));
  EXPECT_EQ(kFolderQueued, AddVoiceMemosBackupFolder(memos.path().c_str()));
  // The two bare folder calls leave each other's flag alone, so both are on before the backup
  // folder arrives.
  EXPECT_TRUE(is_photo_folder && is_voice_memo_folder);
  EXPECT_EQ(kFolderQueued, AddTypeBackupFolder(backup_.path().c_str()));
  EXPECT_FALSE(is_photo_folder);
  EXPECT_FALSE(is_voice_memo_folder);
}

}  // namespace

namespace {

TEST(BackupFolderExports, TheLoadedLibraryExportsTheTypedNames) {
  // RTLD_NOW resolves the library's undefined functions while loading, so an unresolved one fails
  // here and not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve those of
  // libraries loaded later.
  void* sdk = dlopen(BRINDLE_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, sdk) << dlerror();
  // These are C++ mangled names, which encode the parameter types: in the first, 15 is the length
  // of "AddBackupFolder" and PKc stands for const char*. Changing a parameter type or adding
  // extern "C" would change the exported name, and a host that looks it up would no longer find
  // it.
  const char* names[] = {
      "_Z15AddBackupFolderPKc",            // AddBackupFolder(const char*)
      "_Z19AddTypeBackupFolderPKc",        // AddTypeBackupFolder(const char*)
      "_Z20AddPhotoBackupFolderPKc",       // AddPhotoBackupFolder(const char*)
      "_Z25AddVoiceMemosBackupFolderPKc",  // AddVoiceMemosBackupFolder(const char*)
      "_Z14query_callbackPviPPcS1_",       // query_callback(void*, int, char**, char**)
  };
  for (const char* name : names) EXPECT_NE(nullptr, dlsym(sdk, name)) << name;
  dlclose(sdk);
}

}  // namespace
