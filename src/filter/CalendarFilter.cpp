/*
 * Merges deleted items into a calendar or reminders document, and one reminders document into
 * another. The first merge indexes the existing items by identifier and by joined key texts, then
 * appends the deleted ones that match neither index, converting each to the document's field names
 * on the way. The second merge compares identifiers alone and copies items as they are. Both
 * change the target in place, after checking that its list is an array or still absent.
 */
#include "filter/CalendarFilter.h"

#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr int kKeyParts = 7;

// Key texts of an existing item and of a deleted one, in the same order.
const char* const kEventKeys[kKeyParts] = {"title", "description", "location", "url",
                                           "start_date_time", "end_date_time", "all_day"};
// Entry by entry these must name the same facts as the list above, since the joined texts are
// compared whole; swapping two names in one list only would keep equal items from matching.
const char* const kDeletedEventKeys[kKeyParts] = {"utf_Title", "utf_Description", "utf_Address",
                                                  "utf_Url", "start_date", "end_date", "all_day"};
const char* const kReminderKeys[kKeyParts] = {"title", "description", "location", "status",
                                              "start_date_time", "priority", "list"};
const char* const kDeletedReminderKeys[kKeyParts] = {"utf_Title", "utf_Description",
                                                     "utf_Address", "status", "utf_Time",
                                                     "priority", "utf_List"};

// The item's key texts joined with a separator on both sides, so "ab" + "c"
// is not "a" + "bc". "" when every text is empty.
std::string JoinKey(const Json::Value& item, const char* const (&keys)[kKeyParts]) {
  std::vector<std::string> parts;
  bool allEmpty = true;
  for (const char* key : keys) {
    parts.push_back(DeletedMemberText(item, key));
    allEmpty = allEmpty && parts.back().empty();
  }
  return allEmpty ? std::string() : JoinKeyParts(parts);
}

int FilterCalendarDataImpl(Json::Value& existing, const Json::Value& deleted, ScanDataType type) {
  const bool events = type == kScanCalendar;
  const char* listKey = events ? "calendar_content" : "reminder_content";
  const auto& existingKeys = events ? kEventKeys : kReminderKeys;
  const auto& deletedKeys = events ? kDeletedEventKeys : kDeletedReminderKeys;

  // Null is let through because the first append turns it into an object; other kinds cannot take
  // a named member.
  if (!existing.isObject() && !existing.isNull()) return 0;
  const Json::Value& current = DeletedMember(existing, listKey);
  if (!current.isArray() && !current.isNull()) return 0;  // not a document of ours

  std::unordered_set<std::string> identifiers;
  std::unordered_set<std::string> textKeys;
  for (Json::ArrayIndex i = 0; current.isArray() && i < current.size(); ++i) {
    if (StopRequested()) return 1;
    const Json::Value& item = current[i];
    // An empty identifier identifies nothing.
    std::string id = DeletedMemberText(item, "unique_identifier");
    if (!id.empty()) identifiers.insert(id);
    // An item without any key text puts "" in the set, which has no effect later, as deleted items
    // with an empty key are dropped before the lookup.
    textKeys.insert(JoinKey(item, existingKeys));
  }

  if (!deleted.isArray()) return 0;
  for (Json::ArrayIndex i = 0; i < deleted.size(); ++i) {
    if (StopRequested()) return 1;
    const Json::Value& item = deleted[i];
    if (!item.isObject()) continue;
    std::string id = DeletedMemberText(item, "unique_identifier");
    if (!id.empty() && identifiers.count(id) != 0) continue;
    std::string key = JoinKey(item, deletedKeys);
    // The insert both looks the key up and records it, so of two deleted items with equal texts
    // only the first is appended. Their identifiers are not recorded: two with one identifier but
    // different texts both come in.
    if (key.empty() || !textKeys.insert(key).second) continue;
    Json::Value& list = existing[listKey];
    InsertIntoExistContent(item, list, type);
    // Set after each append and not once at the end, so a stop between two items leaves a size
    // that fits the list. When nothing is appended, the size stays as it was.
    existing["size"] = static_cast<Json::Int64>(list.size());
  }
  return 0;
}

}  // namespace

// One layout serves both kinds, so an event also gets priority and list entries and a reminder
// also gets url and end time. A list that is neither null nor an array is left alone.
void InsertIntoExistContent(const Json::Value& deletedItem, Json::Value& list, ScanDataType type) {
  Json::Value added(Json::objectValue);
  added["title"] = DeletedMemberText(deletedItem, "utf_Title");
  added["description"] = DeletedMemberText(deletedItem, "utf_Description");
  added["status"] = DeletedMemberText(deletedItem, "status");
  added["location"] = DeletedMemberText(deletedItem, "utf_Address");
  added["url"] = DeletedMemberText(deletedItem, "utf_Url");
  added["end_date_time"] = DeletedMemberText(deletedItem, "end_date");
  added["all_day"] = DeletedMemberText(deletedItem, "all_day");
  added["priority"] = DeletedMemberText(deletedItem, "priority");
  added["list"] = DeletedMemberText(deletedItem, "utf_List");
  added["unique_identifier"] = DeletedMemberText(deletedItem, "unique_identifier");
  added["start_date_time"] =
      DeletedMemberText(deletedItem, type == kScanCalendar ? "start_date" : "utf_Time");
  added["tag"] = "deleted";
  if (list.isNull() || list.isArray()) list.append(added);
}

int FilterCalendarData(Json::Value& existing, Json::Value& deleted, ScanDataType type) {
  return RunMergeFilter("FilterCalendarData",
                        [&] { return FilterCalendarDataImpl(existing, deleted, type); });
}

// An item without an identifier matches nothing, so merging the same source twice appends it
// twice.
void FilterReminderExistData(Json::Value& target, const Json::Value& source) {
  try {
    if (!target.isObject() && !target.isNull()) return;
    const Json::Value& from = DeletedMember(source, "reminder_content");
    const Json::Value& current = DeletedMember(target, "reminder_content");
    if (!current.isArray() && !current.isNull()) return;

    std::unordered_set<std::string> identifiers;
    for (Json::ArrayIndex i = 0; current.isArray() && i < current.size(); ++i) {
      std::string id = DeletedMemberText(current[i], "unique_identifier");
      if (!id.empty()) identifiers.insert(id);
    }
    // Items appended here do not join the set: two new items with one
    // identifier both come in.
    for (Json::ArrayIndex i = 0; from.isArray() && i < from.size(); ++i) {
      const Json::Value& item = from[i];
      if (!item.isObject()) continue;
      std::string id = DeletedMemberText(item, "unique_identifier");
      if (!id.empty() && identifiers.count(id) != 0) continue;
      target["reminder_content"].append(item);
    }
    // Looked up again because the first append may have created the list. The size is set even
    // when nothing was appended, but stays untouched when there is still no list.
    const Json::Value& merged = DeletedMember(target, "reminder_content");
    if (merged.isArray()) target["size"] = static_cast<Json::Int64>(merged.size());
  } catch (const std::exception& e) {
    Log(3, "FilterReminderExistData : %s\n", e.what());
  } catch (...) {
    Log(3, "FilterReminderExistData : unknown exception\n");
  }
}
