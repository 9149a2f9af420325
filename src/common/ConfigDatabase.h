// Look-ups into the configuration database, "/KoConfiger.db" in the
// configuration folder, opened read-only: it is never written or created.
// Its file-type and domain rules are small and fixed for a package: the
// first question after ForgetConfigRules() reads them into memory and every
// thread answers from there without a lock. Any thread may call them.
#ifndef BRINDLE_COMMON_CONFIG_DATABASE_H
#define BRINDLE_COMMON_CONFIG_DATABASE_H

#include <string>
#include <vector>

#include "DeviceSalvage.h"

// Which column of `use_file_type` a text is matched against.
constexpr int kMatchFileSuffix = 0;    // a suffix with its dot, or a last path element
constexpr int kMatchRelativePath = 1;  // a whole relative path
constexpr int kMatchFilename = 2;      // the file's name on disk

// The answer of a look-up that finds nothing (also of one that fails).
constexpr int kTypeNotFound = 37;

// Has the next question read the rules again (InitPackageData calls it:
// each package reads the configuration it was given).
void ForgetConfigRules();

// `type_code` of the first `use_file_type` row whose column chosen by `kind`
// equals `text` (exact, case-sensitive); NULL reads as 0. 37 when no row
// matches, for any other kind, and when the database cannot be opened
// (silently) or the query prepared (SQLite's message on standard error).
// The folder comes from `s_config_folder`. Never throws.
int GetBackupFileType(const std::string& text, int kind);

// `type` of the first `domain_type` row whose `domain_text` equals `domain`,
// or 37 as above. Never throws.
int GetDomainType(const std::string& domain);

// Appends to `out` the non-NULL texts of `column` of the rows of `table`
// whose system_type is 'ios' and whose data_type is the word of `type`
// (0 'contact%', 1 'sms', 2 'note', 3 'callhistory', 4 'reminder',
// 5 'calendar', 6 'safari', 7 'safari_history', 8 'whatsapp', 9 'viber',
// 10 'kik'), in row order. `column` and `table` are written into the SQL:
// pass only the fixed words of the two wrappers below.
// Returns false (out untouched) for a type outside 0 to 10, when the
// database cannot be opened, when the query cannot be prepared (for type 8
// SQLite's message then goes to standard error) and when a step fails (out
// untouched); true otherwise, also when nothing matched. Never throws.
bool GetDBInfoFromConfig(const char* configFolder, ScanDataType type, std::vector<std::string>& out,
                         const std::string& column, std::string table);

// Database file names (`use_database_filename`.`filename`) of a data type.
bool GetDBFilenameFromConfig(const char* configFolder, ScanDataType type,
                             std::vector<std::string>& out);

// Table names (`scan_table_info`.`table_name`) of a data type.
bool GetTablenameFromConfig(const char* configFolder, ScanDataType type,
                            std::vector<std::string>& out);

#endif  // BRINDLE_COMMON_CONFIG_DATABASE_H
