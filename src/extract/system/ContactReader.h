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
// ".thumb". Both handles are borrowed (`imagesDb` may be null: no images).
// A failure costs only what it cannot read: a failed step of the person
// query keeps the persons before it; a look-up of one person that fails
// (a step, a bind, a table that does not prepare) keeps the rows it read,
// the person's other look-ups still run, the person is appended and the
// walk goes on with the next one. An images store without an image table
// gives persons without that kind of image (logged once per kind, not a
// failure); an image row that cannot be read costs only that image.
// Statements read a column the store lacks as NULL. Returns 0; 1 when the
// host stopped the scan (persons read so far stay); 3 when the person
// query cannot be prepared; otherwise the first failure's code (3, 4, 6),
// with every person read appended. Never throws.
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
// The look-ups below keep what they read before a failure and return 0 or
// the first failure's code. A row whose label cannot be looked up gets an
// empty label text.
// Appends "key:value" per entry of one multi-value, in key-number order,
// stopping at the first entry whose key has no name (an entry whose key
// cannot be read is left out). 3, 4 or 6 on failure.
int SearchContactEntryAndKey(sqlite3* db, std::vector<std::string>& row, int64_t multiValueId);
// Appends the label text of `labelId` ("label_default" without a row);
// 3, 4 or 6 on failure (nothing appended).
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
