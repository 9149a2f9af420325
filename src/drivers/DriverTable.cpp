/*
 * Maps a data type to the function that extracts it, in a process-wide array of atomic function
 * pointers indexed by the kind's integer value. The built-in entries are small adapters that give
 * the differing driver signatures one common shape and pass on only the maps a driver takes. The
 * array is filled from them on first use, so callers need no set-up step. Lookup, replacement and
 * reset then work on the same array, one slot at a time, and a null slot means there is no driver
 * for that kind.
 */
#include "drivers/DriverTable.h"

#include <array>
#include <atomic>

// Each data type's drivers join the table when their header is part of the
// build; a type without one has no driver and is skipped by the dispatch.
#if __has_include("drivers/ContactDrivers.h")
#include "drivers/ContactDrivers.h"
// Defined only when the header was found, so the adapters below never name a function that has no
// declaration in this build.
#define HAVE_CONTACT_DRIVERS 1
#endif
#if __has_include("drivers/SmsDriver.h")
#include "drivers/SmsDriver.h"
#define HAVE_SMS_DRIVER 1
#endif
#if __has_include("drivers/NoteDrivers.h")
#include "drivers/NoteDrivers.h"
#define HAVE_NOTE_DRIVERS 1
#endif
#if __has_include("drivers/CalendarDrivers.h")
#include "drivers/CalendarDrivers.h"
#define HAVE_CALENDAR_DRIVERS 1
#endif
#if __has_include("drivers/SafariDrivers.h")
#include "drivers/SafariDrivers.h"
#define HAVE_SAFARI_DRIVERS 1
#endif
#if __has_include("drivers/WhatsAppDriver.h")
#include "drivers/WhatsAppDriver.h"
#define HAVE_WHATSAPP_DRIVER 1
#endif
#if __has_include("drivers/KikDrivers.h")
#include "drivers/KikDrivers.h"
#define HAVE_KIK_DRIVERS 1
#endif
#if __has_include("drivers/ViberDriver.h")
#include "drivers/ViberDriver.h"
#define HAVE_VIBER_DRIVER 1
#endif
#if __has_include("drivers/LineDriver.h")
#include "drivers/LineDriver.h"
#define HAVE_LINE_DRIVER 1
#endif
#if __has_include("drivers/WeChatDriver.h")
#include "drivers/WeChatDriver.h"
#define HAVE_WECHAT_DRIVER 1
#endif

namespace {

// kCount stands last in the enum, so its value is the number of kinds before it: kContacts is 0,
// kReminders is 18, and this is 19. A new kind has to go before kCount to get a slot.
constexpr size_t kKinds = static_cast<size_t>(DriverKind::kCount);

// Builds a fresh array on each call and leaves the live table alone. The empty braces set each
// slot to null, and that null remains for a kind whose block is compiled out.
std::array<DriverFn, kKinds> BuiltInDrivers() {
  std::array<DriverFn, kKinds> d{};
  // Returns a reference so that an assignment through it writes into the array. With no driver
  // header present nothing would use it, hence the void cast that keeps the compiler quiet.
  auto at = [&d](DriverKind k) -> DriverFn& { return d[static_cast<size_t>(k)]; };
  (void)at;
#ifdef HAVE_CONTACT_DRIVERS
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer
  // DriverFn. Anything a driver needs must therefore arrive through the parameters.
  at(DriverKind::kContacts) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchContactDataExtend(j, n, m.phones, cb);
  };
  at(DriverKind::kCallHistory) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchCallHistoryDataExtend(j, n, m.phones, cb);
  };
  at(DriverKind::kVoiceMail) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchVoiceMailDataExtend(j, n, m.phones, cb);
  };
#endif
#ifdef HAVE_SMS_DRIVER
  at(DriverKind::kSms) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchSMSDataExtend(j, n, m.phones, cb);
  };
#endif
#ifdef HAVE_NOTE_DRIVERS
  // The maps parameter stays unnamed where the driver takes no map; it is still needed to match
  // DriverFn.
  at(DriverKind::kNotes) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchNoteDataExtend(j, n, cb);
  };
  at(DriverKind::kOtherNotes) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchOtherNoteData(j, n, cb);
  };
  at(DriverKind::kVoiceMemos) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchVoiceMemosDataExtend(j, n, cb);
  };
#endif
#ifdef HAVE_CALENDAR_DRIVERS
  at(DriverKind::kCalendar) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchCalendarDataExtend(j, n, cb);
  };
  at(DriverKind::kReminders) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchReminderDataExtendCombine(j, n, cb);
  };
#endif
#ifdef HAVE_SAFARI_DRIVERS
  at(DriverKind::kSafari) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchSafariDataExtend(j, n, cb);
  };
  at(DriverKind::kSafariHistory) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchSafariHisDataExtend(j, n, cb);
  };
  at(DriverKind::kBooks) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchIBookDataExtend(j, n, cb);
  };
  // This entry sits in the Safari block, so kPhotos stays null in a build without SafariDrivers.h.
  at(DriverKind::kPhotos) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchPhotoDataExtend(j, n, m.photos, cb);
  };
#endif
#ifdef HAVE_WHATSAPP_DRIVER
  at(DriverKind::kWhatsApp) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchWhatsappDataExtend(j, n, cb);
  };
#endif
#ifdef HAVE_KIK_DRIVERS
  at(DriverKind::kKik) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchKikDataExtend(j, n, m.photos, cb);
  };
  at(DriverKind::kKikMedia) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchKikMediaDataExtend(j, n, cb);
  };
#endif
#ifdef HAVE_VIBER_DRIVER
  at(DriverKind::kViber) = [](const char* j, int n, DriverMaps& m, HostCallback cb) {
    return SearchViberDataExtend(j, n, m.photos, cb);
  };
#endif
#ifdef HAVE_LINE_DRIVER
  at(DriverKind::kLine) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchLineDataExtend(j, n, cb);
  };
#endif
#ifdef HAVE_WECHAT_DRIVER
  at(DriverKind::kWeChat) = [](const char* j, int n, DriverMaps&, HostCallback cb) {
    return SearchWeChatDataExtend(j, n, cb);
  };
#endif
  return d;
}

// Both statics are initialised on the first call, in this order, and the language makes concurrent
// first callers wait until that is done. No caller can therefore see a slot before its built-in
// driver has been stored. Later calls skip the fill, so drivers set since then survive.
std::array<std::atomic<DriverFn>, kKinds>& Table() {
  static std::array<std::atomic<DriverFn>, kKinds> table;
  static const bool filled = [] {
    auto built = BuiltInDrivers();
    for (size_t i = 0; i < kKinds; ++i) table[i].store(built[i]);
    return true;
  }();
  (void)filled;
  return table;
}

}  // namespace

// A negative kind turns into a huge unsigned index, so the single comparison rejects both ends: -1
// and kCount each give null.
DriverFn GetDriver(DriverKind kind) {
  size_t i = static_cast<size_t>(kind);
  return i < kKinds ? Table()[i].load() : nullptr;
}

// The exchange is one atomic step, so two threads replacing the same driver each get back a
// different predecessor. A kind out of range changes nothing and returns null, the same answer as
// for a slot that was empty.
DriverFn SetDriver(DriverKind kind, DriverFn driver) {
  size_t i = static_cast<size_t>(kind);
  return i < kKinds ? Table()[i].exchange(driver) : nullptr;
}

// Slots are stored one after another, so a concurrent reader may meet restored and replaced
// drivers side by side.
void ResetDrivers() {
  auto built = BuiltInDrivers();
  for (size_t i = 0; i < kKinds; ++i) Table()[i].store(built[i]);
}

// The names stand in the order of DriverKind, so a new kind needs its name at the same position;
// the array takes its length from the list, not from kKinds. The name depends on the kind alone
// and is returned even when the slot is null or holds a replacement.
const char* DriverName(DriverKind kind) {
  static const char* const kNames[] = {
      "SearchContactDataExtend",  "SearchSMSDataExtend",        "SearchCallHistoryDataExtend",
      "SearchVoiceMailDataExtend", "SearchWeChatDataExtend",    "SearchPhotoDataExtend",
      "SearchViberDataExtend",    "SearchVoiceMemosDataExtend", "SearchWhatsappDataExtend",
      "SearchOtherNoteData",      "SearchKikDataExtend",        "SearchLineDataExtend",
      "SearchSafariDataExtend",   "SearchNoteDataExtend",       "SearchSafariHisDataExtend",
      "SearchIBookDataExtend",    "SearchKikMediaDataExtend",   "SearchCalendarDataExtend",
      "SearchReminderDataExtendCombine"};
  size_t i = static_cast<size_t>(kind);
  return i < kKinds ? kNames[i] : "";
}
