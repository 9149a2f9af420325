// The contacts document the host receives (and the merge filter and the
// phone-number map read): {"size", "is_exist", "contacts_info"}.
#ifndef BRINDLE_EXTRACT_SYSTEM_CONTACT_DOCUMENT_H
#define BRINDLE_EXTRACT_SYSTEM_CONTACT_DOCUMENT_H

#include <json/json.h>

#include <string>
#include <vector>

#include "extract/system/ContactReader.h"

// {"size": records, "is_exist": deletedFlag == 0, "contacts_info": one
// object per record, tagged "exist", or null without records}. Every
// member of a contact is a string; each of its lists is null when empty.
Json::Value PackageContactDataToJsonExtend(const std::vector<ContactInfoExtend>& records,
                                           int deletedFlag);

// Appends one item per row [label number, label text, "key:value"...]:
// {"label", "label_db", key: value...}; a later equal key replaces an
// earlier one and a value keeps everything after the first ":".
void PackageContactHelp(Json::Value& array, const std::vector<std::vector<std::string>>& rows);

// The older document as text: a malloc'ed buffer without a terminating NUL
// in *out and its byte count in *outLen (the caller frees it). Contacts carry
// "name", "company" and one "contact_info" list for phones, e-mail and URLs,
// and no sizes, tag, related names or dates.
void PackageContactDataToJson(const std::vector<ContactInfoExtend>& records, char** out,
                              int* outLen, int deletedFlag);

#endif  // BRINDLE_EXTRACT_SYSTEM_CONTACT_DOCUMENT_H
