/*
 * Builds JSON documents from calendar and reminder records, either as value trees or, in the older
 * form, as serialized text. Calendar fields are matched to keys purely by position, so the key
 * table must keep the order in which the reader pushes the fields. Reminder records carry their
 * own column names and bypass that table.
 */
#include "extract/system/CalendarDocuments.h"

#include <exception>

namespace {

// Keys of CalendarInfoExtend::fields, by position.
const char* const kFieldKeys[kCalFieldCount] = {
    "title",    "description", "start_date_time", "end_date_time", "area",
    "all_day",  "url",         "priority",        "status",        "location",
    "list",     "unique_identifier"};

const char* ListKey(ScanDataType type) {
  return type == kScanReminders ? "reminder_content" : "calendar_content";
}

// A position past the end reads as "", so a record with 10 fields still gets a "list" key from
// index 10.
std::string FieldAt(const CalendarInfoExtend& record, int index) {
  return static_cast<size_t>(index) < record.fields.size() ? record.fields[index] : std::string();
}

// Lists start null and grow by appending, so an empty one is written null.
Json::Value RowsToJson(const std::vector<TableColumnInfo>& rows) {
  Json::Value list;
  for (const TableColumnInfo& row : rows) {
    // Starts as an object, not null, because a row may hold no columns, as for an invitee without
    // an email.
    Json::Value item(Json::objectValue);
    TableColumnInfoToJson(row, item);
    list.append(item);
  }
  return list;
}

}  // namespace

Json::Value PackageCalendarDataToJsonExtend(const std::vector<CalendarInfoExtend>& records,
                                            ScanDataType type, int deletedFlag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(records.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const CalendarInfoExtend& record : records) {
    Json::Value item;
    for (int i = 0; i < kCalFieldCount; ++i) item[kFieldKeys[i]] = FieldAt(record, i);
    item["invite_list"] = RowsToJson(record.invitees);
    item["media_list"] = RowsToJson(record.attachments);
    list.append(item);
  }
  // Assigned even without records, which keeps the key present with a null value.
  root[ListKey(type)] = list;
  return root;
}

Json::Value PackageReminderDataToJsonExtend(const std::vector<ReminderItemInfo>& records) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(records.size());
  for (const ReminderItemInfo& record : records) {
    Json::Value item(Json::objectValue);
    TableColumnInfoToJson(record.columns, item);
    if (!record.attachments.empty()) item["media_info"] = RowsToJson(record.attachments);
    // The first append creates the array, so without records the key never appears.
    root["reminder_content"].append(item);
  }
  return root;
}

void PackageCalendarDataToJson(const std::vector<CalendarInfoExtend>& records, ScanDataType type,
                               char** out, int* outLen, int deletedFlag) {
  if (out == nullptr || outLen == nullptr) return;
  try {
    Json::Value root;
    root["size"] = static_cast<Json::Int64>(records.size());
    root["is_exist"] = deletedFlag == 0;
    // The older items stop at the location; reminders also name their list.
    const int last = type == kScanReminders ? kCalList : kCalLocation;
    Json::Value list;
    for (const CalendarInfoExtend& record : records) {
      Json::Value item;
      // The bound is inclusive: kCalLocation (9) gives ten keys, kCalList (10) eleven.
      for (int i = 0; i <= last; ++i) item[kFieldKeys[i]] = FieldAt(record, i);
      list.append(item);
    }
    root[ListKey(type)] = list;
    // The outputs are handed over only in this last step, so an exception while building the tree
    // leaves them untouched.
    SerializeJsonToString(root, out, outLen);
  } catch (const std::exception& e) {
    Log(3, "PackageCalendarDataToJson : %s\n", e.what());
  } catch (...) {
    Log(3, "PackageCalendarDataToJson : unknown exception\n");
  }
}
