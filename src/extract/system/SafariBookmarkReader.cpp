/*
 * Reads bookmarks joined to their parent folders into lists of four texts, and packs such lists
 * into a JSON document. The position of a text is its only label, so the query's columns, the
 * reading loop and the JSON keys must keep one order. Both packaging functions share
 * BookmarksDocument and differ in the folder member and in the form of the result.
 */
#include "extract/system/SafariBookmarkReader.h"

#include <new>

#include "common/Common.h"
#include "common/StoreQuery.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

// The inner join condition on b2.type drops folders without children, so
// every row is a type-0 bookmark with its parent folder's title.
constexpr char kBookmarksQuery[] =
    "SELECT b2.title, b2.type, b2.url, b1.title AS folder FROM bookmarks AS b1 LEFT JOIN bookmarks AS b2 "
    "ON b2.parent = b1.id WHERE b2.type = 0";

// Must equal the number of columns selected above, since the reading loop runs to it without
// asking SQLite.
constexpr int kBookmarkFields = 4;

int ReadBookmarks(sqlite3* db, std::vector<SafariInfoExtend>& out) {
  StoreQuery stmt(db, kBookmarksQuery, "safari bookmarks");
  return WalkRows(stmt, [&] {
    if (StopRequested()) return kResultStopped;
    SafariInfoExtend record;
    record.reserve(kBookmarkFields);
    for (int c = 0; c < kBookmarkFields; ++c) record.push_back(GetSqliteColumnText(stmt.get(), c));
    out.push_back(std::move(record));
    return kResultOk;
  });
}

Json::Value BookmarksDocument(const std::vector<SafariInfoExtend>& records, int deletedFlag, bool withFolder) {
  static const char* const kKeys[kBookmarkFields] = {"title", "type", "url", "folder"};
  // Folder is the last key, so lowering the count from 4 to 3 drops it and nothing else.
  const int fields = withFolder ? kBookmarkFields : kBookmarkFields - 1;
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(records.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const SafariInfoExtend& record : records) {
    Json::Value item;
    for (int i = 0; i < fields; ++i) {
      // A record shorter than the key list gets empty strings, so each item has the same members.
      item[kKeys[i]] = static_cast<size_t>(i) < record.size() ? record[i] : std::string();
    }
    list.append(std::move(item));
  }
  root["safari_content"] = std::move(list);
  return root;
}

}  // namespace

int SearchBookMarkInfo(sqlite3* db, std::vector<SafariInfoExtend>& out) {
  try {
    return ReadBookmarks(db, out);
  } catch (const std::bad_alloc&) {
    // Running out of memory shares the code of a failed step; bookmarks already appended stay in
    // out.
    return kResultStepFailed;
  }
}

Json::Value PackageSafariDataToJsonExtend(const std::vector<SafariInfoExtend>& records, int deletedFlag) {
  return BookmarksDocument(records, deletedFlag, true);
}

void PackageSafariDataToJson(const std::vector<SafariInfoExtend>& records, char** out, int* outLen,
                             int deletedFlag) {
  SerializeJsonToString(BookmarksDocument(records, deletedFlag, false), out, outLen);
}
