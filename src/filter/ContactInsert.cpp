/*
 * Rebuilds a deleted contact in the shape of the contacts document and appends it there. The name
 * fields are copied as text, each multi-value list is turned item by item into records with a
 * label and a value, and the finished contact is added in one step together with the raised count.
 * Input of the wrong type is skipped or read as empty text.
 */
#include "filter/ContactInsert.h"

#include "filter/DeletedRecordRead.h"

namespace {

// Appending turns a null target into an array, so lists can start out null. A target of another
// type is left as it is, since append accepts only null or an array.
void AppendTo(Json::Value& target, Json::Value item) {
  if (target.isNull() || target.isArray()) target.append(std::move(item));
}

// Address items carry their text under "address" or under the companion
// layer's "label_defalut" (spelled so); members named by a label are not
// addresses.
void InsertAddresses(const Json::Value& list, Json::Value& target) {
  if (!list.isArray()) return;
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    for (auto m = element.begin(); m != element.end(); ++m) {
      const std::string name = m.name();
      // Each matching member makes its own record, so an element with both names gives two,
      // "address" first. The member's name is kept as "label_db".
      if (name != "address" && name != "label_defalut") continue;
      Json::Value item;
      item["prop"] = "";
      item["label"] = "";
      item["display"] = "";
      item["label_db"] = name;
      item["address"] = DeletedText(*m);
      AppendTo(target, std::move(item));
    }
  }
}

}  // namespace

std::pair<std::string, std::string> GetDeletedObjectValue(const Json::Value& item) {
  if (!item.isObject() || item.empty()) return {};
  // Members iterate in name order; the last one wins.
  std::pair<std::string, std::string> last;
  for (auto m = item.begin(); m != item.end(); ++m) last = {m.name(), DeletedText(*m)};
  return last;
}

// One item gives one record, however many members it has: {"home": "1", "work": "2"} is stored as
// "work" with "2". An empty object still gives a record, with empty label and value.
void InsertIntoExistJsonObject(const Json::Value& item, const std::string& valueKey,
                               Json::Value& target) {
  if (!item.isObject()) return;
  const auto labelValue = GetDeletedObjectValue(item);
  Json::Value out;
  out["prop"] = "";
  out["label"] = "";
  out["display"] = "";
  out["label_db"] = labelValue.first;
  out[valueKey] = labelValue.second;
  out["tag"] = "deleted";
  AppendTo(target, std::move(out));
}

void InsertIntoExistJsonHelp(const Json::Value& list, const std::string& valueKey,
                             Json::Value& target) {
  if (!list.isArray()) return;
  for (const Json::Value& item : list) InsertIntoExistJsonObject(item, valueKey, target);
}

void InsertIntoExistJson(const Json::Value& deleted, Json::Value& existing) {
  if (!existing.isObject() && !existing.isNull()) return;
  // Everything that could refuse the contact is tested before the document is touched, so a
  // refusal leaves both the list and "size" unchanged. isMember comes first because operator[]
  // would add the missing key.
  if (existing.isMember("contacts_info") && !existing["contacts_info"].isArray() &&
      !existing["contacts_info"].isNull()) {
    return;
  }
  Json::Value contact;
  contact["id"] = "";
  contact["first"] = DeletedMemberText(deleted, "pName_first");
  contact["middle"] = DeletedMemberText(deleted, "pName_middle");
  contact["last"] = DeletedMemberText(deleted, "pName_last");
  contact["organization"] = DeletedMemberText(deleted, "pOrganization");
  contact["department"] = "";
  contact["note"] = DeletedMemberText(deleted, "pNote");
  contact["birthday"] = DeletedMember(deleted, "pBirthday");
  for (const char* key : {"job_title", "nickname", "prefix", "suffix", "alt_birthday", "img_data",
                          "thumb_data"}) {
    contact[key] = "";
  }

  Json::Value phones, emails, urls, relatedNames, addresses, ims, socials, dates;
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pPhoneNumber"), "phone_number", phones);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pEmail"), "email_address", emails);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pWebsite"), "url_address", urls);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pRelatedNames"), "relate_name", relatedNames);
  InsertAddresses(DeletedMember(deleted, "pAddress"), addresses);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pIm"), "username", ims);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pSocialProfile"), "username", socials);
  InsertIntoExistJsonHelp(DeletedMember(deleted, "pDate"), "date", dates);
  contact["phone_info"] = phones;
  contact["email_info"] = emails;
  contact["url_info"] = urls;
  contact["relate_name_info"] = relatedNames;
  contact["address_info"] = addresses;
  contact["IM_info"] = ims;
  contact["social_info"] = socials;
  contact["date_info"] = dates;
  contact["tag"] = "deleted";

  existing["contacts_info"].append(std::move(contact));
  // A missing or non-integer "size" counts as 0, so the first contact added makes it 1. The old
  // value is copied out before the same member is overwritten.
  const Json::Value& size = existing["size"];
  const Json::Int64 before = size.isInt64() ? size.asInt64() : 0;
  existing["size"] = before + 1;
}
