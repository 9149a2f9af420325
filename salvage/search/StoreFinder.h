// Finding a type's stores for a deleted-record search, the way the SDK's
// classification finds them: by the location (domain and relative path) the
// configuration database gives each store, looked up in the backup's
// Manifest.db or Manifest.mbdb, or as the store's backup name in the folder,
// or under its real name in a folder of files copied from the phone; and
// with each store its "-wal" and hot "-journal" (salvage_backup). Nothing is
// written; a store or companion that leads outside its folder through a
// link is passed over.
#ifndef SALVAGE_SEARCH_STORE_FINDER_H
#define SALVAGE_SEARCH_STORE_FINDER_H

#include <string>
#include <vector>

#include "backup/StoreCompanions.h"

namespace salvage_search {

// Where a store lies on the phone (a row of the configuration database's
// store_location). A "*" in the relative path stands for any text.
struct StoreLocation {
  int typeCode = 0;
  std::string domain;
  std::string relativePath;
};

// The store_location rows of the file types `typeCodes` in the
// configuration database "KoConfiger.db" of `configFolder`, opened
// read-only and immutable, in table order. False (nothing appended) when it
// cannot be opened or read. Never throws.
bool ReadStoreLocations(const std::string& configFolder, const std::vector<int>& typeCodes,
                        std::vector<StoreLocation>& out);

// One store found, with what SQLite keeps beside it.
struct FoundStore {
  std::string path;
  int typeCode = 0;
  std::string domain;        // "" when not known (a store named by path)
  std::string relativePath;  // likewise
  salvage_backup::StoreCompanionPaths companions;
};

// The layout a version word prefers: the deleted-record searches receive
// "9" for a backup whose files lie flat in the backup folder (iOS 9 and
// older), "12" for one whose files lie in two-character subfolders (later
// backups), "13" as "12" when iOS 13 reminder stores were read last; the
// Notes and WeChat drivers pass "12" whatever the layout. So the word only
// says which layout to try first: both are always tried.
bool PrefersFlatLayout(const std::string& versionWord);

// The stores of `locations` for the backup or folder `root`:
// - a Manifest.db at the top of `root`: each location's fileID (a "*"
//   location by LIKE on relativePath), in the layout that holds the file;
// - else a Manifest.mbdb there: the records that match a location, under
//   their backup names;
// - else the backup names of the locations without "*", where they exist;
// - and, when none of these gave a store, the real names of a copied
//   folder: root/<relative path>, root/<domain>/<relative path>, the store's
//   name in `root` itself, and <relative path> below the folder `root` is
//   the store's own folder of (a "*" matched within its folder).
// Each path once, in location order. Never throws.
std::vector<FoundStore> FindStores(const std::string& root, const std::string& versionWord,
                                   const std::vector<StoreLocation>& locations);

// A store named by its own path (WeChat's search store): its domain and
// relative path from the Manifest.db (else the Manifest.mbdb) of its backup
// folder when it has a backup name, and its companions. Empty `path` in the result when the
// file does not exist or leads outside its folder (the backup folder for a
// backup name, else the folder it lies in). Never throws.
FoundStore StoreAt(const std::string& path);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_STORE_FINDER_H
