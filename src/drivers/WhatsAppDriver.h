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
// book may be missing: the older document does not need it, and the
// current one then has every "member_name" "". An element without a chat
// store is skipped. No deleted-record search, no merge.
// Returns 0; the parse code; 2 when a store cannot be opened (both
// released, nothing reported); the reader's code (nothing reported).
// Never throws. `callback` may be null.
int SearchWhatsappDataExtend(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_WHATSAPP_DRIVER_H
