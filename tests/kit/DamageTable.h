// The damage table: one row per reader and driver, each a backup whose
// store breaks part way (a page overwritten, a statement made to fail on a
// chosen row, an index gone), driven through the entry points as the host
// does. Every row checks that the records before the damage, and every
// later chat, session, account and store, reach the host, and that message
// 69 carries the failure's code.
//
// Rows live in the test files of their area and register themselves from a
// static initializer, so another file adds rows without touching this one:
//
//   const bool kRegistered = kit::RegisterDamageCases({
//       {"Messages_ChatJoinBreaksPartWay", files, damage, {kScanTypeMessages}, kMsgMessages, "sms", 6,
//        [](const Json::Value& doc) { EXPECT_EQ(4, doc["size"].asInt()); }},
//   });
//
// Each row becomes the test DamageTable.<name>. Header-only: the kit
// library itself does not link the test framework.
#ifndef BRINDLE_TESTS_KIT_DAMAGE_TABLE_H
#define BRINDLE_TESTS_KIT_DAMAGE_TABLE_H

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace kit {

// How the backup reaches the package.
enum class DamageIntake {
  kFileList,      // one AddPackageFile list of every file, the manifest last
  kBackupFolder,  // AddBackupFolder: the package reads the manifest itself
};

struct DamageCase {
  std::string name;                // the test's name: letters, digits and '_'
  std::vector<BackupFile> files;   // the backup, built in `layout`
  // Damages the built backup at `backup` (kit::BackupFilePath finds a
  // store); returns "" or what failed. Null: the files carry the damage.
  std::function<std::string(const std::string& backup)> damage;
  std::vector<ScanType> types;     // the types the host asks for
  CallbackTypeExtend document;     // the type's message code
  std::string searchType;          // "search_type" of the expected 69
  int errorCode = 6;               // "error_code" of the expected 69
  // Checks the one document of `document` the host received.
  std::function<void(const Json::Value& doc)> check;
  DamageIntake intake = DamageIntake::kFileList;
  ManifestKind manifest = ManifestKind::kManifestDb;
  size_t documents = 1;  // 0: the damage leaves nothing to read (check not called)
  // Backups described by a Manifest.mbdb (older iOS) are flat.
  BackupLayout layout = BackupLayout::kSubfolders;
  // For a type whose stores the package may scan apart (one document per
  // store, in the order they are dealt): checks every document received
  // instead, and `documents` is then the least number of them.
  std::function<void(const std::vector<Json::Value>& docs)> checkAll = nullptr;
};

// The path of the file of `domain` and `relativePath` in a damage row's
// backup.
inline std::string DamagedFile(const std::string& backup, const std::string& domain,
                               const std::string& relativePath) {
  return BackupFilePath(backup, domain, relativePath, BackupLayout::kSubfolders);
}

// Runs one row; failures are the calling test's.
inline void RunDamageCase(const DamageCase& c) {
  GlobalsGuard globals;
  PinTimeZoneUtc();
  for (int type = kScanContacts; type <= kScanWeChat; ++type) {
    SalvageSetDeletedRecords(static_cast<ScanDataType>(type), nullptr, 0);
  }
  TempDir dir;
  TempDir temp;
  const std::string backup = dir.Path("backup");
  ASSERT_EQ("", BuildBackup(backup, c.files, c.layout, c.manifest));
  if (c.damage) {
    ASSERT_EQ("", c.damage(backup));
  }

  HostRecorder host;
  StartTestPackage(BRINDLE_CONFIG_DIR, temp.path(), c.types);
  if (c.intake == DamageIntake::kBackupFolder) {
    AddBackupFolder(backup.c_str());
  } else {
    std::vector<FileInfoItem> list = BackupFileList(backup, c.files, c.manifest == ManifestKind::kManifestDb);
    if (c.manifest == ManifestKind::kManifestMbdb) list.push_back({backup + "/Manifest.mbdb", "", ""});
    AddFileList(list);
  }
  AddPackageFileFinish();
  EXPECT_TRUE(host.WaitForCode(kMsgPackageEnd));
  UninitPackageData();  // the final pass: calendar, reminders, photos left over

  std::vector<HostMessage> errors;
  for (const HostMessage& m : host.OfCode(kMsgError)) {
    const Json::Value error = ParseJson(m.text);
    if (error["search_type"].asString() == c.searchType) errors.push_back(m);
  }
  ASSERT_EQ(1u, errors.size()) << "one 69 for " << c.searchType;
  EXPECT_EQ(c.errorCode, ParseJson(errors[0].text)["error_code"].asInt()) << errors[0].text;

  const std::vector<HostMessage> documents = host.OfCode(c.document);
  if (c.checkAll) {
    ASSERT_GE(documents.size(), c.documents) << "the records read reach the host";
    std::vector<Json::Value> docs;
    for (const HostMessage& m : documents) docs.push_back(ParseJson(m.text));
    c.checkAll(docs);
  } else {
    ASSERT_EQ(c.documents, documents.size()) << "the records read reach the host";
    if (c.check && !documents.empty()) c.check(ParseJson(documents[0].text));
  }
  for (int type = kScanContacts; type <= kScanWeChat; ++type) {
    SalvageSetDeletedRecords(static_cast<ScanDataType>(type), nullptr, 0);
  }
}

// Registers every row as the test DamageTable.<name>. Call it from a static
// initializer; returns true.
inline bool RegisterDamageCases(std::vector<DamageCase> cases) {
  for (DamageCase& c : cases) {
    const std::string name = c.name;
    auto shared = std::make_shared<DamageCase>(std::move(c));
    ::testing::RegisterTest("DamageTable", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [shared]() -> ::testing::Test* {
                              struct Row : ::testing::Test {
                                explicit Row(std::shared_ptr<DamageCase> row) : row_(std::move(row)) {}
                                void TestBody() override { RunDamageCase(*row_); }
                                std::shared_ptr<DamageCase> row_;
                              };
                              return new Row(shared);
                            });
  }
  return true;
}

}  // namespace kit

#endif  // BRINDLE_TESTS_KIT_DAMAGE_TABLE_H
