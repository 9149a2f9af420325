// The Kik drivers.
//
// SearchKikDataExtend: {"kik_backup_dbs": [{"kik_dbs": [{"account_id",
// "kik_contact_db": path}, ...]}]}; each account's store is opened (journal
// mode left alone), read and closed in turn, and all accounts of an element
// go into one Kik document (code 38), reported as a row of the driver frame
// (drivers/DriverFrame.h) when Kik is wanted.
//
// SearchKikMediaDataExtend: {"media_file_info": [{"file_path",
// "account_id", "plist_id"}, ...]}; each attachment's property list becomes
// one media item, and each account's items go to the host as one message
// 39 {"account_id", "media_datas": [...]}, accounts in ascending order of
// their ids, when Kik is wanted.
#ifndef BRINDLE_DRIVERS_KIK_DRIVERS_H
#define BRINDLE_DRIVERS_KIK_DRIVERS_H

#include "api/PackageTypes.h"
#include "extract/system/PhotoPathMap.h"

// `photoPaths` is not used. A store that does not open (2) or a read that
// fails is logged and costs only what could not be read: the failing
// account is in the document with the chats it got (one that did not open
// is left out), and the later accounts are read too; a stop ends the walk.
// An account with an empty store path is skipped. Returns the input's
// parse code, 1 when stopped, or the first failure: 2, or the reader's
// code; 0 when every account was read. Never throws.
int SearchKikDataExtend(const char* json, int length, const PhotoPathMap& photoPaths, HostCallback callback);

// An entry whose property list is missing or unusable is logged and left
// out; the walk goes on. Returns the input's parse code, or the code of the
// last entry that failed (7), 0 when every entry was read. Never throws.
int SearchKikMediaDataExtend(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_KIK_DRIVERS_H
