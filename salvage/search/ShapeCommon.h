// What the shapers share: picking the deleted records of a table by their
// identity, and small readers of one record.
#ifndef SALVAGE_SEARCH_SHAPE_COMMON_H
#define SALVAGE_SEARCH_SHAPE_COMMON_H

#include <json/json.h>

#include <string>
#include <vector>

#include "search/Shapers.h"

namespace salvage_search {

// The deleted records of `rows` (see DeletedRecords) less those whose
// identity text, the value of `identity` (a column such as a guid), is the
// identity of a live row; of deleted records sharing one identity the most
// complete stays, in the place of the first. Records with an empty
// identity (all records when the table has no such column) are told by
// their rowid: one with a live row's rowid is an older version of it and
// is left out, and of several sharing a rowid the most complete stays;
// those whose rowid is lost stay as they are.
std::vector<const Row*> PickDeleted(const RowIndex& rows, const std::string& identity, ValueForms& forms);

// Appends `item` to the array `out` (null becomes an array).
void Append(Json::Value& out, Json::Value item);

// A one-member object {key: value}.
Json::Value Member(const std::string& key, const std::string& value);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_SHAPE_COMMON_H
