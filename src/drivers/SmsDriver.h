// The Messages driver: {"sms_backup_dbs": [{"sms_db": path}]} becomes the
// Messages document (code 46), merged with the deleted messages of the
// companion layer and named from the contacts, as a row of the driver
// frame (drivers/DriverFrame.h).
#ifndef BRINDLE_DRIVERS_SMS_DRIVER_H
#define BRINDLE_DRIVERS_SMS_DRIVER_H

#include "api/PackageTypes.h"
#include "drivers/PhoneNameMap.h"

// `json` holds `length` bytes; `phoneNames` is only read. Returns the
// frame's result: 0, the input's parse code, 2 (a store does not open),
// the reader's code, 6 (the deleted-record search failed), the deleted
// text's parse code, or the filter's 1. Never throws.
int SearchSMSDataExtend(const char* json, int length, const PhoneNameMap& phoneNames, HostCallback callback);

#endif  // BRINDLE_DRIVERS_SMS_DRIVER_H
