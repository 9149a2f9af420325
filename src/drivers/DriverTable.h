// The one table from data type to driver. The dispatch calls drivers only
// through it, so tests can put recording drivers in its place, and each data
// type plugs its driver in by providing its header.
#ifndef BRINDLE_DRIVERS_DRIVER_TABLE_H
#define BRINDLE_DRIVERS_DRIVER_TABLE_H

#include "api/PackageTypes.h"
#include "drivers/PhoneNameMap.h"
#include "extract/system/PhotoPathMap.h"

enum class DriverKind : int {
  kContacts,
  kSms,
  kCallHistory,
  kVoiceMail,
  kWeChat,
  kPhotos,
  kViber,
  kVoiceMemos,
  kWhatsApp,
  kOtherNotes,
  kKik,
  kLine,
  kSafari,
  kNotes,
  kSafariHistory,
  kBooks,
  kKikMedia,
  kCalendar,
  kReminders,
  kCount
};

// The maps a driver may read or fill; the caller holds the right lock.
struct DriverMaps {
  PhoneNameMap& phones;
  PhotoPathMap& photos;
};

// A driver as the dispatch calls it: the input document text, its length in
// bytes, the package's maps and the host callback. Returns the driver's code.
using DriverFn = int (*)(const char* json, int length, DriverMaps& maps, HostCallback callback);

// The driver of `kind`, or null when that data type has none built in.
DriverFn GetDriver(DriverKind kind);

// Replaces the driver of `kind` (null removes it) and returns the previous one.
DriverFn SetDriver(DriverKind kind, DriverFn driver);

// Puts every built-in driver back.
void ResetDrivers();

// Its name in log lines, e.g. "SearchSMSDataExtend".
const char* DriverName(DriverKind kind);

#endif  // BRINDLE_DRIVERS_DRIVER_TABLE_H
