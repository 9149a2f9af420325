#include "extract/system/SafariHistoryReader.h"

#include <new>

#include "common/Common.h"
#include "common/PreparedStatement.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kItemsQuery[] = "SELECT rowid, url FROM history_items";
// No ordering: the first visit row SQLite yields gives the title.
constexpr char kVisitQuery[] = "SELECT title FROM history_visits WHERE history_item = ?1";

// The visit look-up on a statement prepared once for the whole walk.
int ReadFirstVisit(sqlite3_stmt* visit, sqlite3_int64 itemId, SafariHisInfo& pairs) {
  sqlite3_reset(visit);
  if (sqlite3_bind_int64(visit, 1, itemId) != SQLITE_OK) return kResultBindFailed;
  const int rc = sqlite3_step(visit);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return kResultStepFailed;
  const int columns = sqlite3_column_count(visit);
  for (int c = 0; c < columns; ++c) {
    // A page never visited has no row to read: its title is "".
    pairs.emplace_back(GetSqliteColumnName(visit, c), rc == SQLITE_ROW ? GetSqliteColumnText(visit, c) : "");
  }
  sqlite3_reset(visit);
  return kResultOk;
}

int ReadItems(sqlite3* db, std::vector<SafariHisInfo>& out) {
  PreparedStatement items = PrepareStatement(db, kItemsQuery);
  if (!items) return kResultPrepareFailed;
  PreparedStatement visit(nullptr, &sqlite3_finalize);
  sqlite3_stmt* s = items.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (StopRequested()) return kResultStopped;
    if (!visit) {
      visit = PrepareStatement(db, kVisitQuery);
      if (!visit) return kResultPrepareFailed;
    }
    SafariHisInfo record;
    const int visitRc = ReadFirstVisit(visit.get(), sqlite3_column_int64(s, 0), record);
    if (visitRc != kResultOk) return visitRc;
    record.emplace_back("type", "2");
    record.emplace_back(GetSqliteColumnName(s, 1), GetSqliteColumnText(s, 1));
    out.push_back(std::move(record));
  }
  return rc == SQLITE_DONE ? kResultOk : kResultStepFailed;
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
    PreparedStatement visit = PrepareStatement(db, kVisitQuery);
    if (!visit) return kResultPrepareFailed;
    return ReadFirstVisit(visit.get(), historyItemId, pairs);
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
