// The calendar driver and the reminders drivers. The final pass runs the
// calendar driver and the combined reminders driver once the input is
// complete; the two older reminders drivers stay exported for hosts that
// call them.
#ifndef BRINDLE_DRIVERS_CALENDAR_DRIVERS_H
#define BRINDLE_DRIVERS_CALENDAR_DRIVERS_H

#include "api/PackageTypes.h"

// Input {"calendar_backup_dbs": [{"calendar_db": path}], "manifest_db":
// path}. Reads the events (attachments found through the manifest when it
// opens; an open failure is only logged), merges the deleted events and
// sends the calendar document with 48 when Calendar is wanted and the scan
// not stopped. Returns 0; the parse code; 2 when the store does not open;
// the reader's code; 6 when the deleted-record search fails, or the parse
// code of its answer (the unmerged document is still sent); 1 when stopped
// during the merge. Never throws. `callback` may be null.
int SearchCalendarDataExtend(const char* json, int length, HostCallback callback);

// Input {"reminder_backup_dbs": [[{"is_ios13": true, "reminder_dbs":
// [path, ...]}, {"is_ios13": false, "reminder_db": calendar store path}]]}.
// Reads every iOS 13 store and the older calendar store (stores that fail
// are logged and skipped), merges the older reminders and then the deleted
// ones into the first document and sends it with 49 when Reminders are
// wanted and the scan not stopped. Returns 0; the parse code; 6 when the
// deleted-record search fails, or the parse code of its answer (the
// unmerged document is still sent); 1 when stopped during the merge.
// Never throws. `callback` may be null.
int SearchReminderDataExtendCombine(const char* json, int length, HostCallback callback);

// The older reminders driver over {"calendar_backup_dbs": [{"calendar_db":
// path}]}: the reminders of the calendar store, merged with the deleted
// ones, sent with 49 after each merged element whatever types are wanted
// (not when stopped). Codes as SearchCalendarDataExtend. Never throws.
BRINDLE_API int SearchReminderDataExtend(const char* json, int length, HostCallback callback);

// The older iOS 13 reminders call over {"reminder_backup_dbs": [{"reminder_dbs":
// [path, ...]}]}: sets the first store of each element to journal mode
// delete and runs the deleted-record search for it; it builds and sends no
// document. Returns 0; the parse code; 6 when a search fails, or the parse
// code of its answer. Never throws.
BRINDLE_API int SearchReminderDataExtendIOS13(const char* json, int length, HostCallback callback);

#endif  // BRINDLE_DRIVERS_CALENDAR_DRIVERS_H
