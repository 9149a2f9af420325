#include "filter/CalendarFilter.h"

#include <exception>
#include <string>
#include <unordered_set>

#include "pipeline/KoDealControl.h"

namespace {

constexpr int kKeyParts = 7;

// Key texts of an existing item and of a deleted one, in the same order.
const char* const kEventKeys[kKeyParts] = {"title", "description", "location", "url",
                                           "start_date_time", "end_date_time", "all_day"};
const char* const kDeletedEventKeys[kKeyParts] = {"utf_Title", "utf_Description", "utf_Address",
                                                  "utf_Url", "start_date", "end_date", "all_day"};
const char* const kReminderKeys[kKeyParts] = {"title", "description", "location", "status",
                                              "start_date_time", "priority", "list"};
const char* const kDeletedReminderKeys[kKeyParts] = {"utf_Title", "utf_Description",
                                                     "utf_Address", "status", "utf_Time",
                                                     "priority", "utf_List"};

// `key` of `obj` as text: strings as they are, numbers and booleans as
// their text, anything else (absent, null, lists, objects) as "".
std::string TextOf(const Json::Value& obj, const char* key) {
  if (!obj.isObject()) return std::string();
  const Json::Value& v = obj[key];  // const access adds no member
  if (v.isString() || v.isNumeric() || v.isBool()) return v.asString();
  return std::string();
}

// Read-only member access: a missing key reads null and is not added.
const Json::Value& ConstMember(const Json::Value& obj, const char* key) {
  return obj.isObject() ? obj[key] : Json::Value::nullSingleton();
}

// Each part is prefixed with its length, so no two different lists of parts
// give the same key ("ab" + "c" is not "a" + "bc"). "" when all are empty.
std::string JoinKey(const Json::Value& item, const char* const (&keys)[kKeyParts]) {
  std::string joined;
  bool allEmpty = true;
  for (const char* key : keys) {
    std::string part = TextOf(item, key);
    allEmpty = allEmpty && part.empty();
    joined += std::to_string(part.size());
    joined += ':';
    joined += part;
  }
  return allEmpty ? std::string() : joined;
}

int FilterCalendarDataImpl(Json::Value& existing, const Json::Value& deleted, ScanDataType type) {
  const bool events = type == kScanCalendar;
  const char* listKey = events ? "calendar_content" : "reminder_content";
  const auto& existingKeys = events ? kEventKeys : kReminderKeys;
  const auto& deletedKeys = events ? kDeletedEventKeys : kDeletedReminderKeys;

  if (!existing.isObject() && !existing.isNull()) return 0;
  const Json::Value& current = ConstMember(existing, listKey);
  if (!current.isArray() && !current.isNull()) return 0;  // not a document of ours

  std::unordered_set<std::string> identifiers;
  std::unordered_set<std::string> textKeys;
  for (Json::ArrayIndex i = 0; current.isArray() && i < current.size(); ++i) {
    if (StopRequested()) return 1;
    const Json::Value& item = current[i];
    // An empty identifier identifies nothing.
    std::string id = TextOf(item, "unique_identifier");
    if (!id.empty()) identifiers.insert(id);
    textKeys.insert(JoinKey(item, existingKeys));
  }

  if (!deleted.isArray()) return 0;
  for (Json::ArrayIndex i = 0; i < deleted.size(); ++i) {
    if (StopRequested()) return 1;
    const Json::Value& item = deleted[i];
    if (!item.isObject()) continue;
    std::string id = TextOf(item, "unique_identifier");
    if (!id.empty() && identifiers.count(id) != 0) continue;
    std::string key = JoinKey(item, deletedKeys);
    if (key.empty() || !textKeys.insert(key).second) continue;
    Json::Value& list = existing[listKey];
    InsertIntoExistContent(item, list, type);
    existing["size"] = static_cast<Json::Int64>(list.size());
  }
  return 0;
}

}  // namespace

void InsertIntoExistContent(const Json::Value& deletedItem, Json::Value& list, ScanDataType type) {
  Json::Value added(Json::objectValue);
  added["title"] = TextOf(deletedItem, "utf_Title");
  added["description"] = TextOf(deletedItem, "utf_Description");
  added["status"] = TextOf(deletedItem, "status");
  added["location"] = TextOf(deletedItem, "utf_Address");
  added["url"] = TextOf(deletedItem, "utf_Url");
  added["end_date_time"] = TextOf(deletedItem, "end_date");
  added["all_day"] = TextOf(deletedItem, "all_day");
  added["priority"] = TextOf(deletedItem, "priority");
  added["list"] = TextOf(deletedItem, "utf_List");
  added["unique_identifier"] = TextOf(deletedItem, "unique_identifier");
  added["start_date_time"] =
      TextOf(deletedItem, type == kScanCalendar ? "start_date" : "utf_Time");
  added["tag"] = "deleted";
  if (list.isNull() || list.isArray()) list.append(added);
}

int FilterCalendarData(Json::Value& existing, Json::Value& deleted, ScanDataType type) {
  Log(1, "%s Begin:\n", "FilterCalendarData");
  try {
    int rc = FilterCalendarDataImpl(existing, deleted, type);
    if (rc != 0) return rc;
  } catch (const std::exception& e) {
    Log(3, "FilterCalendarData : %s\n", e.what());
  } catch (...) {
    Log(3, "FilterCalendarData : unknown exception\n");
  }
  Log(1, "%s End.", "FilterCalendarData");
  return 0;
}

void FilterReminderExistData(Json::Value& target, const Json::Value& source) {
  try {
    if (!target.isObject() && !target.isNull()) return;
    const Json::Value& from = ConstMember(source, "reminder_content");
    const Json::Value& current = ConstMember(target, "reminder_content");
    if (!current.isArray() && !current.isNull()) return;

    std::unordered_set<std::string> identifiers;
    for (Json::ArrayIndex i = 0; current.isArray() && i < current.size(); ++i) {
      std::string id = TextOf(current[i], "unique_identifier");
      if (!id.empty()) identifiers.insert(id);
    }
    // Items appended here do not join the set: two new items with one
    // identifier both come in.
    for (Json::ArrayIndex i = 0; from.isArray() && i < from.size(); ++i) {
      const Json::Value& item = from[i];
      if (!item.isObject()) continue;
      std::string id = TextOf(item, "unique_identifier");
      if (!id.empty() && identifiers.count(id) != 0) continue;
      target["reminder_content"].append(item);
    }
    const Json::Value& merged = ConstMember(target, "reminder_content");
    if (merged.isArray()) target["size"] = static_cast<Json::Int64>(merged.size());
  } catch (const std::exception& e) {
    Log(3, "FilterReminderExistData : %s\n", e.what());
  } catch (...) {
    Log(3, "FilterReminderExistData : unknown exception\n");
  }
}
