// The Line driver: {"line_backup_dbs": [{"line_dbs": [{"account_id",
// "line_contact_db": path}]}]} becomes the Line document (code 43), one
// document per element with the accounts read in list order. Line has no
// deleted-record search and no merge.
#ifndef BRINDLE_DRIVERS_LINE_DRIVER_H
#define BRINDLE_DRIVERS_LINE_DRIVER_H

#include "api/PackageTypes.h"

// `json` holds `length` bytes. Per account: the store opened read-write
// (its journal mode left alone), the chats read, then the users (also
// after a chat failed). A store that does not open (2) or a read that
// fails (its code) is logged and costs only what could not be read: the
// account joins the document with the chats and users read (none read and
// a failure: left out), and the later accounts are read too. The first
// document is reported when the scan goes on and Line is wanted. Returns
// 0, the input's parse code, 1 when stopped, or the first failure's code.
// Never throws.
int SearchLineDataExtend(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_LINE_DRIVER_H
