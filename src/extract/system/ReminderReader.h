// Reader of the reminder stores of iOS 13 and later. Every entity of such a
// store (reminders, lists, alarms, alarm locations, attachments) is a row of
// ZREMCDOBJECT, linked by Z_PK values.
#ifndef BRINDLE_EXTRACT_SYSTEM_REMINDER_READER_H
#define BRINDLE_EXTRACT_SYSTEM_REMINDER_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/Common.h"

// One reminder. `columns` holds only the values the store has (a NULL is
// not filed): "Z_PK", "ZMARKEDFORDELETION", "title", "list", "description",
// "status", "start_date_time", "priority", "location", "unique_identifier",
// and "tag" "deleted" for a reminder marked for deletion or without a list.
struct ReminderItemInfo {
  TableColumnInfo columns;
  // "media_identifier", "url", "media_name", and for an image attachment
  // "media_device_path" and "media_path".
  std::vector<TableColumnInfo> attachments;
};

// Appends one record per reminder row (a row with a title) of the store;
// a reminder whose alarms lead to different location titles gives one
// record per title. Attachment files are placed under `backupDir`. The
// handle is borrowed. Never throws. Returns 0 when every row was read; 1
// when a stop was requested; 3 when the query does not prepare (no
// ZREMCDOBJECT table); otherwise the first failure's code: 6 when a step
// fails (the walk ends there), or that of a reminder's attachments that
// cannot be read (logged; the reminder is kept with those read, the walk
// goes on). Records read so far stay. Statements read a column the store
// lacks as NULL.
int SearchReminderInfo(sqlite3* reminderStoreDb, const std::string& backupDir,
                       std::vector<ReminderItemInfo>& out);

// Appends one record per attachment row of reminder `reminderPk`. 0; 3 when
// the query does not prepare; 4 bind; 6 step failed.
int SearchReminderiOS13NewField(sqlite3* db, const std::string& backupDir, long long reminderPk,
                                std::vector<TableColumnInfo>& attachments);

// Sets `accountId` from the store's replica manager (the last row wins; the
// text before the first '/' when one stands after the first character).
// 0; 3 when the query does not prepare (id unchanged); 6 step failed.
int SearchAccountIdInfo(sqlite3* db, std::string& accountId);

#endif  // BRINDLE_EXTRACT_SYSTEM_REMINDER_READER_H
