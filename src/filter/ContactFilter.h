// Merges the companion layer's deleted contacts into the contacts document.
#ifndef BRINDLE_FILTER_CONTACT_FILTER_H
#define BRINDLE_FILTER_CONTACT_FILTER_H

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

// Merges the deleted contacts (the elements of `deleted`) into
// document["contacts_info"] in place: copies of existing contacts (same
// phones, e-mail, web, IM, social and related names, in any order) are
// dropped, deleted contacts of one name are folded into one, and the rest
// are appended tagged "deleted", each raising "size". A contact without
// any of those values is never taken for a copy. `deleted` is changed too
// (folded and consumed elements become null). Returns 0; 1 when the host
// stopped the scan (both documents then partly merged); 6 when the merge
// failed for want of memory. Never throws.
int FilterContactData(Json::Value& document, Json::Value& deleted);

// The identity by which contacts of the contacts document are told apart:
// the name key (first, middle and last name, note, organisation) and the
// full text of the phone, e-mail, web, IM, social and related-name values,
// the parts this merge compares. A contact of the older document form
// ("name", "company", one "contact_info" list) is keyed from those members;
// a key of one form never equals a key of the other. Never throws on any
// JSON shape.
std::string ContactDocumentIdentity(const Json::Value& contact);

// One text per element of `array` through `extract`, in order; none when
// `array` is not an array.
std::vector<std::string> FetchJsonArrayObjectData(
    const Json::Value& array, std::function<std::string(const Json::ValueConstIterator&)> extract);

// The content key of a contact: each list sorted, then the six lists in
// order, every text and every list closed by its own separator byte.
std::string FullTextCombineToString(const std::vector<std::string>& phones,
                                    const std::vector<std::string>& emails,
                                    const std::vector<std::string>& urls,
                                    const std::vector<std::string>& ims,
                                    const std::vector<std::string>& socials,
                                    const std::vector<std::string>& relatedNames);

#endif  // BRINDLE_FILTER_CONTACT_FILTER_H
