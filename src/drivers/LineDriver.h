// The Line driver: {"line_backup_dbs": [{"line_dbs": [{"account_id",
// "line_contact_db": path}]}]} becomes the Line document (code 43), one
// document per element with the accounts read in list order. Line has no
// deleted-record search and no merge.
#ifndef BRINDLE_DRIVERS_LINE_DRIVER_H
#define BRINDLE_DRIVERS_LINE_DRIVER_H

#include "api/PackageTypes.h"

// `json` holds `length` bytes. Per account: the store opened read-write
// (its journal mode left alone), the chats read, then the users. A store
// that does not open (2) or a read that fails (its code) is logged, ends
// that element's account walk and drops that account; the accounts read
// before it are still packaged. The first document is reported when the
// scan goes on and Line is wanted. Returns 0, the input's parse code, or
// the first failing account's code. Never throws.
int SearchLineDataExtend(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_LINE_DRIVER_H
