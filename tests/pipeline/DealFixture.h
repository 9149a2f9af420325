// Shared set-up of the per-file dealing, dispatch and final-pass tests: the
// shipped configuration database, a backup folder of empty files named as
// an iTunes-style backup names them, recording drivers and a recording
// host.
#ifndef BRINDLE_TESTS_PIPELINE_DEAL_FIXTURE_H
#define BRINDLE_TESTS_PIPELINE_DEAL_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/DriverRecorder.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealFile.h"

class DealFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    s_config_folder = BRINDLE_CONFIG_DIR;
    Want({kScanTypeAll});
    has_subdirectory = true;
    is_device_backup = true;  // media wait for a manifest: no app-media report in these tests
    is_low_ios_ver = false;
    record_.callback = HostRecorder::Callback;
    deal_ = std::make_unique<KoDealFile>(&control_, &record_);
  }
  void TearDown() override { deal_.reset(); }

  static void Want(std::unordered_set<ScanType> types) {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    need_scan_set = std::move(types);
  }

  // An empty file where a backup keeps `domain`-`rel`, and its item.
  FileItem Store(const std::string& domain, const std::string& rel) {
    const std::string name = DeviceFileName2BackupName(domain, rel);
    const std::string path = dir_.Path(name.substr(0, 2) + "/" + name);
    EXPECT_TRUE(kit::WriteFile(path, ""));
    return FileItem{path, rel, domain};
  }
  // A file of `rel` under its own name in the backup folder.
  FileItem Plain(const std::string& name, const std::string& rel, const std::string& domain = "") {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(kit::WriteFile(path, ""));
    return FileItem{path, rel, domain};
  }

  void Deal(std::vector<FileItem> files) { deal_->Deal(PackageFileItem{std::move(files)}); }
  void Deal(FileItem file) { Deal(std::vector<FileItem>{std::move(file)}); }

  // Runs the final pass (the destructor) now.
  void Finish() { deal_.reset(); }

  // Each call's document, in call order.
  std::vector<Json::Value> Documents() const {
    std::vector<Json::Value> docs;
    for (const DriverCall& call : drivers_.Calls()) docs.push_back(call.document);
    return docs;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const HostMessage& m : host_.OfCode(kMsgError)) texts.push_back(m.text);
    return texts;
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  HostRecorder host_;
  kit::LogCapture log_;
  DriverRecorder drivers_;
  KoDealControl control_;
  KoCallback record_;
  std::unique_ptr<KoDealFile> deal_;
};

// Tries `lock` on another thread: whether it could be taken there.
template <typename Lock>
bool LockableElsewhere(Lock lock) {
  bool taken = false;
  std::thread([&] { taken = lock(); }).join();
  return taken;
}

// A parsed expected document.
inline Json::Value J(const std::string& text) {
  Json::Value value = ParseJsonOrNull(text);
  EXPECT_FALSE(value.isNull()) << "not JSON: " << text;
  return value;
}

// Real locations and their data, for the stores these tests deal.
namespace real {
inline const char* const kHome = "HomeDomain";
inline const char* const kSms = "Library/SMS/sms.db";
inline const char* const kContacts = "Library/AddressBook/AddressBook.sqlitedb";
inline const char* const kContactImages = "Library/AddressBook/AddressBookImages.sqlitedb";
inline const char* const kCallHistory = "Library/CallHistoryDB/CallHistory.storedata";
inline const char* const kVoicemail = "Library/Voicemail/voicemail.db";
inline const char* const kCalendar = "Library/Calendar/Calendar.sqlitedb";
inline const char* const kCameraRoll = "CameraRollDomain";
inline const char* const kPhotos = "Media/PhotoData/Photos.sqlite";
inline const char* const kThumbnails = "Media/PhotoData/Thumbnails/thumbnailConfiguration";
inline const char* const kViberDomain = "AppDomain-com.viber";
inline const char* const kViber = "Documents/Contacts.data";
inline const char* const kWhatsAppDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
inline const char* const kWhatsApp = "ChatStorage.sqlite";
inline const char* const kWhatsAppContacts = "ContactsV2.sqlite";
inline const char* const kWeChatDomain = "AppDomain-com.tencent.xin";
inline const char* const kKikDomain = "AppDomainGroup-group.com.kik.chat";
inline const char* const kLineDomain = "AppDomainGroup-group.com.linecorp.line";
inline const char* const kReminders = "Library/Reminders/Container_v1/Stores/Data-";
}  // namespace real

#endif  // BRINDLE_TESTS_PIPELINE_DEAL_FIXTURE_H
