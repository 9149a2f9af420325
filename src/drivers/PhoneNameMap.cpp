#include "drivers/PhoneNameMap.h"

#include "drivers/CountryCode.h"

namespace {

constexpr size_t kNameValues = 5;
const char* const kNameKeys[kNameValues] = {"first", "middle", "last", "img_data", "thumb_data"};

// A member of a document as text: a string as is, anything else "".
std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : ""; }

std::string TextMember(const Json::Value& object, const char* key) {
  return object.isObject() ? TextOf(object[key]) : "";
}

// The names stored for `number`, or null. A number without digits (every
// e-mail handle) normalises to "" and would otherwise match every other
// such number, so it never matches.
const std::vector<std::string>* FindNames(const PhoneNameMap& phoneNames, const std::string& number) {
  if (number.empty() || NormalizePhoneNumber(number).empty()) return nullptr;
  auto found = phoneNames.find(number);
  return found == phoneNames.end() ? nullptr : &found->second;
}

void WriteNames(Json::Value& item, const std::vector<std::string>& names, size_t count) {
  for (size_t i = 0; i < count && i < names.size(); ++i) item[kNameKeys[i]] = names[i];
}

// The modifiable list `key` of `object`; the key is added as null when the
// object lacks it, as the host's documents have always shown.
Json::Value* ListMember(Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  Json::Value& list = object[key];
  return list.isArray() ? &list : nullptr;
}

// Names every object item of `list` whose `numberKey` matches.
void NameItems(Json::Value* list, const char* numberKey, size_t count, const PhoneNameMap& phoneNames) {
  if (!list) return;
  for (Json::Value& item : *list) {
    if (!item.isObject()) continue;
    std::string number = TextOf(item[numberKey]);
    if (const std::vector<std::string>* names = FindNames(phoneNames, number)) {
      WriteNames(item, *names, count);
    }
  }
}

}  // namespace

std::string NormalizePhoneNumber(const std::string& number) {
  std::string copy = number;
  CCountryCode::EraseArea(copy);
  std::string digits;
  digits.reserve(copy.size());
  for (char ch : copy) {
    if (ch >= '0' && ch <= '9') digits.push_back(ch);
  }
  return digits;
}

void FillPhoneNameMap(const Json::Value& contactsDocument, PhoneNameMap& phoneNames) {
  if (!contactsDocument.isObject()) return;
  const Json::Value& contacts = contactsDocument["contacts_info"];
  if (!contacts.isArray()) return;
  for (const Json::Value& contact : contacts) {
    if (!contact.isObject() || TextMember(contact, "tag") == "deleted") continue;
    std::vector<std::string> names;
    names.reserve(kNameValues);
    for (const char* key : kNameKeys) names.push_back(TextMember(contact, key));
    const Json::Value& phones = contact["phone_info"];
    if (!phones.isArray()) continue;
    for (const Json::Value& phone : phones) {
      if (!phone.isObject() || TextMember(phone, "tag") == "deleted") continue;
      std::string number = TextMember(phone, "phone_number");
      // A digit-less number would stand for every e-mail handle.
      if (NormalizePhoneNumber(number).empty()) continue;
      phoneNames.emplace(std::move(number), names);  // the first owner keeps it
    }
  }
}

void FindSMSNameByPhoneNumber(Json::Value& smsDocument, const PhoneNameMap& phoneNames) {
  Json::Value* chats = ListMember(smsDocument, "SMS_content");
  if (!chats) return;
  for (Json::Value& chat : *chats) {
    if (!chat.isObject()) continue;
    NameItems(ListMember(chat, "members"), "phone_number", 5, phoneNames);
    NameItems(ListMember(chat, "content"), "from_id", 3, phoneNames);
  }
}

void FindCallNameByPhoneNumber(Json::Value& callDocument, const PhoneNameMap& phoneNames) {
  NameItems(ListMember(callDocument, "callhistory_records"), "address", 5, phoneNames);
}

void FindVoiceSenderNameByPhoneNumber(Json::Value& voiceDocument, const PhoneNameMap& phoneNames) {
  NameItems(ListMember(voiceDocument, "voicd_mail_items"), "sender", 3, phoneNames);
}
