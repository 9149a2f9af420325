// Reading the companion layer's deleted-record documents, which are outside
// input: no member access here throws, whatever the types.
#ifndef BRINDLE_FILTER_DELETED_RECORD_READ_H
#define BRINDLE_FILTER_DELETED_RECORD_READ_H

#include <json/json.h>

#include <string>
#include <vector>

// A scalar as text: a string as it is, a number in decimal, a boolean as
// "true" or "false"; "" for null, arrays and objects.
std::string DeletedText(const Json::Value& value);

// `key` of `record`, or null when `record` is not an object or lacks it.
const Json::Value& DeletedMember(const Json::Value& record, const char* key);

// DeletedText of `key` of `record`.
std::string DeletedMemberText(const Json::Value& record, const char* key);

// Identity keys: the parts each followed by 0xFF, a byte that never occurs
// in UTF-8 text, so ("12345", "6789") and ("1234", "56789") stay apart.
constexpr char kKeySeparator = '\xff';
std::string JoinKeyParts(const std::vector<std::string>& parts);

#endif  // BRINDLE_FILTER_DELETED_RECORD_READ_H
