#include "extract/system/CallHistoryReader.h"

#include <cmath>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSchemaProbe[] =
    "SELECT sql FROM sqlite_master WHERE type = 'table' AND tbl_name= 'ZCALLRECORD'";

// ZDATE counts seconds from 2001-01-01 UTC. The address loses blanks,
// hyphens and brackets so it matches contact numbers however written.
#define CALL_COLUMNS_HEAD                                                          \
  "SELECT ZANSWERED as answered, ZCALLTYPE as call_type, "                         \
  "strftime('%m-%d-%Y %H:%M:%S',ZDATE + 0978307200,'unixepoch','localtime') "     \
  "as datetime, "                                                                  \
  "replace(replace(replace(replace(ZADDRESS,' ',''),'-',''),'(',''),')','') "      \
  "as address, ZORIGINATED as flags, ZDURATION as duration"

// Stores that name ZLOCALPARTICIPANTUUID (the line that took the call).
constexpr char kStatementA[] = CALL_COLUMNS_HEAD
    ", ZLOCATION as location, ZSERVICE_PROVIDER as service_provider, "
    "ZUNIQUE_ID as uuid, ZLOCALPARTICIPANTUUID as belong FROM ZCALLRECORD";
constexpr char kStatementB[] = CALL_COLUMNS_HEAD
    ", ZLOCATION as location, ZSERVICE_PROVIDER as service_provider, "
    "ZUNIQUE_ID as uuid FROM ZCALLRECORD";
// Older stores without location and provider.
constexpr char kStatementC[] = CALL_COLUMNS_HEAD ", ZUNIQUE_ID as uuid FROM ZCALLRECORD";
#undef CALL_COLUMNS_HEAD

constexpr int kFlagsColumn = 4;
constexpr int kDurationColumn = 5;

// 1 when the probe found ZLOCALPARTICIPANTUUID, 0 when not, -1 on a failed
// prepare, -2 on a failed step.
int ProbeParticipantColumn(sqlite3* db) {
  StoreQuery probe(db, kSchemaProbe, "call history schema probe");
  if (!probe) return -1;
  const bool row = probe.Next();
  if (probe.code() != kResultOk) return -2;
  std::string sql = row ? GetSqliteColumnText(probe.get(), 0) : std::string();
  return sql.find("ZLOCALPARTICIPANTUUID") != std::string::npos ? 1 : 0;
}

// The direction and whether the call was connected: originated f (0 in,
// 1 out) and whole seconds d.
bool ConnectType(long long f, long long d, long long& type) {
  const double absD = std::fabs(static_cast<double>(d));
  if ((f == 0 || f == 1) && absD > 1e-14) {
    type = 0;
  } else if (f == 1) {
    type = 1;
  } else if (f == 0) {
    type = 2;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int SearchCallHistoryInfo(sqlite3* db, std::vector<CallHistoryInfoExtend>& records) {
  try {
    const int probe = ProbeParticipantColumn(db);
    if (probe == -1) return kResultPrepareFailed;
    if (probe == -2) return kResultStepFailed;
    const bool withBelong = probe == 1;

    // The fuller statements only when the store has all their columns; the
    // oldest one reads any column it names that the store lacks as NULL.
    StoreQuery stmt(db, withBelong ? kStatementA : kStatementB, "call history", MissingColumns::kFail);
    bool usingA = withBelong && stmt;
    if (!stmt) stmt = StoreQuery(db, kStatementC, "call history");
    if (!stmt) return kResultPrepareFailed;

    const int columns = sqlite3_column_count(stmt.get());
    // A failed step (a damaged page) ends the rows: those read stay, and
    // the failure is reported rather than passed off as the table's end.
    return WalkRows(stmt, [&] {
      if (StopRequested()) return kResultStopped;
      CallHistoryInfoExtend record;
      // Numbers first: reading a column as text may convert it. A duration
      // under one second reads as 0.
      long long type = 0;
      if (ConnectType(sqlite3_column_int64(stmt.get(), kFlagsColumn),
                      sqlite3_column_int64(stmt.get(), kDurationColumn), type)) {
        record.integers.emplace("connect_type", type);
      }
      for (int i = 0; i < columns; ++i) {
        std::string text = GetSqliteColumnText(stmt.get(), i);
        if (usingA && i == columns - 1) {
          text = text.empty() ? std::string()
                              : base64_encode(reinterpret_cast<const unsigned char*>(text.data()),
                                              static_cast<unsigned int>(text.size()));
        }
        record.texts.emplace(GetSqliteColumnName(stmt.get(), i), std::move(text));
      }
      records.push_back(std::move(record));
      return kResultOk;
    });
  } catch (const std::exception& e) {
    Log(3, "SearchCallHistoryInfo: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchCallHistoryInfo: unknown exception\n");
  }
  return kResultStepFailed;
}
