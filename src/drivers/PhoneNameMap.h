// Phone number to the contact who owns it, compared on the normalised number.
#ifndef BRINDLE_DRIVERS_PHONE_NAME_MAP_H
#define BRINDLE_DRIVERS_PHONE_NAME_MAP_H

#include <json/json.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// The number with a recognised international dialling code (after "+")
// removed and only the digits "0" to "9" kept. "" for a number without
// digits (an e-mail handle). Never throws.
std::string NormalizePhoneNumber(const std::string& number);

struct PhoneNameMapHash {
  size_t operator()(const std::string& number) const {
    return std::hash<std::string>()(NormalizePhoneNumber(number));
  }
};

struct PhoneNameMapEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    return NormalizePhoneNumber(a) == NormalizePhoneNumber(b);
  }
};

// Value: exactly five texts: first, middle, last, image path, thumbnail path.
using PhoneNameMap =
    std::unordered_map<std::string, std::vector<std::string>, PhoneNameMapHash, PhoneNameMapEqual>;

// Adds the numbers of the existing contacts of a merged contacts document:
// contacts and phone items tagged "deleted" and numbers without digits are
// skipped; a number already held (by its normalised form) stays with its
// first owner.
void FillPhoneNameMap(const Json::Value& contactsDocument, PhoneNameMap& phoneNames);
// Write contact names into a Messages, call-history or voicemail document:
// chat members and call records get all five values, messages and voicemail
// items the first three. A number without digits never matches. Lists and
// number keys an object lacks are added to it as null. Never throw.
void FindSMSNameByPhoneNumber(Json::Value& smsDocument, const PhoneNameMap& phoneNames);
void FindCallNameByPhoneNumber(Json::Value& callDocument, const PhoneNameMap& phoneNames);
void FindVoiceSenderNameByPhoneNumber(Json::Value& voiceDocument, const PhoneNameMap& phoneNames);

#endif  // BRINDLE_DRIVERS_PHONE_NAME_MAP_H
