// Per-type dispatch: when a filed file completes its type's set, scan it.
#include <exception>

#include "DeviceSalvage.h"
#include "api/PackageGlobals.h"
#include "common/JsonText.h"
#include "pipeline/DriverDocuments.h"
#include "pipeline/KoDealFile.h"

#include "pipeline/AppMedia.h"

namespace {

// One wanted type is enough. A step's gate therefore also names the types that depend on its
// result: with only messages wanted, the contacts step still runs, because the messages step reads
// the names it collects.
bool Wanted(std::initializer_list<ScanType> gate) {
  for (ScanType t : gate) {
    if (IsScanWanted(t)) return true;
  }
  return false;
}

bool Has(const std::map<std::string, FileItem>& files, const char* role) {
  return files.count(role) != 0;
}

}  // namespace

// Null means the skip has been logged. What then happens to the filed files is up to the caller:
// each step here leaves them in their container.
DriverFn KoDealFile::DriverOrSkip(DriverKind kind, const ErrorSite& site) const {
  DriverFn driver = GetDriver(kind);
  if (driver == nullptr) {
    Log(3, "ERROR : %s is not built in, %s not scanned\n", DriverName(kind), site.search_type);
  }
  return driver;
}

// Runs the driver under the map lock that `access` asks for. The steps call this while holding
// their container's mutex, so the lock order is container first, then map; taking them the other
// way round elsewhere could deadlock.
void KoDealFile::CallDriver(DriverFn driver, const Json::Value& document, const ErrorSite& site,
                            MapAccess access) {
  // Must stay alive until the driver returns, since the driver gets a pointer into it. It is built
  // ahead of the try, so a failure here goes to the caller instead of being logged as a scan that
  // threw.
  const std::string text = JsonToString(document);
  DriverMaps maps{contact_map, photo_map};
  auto run = [&] { return driver(text.c_str(), static_cast<int>(text.size()), maps, Host()); };
  int result = 0;
  try {
    // The lock covers the whole driver run. Drivers that read the same map can run side by side,
    // while one that writes it runs alone.
    switch (access) {
      case MapAccess::kNone: result = run(); break;
      case MapAccess::kReadPhones: {
        std::shared_lock<std::shared_mutex> lock(contact_map_mutex);
        result = run();
        break;
      }
      case MapAccess::kWritePhones: {
        std::unique_lock<std::shared_mutex> lock(contact_map_mutex);
        result = run();
        break;
      }
      case MapAccess::kReadPhotos: {
        std::shared_lock<std::shared_mutex> lock(photo_map_mutex);
        result = run();
        break;
      }
      case MapAccess::kWritePhotos: {
        std::unique_lock<std::shared_mutex> lock(photo_map_mutex);
        result = run();
        break;
      }
    }
  } catch (const std::exception& e) {
    Log(3, "ERROR : %s scan threw: %s\n", site.search_type, e.what());
    return;
  } catch (...) {
    Log(3, "ERROR : %s scan threw\n", site.search_type);
    return;
  }
  // Reached only when the driver returned. The map lock is released by now, so the host is not
  // called under it, though the caller still holds its container's mutex.
  if (result != 0) SendScanError(Host(), result, site);
}

// Runs one scan if its type is wanted and `rule` accepts the files filed so far. The container's
// mutex is held from the test to the end of the driver, so when two workers complete the same set
// together, the second finds the container empty and leaves. The done flag is set after the driver
// returns, also when the scan failed, because CallDriver reports errors without passing them on.
void KoDealFile::RunRoleStep(MultiThreadDBFilesType& container,
                             std::initializer_list<ScanType> gate, const Rule& rule,
                             const RoleStep& step) {
  if (!Wanted(gate)) return;
  std::lock_guard<std::mutex> lock(container.mutex);
  // "" would reach the driver as a path, and SQLite opens "" as an empty
  // temporary database: a spurious failure for a type the backup lacks.
  if (container.files.empty() || !rule(container.files)) return;
  if (DriverFn driver = DriverOrSkip(step.kind, step.site)) {
    Json::Value document =
        RoleDocument(step.root, container.files, step.withSize, step.logFormat);
    // Cleared once the document is built and before the driver runs, so a failing scan is not
    // repeated with the same files. If building the document throws, the files stay filed.
    container.files.clear();
    CallDriver(driver, document, step.site, step.access);
  }
  // Also without a driver, so the types waiting on this one are not held.
  if (step.done != nullptr) step.done->store(true, std::memory_order_release);
}

// Called for each type in the chain, because any of them may be the one that lets a waiting step
// run. Example: a messages store filed first finds contacts_done false and waits; when the second
// contacts file arrives, that call scans the contacts, sets the flag and then scans the waiting
// messages store. The contacts step must therefore stay first.
void KoDealFile::ContactsChain(bool finalPass) {
  // The final pass takes a contacts store without its images store.
  RunRoleStep(contact_files,
              {kScanTypeContacts, kScanTypeMessages, kScanTypeCallHistory, kScanTypeVoicemail},
              [finalPass](const auto& f) { return finalPass ? Has(f, "contact_db") : f.size() == 2; },
              {DriverKind::kContacts, "contact_backup_dbs", kErrorContact, MapAccess::kWritePhones,
               false, nullptr, &contacts_done});
  // The later steps read the names the contacts run put into the map; the
  // final pass scans them also when no contacts could be read.
  auto afterContacts = [this, finalPass](const auto& f) {
    // The acquire pairs with the release store in RunRoleStep: a worker that reads true knows the
    // contacts driver has returned, or that there was none to run.
    return (finalPass || contacts_done.load(std::memory_order_acquire)) && !f.empty();
  };
  // One filed file is enough for this step and the two below. Each clears its container, so a file
  // filed later simply runs the step again.
  RunRoleStep(sms_files, {kScanTypeMessages}, afterContacts,
              {DriverKind::kSms, "sms_backup_dbs", kErrorSms, MapAccess::kReadPhones});
  RunRoleStep(callhistory_files, {kScanTypeCallHistory}, afterContacts,
              {DriverKind::kCallHistory, "callhistory_backup_dbs", kErrorCallHistory,
               MapAccess::kReadPhones});
  RunRoleStep(voice_mail_files, {kScanTypeVoicemail}, afterContacts,
              {DriverKind::kVoiceMail, "voice_mail_backup_dbs", kErrorVoiceMail,
               MapAccess::kReadPhones, true});
}

// The photos step needs both of its files and fills the photo map that the Viber step reads. This
// is why its gate also lists Viber: with only Viber wanted, the photos must still be scanned
// first.
void KoDealFile::PhotosChain() {
  RunRoleStep(photo_files, {kScanTypePhotos, kScanTypeViber},
              [](const auto& f) { return f.size() == 2; },
              {DriverKind::kPhotos, "photo_backup_dbs", kErrorPhoto, MapAccess::kWritePhotos,
               false, nullptr, &photos_done});
  // A Viber file that arrives early stays filed until a later call finds photos_done set.
  RunRoleStep(viber_files, {kScanTypeViber},
              [this](const auto& f) {
                return f.size() == 1 && photos_done.load(std::memory_order_acquire);
              },
              {DriverKind::kViber, "viber_backup_dbs", kErrorViber, MapAccess::kReadPhotos, false,
               "viber file %s"});
}

// Accounts are grouped in one container, and `which` selects those to take. The driver is looked
// up before anything is taken, so without one the accounts stay filed.
void KoDealFile::WeChatStep(WeChatAccounts which) {
  if (!Wanted({kScanTypeWeChat})) return;
  std::lock_guard<std::mutex> lock(wechat_files.mutex);
  if (wechat_files.accounts.empty()) return;
  DriverFn driver = DriverOrSkip(DriverKind::kWeChat, kErrorWeChat);
  if (driver == nullptr) return;
  Json::Value document = TakeWeChatDocument(wechat_files, which);
  // A null document means there is no account to scan yet, as when `which` asks for complete ones
  // and none is.
  if (!document.isNull()) CallDriver(driver, document, kErrorWeChat, MapAccess::kNone);
}

// The shared form of the steps whose files are grouped by account; the parameters carry all that
// differs between the apps. As in the WeChat step, nothing is taken without a driver, and a null
// document ends the step quietly.
void KoDealFile::AccountsStep(MultiAccountType& accounts, ScanType gate, DriverKind kind,
                              const char* root, const char* listKey, const char* logFormat,
                              const ErrorSite& site, MapAccess access) {
  if (!Wanted({gate})) return;
  std::lock_guard<std::mutex> lock(accounts.mutex);
  if (accounts.accounts.empty()) return;
  DriverFn driver = DriverOrSkip(kind, site);
  if (driver == nullptr) return;
  Json::Value document = TakeAccountsDocument(accounts, root, listKey, logFormat);
  if (!document.isNull()) CallDriver(driver, document, site, access);
}

// Follows the same order as AccountsStep, but on a plain file container with its own document
// builder.
void KoDealFile::KikMediaStep() {
  if (!Wanted({kScanTypeKik})) return;
  std::lock_guard<std::mutex> lock(kik_media_files.mutex);
  if (kik_media_files.files.empty()) return;
  DriverFn driver = DriverOrSkip(DriverKind::kKikMedia, kErrorKikMedia);
  if (driver == nullptr) return;
  Json::Value document = TakeKikMediaDocument(kik_media_files);
  if (!document.isNull()) CallDriver(driver, document, kErrorKikMedia, MapAccess::kNone);
}

// Reports the files gathered so far, each in one flush only: when two workers flush the same
// container, the second finds it empty.
void KoDealFile::FlushMedia(MultiThreadMediaFilesType& container, CallbackTypeExtend kind) {
  // Taken out under the lock and reported after it: the workers filing the
  // next media files (a backup holds them by the hundred thousand) do not
  // wait for the host's messages about these.
  MultiThreadMediaFilesType taken;
  {
    std::lock_guard<std::mutex> lock(container.mutex);
    if (container.files.empty()) return;
    // Exchanges the contents with the empty local container, so no entry is copied while the lock
    // is held.
    taken.files.swap(container.files);
  }
  ProcessAppMedia(taken, kind, nullptr);
}

// Each container is locked by itself and skipped when empty, so calling this again does no harm.
void KoDealFile::FlushManifestMedia() {
  FlushMedia(image_files, kMsgMediaSummary1);
  FlushMedia(media2_files, kMsgMediaSummary2);
  FlushMedia(video_files, kMsgMediaSummary3);
  FlushMedia(media4_files, kMsgMediaSummary4);
}

// Expects the file of `type` to be filed already, since the steps look only at what their
// containers hold. It returns 0 in every case: errors are logged here, so one failed scan does not
// end the worker that called it.
int KoDealFile::ScanFiles(CallbackTypeExtend type) {
  // Makes a rule for a set of n files. `n` is captured by value because the rule outlives this
  // call.
  auto exactly = [](size_t n) { return [n](const auto& f) { return f.size() == n; }; };
  auto any = [](const auto& f) { return !f.empty(); };
  try {
    switch (static_cast<int>(type)) {
      case 7: case 10: case 14: case 15: case 16:
        // Not the final pass, so contacts wait for both of their files.
        ContactsChain(false);
        break;
      case 22: case 23: case 24: case 25: case 26:
        WeChatStep(WeChatAccounts::kComplete);
        break;
      case 9: case 28: case 29:
        PhotosChain();
        break;
      case 5: case 6:
        RunRoleStep(voice_memos_files, {kScanTypeVoiceMemos}, any,
                    {DriverKind::kVoiceMemos, "voice_memos_backup_dbs", kErrorVoiceMemo,
                     MapAccess::kNone, true});
        break;
      case 20: case 21:
        // Older backups may lack the contacts store, never the chat store.
        RunRoleStep(whatsapp_files, {kScanTypeWhatsApp},
                    [](const auto& f) {
                      // Two files pass on any version. A single file passes only with
                      // is_low_ios_ver set and when it is the chat store; a contacts store alone
                      // keeps waiting.
                      return f.size() == 2 || (is_low_ios_ver && Has(f, "whatsapp_db"));
                    },
                    {DriverKind::kWhatsApp, "whatsapp_backup_dbs", kErrorWhatsApp,
                     MapAccess::kNone, false, "whatsapp file %s"});
        break;
      case 30: case 31:
        RunRoleStep(other_notes_files, {kScanTypeOtherNotes}, exactly(2),
                    {DriverKind::kOtherNotes, "other_notes_backup_dbs", kErrorOtherNote});
        break;
      case 8:
        AccountsStep(kik_files, kScanTypeKik, DriverKind::kKik, "kik_backup_dbs", "kik_dbs",
                     "kik file %s", kErrorKik, MapAccess::kReadPhotos);
        break;
      case 12:
        AccountsStep(line_files, kScanTypeLine, DriverKind::kLine, "line_backup_dbs", "line_dbs",
                     "line file %s", kErrorLine, MapAccess::kNone);
        break;
      case 11:
        RunRoleStep(safari_files, {kScanTypeSafari}, any,
                    {DriverKind::kSafari, "safari_backup_dbs", kErrorSafari, MapAccess::kNone,
                     false, "safari file %s"});
        break;
      case 17:
        RunRoleStep(notes_files, {kScanTypeNotes}, exactly(1),
                    {DriverKind::kNotes, "notes_backup_dbs", kErrorNotes});
        break;
      case 19:
        RunRoleStep(safari_his_files, {kScanTypeSafariHistory}, any,
                    {DriverKind::kSafariHistory, "safari_his_backup_dbs", kErrorSafariHistory});
        break;
      case 27:
        RunRoleStep(ibook_files, {kScanTypeBooks}, any,
                    {DriverKind::kBooks, "ibook_backup_files", kErrorBooks});
        break;
      case kFileKikAttachment:
        KikMediaStep();
        break;
      case kFileImage: case kFileMedia2: case kFileVideo: case kFileMedia4: case 36:
        // Files the host hands over wait for its manifest, which names their
        // domains; once it has been dealt (the host may list it first, and
        // workers deal in parallel), they go out at once. The manifest's own
        // flush meets every file filed before its path was set.
        if (is_device_backup && ManifestDbPath().empty() && ManifestMbdbPath().empty()) break;
        // Only the container of the type just filed is flushed; 36 shares the one of kFileMedia2.
        if (type == kFileImage) FlushMedia(image_files, kMsgMediaSummary1);
        if (type == kFileMedia2 || type == 36) FlushMedia(media2_files, kMsgMediaSummary2);
        if (type == kFileVideo) FlushMedia(video_files, kMsgMediaSummary3);
        if (type == kFileMedia4) FlushMedia(media4_files, kMsgMediaSummary4);
        break;
      case kFileNoteAttachment:
        // These do not wait for the manifest, unlike the media above.
        FlushMedia(notes_media_files, kMsgMediaNoSummary);
        break;
      case kFileManifestDb: case kFileManifestMbdb:
        // Sends out what had to wait for the manifest, whichever media type it was.
        FlushManifestMedia();
        break;
      default:
        break;  // 13, 18, 37 and values no step knows
    }
  } catch (const std::exception& e) {
    Log(3, "ERROR : scan of file type %d failed: %s\n", static_cast<int>(type), e.what());
  } catch (...) {
    Log(3, "ERROR : scan of file type %d failed\n", static_cast<int>(type));
  }
  return 0;
}
