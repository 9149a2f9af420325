/*
 * Converts contact records, already read into vectors of strings, to JSON. The two packaging
 * functions build the same outer object but use different per-contact builders; one returns the
 * tree, the other serialises it. Each builder copies the base texts by position, then turns the
 * value, address, IM and social rows into lists. Fixed positions are read through TextAt, so a
 * short record gives empty strings instead of a read past its end.
 */
#include "extract/system/ContactDocument.h"

#include "common/Common.h"

namespace {

// The i-th text of a row, "" past its end.
const std::string& TextAt(const std::vector<std::string>& row, size_t i) {
  // Static because a reference is returned: a local string would be destroyed before the caller
  // read it.
  static const std::string kEmpty;
  return i < row.size() ? row[i] : kEmpty;
}

// An item of a [property, label number, value, value, label text] row with
// the value under `valueKey`.
Json::Value ValueItem(const std::vector<std::string>& row, const char* valueKey) {
  Json::Value item;
  item["prop"] = TextAt(row, 0);
  item["label"] = TextAt(row, 1);
  item["display"] = TextAt(row, 3);
  item["label_db"] = TextAt(row, 4);
  // Written last, so a `valueKey` equal to one of the names above would overwrite that member.
  item[valueKey] = TextAt(row, 2);
  return item;
}

// Members common to both contact layouts; a change here alters both documents. The image members
// carry file paths, not image bytes.
void PutBaseTexts(const std::vector<std::string>& base, Json::Value& contact) {
  contact["id"] = TextAt(base, kContactId);
  contact["department"] = TextAt(base, kContactDepartment);
  contact["note"] = TextAt(base, kContactNote);
  contact["birthday"] = TextAt(base, kContactBirthday);
  contact["job_title"] = TextAt(base, kContactJobTitle);
  contact["nickname"] = TextAt(base, kContactNickname);
  contact["prefix"] = TextAt(base, kContactPrefix);
  contact["suffix"] = TextAt(base, kContactSuffix);
  contact["alt_birthday"] = TextAt(base, kContactAltBirthday);
  contact["alt_birthday_type"] = TextAt(base, kContactAltBirthdayType);
  contact["img_data"] = TextAt(base, kContactImagePath);
  contact["thumb_data"] = TextAt(base, kContactThumbPath);
}

Json::Value ContactObject(const ContactInfoExtend& record) {
  const std::vector<std::string>& base = record.baseTexts;
  Json::Value contact;
  PutBaseTexts(base, contact);
  contact["first"] = TextAt(base, kContactFirst);
  contact["last"] = TextAt(base, kContactLast);
  contact["middle"] = TextAt(base, kContactMiddle);
  contact["organization"] = TextAt(base, kContactOrganization);
  contact["img_size"] = TextAt(base, kContactImageSize);
  contact["thumb_size"] = TextAt(base, kContactThumbSize);
  contact["tag"] = "exist";

  // Each list starts as null and becomes an array at its first append.
  Json::Value phones, emails, urls, relatedNames, dates, addresses, ims, socials;
  for (const auto& row : record.valueRows) {
    // The property is compared as text. The reader's query selects only 3, 4 and 22, so the last
    // branch receives 22; a property added to that query would also land among the URLs.
    const std::string& prop = TextAt(row, 0);
    if (prop == "3") {
      phones.append(ValueItem(row, "phone_number"));
    } else if (prop == "4") {
      emails.append(ValueItem(row, "email_address"));
    } else {
      urls.append(ValueItem(row, "url_address"));
    }
  }
  for (const auto& row : record.relatedNameRows) relatedNames.append(ValueItem(row, "relate_name"));
  for (const auto& row : record.dateRows) dates.append(ValueItem(row, "date"));
  PackageContactHelp(addresses, record.addressRows);
  PackageContactHelp(ims, record.imRows);
  PackageContactHelp(socials, record.socialRows);
  // Assignment copies the list, so it has to come after the rows have been appended.
  contact["phone_info"] = phones;
  contact["email_info"] = emails;
  contact["url_info"] = urls;
  contact["relate_name_info"] = relatedNames;
  contact["date_info"] = dates;
  contact["address_info"] = addresses;
  contact["IM_info"] = ims;
  contact["social_info"] = socials;
  return contact;
}

Json::Value OlderContactObject(const ContactInfoExtend& record) {
  const std::vector<std::string>& base = record.baseTexts;
  Json::Value contact;
  PutBaseTexts(base, contact);
  // Both separators are written even when a part is empty: "Ann", "" and "Lee" give two spaces
  // between the names, and a contact without names gives two spaces alone.
  contact["name"] = TextAt(base, kContactFirst) + " " + TextAt(base, kContactMiddle) + " " +
                    TextAt(base, kContactLast);
  contact["company"] = TextAt(base, kContactOrganization);
  Json::Value values, addresses, ims, socials;
  // E-mail addresses and URLs also go under "phone_number" here; only "prop" (3, 4 or 22) tells
  // them apart.
  for (const auto& row : record.valueRows) values.append(ValueItem(row, "phone_number"));
  PackageContactHelp(addresses, record.addressRows);
  PackageContactHelp(ims, record.imRows);
  PackageContactHelp(socials, record.socialRows);
  contact["contact_info"] = values;
  contact["address_info"] = addresses;
  contact["IM_info"] = ims;
  contact["social_info"] = socials;
  return contact;
}

}  // namespace

void PackageContactHelp(Json::Value& array, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    Json::Value item;
    item["label"] = TextAt(row, 0);
    item["label_db"] = TextAt(row, 1);
    // Entries start at 2, after the two label texts. They share one object with the labels, so an
    // entry keyed "label" would replace the label number.
    for (size_t i = 2; i < row.size(); ++i) {
      const std::string& entry = row[i];
      // Splitting at the first colon turns "Street:Unit 4: rear" into key "Street" and value "Unit
      // 4: rear".
      const size_t colon = entry.find(':');
      if (colon == std::string::npos) {
        item[entry] = "";
      } else {
        item[entry.substr(0, colon)] = entry.substr(colon + 1);
      }
    }
    array.append(item);
  }
}

Json::Value PackageContactDataToJsonExtend(const std::vector<ContactInfoExtend>& records,
                                           int deletedFlag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(records.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value contacts;
  for (const auto& record : records) contacts.append(ContactObject(record));
  root["contacts_info"] = contacts;
  return root;
}

void PackageContactDataToJson(const std::vector<ContactInfoExtend>& records, char** out,
                              int* outLen, int deletedFlag) {
  // The outer members repeat those of PackageContactDataToJsonExtend, so a change to them has to
  // be made in both functions.
  Json::Value root;
  root["size"] = static_cast<Json::Int>(records.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value contacts;
  for (const auto& record : records) contacts.append(OlderContactObject(record));
  root["contacts_info"] = contacts;
  SerializeJsonToString(root, out, outLen);
}
