#include "extract/system/CalendarReader.h"

#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

// Entity types of CalendarItem rows.
constexpr int kEntityEvent = 2;
constexpr int kEntityReminder = 3;

// Dates count seconds from 2001-01-01 UTC; shown in local time.
constexpr char kItemQuery[] =
    "SELECT summary, description, "
    "strftime(\"%m-%d-%Y %H:%M:%S\",start_date + 0978307200,'unixepoch','localtime') AS start_date, "
    "strftime(\"%m-%d-%Y %H:%M:%S\",end_date + 0978307200,'unixepoch','localtime') AS end_date, "
    "start_tz, all_day, url, priority, completion_date, location_id, calendar_id, ROWID, "
    "unique_identifier FROM CalendarItem WHERE entity_type = ?";

// Calendar attachments lie in the calendar's own folder of the home
// domain, one subfolder per attachment.
constexpr char kAttachmentDomain[] = "HomeDomain";
constexpr char kAttachmentFolder[] = "Library/Calendar/Attachments/";

}  // namespace

int SearchLocationInfo(sqlite3* db, long long locationRowid, std::vector<std::string>& fields) {
  StoreQuery stmt(db, "SELECT title, address FROM Location WHERE ROWID = ?", "calendar location");
  if (!stmt) return 3;
  if (stmt.BindInt(1, locationRowid) != kResultOk) return 4;
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  if (!row) {
    fields.emplace_back();
    return 0;
  }
  std::string address = GetSqliteColumnText(stmt.get(), 1);
  fields.push_back(address.empty() ? GetSqliteColumnText(stmt.get(), 0) : address);
  return 0;
}

int SearchAlarmInfo(sqlite3* db, long long itemRowid, std::vector<std::string>& fields) {
  StoreQuery stmt(db, "SELECT location_id FROM Alarm WHERE calendaritem_owner_id = ?", "calendar alarm",
                  MissingColumns::kFail);
  // Stores before the column was renamed call it owner_id.
  if (!stmt) stmt = StoreQuery(db, "SELECT location_id FROM Alarm WHERE owner_id = ?", "calendar alarm");
  if (!stmt) return 3;
  if (stmt.BindInt(1, itemRowid) != kResultOk) return 4;
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  // Only the first alarm counts; none means location 0, which has no row.
  long long locationId = row ? sqlite3_column_int64(stmt.get(), 0) : 0;
  return SearchLocationInfo(db, locationId, fields);
}

int SearchCalendarInfo(sqlite3* db, long long calendarRowid, std::vector<std::string>& fields) {
  StoreQuery stmt(db, "SELECT title FROM Calendar WHERE ROWID = ?", "calendar list");
  if (!stmt) return 3;
  if (stmt.BindInt(1, calendarRowid) != kResultOk) return 4;
  const bool row = stmt.Next();
  if (const int failed = stmt.code()) return failed;
  fields.push_back(row ? GetSqliteColumnText(stmt.get(), 0) : std::string());
  return 0;
}

int SearchInviteeInfo(sqlite3* db, long long itemRowid, std::vector<TableColumnInfo>& invitees) {
  StoreQuery people(db, "SELECT email FROM Participant WHERE owner_id = ?", "calendar participants");
  if (!people) return 3;
  StoreQuery identity(db, "SELECT display_name FROM Identity WHERE address = ?", "calendar identity");
  if (!identity) return 3;
  if (people.BindInt(1, itemRowid) != kResultOk) return 4;

  return WalkRows(people, [&] {
    TableColumnInfo invitee;
    std::string email = GetSqliteColumnText(people.get(), 0);
    int rc = kResultOk;
    if (!email.empty()) {
      // Identities are keyed by the address as a mailto: URL.
      identity.Reset();
      if (identity.BindText(1, StringPrintf("mailto:%s", email.c_str())) != kResultOk) return kResultBindFailed;
      const bool found = identity.Next();
      // An identity that cannot be read costs only the display name.
      rc = identity.code();
      invitee.InsertNameProp("email", email);
      invitee.InsertNameProp("display_name", found ? GetSqliteColumnText(identity.get(), 0) : std::string());
    }
    invitees.push_back(std::move(invitee));
    return rc;
  });
}

int SearchAttachmentInfo(sqlite3* db, sqlite3* manifestDb, const std::string& backupDir,
                         long long itemRowid, std::vector<TableColumnInfo>& attachments) {
  StoreQuery stmt(db, "SELECT filename FROM Attachment WHERE owner_id = ?", "calendar attachments");
  if (!stmt) return 3;
  if (stmt.BindInt(1, itemRowid) != kResultOk) return 4;

  return WalkRows(stmt, [&] {
    TableColumnInfo attachment;
    std::string name = GetSqliteColumnText(stmt.get(), 0);
    // The file named exactly so in the attachments folder: a name that
    // merely occurs in another path ("sms.db"), or holds wildcards, is no
    // match. An empty name matches nothing.
    std::vector<std::string> fileIds, paths;
    if (FindManifestFilesNamed(manifestDb, kAttachmentDomain, kAttachmentFolder, name, fileIds, paths) &&
        !fileIds.empty()) {
      attachment.InsertNameProp("filename", name);
      attachment.InsertNameProp("file_path", ManifestRowPath(backupDir, fileIds.front()));
    }
    attachments.push_back(std::move(attachment));
    return kResultOk;
  });
}

namespace {

// A look-up whose table the store lacks (3) leaves its part empty, as in
// stores of other versions; any other failure is damage and is kept as
// the reader's first failure. Both are logged.
void KeepLookUpFailure(int& first, int rc, const char* what, sqlite3* db) {
  if (rc == kResultOk) return;
  Log(3, "%s info search fail, code : %d, error msg : %s\n", what, rc, sqlite3_errmsg(db));
  if (rc != kResultPrepareFailed) KeepFirstFailure(first, rc);
}

}  // namespace

int SearchCalendarItemInfo(sqlite3* calendarDb, sqlite3* manifestDb, const std::string& backupDir,
                           ScanDataType type, std::vector<CalendarInfoExtend>& out) {
  StoreQuery stmt(calendarDb, kItemQuery, "calendar items");
  if (!stmt) return 3;
  int entityType = type == kScanReminders ? kEntityReminder : kEntityEvent;
  if (stmt.BindInt(1, entityType) != kResultOk) return 4;

  int first = kResultOk;
  const int rc = WalkRows(stmt, [&] {
    if (StopRequested()) return 1;
    sqlite3_stmt* row = stmt.get();
    CalendarInfoExtend item;
    item.fields.reserve(kCalFieldCount);
    for (int column = 0; column <= kCalPriority; ++column) {
      item.fields.push_back(GetSqliteColumnText(row, column));
    }
    // A completion date (any non-zero value) marks a completed reminder.
    item.fields.push_back(sqlite3_column_int64(row, 8) != 0 ? "1" : "0");
    long long locationId = sqlite3_column_int64(row, 9);
    long long calendarId = sqlite3_column_int64(row, 10);
    long long rowid = sqlite3_column_int64(row, 11);
    std::string uniqueIdentifier = GetSqliteColumnText(row, 12);

    // A store without the Location or Calendar table still gives its items.
    int lrc = locationId != 0 ? SearchLocationInfo(calendarDb, locationId, item.fields)
                              : SearchAlarmInfo(calendarDb, rowid, item.fields);
    if (lrc != 0) item.fields.resize(kCalLocation + 1);
    KeepLookUpFailure(first, lrc, "Location", calendarDb);
    int crc = SearchCalendarInfo(calendarDb, calendarId, item.fields);
    if (crc != 0) item.fields.resize(kCalList + 1);
    KeepLookUpFailure(first, crc, "Calendar", calendarDb);
    item.fields.push_back(std::move(uniqueIdentifier));

    int irc = SearchInviteeInfo(calendarDb, rowid, item.invitees);
    if (irc != 0) Log(3, "Invitee info search fail.");
    if (irc != kResultPrepareFailed) KeepFirstFailure(first, irc);
    if (manifestDb != nullptr) {
      int arc = SearchAttachmentInfo(calendarDb, manifestDb, backupDir, rowid, item.attachments);
      if (arc != 0) Log(3, "Media info search fail.");
      if (arc != kResultPrepareFailed) KeepFirstFailure(first, arc);
    }
    out.push_back(std::move(item));
    return kResultOk;
  });
  if (rc == kResultStopped) return rc;
  KeepFirstFailure(first, rc);
  return first;
}
