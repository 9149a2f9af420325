// The WhatsApp driver.
#ifndef BRINDLE_DRIVERS_WHATSAPP_DRIVER_H
#define BRINDLE_DRIVERS_WHATSAPP_DRIVER_H

#include "api/PackageTypes.h"

// {"whatsapp_backup_dbs": [{"whatsapp_db": chat store, "whatsapp_contact_db":
// address book}]}: reads the chat store (journal mode set to delete on it
// alone) and reports the document under 51 when WhatsApp (3) is wanted and
// the scan not stopped. With `is_low_ios_ver` set the older store's reader
// and document are used and the address book is not read; otherwise the
// current reader takes member names from the address book. The address
// book may be missing, not open or not be readable: the older document
// does not need it, and the current one then has every "member_name" ""
// (the failure logged at level 3, not a failure of the scan). An element
// without a chat store is skipped. No deleted-record search, no merge.
// Returns 0; the parse code; 2 when the chat store cannot be opened
// (nothing reported); the reader's code: with the sessions it read
// reported (nothing when the session table itself cannot be read). Never
// throws. `callback` may be null.
int SearchWhatsappDataExtend(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_WHATSAPP_DRIVER_H
