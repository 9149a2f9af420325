// Reader of the Calendar store (CalendarItem with Location, Alarm, Calendar,
// Participant, Identity and Attachment). The same store holds events and,
// before iOS 13, reminders; the caller picks which by data type.
#ifndef BRINDLE_EXTRACT_SYSTEM_CALENDAR_READER_H
#define BRINDLE_EXTRACT_SYSTEM_CALENDAR_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/Common.h"

// Positions of CalendarInfoExtend::fields.
enum CalendarField : int {
  kCalTitle = 0,
  kCalDescription,
  kCalStartDate,
  kCalEndDate,
  kCalArea,
  kCalAllDay,
  kCalUrl,
  kCalPriority,
  kCalStatus,
  kCalLocation,
  kCalList,
  kCalUniqueIdentifier,
  kCalFieldCount
};

// One calendar item. Every record handed out holds kCalFieldCount fields.
struct CalendarInfoExtend {
  std::vector<std::string> fields;
  std::vector<TableColumnInfo> attachments;  // "filename", "file_path"
  std::vector<TableColumnInfo> invitees;     // "email", "display_name"
};

// Appends one record per CalendarItem row of the chosen kind: reminders
// (entity type 3) for kScanReminders, events (entity type 2) for any other
// type. Attachments are resolved to files under `backupDir` through
// `manifestDb` only when it is not null. Handles are borrowed. Never throws.
// Returns 0 when every row was read; 1 when a stop was requested; 3 when
// the main query does not prepare (no CalendarItem table); otherwise the
// first failure's code: 6 when a step of the items fails (the walk ends
// there), or the code of a location, list, invitee or attachment look-up
// that failed (logged; that part stays empty, the item is kept and the
// walk goes on). A look-up table the store lacks is logged only, as in
// stores of other versions. Records read before a stop or a failure stay in
// `out`. Statements read a column the store lacks as NULL.
int SearchCalendarItemInfo(sqlite3* calendarDb, sqlite3* manifestDb, const std::string& backupDir,
                           ScanDataType type, std::vector<CalendarInfoExtend>& out);

// Appends the address of Location row `locationRowid`, or its title when the
// address is empty ("" without a row). 0; 3 prepare, 4 bind, 6 step failed
// (nothing appended then).
int SearchLocationInfo(sqlite3* db, long long locationRowid, std::vector<std::string>& fields);

// Appends the location of the first alarm of item `itemRowid` (as
// SearchLocationInfo; "" without an alarm). Older stores name the owner
// column owner_id. 0; 3, 4, 6, or the location look-up's code.
int SearchAlarmInfo(sqlite3* db, long long itemRowid, std::vector<std::string>& fields);

// Appends the title of Calendar row `calendarRowid` ("" without a row).
// 0; 3, 4, 6 (nothing appended then).
int SearchCalendarInfo(sqlite3* db, long long calendarRowid, std::vector<std::string>& fields);

// Appends one record per participant of item `itemRowid`; a participant
// without an e-mail gives an empty record, one whose identity cannot be
// read an empty "display_name" (and 6). 0; 3 prepare; 4 bind; 6 step
// failed. Records appended before a failure stay.
int SearchInviteeInfo(sqlite3* db, long long itemRowid, std::vector<TableColumnInfo>& invitees);

// Appends one record per attachment of item `itemRowid`, with the backup
// path of its file found by name in `manifestDb` (Files table); an
// attachment with an empty name or without a match gives an empty record.
// 0; 3 prepare; 4 bind; 6 step failed.
int SearchAttachmentInfo(sqlite3* db, sqlite3* manifestDb, const std::string& backupDir,
                         long long itemRowid, std::vector<TableColumnInfo>& attachments);

#endif  // BRINDLE_EXTRACT_SYSTEM_CALENDAR_READER_H
