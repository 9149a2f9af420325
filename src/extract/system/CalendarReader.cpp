#include "extract/system/CalendarReader.h"

#include "common/PreparedStatement.h"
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
  PreparedStatement stmt =
      PrepareStatement(db, "SELECT title, address FROM Location WHERE ROWID = ?");
  if (!stmt) return 3;
  if (sqlite3_bind_int64(stmt.get(), 1, locationRowid) != SQLITE_OK) return 4;
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) {
    fields.emplace_back();
    return 0;
  }
  if (rc != SQLITE_ROW) return 6;
  std::string address = GetSqliteColumnText(stmt.get(), 1);
  fields.push_back(address.empty() ? GetSqliteColumnText(stmt.get(), 0) : address);
  return 0;
}

int SearchAlarmInfo(sqlite3* db, long long itemRowid, std::vector<std::string>& fields) {
  PreparedStatement stmt =
      PrepareStatement(db, "SELECT location_id FROM Alarm WHERE calendaritem_owner_id = ?");
  // Stores before the column was renamed call it owner_id.
  if (!stmt) stmt = PrepareStatement(db, "SELECT location_id FROM Alarm WHERE owner_id = ?");
  if (!stmt) return 3;
  if (sqlite3_bind_int64(stmt.get(), 1, itemRowid) != SQLITE_OK) return 4;
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return 6;
  // Only the first alarm counts; none means location 0, which has no row.
  long long locationId = rc == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
  return SearchLocationInfo(db, locationId, fields);
}

int SearchCalendarInfo(sqlite3* db, long long calendarRowid, std::vector<std::string>& fields) {
  PreparedStatement stmt = PrepareStatement(db, "SELECT title FROM Calendar WHERE ROWID = ?");
  if (!stmt) return 3;
  if (sqlite3_bind_int64(stmt.get(), 1, calendarRowid) != SQLITE_OK) return 4;
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) {
    fields.emplace_back();
    return 0;
  }
  if (rc != SQLITE_ROW) return 6;
  fields.push_back(GetSqliteColumnText(stmt.get(), 0));
  return 0;
}

int SearchInviteeInfo(sqlite3* db, long long itemRowid, std::vector<TableColumnInfo>& invitees) {
  PreparedStatement people =
      PrepareStatement(db, "SELECT email FROM Participant WHERE owner_id = ?");
  if (!people) return 3;
  PreparedStatement identity =
      PrepareStatement(db, "SELECT display_name FROM Identity WHERE address = ?");
  if (!identity) return 3;
  if (sqlite3_bind_int64(people.get(), 1, itemRowid) != SQLITE_OK) return 4;

  int rc;
  while ((rc = sqlite3_step(people.get())) == SQLITE_ROW) {
    TableColumnInfo invitee;
    std::string email = GetSqliteColumnText(people.get(), 0);
    if (!email.empty()) {
      // Identities are keyed by the address as a mailto: URL.
      std::string address = StringPrintf("mailto:%s", email.c_str());
      if (sqlite3_bind_text(identity.get(), 1, address.c_str(), -1, SQLITE_TRANSIENT) !=
          SQLITE_OK) {
        return 4;
      }
      int irc = sqlite3_step(identity.get());
      if (irc == SQLITE_ROW || irc == SQLITE_DONE) {
        invitee.InsertNameProp("email", email);
        invitee.InsertNameProp("display_name", irc == SQLITE_ROW
                                                   ? GetSqliteColumnText(identity.get(), 0)
                                                   : std::string());
      }
      sqlite3_reset(identity.get());
      sqlite3_clear_bindings(identity.get());
    }
    invitees.push_back(std::move(invitee));
  }
  return rc == SQLITE_DONE ? 0 : 6;
}

int SearchAttachmentInfo(sqlite3* db, sqlite3* manifestDb, const std::string& backupDir,
                         long long itemRowid, std::vector<TableColumnInfo>& attachments) {
  PreparedStatement stmt =
      PrepareStatement(db, "SELECT filename FROM Attachment WHERE owner_id = ?");
  if (!stmt) return 3;
  if (sqlite3_bind_int64(stmt.get(), 1, itemRowid) != SQLITE_OK) return 4;

  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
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
  }
  return rc == SQLITE_DONE ? 0 : 6;
}

int SearchCalendarItemInfo(sqlite3* calendarDb, sqlite3* manifestDb, const std::string& backupDir,
                           ScanDataType type, std::vector<CalendarInfoExtend>& out) {
  PreparedStatement stmt = PrepareStatement(calendarDb, kItemQuery);
  if (!stmt) return 3;
  int entityType = type == kScanReminders ? kEntityReminder : kEntityEvent;
  if (sqlite3_bind_int(stmt.get(), 1, entityType) != SQLITE_OK) return 4;

  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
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

    // A store without the Location or Calendar table still gives its items.
    int lrc = locationId != 0 ? SearchLocationInfo(calendarDb, locationId, item.fields)
                              : SearchAlarmInfo(calendarDb, rowid, item.fields);
    if (lrc != 0) {
      Log(3, "Location info search fail, code : %d, error msg : %s\n", lrc,
          sqlite3_errmsg(calendarDb));
      item.fields.resize(kCalLocation + 1);
    }
    int crc = SearchCalendarInfo(calendarDb, calendarId, item.fields);
    if (crc != 0) {
      Log(3, "Calendar info search fail, code : %d, error msg : %s\n", crc,
          sqlite3_errmsg(calendarDb));
      item.fields.resize(kCalList + 1);
    }
    item.fields.push_back(GetSqliteColumnText(row, 12));

    if (SearchInviteeInfo(calendarDb, rowid, item.invitees) != 0) {
      Log(3, "Invitee info search fail.");
    }
    if (manifestDb != nullptr &&
        SearchAttachmentInfo(calendarDb, manifestDb, backupDir, rowid, item.attachments) != 0) {
      Log(3, "Media info search fail.");
    }
    out.push_back(std::move(item));
  }
  return rc == SQLITE_DONE ? 0 : 6;
}
