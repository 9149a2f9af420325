// Merge of the companion library's deleted calendar items and reminders into
// the calendar and reminders documents, in place.
#ifndef BRINDLE_FILTER_CALENDAR_FILTER_H
#define BRINDLE_FILTER_CALENDAR_FILTER_H

#include <json/json.h>

#include "DeviceSalvage.h"

// Appends to existing["calendar_content"] (kScanCalendar) or
// existing["reminder_content"] (any other type) every object of the array
// `deleted` that no existing item matches by "unique_identifier" or by its
// seven key texts, tagged "deleted", and keeps "size" at the list's length.
// Deleted items whose key texts are all empty are dropped; so is a later
// deleted item with the texts of one already appended. Existing items are
// not changed. `deleted` is only read. Never throws. Returns 0; 1 when a
// stop was requested (the document then partly merged); 6 when the merge
// failed for want of memory (partly merged too, no End line).
int FilterCalendarData(Json::Value& existing, Json::Value& deleted, ScanDataType type);

// Appends to `list` (null or an array) the document form of the deleted item
// `deletedItem`: every value a string, "tag" "deleted", "start_date_time"
// from "start_date" for kScanCalendar and from "utf_Time" otherwise.
void InsertIntoExistContent(const Json::Value& deletedItem, Json::Value& list, ScanDataType type);

// Appends to target["reminder_content"] a copy of every object of
// source["reminder_content"] whose "unique_identifier" no object of the
// target held before the call, and sets target "size" to the list's length.
// `source` is only read. Never throws.
void FilterReminderExistData(Json::Value& target, const Json::Value& source);

#endif  // BRINDLE_FILTER_CALENDAR_FILTER_H
