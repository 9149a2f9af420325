/*
 * Reads values of unknown type without throwing: anything missing or of the wrong type comes back
 * as null or empty text.
 */
#include "filter/DeletedRecordRead.h"

std::string DeletedText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asString();
    default:
      return std::string();
  }
}

const Json::Value& DeletedMember(const Json::Value& record, const char* key) {
  // The result is a reference, so the null must outlive the call. find, unlike operator[], leaves
  // the record without a new member.
  static const Json::Value kNull;
  if (!record.isObject()) return kNull;
  const Json::Value* member = record.find(key, key + std::char_traits<char>::length(key));
  return member != nullptr ? *member : kNull;
}

std::string DeletedMemberText(const Json::Value& record, const char* key) {
  return DeletedText(DeletedMember(record, key));
}

std::string JoinKeyParts(const std::vector<std::string>& parts) {
  std::string key;
  for (const std::string& part : parts) {
    key += part;
    key += kKeySeparator;
  }
  return key;
}
