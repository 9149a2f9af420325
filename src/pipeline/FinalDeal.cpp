// The final pass, run once when the package is torn down: what no more
// files can complete is scanned with what it has.
#include "api/PackageGlobals.h"
#include "pipeline/DriverDocuments.h"
#include "pipeline/KoDealFile.h"

namespace {

bool Wanted(ScanType type) { return IsScanWanted(type); }

bool Has(const std::map<std::string, FileItem>& files, const char* role) {
  return files.count(role) != 0;
}

}  // namespace

void KoDealFile::CalendarStep() {
  if (!Wanted(kScanTypeCalendar)) return;
  std::lock_guard<std::mutex> lock(calendar_files.mutex);
  // No calendar store: nothing to scan, and no error for it.
  if (calendar_files.files.empty()) return;
  DriverFn driver = DriverOrSkip(DriverKind::kCalendar, kErrorCalendar);
  if (driver == nullptr) return;
  // Kept: the reminders step reads the older reminders from the same store.
  CallDriver(driver, CalendarDocument(calendar_files.files, ManifestDbPath()), kErrorCalendar,
             MapAccess::kNone);
}

void KoDealFile::RemindersStep() {
  if (!Wanted(kScanTypeReminders)) return;
  std::lock_guard<std::mutex> reminders(reminder_files.mutex);
  std::lock_guard<std::mutex> calendar(calendar_files.mutex);
  if (reminder_files.files.empty() && calendar_files.files.empty()) return;
  DriverFn driver = DriverOrSkip(DriverKind::kReminders, kErrorReminder);
  if (driver == nullptr) return;
  Json::Value document = RemindersDocument(reminder_files.files, calendar_files.files);
  reminder_files.files.clear();
  calendar_files.files.clear();
  CallDriver(driver, document, kErrorReminder, MapAccess::kNone);
}

int KoDealFile::FinalDeal() {
  // Types whose set never completed: a contacts store without its images,
  // the types waiting for contacts, a WhatsApp store without its pair, older
  // notes without their settings, WeChat accounts without every file.
  ContactsChain(true);
  RunRoleStep(whatsapp_files, {kScanTypeWhatsApp},
              [](const auto& f) { return Has(f, "whatsapp_db"); },
              {DriverKind::kWhatsApp, "whatsapp_backup_dbs", kErrorWhatsApp, MapAccess::kNone,
               false, "whatsapp file %s"});
  RunRoleStep(other_notes_files, {kScanTypeOtherNotes},
              [](const auto& f) { return Has(f, "other_notes_db"); },
              {DriverKind::kOtherNotes, "other_notes_backup_dbs", kErrorOtherNote});
  WeChatStep(WeChatAccounts::kDatabases);

  // Photos whose thumbnail configuration never came.
  RunRoleStep(photo_files, {kScanTypePhotos}, [](const auto& f) { return Has(f, "photo_db"); },
              {DriverKind::kPhotos, "photo_backup_dbs", kErrorPhotoFinal,
               MapAccess::kWritePhotos});
  // Viber after Photos, so its photo attachments find their files.
  RunRoleStep(viber_files, {kScanTypeViber}, [](const auto& f) { return !f.empty(); },
              {DriverKind::kViber, "viber_backup_dbs", kErrorViber, MapAccess::kReadPhotos, false,
               "viber file %s"});

  CalendarStep();
  RemindersStep();
  // Media files still waiting for a manifest that never came go out as
  // they are (their domains empty) rather than be dropped unreported.
  FlushManifestMedia();
  return 0;
}
