// A backup folder handed over with AddBackupFolder gives the drivers and
// the host what the same files give when the host lists them itself, one
// AddPackageFile document per manifest row and the manifest last, the way
// the intake is defined: the reference here is built from the manifest by
// the test, independently of the intake's own reading. Media files the host
// lists after an older backup's Manifest.mbdb give what they give listed
// before it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

using kit::BackupFile;
using kit::BackupLayout;
using kit::HostMessage;
using kit::HostRecorder;

// What a package gave, in a form that does not depend on how the workers
// happened to group the files into runs: every path of every driver
// document under its role (an account's files together with the account),
// the document-level members once, every file of every media summary,
// every other host message whole.
struct Outcome {
  std::multiset<std::string> driverParts;
  std::multiset<std::string> summarisedMedia;
  std::multiset<std::string> messages;
  size_t begins = 0;
  size_t ends = 0;
  std::vector<std::string> progress;
};

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// An array's elements are walked under its key; an object's containers are
// walked on, its scalar members are parts of their own (all of them as one
// part when the object names an account), and a document's own scalar
// members ("size") count once however many runs there were.
void Parts(const std::string& at, const Json::Value& value, bool top, std::multiset<std::string>& parts) {
  if (value.isArray()) {
    for (const Json::Value& element : value) Parts(at, element, false, parts);
    return;
  }
  if (!value.isObject()) {
    parts.insert(at + " = " + Compact(value));
    return;
  }
  Json::Value scalars(Json::objectValue);
  for (const std::string& key : value.getMemberNames()) {
    const Json::Value& member = value[key];
    if (member.isObject() || member.isArray()) {
      Parts(at + "/" + key, member, false, parts);
    } else {
      scalars[key] = member;
    }
  }
  if (scalars.isMember("account_id")) {
    parts.insert(at + " " + Compact(scalars));
    return;
  }
  for (const std::string& key : scalars.getMemberNames()) {
    const std::string part = at + " " + key + " = " + Compact(scalars[key]);
    if (!top || parts.count(part) == 0) parts.insert(part);
  }
}

bool IsSummary(CallbackTypeExtend code) {
  return (code >= kMsgMediaSummary2 && code <= kMsgMediaSummary3) || code == kMsgMediaNoSummary;
}

Outcome Collect(const std::vector<DriverCall>& calls, const std::vector<HostMessage>& messages) {
  Outcome outcome;
  for (const DriverCall& call : calls) {
    EXPECT_FALSE(call.document.isNull()) << call.text;
    Parts(DriverName(call.kind), call.document, true, outcome.driverParts);
  }
  for (const HostMessage& m : messages) {
    if (m.code == kMsgProgressBegin) {
      ++outcome.begins;
    } else if (m.code == kMsgPackageEnd) {
      ++outcome.ends;
    } else if (m.code == kMsgProgressStep) {
      outcome.progress.push_back(m.text);
    } else if (IsSummary(m.code)) {
      const Json::Value doc = ParseJsonOrNull(m.text);
      EXPECT_EQ(doc["size"].asUInt(), doc["media_file"].size()) << m.text;
      for (const Json::Value& file : doc["media_file"]) {
        outcome.summarisedMedia.insert(std::to_string(m.code) + " " + Compact(file));
      }
    } else {
      outcome.messages.insert(std::to_string(m.code) + " " + m.text);
    }
  }
  return outcome;
}

// Progress steps count up from 1 by one, all against one total.
void ExpectProgressInOrder(const std::vector<std::string>& progress) {
  for (size_t i = 0; i < progress.size(); ++i) {
    const Json::Value doc = ParseJsonOrNull(progress[i]);
    EXPECT_EQ(i + 1, doc["current"].asUInt()) << progress[i];
    EXPECT_EQ(ParseJsonOrNull(progress[0])["total"], doc["total"]) << progress[i];
  }
}

// One package run: `feed` hands the input over, then the input is
// declared complete and the package torn down.
template <typename Feed>
Outcome RunPackage(const std::string& config, Feed feed) {
  kit::TempDir temp;
  HostRecorder host;
  DriverRecorder drivers;
  InitPackageData("brindle-tests", config.c_str(), temp.path().c_str());
  StartPackage(&HostRecorder::Callback);
  feed();
  AddPackageFileFinish();
  UninitPackageData();
  return Collect(drivers.Calls(), host.Messages());
}

// The intake's definition, written out: every row of the Files query with
// its three values, a fileID of 40 hexadecimal digits and a relative path
// goes out alone, under base/ab/fileID when that exists, else base/fileID;
// then the manifest. Every type is wanted, and the flags are those of a
// backup folder.
void FeedAsTheHost(const std::string& backup) {
  AddTypeNeedScan(kScanTypeAll);
  is_photo_folder = false;
  is_voice_memo_folder = false;
  is_device_backup = false;
  kit::SqliteDb manifest(backup + "/Manifest.db");
  ASSERT_TRUE(manifest.ok());
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(manifest.get(), "select fileID, relativePath, domain from Files", -1,
                                          &stmt, nullptr));
  std::vector<std::vector<FileInfoItem>> lists;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* id = sqlite3_column_text(stmt, 0);
    const unsigned char* rel = sqlite3_column_text(stmt, 1);
    const unsigned char* domain = sqlite3_column_text(stmt, 2);
    if (id == nullptr || rel == nullptr || domain == nullptr) continue;
    const std::string name(reinterpret_cast<const char*>(id));
    if (name.size() != 40 || name.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    if (*rel == '\0') continue;
    std::string source = backup + "/" + name.substr(0, 2) + "/" + name;
    if (!IsFileExist(source)) source = backup + "/" + name;
    lists.push_back({FileInfoItem{source, reinterpret_cast<const char*>(domain), reinterpret_cast<const char*>(rel)}});
  }
  sqlite3_finalize(stmt);
  lists.push_back({FileInfoItem{backup + "/Manifest.db", "", ""}});
  for (const auto& list : lists) {
    const std::string text = serialization_add_file_info(list);
    AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  }
}

// What one side has beyond the other, for a readable failure.
std::string Beyond(const std::multiset<std::string>& one, const std::multiset<std::string>& other) {
  std::multiset<std::string> left = one;
  for (const std::string& part : other) {
    auto found = left.find(part);
    if (found != left.end()) left.erase(found);
  }
  std::string text;
  for (const std::string& part : left) text += "\n  " + part;
  return text;
}

void ExpectSameParts(const std::multiset<std::string>& reference, const std::multiset<std::string>& intake) {
  EXPECT_TRUE(reference == intake) << "only by the host's lists:" << Beyond(reference, intake)
                                   << "\nonly by the backup folder:" << Beyond(intake, reference);
}

void ExpectSame(const Outcome& reference, const Outcome& intake) {
  ExpectSameParts(reference.driverParts, intake.driverParts);
  ExpectSameParts(reference.summarisedMedia, intake.summarisedMedia);
  ExpectSameParts(reference.messages, intake.messages);
  EXPECT_EQ(1u, intake.begins);
  EXPECT_EQ(1u, intake.ends);
  ExpectProgressInOrder(intake.progress);
  EXPECT_FALSE(intake.driverParts.empty());
}

// Rows a phone's manifest holds beside the app stores, `count` of them:
// folders and domain roots without a file, files missing from disk, media
// of the camera roll, of Messages and of the chat apps, caches without a
// suffix, names in other scripts, relative paths that are not UTF-8, rows
// with a NULL or a fileID that is no backup name, and files lying flat
// among the subfolders.
void AddPhoneRows(const std::string& backup, int count) {
  kit::SqliteDb manifest(backup + "/Manifest.db");
  ASSERT_TRUE(manifest.ok());
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(manifest.get(), "INSERT OR IGNORE INTO Files VALUES (?1, ?2, ?3, ?4, NULL)",
                                          -1, &insert, nullptr));
  ASSERT_EQ("", manifest.Exec("BEGIN"));
  std::mt19937 rng(7);
  const char* const domains[] = {"AppDomain-com.viber", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                 "AppDomain-com.tencent.xin", "AppDomain-jp.naver.line", "AppDomain-com.kik.chat",
                                 "CameraRollDomain", "MediaDomain", "HomeDomain", "AppDomain-com.example.app"};
  const char* const names[] = {"IMG_%d.JPG", "clip%d.MOV", "voice%d.m4a", "doc%d.pdf", "cache%d", "p%d.plist",
                               "Zoë %d.png", "写真%d.jpeg", "🎉%d.gif", "s%d.sqlite", "Data-%d.sqlite-wal",
                               "a%d.heic"};
  for (int i = 0; i < count; ++i) {
    const std::string domain = domains[rng() % (sizeof domains / sizeof *domains)];
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, names[rng() % (sizeof names / sizeof *names)], i);
    std::string rel = "Library/Caches/" + std::to_string(i % 97) + "/" + leaf;
    // Bytes the document changes: a stray byte, and a lead byte that takes
    // the dot after it along.
    if (i % 500 == 7) rel = "Documents/bad\xff\xfe-" + std::to_string(i) + ".jpg";
    if (i % 500 == 8) rel = "Documents/cut" + std::to_string(i) + "\xc3.jpg";
    const int kind = static_cast<int>(rng() % 20);
    std::string id = DeviceFileName2BackupName(domain, rel);
    int flags = 1;
    if (kind == 0) flags = 2;                   // a folder
    if (kind == 1) rel = "";                    // a domain root's kind of row
    if (kind == 2) id = "../" + id.substr(3);   // no backup name
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, domain.c_str(), -1, SQLITE_TRANSIENT);
    if (kind == 3) {
      sqlite3_bind_null(insert, 3);
    } else {
      sqlite3_bind_text(insert, 3, rel.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(insert, 4, flags);
    ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert));
    sqlite3_reset(insert);
    if (flags == 2 || kind == 2 || kind == 4) continue;  // no file on disk (kind 4: missing)
    const BackupLayout layout = kind == 5 ? BackupLayout::kFlat : BackupLayout::kSubfolders;
    ASSERT_TRUE(kit::WriteFile(kit::BackupFilePath(backup, domain, rel, layout), "x"));
  }
  sqlite3_finalize(insert);
  ASSERT_EQ("", manifest.Exec("COMMIT"));
}

class IntakeEquivalence : public ::testing::Test {
 protected:
  kit::GlobalsGuard globals_;
  kit::TempDir backup_;
};

TEST_F(IntakeEquivalence, TheSampleBackupGivesWhatItsFilesListedByTheHostGive) {
  for (BackupLayout layout : {BackupLayout::kSubfolders, BackupLayout::kFlat}) {
    SCOPED_TRACE(layout == BackupLayout::kFlat ? "flat" : "subfolders");
    kit::TempDir backup;
    ASSERT_EQ("", kit::BuildSampleBackup(backup.path(), layout));
    const auto before = kit::FolderFingerprint(backup.path());
    const Outcome reference = RunPackage(BRINDLE_CONFIG_DIR, [&] { FeedAsTheHost(backup.path()); });
    const Outcome intake = RunPackage(BRINDLE_CONFIG_DIR, [&] { EXPECT_EQ(kFolderQueued, AddBackupFolder(backup.path().c_str())); });
    ExpectSame(reference, intake);
    EXPECT_EQ(before, kit::FolderFingerprint(backup.path()));
  }
}

TEST_F(IntakeEquivalence, ALargePhoneManifestGivesWhatItsFilesListedByTheHostGive) {
  ASSERT_EQ("", kit::BuildSampleBackup(backup_.path(), BackupLayout::kSubfolders));
  AddPhoneRows(backup_.path(), 12000);
  const Outcome reference = RunPackage(BRINDLE_CONFIG_DIR, [&] { FeedAsTheHost(backup_.path()); });
  const Outcome intake = RunPackage(BRINDLE_CONFIG_DIR, [&] { EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str())); });
  ExpectSame(reference, intake);
  // The generated rows reach the host: per-file chat media and summaries.
  EXPECT_GT(intake.summarisedMedia.size(), 2000u);
  EXPECT_GT(intake.messages.size(), 500u);
}

// An older backup (Manifest.mbdb, files flat) with `count` media files of
// the apps, the camera, Messages and other apps added to its manifest and
// folder; returns their records in manifest order. Two records whose
// backup names are alike come first ("...viber" + "-" + "x-y.jpg" and
// "...viber-x" + "-" + "y.jpg"): the first one names the file.
std::vector<std::pair<std::string, std::string>> AddMbdbMedia(const std::string& backup, int count) {
  std::vector<std::pair<std::string, std::string>> media = {{"AppDomain-com.viber", "x-y.jpg"},
                                                            {"AppDomain-com.viber-x", "y.jpg"}};
  const char* const kinds[][2] = {{"AppDomain-com.viber", "Documents/Attachments/v%d.jpg"},
                                  {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/1/2/w%d.jpg"},
                                  {"AppDomain-jp.naver.line", "Library/Message Attachments/l%d.mov"},
                                  {"AppDomain-com.tencent.xin", "Documents/Img/t%d.png"},
                                  {"AppDomain-com.kik.chat", "Documents/k%d.mp4"},
                                  {"MediaDomain", "Library/SMS/Attachments/aa/01/m%d.HEIC"},
                                  {"AppDomain-com.example.app", "Documents/e%d.gif"},
                                  {"HomeDomain", "Media/Recordings/r%d.m4a"}};
  for (int i = 0; i < count; ++i) {
    const auto& kind = kinds[i % (sizeof kinds / sizeof *kinds)];
    char rel[128];
    std::snprintf(rel, sizeof rel, kind[1], i);
    media.emplace_back(kind[0], rel);
  }
  std::string bytes = kit::ReadFile(backup + "/Manifest.mbdb");
  for (const auto& record : media) {
    kit::MbdbRecord r;
    r.domain = record.first;
    r.relativePath = record.second;
    bytes += kit::MbdbRecordBytes(r);
    EXPECT_TRUE(kit::WriteFile(backup + "/" + DeviceFileName2BackupName(record.first, record.second), "m"));
  }
  EXPECT_TRUE(kit::WriteFile(backup + "/Manifest.mbdb", bytes));
  return media;
}

// Each list alone, in order.
void FeedLists(const std::vector<std::vector<FileInfoItem>>& lists) {
  for (const auto& list : lists) {
    const std::string text = serialization_add_file_info(list);
    AddPackageFile(text.c_str(), static_cast<int>(text.size()));
  }
}

TEST_F(IntakeEquivalence, MediaListedAfterAManifestMbdbGetWhatTheyGetListedBeforeIt) {
  ASSERT_EQ("", kit::BuildSampleBackup(backup_.path(), BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb));
  const std::string mbdb = backup_.path() + "/Manifest.mbdb";
  std::vector<std::pair<std::string, std::string>> stores;
  ASSERT_EQ(kMbdbOk, parse_mbdb(mbdb, stores));
  const auto media = AddMbdbMedia(backup_.path(), 400);

  // The host's lists of an older backup: the stores with their domains, the
  // media by their phone paths without one (the manifest names it), and a
  // picture the manifest does not list.
  std::vector<std::vector<FileInfoItem>> storeLists, mediaLists;
  for (const auto& store : stores) {
    storeLists.push_back({FileInfoItem{backup_.path() + "/" + DeviceFileName2BackupName(store.first, store.second),
                                       store.first, store.second}});
  }
  std::map<std::string, std::string> expectedDomain;  // backup path -> the first record's domain
  for (const auto& record : media) {
    const std::string path = backup_.path() + "/" + DeviceFileName2BackupName(record.first, record.second);
    expectedDomain.emplace(path, record.first);
    if (record.first == "AppDomain-com.viber-x") continue;  // listed once, by its first record
    mediaLists.push_back({FileInfoItem{path, "", record.second}});
  }
  const std::string unlisted = backup_.path() + "/" + DeviceFileName2BackupName("CameraRollDomain", "Media/u.jpg");
  ASSERT_TRUE(kit::WriteFile(unlisted, "u"));
  expectedDomain.emplace(unlisted, "");
  mediaLists.push_back({FileInfoItem{unlisted, "", "Media/u.jpg"}});
  const std::vector<FileInfoItem> manifest = {FileInfoItem{mbdb, "", ""}};
  const auto before = kit::FolderFingerprint(backup_.path());

  // Before the manifest the media wait for it and go out in its flush.
  const Outcome reference = RunPackage(BRINDLE_CONFIG_DIR, [&] {
    AddTypeNeedScan(kScanTypeAll);
    FeedLists(mediaLists);
    FeedLists({manifest});
    FeedLists(storeLists);
  });
  // After it, each goes out as it is dealt, looked up in the manifest read
  // once for the package.
  kit::LogCapture log;
  const Outcome after = RunPackage(BRINDLE_CONFIG_DIR, [&] {
    AddTypeNeedScan(kScanTypeAll);
    FeedLists({manifest});
    for (size_t i = 0; i < mediaLists.size() || i < storeLists.size(); ++i) {
      if (i < mediaLists.size()) FeedLists({mediaLists[i]});
      if (i < storeLists.size()) FeedLists({storeLists[i]});
    }
  });
  ExpectSame(reference, after);
  EXPECT_EQ(1u, log.Count(1, "media domains: "));
  EXPECT_EQ(before, kit::FolderFingerprint(backup_.path()));

  // Every added media file once, with the domain of its first record.
  size_t added = 0;
  for (const std::string& entry : after.summarisedMedia) {
    const Json::Value file = ParseJsonOrNull(entry.substr(entry.find(' ') + 1));
    auto expected = expectedDomain.find(file["backup_path"].asString());
    if (expected == expectedDomain.end()) continue;  // a sample's own media
    ++added;
    EXPECT_EQ(expected->second, file["type"].asString()) << entry;
  }
  EXPECT_EQ(mediaLists.size(), added);
  // The chat apps' files went out one by one.
  EXPECT_GT(after.messages.size(), 100u);
}

}  // namespace
