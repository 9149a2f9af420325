// Folding the companion layer's repeated finds of one deleted contact.
// Deleted contacts are objects whose multi-value lists ("pPhoneNumber",
// "pEmail", ...) hold items {label text: value}.
#ifndef BRINDLE_FILTER_CONTACT_DUPLICATES_H
#define BRINDLE_FILTER_CONTACT_DUPLICATES_H

#include <json/json.h>

#include <functional>
#include <string>

// Nulls, in place, the "pPhoneNumber" items of one deleted contact that are
// not phone numbers (a value under 4 or over 99 bytes) or repeat an earlier
// item's number (digits only compared) under the same label. Nulled items
// stay in the list. Never throws on any JSON shape.
void DeletedSelfFilter(Json::Value& contact);

// Merges the later deleted contact `source` into the earlier `target` of the
// same name: phones whose number and label the target lacks, then the
// e-mail, web, address, IM, social, related-name and date items the target
// lacks. The caller then nulls the source. Non-object contacts are left alone.
void DeletedOnlyTextEqualMerge(Json::ValueIterator& target, Json::ValueIterator& source);

// Appends to `destination` each {name: value} of `source`'s items whose
// name and value no destination item holds; a destination that is not a
// list becomes a copy of `source`. The destination's own items are never
// changed.
void DeletedMergeHelp(Json::Value& destination, const Json::Value& source,
                      std::function<bool(const std::string&, const std::string&)> ordering);

// Byte-wise "a orders before b".
bool StringComp(const std::string& a, const std::string& b);

// Up to `count` ASCII digits of `text`, collected from its end, so the last
// digit comes first.
std::string GetPhoneNumberSuffix(const std::string& text, int count);

// Merges a deleted contact into an existing contact of the contacts
// document: items of the deleted lists that the existing lists lack
// (phones equal when the shorter digit run ends the longer) are appended,
// tagged "deleted". Not used by the filter.
void ExistOnlyTextEqualMerge(Json::Value& existingContact, Json::Value& deletedContact);

// One list of ExistOnlyTextEqualMerge: items of `deletedList` missing from
// `existingList` (by label and the `valueKey` member) are appended.
void ExistMergeHelp(Json::Value& existingList, const Json::Value& deletedList,
                    const std::string& valueKey, bool phones);

#endif  // BRINDLE_FILTER_CONTACT_DUPLICATES_H
