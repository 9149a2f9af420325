// Reader of Safari's history store (History.db: `history_items`, one row
// per page, and `history_visits`, one row per visit) and the Safari history
// document.
#ifndef BRINDLE_EXTRACT_SYSTEM_SAFARI_HISTORY_READER_H
#define BRINDLE_EXTRACT_SYSTEM_SAFARI_HISTORY_READER_H

#include <json/json.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

// One visited page as (name, value) pairs in this order: ("title", the
// title of its first visit, "" without a visit), ("type", "2"), ("url",
// the page's url). Cleaned texts; NULL reads as "".
using SafariHisInfo = std::vector<std::pair<std::string, std::string>>;

// Appends one record per row of history_items. `db` is borrowed. Returns 0;
// 1 when the host stopped the scan; 3 when a query cannot be prepared (no
// history_items or history_visits table); 6 when a step fails. On a
// failure the records appended before it stay. Never throws.
int SearchSafariHisItem(sqlite3* db, std::vector<SafariHisInfo>& out);

// Appends to `pairs` (column name, text) of the first history_visits row
// SQLite yields for the item `historyItemId` (the item's rowid), that is
// ("title", its title), or ("title", "") when the item has no visit.
// Returns 0; 3 when the query cannot be prepared; 4 when the id cannot be
// bound; 6 when the step fails (nothing appended on 4 and 6). Never throws.
int SearchSafariHisVisit(sqlite3* db, sqlite3_int64 historyItemId, SafariHisInfo& pairs);

// {"size": records, "is_exist": deletedFlag == 0, "safari_content": one
// object per record with one string member per pair (a repeated name keeps
// the later value), or null without records}. The list key is the one of
// the bookmarks document, so both merge alike.
Json::Value PackageSafariHisDataToJsonExtend(const std::vector<SafariHisInfo>& records, int deletedFlag);

// The same content under "safari_his_content", as text: a malloc'ed buffer
// without a terminating NUL in *out, its byte count in *outLen; the caller
// frees it with free().
void PackageSafariHisDataToJson(const std::vector<SafariHisInfo>& records, char** out, int* outLen,
                                int deletedFlag);

#endif  // BRINDLE_EXTRACT_SYSTEM_SAFARI_HISTORY_READER_H
