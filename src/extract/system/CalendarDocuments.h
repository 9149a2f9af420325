// JSON documents of the calendar reader's and the reminders reader's
// records, as the calendar and reminders drivers merge and report them.
#ifndef BRINDLE_EXTRACT_SYSTEM_CALENDAR_DOCUMENTS_H
#define BRINDLE_EXTRACT_SYSTEM_CALENDAR_DOCUMENTS_H

#include <json/json.h>

#include <vector>

#include "DeviceSalvage.h"
#include "extract/system/CalendarReader.h"
#include "extract/system/ReminderReader.h"

// {"size", "is_exist": deletedFlag == 0, "reminder_content" for
// kScanReminders or "calendar_content" for any other type: one object per
// record with the twelve fields as strings, "invite_list" and "media_list"
// (null when empty)}. The list is null when there is no record. Never fails.
Json::Value PackageCalendarDataToJsonExtend(const std::vector<CalendarInfoExtend>& records,
                                            ScanDataType type, int deletedFlag);

// {"size", "reminder_content": one object per reminder with its columns and
// "media_info" (absent without attachments)}; "reminder_content" is absent
// when there is no reminder. No "is_exist". Never fails.
Json::Value PackageReminderDataToJsonExtend(const std::vector<ReminderItemInfo>& records);

// The older document for the older per-type calls: items hold fields 0 to
// 9, plus "list" for kScanReminders. Writes the text into a new malloc'ed
// buffer of exactly its length (no NUL) that the caller frees; `out` and
// `outLen` are left as they were when the text cannot be made. Never throws.
void PackageCalendarDataToJson(const std::vector<CalendarInfoExtend>& records, ScanDataType type,
                               char** out, int* outLen, int deletedFlag);

#endif  // BRINDLE_EXTRACT_SYSTEM_CALENDAR_DOCUMENTS_H
