// International dialling codes by country, and the one operation the phone
// matching needs: dropping the code from a number written with a "+".
#ifndef BRINDLE_DRIVERS_COUNTRY_CODE_H
#define BRINDLE_DRIVERS_COUNTRY_CODE_H

#include <string>

#include "api/PackageTypes.h"

// One country or area. `mcc` is "---" for the areas without a mobile
// country code; `area` is "+" and one to four digits.
struct tagCountryCode {
  std::string mcc;
  std::string country;  // ISO 3166-1 alpha-2, upper case
  std::string area;
  std::string name_zh;  // UTF-8
  std::string name_en;
};

constexpr int kCountryCodeRows = 255;

// Sorted by country; a country with several MCCs has adjacent rows.
// Built at load time, never written afterwards.
extern const tagCountryCode g_CountryCode[kCountryCodeRows];

class BRINDLE_API CCountryCode {
 public:
  // Finds the first "+" (up to the first NUL) and, when the digits after it
  // begin with a known dialling code (the longest wins: +1284 over +1) and
  // something follows that code, keeps only the text after the code.
  // Otherwise `number` is left as it is. Allocates only when it cuts.
  static void EraseArea(std::string& number);

  // The dialling code of the first two characters of an ISO code ("AD" ->
  // "+376"), or "" (null, too short, not upper case, unknown).
  static std::string Country2Area(const char* country);

  // The dialling code of the first row with the first three characters as
  // its MCC ("340" -> "+590"), or "" (null, too short, unknown).
  static std::string MCC2Area(const char* mcc);
};

// Diagnostic: checks the three look-ups against the table and writes the
// rows that disagree into "country.txt", "mcc.txt" and "area.txt" in the
// current folder. A file that cannot be written is skipped silently.
BRINDLE_API void test_country_code();

#endif  // BRINDLE_DRIVERS_COUNTRY_CODE_H
