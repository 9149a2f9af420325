// Merges the companion layer's deleted Safari bookmarks or history entries
// into the Safari document.
#ifndef BRINDLE_FILTER_SAFARI_FILTER_H
#define BRINDLE_FILTER_SAFARI_FILTER_H

#include <json/json.h>

#include "DeviceSalvage.h"

// Appends to existing["safari_content"] every element of the array
// `deleted` whose "Url" is in neither the list nor an element merged
// before, and whose "Url" or "utf_Title" is not empty (both read as text),
// converted by InsertIntoExistArray; "size" grows by one per appended item.
// An empty url matches nothing: an existing item without "url" (left as it
// is) keeps no deleted item out, and every deleted item without a url but
// with a title is appended.
// `type` is 6 (bookmarks) or 7 (history), handled alike. `deleted` is only
// read; a `deleted` that is not an array, or an `existing` whose list is
// neither null nor an array, merges nothing. Returns 0; 1 when the host
// stopped the scan (the document then partly merged); 6 when the merge
// failed for want of memory. Never throws.
int FilterSafariData(Json::Value& existing, Json::Value& deleted, ScanDataType type);

// Appends {"title": its "utf_Title", "type": its "type", "url": its "Url",
// "tag": "deleted"} (all strings; numbers as decimal text, missing as "") to
// `list`, which must be null or an array (anything else is left alone). The
// item has no "folder". Throws only std::bad_alloc.
void InsertIntoExistArray(const Json::Value& deletedItem, Json::Value& list);

#endif  // BRINDLE_FILTER_SAFARI_FILTER_H
