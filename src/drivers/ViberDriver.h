// The Viber driver: {"viber_backup_dbs": [{"viber_db": path}]} becomes the
// Viber document (code 40): the conversations with their members and
// messages, then the call list, as a row of the driver frame
// (drivers/DriverFrame.h). The store's journal mode is left alone.
#ifndef BRINDLE_DRIVERS_VIBER_DRIVER_H
#define BRINDLE_DRIVERS_VIBER_DRIVER_H

#include "api/PackageTypes.h"
#include "extract/system/PhotoPathMap.h"

// `photoPaths` (filled by the Photos driver) is only read, for attachments
// from the photo library. Returns the frame's result: 0, the input's parse
// code, 2 (the store does not open), or the code of the conversation read
// or, after it succeeded, of the call read (nothing reported then). Never
// throws.
int SearchViberDataExtend(const char* json, int length, const PhotoPathMap& photoPaths, HostCallback callback);

#endif  // BRINDLE_DRIVERS_VIBER_DRIVER_H
