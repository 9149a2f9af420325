// Reads the address book (AddressBook.sqlitedb) and its images store
// (AddressBookImages.sqlitedb) into one record per person.
#ifndef BRINDLE_EXTRACT_SYSTEM_CONTACT_READER_H
#define BRINDLE_EXTRACT_SYSTEM_CONTACT_READER_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultCodes.h"

// Positions in ContactInfoExtend::baseTexts.
enum ContactBaseText : int {
  kContactId = 0,
  kContactFirst,
  kContactLast,
  kContactMiddle,
  kContactOrganization,
  kContactDepartment,
  kContactNote,
  kContactBirthday,      // "%m-%d-%Y %H:%M:%S" local time, "" when NULL
  kContactJobTitle,
  kContactNickname,
  kContactPrefix,
  kContactSuffix,
  kContactAltBirthday,
  kContactAltBirthdayType,  // "0" Hebrew, "1" civil Islamic, "2" Chinese, "3" other
  kContactImagePath,
  kContactImageSize,        // bytes written, decimal; "0" without an image
  kContactThumbPath,
  kContactThumbSize,
  kContactBaseTextCount
};

// One person. Rows are lists of texts:
//  valueRows:        [property, label number, value, value, label text]
//                    property "3" phone, "4" e-mail, "22" URL
//  address/im/social [label number, label text, "key:value"...]
//  relatedNameRows:  [property "23", label number, name, name, label text]
//  dateRows:         [property "12", label number, date, date, label text]
// The label text is "label_default" when the label has no row.
struct ContactInfoExtend {
  std::vector<std::string> baseTexts;  // kContactBaseTextCount entries when complete
  std::vector<std::vector<std::string>> valueRows;
  std::vector<std::vector<std::string>> addressRows;
  std::vector<std::vector<std::string>> imRows;
  std::vector<std::vector<std::string>> socialRows;
  std::vector<std::vector<std::string>> relatedNameRows;
  std::vector<std::vector<std::string>> dateRows;
};

// Multi-value property numbers of ABMultiValue.
constexpr int kContactPropPhone = 3;
constexpr int kContactPropEmail = 4;
constexpr int kContactPropAddress = 5;
constexpr int kContactPropDate = 12;
constexpr int kContactPropIm = 13;
constexpr int kContactPropUrl = 22;
constexpr int kContactPropRelatedName = 23;
constexpr int kContactPropSocial = 46;

// Reads every person of ABPerson in table order and appends one record per
// person to `out`, images written as s_temp_folder + "/" + id + ".jpg" and
// ".thumb". Both handles are borrowed. Returns 0; 1 when the host stopped
// the scan (persons read so far stay); 3 when the person query cannot be
// prepared; otherwise the code (3, 4, 6) of the look-up that failed, that
// person not appended; 6 when a step of the person query fails (the persons
// read before it are still appended). An images store without its tables, or whose image
// query fails, gives persons without images (logged once per image kind).
// Never throws.
int SearchContactPerson(sqlite3* addressBookDb, sqlite3* imagesDb,
                        std::vector<ContactInfoExtend>& out);

// Appends the phone, e-mail and URL rows of one person to valueRows.
int SearchContactInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId);
// Appends the related-name rows of one person.
int SearchRelativeNameInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId);
// Appends the date rows of one person.
int SearchDateInfo(sqlite3* db, ContactInfoExtend& person, int64_t personId);
// Appends the entry-based rows (address 5, IM 13, social 46) of one person.
int SearchContactMultiValueInfo(sqlite3* db, std::vector<std::vector<std::string>>& rows,
                                int64_t personId, int property);
// Appends "key:value" per entry of one multi-value, in key-number order,
// stopping at the first entry whose key has no name. 3 or 4 on failure.
int SearchContactEntryAndKey(sqlite3* db, std::vector<std::string>& row, int64_t multiValueId);
// Appends the label text of `labelId` ("label_default" without a row);
// 6 when the step fails (nothing appended).
int SearchContactLabelInfo(sqlite3* db, std::vector<std::string>& row, int64_t labelId);

// Runs `query` (one bound parameter: the person id) on the images store,
// writes the first row's data to s_temp_folder + "/" + id + suffix and
// appends that path and the number of bytes written ("0" without a row or
// when the file cannot be written, which is logged) to `baseTexts`.
// Returns 0; 3, 4 or 6 when the query cannot be prepared, bound or
// stepped, with nothing appended.
int SearchContactImgInfo(sqlite3* imagesDb, const std::string& query, int64_t personId,
                         const std::string& suffix, std::vector<std::string>& baseTexts);

// The image path of a person: s_temp_folder + "/" + decimal id + suffix.
std::string ContactImagePath(int64_t personId, const std::string& suffix);

#endif  // BRINDLE_EXTRACT_SYSTEM_CONTACT_READER_H
