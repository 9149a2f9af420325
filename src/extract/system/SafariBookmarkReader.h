// Reader of Safari's bookmarks store (Bookmarks.db, table `bookmarks`,
// where folders and bookmarks are rows linked by their parent id) and the
// Safari bookmarks document.
#ifndef BRINDLE_EXTRACT_SYSTEM_SAFARI_BOOKMARK_READER_H
#define BRINDLE_EXTRACT_SYSTEM_SAFARI_BOOKMARK_READER_H

#include <json/json.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// One bookmark: [0] title, [1] type (always "0"), [2] url, [3] the title of
// its parent row (its folder). Cleaned texts; NULL reads as "".
using SafariInfoExtend = std::vector<std::string>;

// Appends one record per bookmark of type 0 that has an existing parent
// row; folders (other types) and bookmarks whose parent row is missing are
// not listed. `db` is borrowed. Returns 0; 1 when the host stopped the scan
// (records so far stay); 3 when the query cannot be prepared (no
// `bookmarks` table); 6 when a step fails (records so far stay). Never
// throws.
int SearchBookMarkInfo(sqlite3* db, std::vector<SafariInfoExtend>& out);

// {"size": records, "is_exist": deletedFlag == 0, "safari_content": one
// object per record with the strings "title", "type", "url", "folder", or
// null without records}.
Json::Value PackageSafariDataToJsonExtend(const std::vector<SafariInfoExtend>& records, int deletedFlag);

// The same document without "folder" in its items, as text: a malloc'ed
// buffer without a terminating NUL in *out, its byte count in *outLen; the
// caller frees it with free().
void PackageSafariDataToJson(const std::vector<SafariInfoExtend>& records, char** out, int* outLen,
                             int deletedFlag);

#endif  // BRINDLE_EXTRACT_SYSTEM_SAFARI_BOOKMARK_READER_H
