#include "filter/ContactFilter.h"

#include <algorithm>
#include <map>
#include <set>

#include "DeviceSalvage.h"
#include "filter/ContactDuplicates.h"
#include "filter/ContactInsert.h"
#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kFilterName[] = "FilterContactData";
// Closes each list of a full text; like kKeySeparator it never occurs in UTF-8.
constexpr char kListEnd = '\xfe';

// The content of a contact as its key, and whether it holds any text at
// all: an empty content says nothing about which contact it is.
struct FullText {
  std::string key;
  bool empty = true;
};

FullText MakeFullText(const std::vector<std::vector<std::string>>& lists) {
  FullText text;
  text.key = FullTextCombineToString(lists[0], lists[1], lists[2], lists[3], lists[4], lists[5]);
  for (const auto& list : lists) {
    for (const auto& value : list) {
      if (!value.empty()) text.empty = false;
    }
  }
  return text;
}

// A list of the full text as a document form writes it: the list's key and
// its items' value member; a null key is a list the form lacks.
struct ListValue {
  const char* list;
  const char* value;
};
using FullTextLists = ListValue[6];

// The six lists of the contacts document, and of its older form, which
// keeps phones, e-mail and web addresses in one "contact_info" list and has
// no related names.
const FullTextLists kExistingLists = {{"phone_info", "phone_number"}, {"email_info", "email_address"},
                                      {"url_info", "url_address"},    {"IM_info", "username"},
                                      {"social_info", "username"},    {"relate_name_info", "relate_name"}};
const FullTextLists kOlderLists = {
    {"contact_info", "phone_number"}, {nullptr, nullptr},          {nullptr, nullptr},
    {"IM_info", "username"},          {"social_info", "username"}, {nullptr, nullptr}};

FullText DocumentFullText(const Json::Value& contact, const FullTextLists& lists) {
  std::vector<std::vector<std::string>> texts;
  for (const ListValue& list : lists) {
    if (list.list == nullptr) {
      texts.emplace_back();
      continue;
    }
    const char* value = list.value;
    texts.push_back(FetchJsonArrayObjectData(
        DeletedMember(contact, list.list),
        [value](const Json::ValueConstIterator& it) { return DeletedMemberText(*it, value); }));
  }
  return MakeFullText(texts);
}

FullText ExistingFullText(const Json::Value& contact) { return DocumentFullText(contact, kExistingLists); }

// A deleted item's values, in member-name order, as one text.
std::string DeletedItemValues(const Json::ValueConstIterator& it) {
  const Json::Value& item = *it;
  if (!item.isObject()) return std::string();
  std::vector<std::string> values;
  for (auto m = item.begin(); m != item.end(); ++m) values.push_back(DeletedText(*m));
  return values.size() == 1 ? values[0] : JoinKeyParts(values);
}

FullText DeletedFullText(const Json::Value& contact) {
  auto list = [&contact](const char* key) {
    return FetchJsonArrayObjectData(DeletedMember(contact, key), DeletedItemValues);
  };
  return MakeFullText({list("pPhoneNumber"), list("pEmail"), list("pWebsite"), list("pIm"),
                       list("pSocialProfile"), list("pRelatedNames")});
}

struct NameKey {
  std::string key;
  bool empty = true;
};

NameKey MakeNameKey(const Json::Value& contact, const char* const keys[5]) {
  NameKey name;
  std::vector<std::string> parts;
  for (int i = 0; i < 5; ++i) {
    parts.push_back(keys[i] != nullptr ? DeletedMemberText(contact, keys[i]) : std::string());
    if (!parts.back().empty()) name.empty = false;
  }
  name.key = JoinKeyParts(parts);
  return name;
}

const char* const kExistingNameKeys[5] = {"first", "middle", "last", "note", "organization"};
const char* const kDeletedNameKeys[5] = {"pName_first", "pName_middle", "pName_last", "pNote",
                                         "pOrganization"};
// The older document form has the whole name in one text.
const char* const kOlderNameKeys[5] = {"name", nullptr, nullptr, "note", "company"};

bool DeletedHasName(const Json::Value& contact) {
  return !DeletedMemberText(contact, "pName_first").empty() ||
         !DeletedMemberText(contact, "pName_middle").empty() ||
         !DeletedMemberText(contact, "pName_last").empty();
}

int Merge(Json::Value& document, Json::Value& deleted) {
  // The existing document is ours, but nothing here may assume its shape.
  if (!document.isObject() && !document.isNull()) return 0;
  std::set<std::string> existingFullTexts;
  std::set<std::string> existingNames;
  const Json::Value& contacts = DeletedMember(document, "contacts_info");
  if (contacts.isArray()) {
    for (const Json::Value& contact : contacts) {
      if (StopRequested()) return 1;
      FullText text = ExistingFullText(contact);
      if (!text.empty) existingFullTexts.insert(text.key);
      existingNames.insert(MakeNameKey(contact, kExistingNameKeys).key);
    }
  }

  // Fold repeated finds of one named deleted contact into the first.
  std::map<std::string, Json::ValueIterator> deletedNames;
  for (Json::ValueIterator it = deleted.begin(); it != deleted.end(); ++it) {
    if (StopRequested()) return 1;
    if (!it->isObject()) continue;
    DeletedSelfFilter(*it);
    if (!DeletedHasName(*it)) continue;
    const std::string name = MakeNameKey(*it, kDeletedNameKeys).key;
    auto found = deletedNames.find(name);
    if (found == deletedNames.end()) {
      deletedNames.emplace(name, it);
    } else {
      DeletedOnlyTextEqualMerge(found->second, it);
      *it = Json::Value();
    }
  }

  for (Json::ValueIterator it = deleted.begin(); it != deleted.end(); ++it) {
    if (StopRequested()) return 1;
    if (!it->isObject()) continue;
    // A contact without content is told apart by its name alone.
    const FullText text = DeletedFullText(*it);
    if (!text.empty && existingFullTexts.count(text.key) != 0) continue;
    const NameKey name = MakeNameKey(*it, kDeletedNameKeys);
    if (existingNames.count(name.key) != 0 || !text.empty || !name.empty) {
      InsertIntoExistJson(*it, document);
    }
    *it = Json::Value();
  }
  return 0;
}

}  // namespace

std::vector<std::string> FetchJsonArrayObjectData(
    const Json::Value& array, std::function<std::string(const Json::ValueConstIterator&)> extract) {
  std::vector<std::string> texts;
  if (!array.isArray()) return texts;
  for (Json::ValueConstIterator it = array.begin(); it != array.end(); ++it) {
    texts.push_back(extract(it));
  }
  return texts;
}

std::string FullTextCombineToString(const std::vector<std::string>& phones,
                                    const std::vector<std::string>& emails,
                                    const std::vector<std::string>& urls,
                                    const std::vector<std::string>& ims,
                                    const std::vector<std::string>& socials,
                                    const std::vector<std::string>& relatedNames) {
  std::string text;
  for (const auto* list : {&phones, &emails, &urls, &ims, &socials, &relatedNames}) {
    std::vector<std::string> sorted(*list);
    std::sort(sorted.begin(), sorted.end());
    text += JoinKeyParts(sorted);
    text += kListEnd;
  }
  return text;
}

std::string ContactDocumentIdentity(const Json::Value& contact) {
  const bool older = DeletedMember(contact, "first").isNull() && !DeletedMember(contact, "name").isNull();
  const NameKey name = MakeNameKey(contact, older ? kOlderNameKeys : kExistingNameKeys);
  const FullText text = DocumentFullText(contact, older ? kOlderLists : kExistingLists);
  return (older ? "o" : "c") + name.key + text.key;
}

int FilterContactData(Json::Value& document, Json::Value& deleted) {
  return RunMergeFilter(kFilterName, [&] { return Merge(document, deleted); });
}
