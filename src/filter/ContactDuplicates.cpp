/*
 * Compares and merges the multi-value lists of contacts, such as phones, e-mails and addresses.
 * Phones are matched by label and by their digits, which are kept last first so that "ends with"
 * becomes a plain prefix test; the other lists are matched by exact label and text. A deleted
 * contact first has its own phones thinned out, and may then take in the items of a later contact
 * of the same name. A separate path merges deleted lists into the differently shaped lists of an
 * existing contact and leaves building the new items to the insert helpers.
 */
#include "filter/ContactDuplicates.h"

#include <map>
#include <set>

#include "filter/ContactInsert.h"
#include "filter/DeletedRecordRead.h"

namespace {

// Both limits are inclusive and count bytes of the raw text, not digits: "+1-2" has four bytes and
// passes with only two digits.
constexpr size_t kShortestPhone = 4;
constexpr size_t kLongestPhone = 99;

// Number (its digits, last first) to the labels it was seen under.
using PhoneIndex = std::map<std::string, std::set<std::string>>;

// A text cannot hold more digits than bytes, so its size as the count cuts nothing off: "+1
// 555-0100" becomes "00105551". A text without digits becomes an empty string.
std::string PhoneDigits(const std::string& text) {
  return GetPhoneNumberSuffix(text, static_cast<int>(text.size()));
}

void IndexPhones(const Json::Value& list, PhoneIndex& index) {
  if (!list.isArray()) return;
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    for (auto m = item.begin(); m != item.end(); ++m) {
      index[PhoneDigits(DeletedText(*m))].insert(m.name());
    }
  }
}

bool Holds(const PhoneIndex& index, const std::string& digits, const std::string& label) {
  auto it = index.find(digits);
  return it != index.end() && it->second.count(label) != 0;
}

Json::Value OneMember(const std::string& name, const std::string& value) {
  Json::Value item(Json::objectValue);
  item[name] = value;
  return item;
}

std::string ItemKey(const std::string& name, const std::string& value) {
  return JoinKeyParts({name, value});
}

// Digit runs of two phone texts, equal when the shorter ends the longer.
bool SamePhoneSuffix(const std::string& a, const std::string& b) {
  const std::string da = PhoneDigits(a), db = PhoneDigits(b);
  // An empty run is a prefix of any other and would match every number, so when either side has no
  // digits the whole texts are compared instead.
  if (da.empty() || db.empty()) return a == b;
  // "555-0100" is "0010555" and "+1 555 0100" is "00105551": the first seven digits agree, so they
  // match. "0555 0100" is "00105550" and differs from the second in its last place. Runs of equal
  // length must agree in full.
  const std::string& shorter = da.size() < db.size() ? da : db;
  const std::string& longer = da.size() < db.size() ? db : da;
  return longer.compare(0, shorter.size(), shorter) == 0;  // reversed: suffix is prefix
}

}  // namespace

bool StringComp(const std::string& a, const std::string& b) { return a < b; }

std::string GetPhoneNumberSuffix(const std::string& text, int count) {
  std::string digits;
  // The counter stands one past the character read, so the unsigned value can stop at 0 without
  // wrapping. "12-34" with a count of 3 gives "432"; a count of 0 or less gives an empty string.
  for (size_t i = text.size(); i > 0 && static_cast<int>(digits.size()) < count; --i) {
    const char c = text[i - 1];
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

void DeletedSelfFilter(Json::Value& contact) {
  if (!contact.isObject() || !contact.isMember("pPhoneNumber")) return;
  Json::Value& phones = contact["pPhoneNumber"];
  if (!phones.isArray()) return;
  PhoneIndex index;
  for (Json::Value& item : phones) {
    if (!item.isObject()) continue;
    bool drop = false;
    for (auto m = item.begin(); m != item.end() && !drop; ++m) {
      const std::string value = DeletedText(*m);
      if (value.size() < kShortestPhone || value.size() > kLongestPhone) {
        drop = true;
        break;
      }
      const std::string digits = PhoneDigits(value);
      if (Holds(index, digits, m.name())) {
        drop = true;
      } else {
        index[digits].insert(m.name());
      }
    }
    // Overwriting the item instead of erasing it keeps this loop's iterators valid. The merge and
    // insert loops skip items that are not objects, so the null adds nothing there.
    if (drop) item = Json::Value();
  }
}

void DeletedOnlyTextEqualMerge(Json::ValueIterator& targetIt, Json::ValueIterator& sourceIt) {
  Json::Value& target = *targetIt;
  const Json::Value& source = *sourceIt;
  if (!target.isObject() || !source.isObject()) return;

  const Json::Value& sourcePhones = DeletedMember(source, "pPhoneNumber");
  // A target without the list gains a null member here, which the next test then replaces with a
  // copy of the source's list.
  Json::Value& targetPhones = target["pPhoneNumber"];
  if (!targetPhones.isArray()) {
    targetPhones = sourcePhones;
  } else if (sourcePhones.isArray()) {
    PhoneIndex index;
    IndexPhones(targetPhones, index);
    for (const Json::Value& item : sourcePhones) {
      if (!item.isObject()) continue;
      for (auto m = item.begin(); m != item.end(); ++m) {
        const std::string value = DeletedText(*m);
        // The index is not extended while appending, so it does not catch repeats within the
        // source. FilterContactData runs DeletedSelfFilter over each contact before merging it,
        // which has already nulled them.
        if (!Holds(index, PhoneDigits(value), m.name())) targetPhones.append(OneMember(m.name(), value));
      }
    }
  }
  for (const char* key :
       {"pEmail", "pWebsite", "pAddress", "pIm", "pSocialProfile", "pRelatedNames", "pDate"}) {
    DeletedMergeHelp(target[key], DeletedMember(source, key), StringComp);
  }
}

void DeletedMergeHelp(Json::Value& destination, const Json::Value& source,
                      std::function<bool(const std::string&, const std::string&)> ordering) {
  if (!destination.isArray()) {
    destination = source;
    return;
  }
  // Two keys are the same when the ordering puts neither before the other, so it must be a strict
  // weak ordering. With StringComp that means equal byte for byte.
  std::set<std::string, std::function<bool(const std::string&, const std::string&)>> keys(
      ordering);
  for (const Json::Value& item : destination) {
    if (!item.isObject()) continue;
    for (auto m = item.begin(); m != item.end(); ++m) keys.insert(ItemKey(m.name(), DeletedText(*m)));
  }
  if (!source.isArray()) return;
  // Only what the destination held before counts: repeats within the
  // source are each appended.
  for (const Json::Value& item : source) {
    if (!item.isObject()) continue;
    for (auto m = item.begin(); m != item.end(); ++m) {
      const std::string value = DeletedText(*m);
      if (keys.count(ItemKey(m.name(), value)) == 0) destination.append(OneMember(m.name(), value));
    }
  }
}

void ExistMergeHelp(Json::Value& existingList, const Json::Value& deletedList,
                    const std::string& valueKey, bool phones) {
  if (!deletedList.isArray()) return;
  if (!existingList.isArray() && !existingList.isNull()) return;
  // Matching runs against this copy because the list grows during the loop. Items appended here
  // are therefore not compared with later ones, and a null list, which becomes an array on the
  // first append, simply matches nothing.
  const Json::Value before = existingList;
  for (const Json::Value& item : deletedList) {
    if (!item.isObject()) continue;
    for (auto m = item.begin(); m != item.end(); ++m) {
      const std::string value = DeletedText(*m);
      bool present = false;
      for (const Json::Value& known : before) {
        if (DeletedMemberText(known, "label_db") != m.name()) continue;
        const std::string knownValue = DeletedMemberText(known, valueKey.c_str());
        if (phones ? SamePhoneSuffix(knownValue, value) : knownValue == value) {
          present = true;
          break;
        }
      }
      if (!present) InsertIntoExistJsonObject(OneMember(m.name(), value), valueKey, existingList);
    }
  }
}

void ExistOnlyTextEqualMerge(Json::Value& existingContact, Json::Value& deletedContact) {
  if (!existingContact.isObject() || !deletedContact.isObject()) return;
  struct ListPair {
    const char* deletedKey;
    const char* existingKey;
    const char* valueKey;
  };
  static const ListPair kLists[] = {
      {"pPhoneNumber", "phone_info", "phone_number"},
      {"pEmail", "email_info", "email_address"},
      {"pWebsite", "url_info", "url_address"},
      {"pIm", "IM_info", "username"},
      {"pSocialProfile", "social_info", "username"},
      {"pRelatedNames", "relate_name_info", "relate_name"},
      {"pDate", "date_info", "date"},
      {"pAddress", "address_info", "address"},
  };
  for (const ListPair& list : kLists) {
    const Json::Value& deleted = DeletedMember(deletedContact, list.deletedKey);
    // Testing before the existing contact is indexed matters: operator[] would otherwise add a
    // null list for each kind the deleted contact lacks.
    if (!deleted.isArray()) continue;
    ExistMergeHelp(existingContact[list.existingKey], deleted, list.valueKey,
                   list.valueKey == std::string("phone_number"));
  }
}
