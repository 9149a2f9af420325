// Rewriting a deleted contact of the companion layer into a contact of the
// contacts document, tagged "deleted".
#ifndef BRINDLE_FILTER_CONTACT_INSERT_H
#define BRINDLE_FILTER_CONTACT_INSERT_H

#include <json/json.h>

#include <string>
#include <utility>

// Appends the contact made from `deleted` to existing["contacts_info"] and
// raises existing["size"] by one. Lists without items are null; "birthday"
// is "pBirthday" unchanged. Nothing happens when `existing` cannot hold it
// (not an object, or "contacts_info" not a list). Never throws on any JSON
// shape.
void InsertIntoExistJson(const Json::Value& deleted, Json::Value& existing);

// InsertIntoExistJsonObject over every element of `list` (nothing for a
// list that is not an array).
void InsertIntoExistJsonHelp(const Json::Value& list, const std::string& valueKey,
                             Json::Value& target);

// Appends {"prop": "", "label": "", "display": "", "label_db": label,
// valueKey: value, "tag": "deleted"} to `target` when `item` is an object;
// label and value are those of GetDeletedObjectValue.
void InsertIntoExistJsonObject(const Json::Value& item, const std::string& valueKey,
                               Json::Value& target);

// The name and the value as text of the object's last member in name
// order; two empty texts for an object without members or a non-object.
std::pair<std::string, std::string> GetDeletedObjectValue(const Json::Value& item);

#endif  // BRINDLE_FILTER_CONTACT_INSERT_H
