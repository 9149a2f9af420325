#include "extract/system/SafariHistoryReader.h"

#include <new>

#include "common/Common.h"
#include "common/StoreQuery.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kItemsQuery[] = "SELECT rowid, url FROM history_items";
// No ordering: the first visit row SQLite yields gives the title.
constexpr char kVisitQuery[] = "SELECT title FROM history_visits WHERE history_item = ?1";

// The visit look-up on a statement prepared once for the whole walk. A
// visit that cannot be read leaves the title empty, as for a page never
// visited, and returns its code.
int ReadFirstVisit(StoreQuery& visit, sqlite3_int64 itemId, SafariHisInfo& pairs) {
  visit.Reset();
  if (visit.BindInt(1, itemId) != kResultOk) return kResultBindFailed;
  const bool row = visit.Next();
  const int rc = visit.code();
  const int columns = sqlite3_column_count(visit.get());
  for (int c = 0; c < columns; ++c) {
    // A page never visited has no row to read: its title is "".
    pairs.emplace_back(GetSqliteColumnName(visit.get(), c), row ? GetSqliteColumnText(visit.get(), c) : "");
  }
  visit.Reset();
  return rc;
}

int ReadItems(sqlite3* db, std::vector<SafariHisInfo>& out) {
  StoreQuery items(db, kItemsQuery, "safari history items");
  if (!items) return kResultPrepareFailed;
  StoreQuery visit;
  bool visitTried = false;
  return WalkRows(items, [&] {
    if (StopRequested()) return kResultStopped;
    if (!visitTried) {
      visit = StoreQuery(db, kVisitQuery, "safari history visits");
      visitTried = true;
    }
    sqlite3_stmt* s = items.get();
    SafariHisInfo record;
    // Without the visits table the pages still go out, without titles.
    const int visitRc = visit ? ReadFirstVisit(visit, sqlite3_column_int64(s, 0), record) : kResultPrepareFailed;
    if (!visit) record.emplace_back("title", "");
    record.emplace_back("type", "2");
    record.emplace_back(GetSqliteColumnName(s, 1), GetSqliteColumnText(s, 1));
    out.push_back(std::move(record));
    return visitRc;
  });
}

Json::Value HistoryDocument(const std::vector<SafariHisInfo>& records, int deletedFlag, const char* listKey) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(records.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const SafariHisInfo& record : records) {
    Json::Value item;
    for (const auto& pair : record) item[pair.first] = pair.second;
    list.append(std::move(item));
  }
  root[listKey] = std::move(list);
  return root;
}

}  // namespace

int SearchSafariHisItem(sqlite3* db, std::vector<SafariHisInfo>& out) {
  try {
    return ReadItems(db, out);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

int SearchSafariHisVisit(sqlite3* db, sqlite3_int64 historyItemId, SafariHisInfo& pairs) {
  try {
    StoreQuery visit(db, kVisitQuery, "safari history visits");
    if (!visit) return kResultPrepareFailed;
    return ReadFirstVisit(visit, historyItemId, pairs);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

Json::Value PackageSafariHisDataToJsonExtend(const std::vector<SafariHisInfo>& records, int deletedFlag) {
  return HistoryDocument(records, deletedFlag, "safari_content");
}

void PackageSafariHisDataToJson(const std::vector<SafariHisInfo>& records, char** out, int* outLen,
                                int deletedFlag) {
  SerializeJsonToString(HistoryDocument(records, deletedFlag, "safari_his_content"), out, outLen);
}
