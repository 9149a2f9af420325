/*
 * Adds deleted Safari entries to the document's list, with the url as their identity. Merge first
 * collects the urls already listed, then walks the deleted items once, and the same set also
 * catches repeats among them. InsertIntoExistArray builds each accepted item, and FilterSafariData
 * runs the merge under RunMergeFilter.
 */
#include "filter/SafariFilter.h"

#include <exception>
#include <string>
#include <unordered_set>

#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kFilterName[] = "FilterSafariData";

int Merge(Json::Value& existing, const Json::Value& deleted) {
  if (!existing.isObject() && !existing.isNull()) return 0;
  Json::Value& list = existing["safari_content"];
  if (!list.isNull() && !list.isArray()) return 0;  // nowhere to append

  std::unordered_set<std::string> urls;
  // Const access: an item without "url" must not gain "url": null.
  const Json::Value& known = list;
  for (const Json::Value& item : known) {
    if (StopRequested()) return 1;
    // An item without a url is known by nothing.
    std::string url = DeletedMemberText(item, "url");
    if (!url.empty()) urls.insert(std::move(url));
  }

  if (!deleted.isArray()) return 0;
  for (const Json::Value& item : deleted) {
    if (StopRequested()) return 1;
    const std::string url = DeletedMemberText(item, "Url");
    if (url.empty() && DeletedMemberText(item, "utf_Title").empty()) continue;
    // insert().second is false for a url already in the set, so one step both tests and records
    // it. With "a" listed and a size of 1, deleted urls "a", "b", "b" append one item and leave
    // the size at 2.
    if (!url.empty() && !urls.insert(url).second) continue;
    InsertIntoExistArray(item, list);
    const Json::Value& size = existing["size"];
    // A size that is missing or no integer counts as 0, so the first append makes it 1.
    existing["size"] = (size.isInt64() ? size.asInt64() : Json::Int64(0)) + 1;
  }
  return 0;
}

}  // namespace

void InsertIntoExistArray(const Json::Value& deletedItem, Json::Value& list) {
  if (!list.isNull() && !list.isArray()) return;
  Json::Value item;
  item["title"] = DeletedMemberText(deletedItem, "utf_Title");
  item["type"] = DeletedMemberText(deletedItem, "type");
  item["url"] = DeletedMemberText(deletedItem, "Url");
  item["tag"] = "deleted";
  list.append(std::move(item));
}

int FilterSafariData(Json::Value& existing, Json::Value& deleted, ScanDataType /*type*/) {
  return RunMergeFilter(kFilterName, [&] { return Merge(existing, deleted); });
}
