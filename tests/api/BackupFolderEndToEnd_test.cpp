// Backup folders handed over the way the host does it, through the whole
// pipeline: the shipped configuration, the real dispatch and drivers, and a
// recording host callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/BackupBuilder.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

using kit::BackupFile;
using kit::BackupLayout;
using kit::ManifestKind;

// MediaFiles turns each row into a backup file and ExpectEveryMediaMessage looks up the messages
// that row should have caused. A row with 0 in both codes still goes into the backup, so a wrong
// summary entry for it can be noticed.
struct Media {
  const char* domain;
  const char* path;
  CallbackTypeExtend perFile;  // 0: no message of its own
  CallbackTypeExtend summary;
};

// One file of each chat app, and media of every kind.
const Media kMedia[] = {
    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/1@s.whatsapp.net/a/b/p.jpg",
     kMsgWhatsAppMedia, kMsgMediaSummary1},
    {"AppDomain-jp.naver.line", "Library/Message Attachments/x/1.jpg", kMsgLineMedia, kMsgMediaSummary1},
    {"AppDomainGroup-group.com.kik.chat", "cores/private/5d41402abc4b2a76b9719d911017c592/cache/k.mp4",
     kMsgKikMediaFile, kMsgMediaSummary3},
    {"AppDomain-com.viber", "Documents/Attachments/v.m4a", kMsgViberMedia, kMsgMediaSummary2},
    {"AppDomain-com.tencent.xin", "Documents/6b9e0f1a2c3d4e5f60718293a4b5c6d7/Img/c/3.pic", kMsgWeChatMedia,
     kMsgMediaSummary1},
    {"HomeDomain", "Library/Mail/a.pdf", static_cast<CallbackTypeExtend>(0), kMsgMediaSummary4},
    // The camera roll belongs to the Photos scan: never app media.
    {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", static_cast<CallbackTypeExtend>(0),
     static_cast<CallbackTypeExtend>(0)},
};

// The path doubles as the file's bytes, so no two files hold the same content.
std::vector<BackupFile> MediaFiles() {
  std::vector<BackupFile> files;
  for (const Media& m : kMedia) files.push_back(BackupFile::Bytes(m.domain, m.path, m.path));
  return files;
}

// A test builds its folder, starts the package with the recorder's callback, hands the folder over
// and calls Finish. Only then does it read what was recorded, when no more messages are expected.
class BackupFolderEndToEnd : public ::testing::Test {
 protected:
  // The test that loops over both manifest kinds calls this again in each pass, because Finish has
  // uninitialised the package by the end of the pass before.
  void SetUp() override { InitPackageData("brindle-tests", BRINDLE_CONFIG_DIR, temp_.path().c_str()); }
  void TearDown() override { UninitPackageData(); }

  // TearDown uninitialises once more after this, so UninitPackageData has to accept a second call
  // in a row.
  void Finish() {
    AddPackageFileFinish();
    UninitPackageData();
  }

  // The relative paths the per-file messages of `code` named.
  std::multiset<std::string> PerFile(CallbackTypeExtend code) const {
    // A multiset keeps duplicates: a file reported twice gives two entries and fails the
    // comparison with a single path.
    std::multiset<std::string> paths;
    for (const HostMessage& m : host_.OfCode(code)) {
      const Json::Value doc = ParseJsonOrNull(m.text);
      EXPECT_EQ(1u, doc["media_file"].size());
      paths.insert(doc["media_file"][0]["relative_path"].asString());
    }
    return paths;
  }

  // Every media file the summaries of `kind` listed, with its domain.
  std::multiset<std::string> Summarised(CallbackTypeExtend kind) const {
    // An entry reads "domain path", for example "AppDomain-com.viber Documents/Attachments/v.m4a",
    // so a file credited to the wrong app does not match.
    std::multiset<std::string> listed;
    for (const HostMessage& m : host_.OfCode(kind)) {
      const Json::Value doc = ParseJsonOrNull(m.text);
      EXPECT_EQ(doc["size"].asUInt(), doc["media_file"].size());
      for (const Json::Value& e : doc["media_file"]) {
        listed.insert(e["type"].asString() + " " + e["relative_path"].asString());
      }
    }
    return listed;
  }

  // `base` is the folder that holds the manifest, which is the Snapshot subfolder when the backup
  // lies there and not the folder handed over.
  void ExpectEveryMediaMessage(const std::string& base) {
    for (const Media& m : kMedia) {
      SCOPED_TRACE(m.path);
      if (m.perFile != 0) {
        EXPECT_EQ(std::multiset<std::string>{m.path}, PerFile(m.perFile));
      }
      if (m.summary != 0) {
        EXPECT_EQ(1u, Summarised(m.summary).count(std::string(m.domain) + " " + m.path));
      }
    }
    // The WhatsApp, LINE and WeChat rows make three. The camera roll picture would be a fourth, so
    // this total also shows that it stayed out.
    EXPECT_EQ(3u, Summarised(kMsgMediaSummary1).size());
    // Each file element names the file where it lies in the backup.
    for (const HostMessage& m : host_.OfCode(kMsgViberMedia)) {
      // The element is copied out because the parsed document is a temporary that ends with this
      // statement.
      const Json::Value e = ParseJsonOrNull(m.text)["media_file"][0];
      EXPECT_EQ(0u, e["backup_path"].asString().find(base + "/"));
      // Taking the part after the last slash lets one check serve both layouts, flat and in
      // subfolders. Index 3 is the Viber row, so a row inserted above it in kMedia must move this
      // index too.
      EXPECT_EQ(DeviceFileName2BackupName(kMedia[3].domain, kMedia[3].path),
                e["backup_path"].asString().substr(e["backup_path"].asString().rfind('/') + 1));
    }
    EXPECT_TRUE(host_.OfCode(kMsgError).empty());
    EXPECT_EQ(1u, host_.OfCode(kMsgPackageEnd).size());
  }

  // Declared first and therefore destroyed last, after the folders and the recorder are gone.
  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
  kit::TempDir backup_;
  HostRecorder host_;
};

TEST_F(BackupFolderEndToEnd, ChatAppMediaOfAManifestDbBackup) {
  ASSERT_EQ("", kit::BuildBackup(backup_.path(), MediaFiles(), BackupLayout::kSubfolders));
  StartPackage(&HostRecorder::Callback);
  EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str()));
  Finish();
  ExpectEveryMediaMessage(backup_.path());
}

TEST_F(BackupFolderEndToEnd, ChatAppMediaOfAManifestMbdbBackup) {
  // The backup is built in Snapshot but its parent is handed over, so the call has to find the
  // manifest one level down and the reported paths must start there.
  ASSERT_EQ("", kit::BuildBackup(backup_.Path("Snapshot"), MediaFiles(), BackupLayout::kFlat,
                                 ManifestKind::kManifestMbdb));
  StartPackage(&HostRecorder::Callback);
  EXPECT_EQ(kFolderQueued, AddBackupFolder(backup_.path().c_str()));
  Finish();
  ExpectEveryMediaMessage(backup_.Path("Snapshot"));
}

// The host lists the files itself, without domains; the media wait for the
// manifest, which names their apps.
TEST_F(BackupFolderEndToEnd, MediaTheHostListsGetTheirAppsFromTheManifest) {
  // Ties the per-file and summary messages to the manifest's arrival for both manifest formats,
  // through AddPackageFile instead of a folder call.
  for (ManifestKind kind : {ManifestKind::kManifestDb, ManifestKind::kManifestMbdb}) {
    SCOPED_TRACE(kind == ManifestKind::kManifestDb ? "Manifest.db" : "Manifest.mbdb");
    kit::TempDir backup;
    const BackupLayout layout = kind == ManifestKind::kManifestDb ? BackupLayout::kSubfolders : BackupLayout::kFlat;
    ASSERT_EQ("", kit::BuildBackup(backup.path(), MediaFiles(), layout, kind));
    // A recorder of its own for each pass, so that Codes() starts out empty and the exact sequence
    // can be compared.
    HostRecorder host;
    SetUp();
    // AddBackupFolder asks for all types by itself; here no folder call is made, so the test has
    // to ask.
    AddTypeNeedScan(kScanTypeAll);
    StartPackage(&HostRecorder::Callback);
    std::vector<FileInfoItem> files;
    for (const Media& m : kMedia) files.push_back({kit::BackupFilePath(backup.path(), m.domain, m.path, layout), "", m.path});
    // The manifest last in the same list, so it is dealt after the media.
    files.push_back({backup.Path(kind == ManifestKind::kManifestDb ? "Manifest.db" : "Manifest.mbdb"), "", ""});
    const std::string text = serialization_add_file_info(files);
    AddPackageFile(text.c_str(), static_cast<int>(text.size()));
    Finish();
    // One summary per kind, sent when the manifest arrived.
    EXPECT_EQ((std::vector<CallbackTypeExtend>{kMsgWhatsAppMedia, kMsgLineMedia, kMsgWeChatMedia, kMsgMediaSummary1,
                                               kMsgViberMedia, kMsgMediaSummary2, kMsgKikMediaFile,
                                               kMsgMediaSummary3, kMsgMediaSummary4}),
              [&] {
                // The whole sequence is compared, not a set: files of one kind come first and
                // their summary follows. Viber therefore precedes Kik, although kMedia lists Kik
                // earlier, because kMsgMediaSummary2 goes out before kMsgMediaSummary3.
                std::vector<CallbackTypeExtend> media;
                for (CallbackTypeExtend c : host.Codes()) {
                  // The bounds select by numeric code, which drops progress and package messages.
                  // kMsgOtherNotes is excluded by name because it is no media message.
                  if (c >= kMsgMediaSummary2 && c <= kMsgWeChatMedia && c != kMsgOtherNotes) media.push_back(c);
                }
                return media;
              }());
  }
}

TEST_F(BackupFolderEndToEnd, TheTypedCallScansOnlyTheTypesAskedFor) {
  ASSERT_EQ("", kit::BuildSampleBackup(backup_.path(), BackupLayout::kSubfolders));
  // The typed call adds no scan type of its own, so the one wanted type is named before the folder
  // is handed over.
  AddTypeNeedScan(kScanTypeMessages);
  StartPackage(&HostRecorder::Callback);
  EXPECT_EQ(kFolderQueued, AddTypeBackupFolder(backup_.path().c_str()));
  Finish();
  std::set<CallbackTypeExtend> codes;
  for (CallbackTypeExtend c : host_.Codes()) {
    // Progress steps are dropped, so the expected set holds however many of them were sent.
    if (c != kMsgProgressStep) codes.insert(c);
  }
  EXPECT_EQ((std::set<CallbackTypeExtend>{kMsgMessages, kMsgPackageEnd, kMsgProgressBegin}), codes);
  // at(0) throws if no message came, which fails the test instead of reading past the end.
  const Json::Value sms = ParseJsonOrNull(host_.OfCode(kMsgMessages).at(0).text);
  EXPECT_FALSE(sms["SMS_content"].empty());
}

TEST_F(BackupFolderEndToEnd, AVoiceMemoFolderIsScannedStoreByStore) {
  ASSERT_EQ("", kit::MakeSqliteFromSql(backup_.Path("Recordings.db"),
                                       kit::ReadSample("voice_memos/Recordings.sql")));
  ASSERT_EQ("", kit::MakeSqliteFromSql(backup_.Path("CloudRecordings.db"),
                                       kit::ReadSample("voice_memos/CloudRecordings.sql")));
  StartPackage(&HostRecorder::Callback);
  EXPECT_EQ(kFolderQueued, AddVoiceMemosBackupFolder(backup_.path().c_str()));
  Finish();
  // Each store is queued on its own; two workers may file both before the
  // first scan takes the container, so they arrive as one document or two.
  const std::vector<HostMessage> memos = host_.OfCode(kMsgVoiceMemos);
  ASSERT_GE(memos.size(), 1u);
  ASSERT_LE(memos.size(), 2u);
  // Labels are gathered across the documents, so the comparison gives the same answer for one
  // document or two. The empty label stands for a recording that has none, and it must still be
  // listed.
  std::multiset<std::string> labels;
  for (const HostMessage& m : memos) {
    const Json::Value doc = ParseJsonOrNull(m.text);
    EXPECT_TRUE(doc["is_exist"].asBool());
    EXPECT_FALSE(doc["voice_memos_items"].empty());
    for (const Json::Value& item : doc["voice_memos_items"]) labels.insert(item["label"].asString());
  }
  EXPECT_EQ((std::multiset<std::string>{"", "Band practice", "Lecture notes"}), labels);
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
}

TEST_F(BackupFolderEndToEnd, APhotoFolderReachesThePhotosScanAsOnePair) {
  // Set up before the package starts, so that the call to the Photos driver is caught. Both input
  // files can be empty because the document handed to the driver is what gets checked.
  DriverRecorder drivers;
  ASSERT_TRUE(kit::WriteFile(backup_.Path("Photos.sqlite"), ""));
  ASSERT_TRUE(kit::WriteFile(backup_.Path("Thumbnails/thumbnailConfiguration"), ""));
  StartPackage(&HostRecorder::Callback);
  EXPECT_EQ(kFolderQueued, AddPhotoBackupFolder(backup_.path().c_str()));
  Finish();
  const std::vector<DriverCall> calls = drivers.Of(DriverKind::kPhotos);
  ASSERT_EQ(1u, calls.size());
  // Both sides are compared as parsed JSON, so key order and spacing do not matter. A single call
  // holding a single pair shows that the two files were not split up.
  EXPECT_EQ(ParseJsonOrNull(R"({"photo_backup_dbs": [{"photo_db": ")" + backup_.Path("Photos.sqlite") +
                            R"(", "thumbnail_configuration": ")" + backup_.Path("Thumbnails/thumbnailConfiguration") +
                            R"("}]})"),
            calls[0].document);
}

}  // namespace
