// The WeChat driver: {"wechat_backup_dbs": [{"users_dbs": [{"account_id",
// "wechat_session_db", "wechat_chat_content_db", "wechat_contact_db",
// "wechat_user_plist", "wechat_deleted_data_db"}...]}]} becomes the WeChat
// document (code 52) of every account, merged with each account's deleted
// messages from the companion layer, on the driver frame
// (drivers/DriverFrame.h) with an element handler of its own.
#ifndef BRINDLE_DRIVERS_WECHAT_DRIVER_H
#define BRINDLE_DRIVERS_WECHAT_DRIVER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "drivers/DriverFrame.h"
#include "extract/chat/WeChatRecords.h"

// Entries lacking one of the three database paths are skipped; an element
// without entries gives no document and no error. An account that fails
// costs only what of it could not be read: it is packaged, merged and
// reported with the sessions read (an account whose stores do not open is
// left out), and the later accounts are read as well; the first failure's
// code is returned. A deleted-record search that fails, or returns text
// that is not JSON, is logged and the next account's search goes on.
// A contact store that does not open or cannot be read costs only the
// names (logged at level 3). Returns 0; the input's parse code; 1 when
// stopped (reader or filter); else the first failure: 2 (the session or
// message store does not open) or the reader's code. Never throws.
int SearchWeChatDataExtend(const char* json, int length, HostCallback callback);

// The same with `deletedSearch` in place of the companion layer's
// SearchWeChatDeleteData (asked once per account with "12" and the
// account's deleted-data path).
int RunWeChatDriver(const char* json, int length, HostCallback callback, DeletedSearchFn deletedSearch);

// Reads the accounts of one element, k-th path of each list belonging to
// the k-th account, and appends one WeChatUserInfo per account read, in
// order. Each account's three stores are opened read-write (journal mode
// set to delete) and closed before the next; its owner comes from its
// settings archive (ReadWeChatOwnerIdentity). `spareDb` is handed to the
// session reader, which does not read it; `callback` is not called.
// An account that fails is still appended with what was read, unless its
// stores do not open, and the walk goes on; a stop ends it. Returns 0; 1
// when stopped; else the first failure: 2 when the session or message
// store does not open (the open line logged with the account's three
// paths; a contact store that does not open is logged the same way and
// the account read without names) or the session reader's code (logged
// with each store's SQLite message). Never throws.
int SearchWeChatDataHelp(sqlite3* spareDb, const std::string& backupRoot, const std::vector<std::string>& sessionDbs,
                         const std::vector<std::string>& chatDbs, const std::vector<std::string>& contactDbs,
                         const std::vector<std::string>& userPlists, const std::vector<std::string>& accountIds,
                         std::vector<WeChatUserInfo>& users, HostCallback callback);

// The owner of an account from its settings, a keyed archive: items 2, 3
// and 5 of "$objects" are the owner's user name, display name and phone.
// An item that is missing or no text, a list that is no keyed archive or
// cannot be read, leaves its field empty.
void ReadWeChatOwnerIdentity(const std::string& plistPath, WeChatUserInfo& user);

#endif  // BRINDLE_DRIVERS_WECHAT_DRIVER_H
