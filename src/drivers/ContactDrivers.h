// The contacts, call-history and voicemail drivers. Contacts runs first and
// fills the phone-number map the other two (and Messages) read.
#ifndef BRINDLE_DRIVERS_CONTACT_DRIVERS_H
#define BRINDLE_DRIVERS_CONTACT_DRIVERS_H

#include "api/PackageTypes.h"
#include "drivers/PhoneNameMap.h"

// Each takes the input document {"<root>_backup_dbs": [{role: path}]} as
// text and its length, reads the stores, merges the companion layer's
// deleted records (contacts and call history), and sends the document to
// `callback` (may be null) when its type is wanted and the scan was not
// stopped. Return 0, or the code of the first failure: the parse code, 2
// when a store does not open, the reader's code, 6 when the deleted-record
// search fails, 1 when the host stopped the merge. Never throw.

// Contacts ("contact_backup_dbs": "contact_db", "contact_img_db"), message
// 45. Afterwards, unless stopped, adds the numbers of the existing contacts
// to `phoneNames`, also when contacts themselves are not wanted.
int SearchContactDataExtend(const char* json, int length, PhoneNameMap& phoneNames,
                            HostCallback callback);

// Call history ("callhistory_backup_dbs": "callhistory_db"), message 41;
// the calls get the names of the contacts whose numbers they carry.
int SearchCallHistoryDataExtend(const char* json, int length, const PhoneNameMap& phoneNames,
                                HostCallback callback);

// Voicemail ("voice_mail_backup_dbs": "voice_mail_db"), message 53; no
// deleted records, the store's journal mode left as it is; items get the
// names of their senders.
int SearchVoiceMailDataExtend(const char* json, int length, const PhoneNameMap& phoneNames,
                              HostCallback callback);

#endif  // BRINDLE_DRIVERS_CONTACT_DRIVERS_H
