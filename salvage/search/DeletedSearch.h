// The deleted-record searches of the companion layer: for one data type,
// find its stores from the version word and the backup root, carve each
// (main file, "-wal", "-journal"), shape the deleted records into the
// document the SDK's merge filter of the type reads, and write it as JSON.
//
// Version words (the first argument of every search; see StoreFinder.h):
// "9" flat backup, "12" two-character subfolders, "13" the same with iOS 13
// reminder stores read last; any other word (the older iOS 13 reminders
// call passes "") looks in both layouts. The backup root is the folder the
// store's driver read its store from: a backup folder, or a folder of
// files copied from the phone; for WeChat it is the account's search store
// (fts/fts_message.db) itself.
//
// Which stores each type searches (file types of the configuration
// database's store_location):
//   Messages 16 (sms.db), Contacts 14 (AddressBook.sqlitedb), Call history
//   10 (CallHistory.storedata; the iOS 7 store holds no ZCALLRECORD and
//   adds nothing), Notes 17 (NoteStore.sqlite), Calendar 18 (events of
//   Calendar.sqlitedb), Reminders 18 (its older reminders) and 36 (every
//   iOS 13 reminder store), Safari 11 (Bookmarks.db), Safari history 19
//   (History.db, both locations), WeChat the named store.
#ifndef SALVAGE_SEARCH_DELETED_SEARCH_H
#define SALVAGE_SEARCH_DELETED_SEARCH_H

#include <atomic>
#include <string>

#include "DeviceSalvage.h"

namespace salvage_search {

constexpr int kSearchOk = 0;
constexpr int kSearchStopped = 1;
constexpr int kSearchFailed = 6;

struct SearchEnvironment {
  std::string configFolder;               // where KoConfiger.db lies
  const std::atomic<bool>* stop = nullptr;  // SetDeleteDataScanStop's flag
  SalvageProgressFn progress = nullptr;   // may be null
};

// Runs the search of `type` and writes its document (a JSON array, "[]"
// when nothing is found or no store is) into `json`. Returns kSearchOk;
// kSearchStopped when the stop flag turned true (`json` then empty);
// kSearchFailed for a type without a search or when memory ran out. A
// store that cannot be opened or carved is logged and passed over. Never
// throws.
int SearchDeletedRecords(ScanDataType type, const std::string& versionWord, const std::string& backupRoot,
                         const SearchEnvironment& environment, std::string& json);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_DELETED_SEARCH_H
