// The older exported search calls: each checks that a backup folder holds
// its data type's databases (named by the configuration database), sets
// their journal mode to delete and returns the type's older document with
// an empty record list through out-parameters. They use only
// `s_config_folder` and the log of the session: no pool, no queue, and the
// `callback` argument is never called. Any host thread may call them, also
// in parallel; none throws and none reads the stop word.
//
// A returned buffer holds exactly the JSON text (no terminating NUL), its
// byte count goes to *outLength, and the host releases it with
// FreeSearchData. On a failure nothing is written to the out-parameters.
#ifndef BRINDLE_DRIVERS_OLDER_CALLS_SEARCH_H
#define BRINDLE_DRIVERS_OLDER_CALLS_SEARCH_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/PackageTypes.h"

// Result code besides those of common/ResultCodes.h: the configuration or a
// manifest look-up failed.
constexpr int kOlderConfigFailed = 5;

// The database names (`use_database_filename`) and table names
// (`scan_table_info`) of `type` from the configuration database in
// `s_config_folder`; for each name N the path folder/NN/N (NN its first two
// characters, whatever `has_subdirectory` says); the manifest path
// folder/Manifest.db. False, after logging "Fail to load contact config!"
// (for every type), when either look-up fails; false without a log line for
// a null folder. The lists are appended to. Never throws.
BRINDLE_API bool SearchDataCommon(const char* folder, ScanDataType type, std::vector<std::string>& dbNames,
                                  std::vector<std::string>& tableNames, std::vector<std::string>& dbPaths,
                                  std::string& manifestPath);

// The ten searches. `flag` 0 gives "is_exist" true, anything else false.
// SearchNoteData opens, of the notes stores configured, the current one
// (its backup name begins with '4'; else the first named).
// Returns 0 with the document written; 5 when the configuration cannot be
// read for the type or names fewer databases than the call opens (the
// configuration line is logged); 2 when a database cannot be opened (the
// open line is logged, every handle released). SearchWeChatData returns 2
// when folder/Manifest.db cannot be opened and 5 when a manifest look-up
// fails. A null folder gives 5 (2 for SearchWeChatData); 6 when memory
// runs out.
BRINDLE_API int SearchWhatsappData(const char* folder, char** out, int* outLength, int flag,
                                   HostCallback callback);
BRINDLE_API int SearchSMSData(const char* folder, char** out, int* outLength, int flag,
                              HostCallback callback);
BRINDLE_API int SearchContactData(const char* folder, char** out, int* outLength, int flag,
                                  HostCallback callback);
BRINDLE_API int SearchCallHistoryData(const char* folder, char** out, int* outLength, int flag,
                                      HostCallback callback);
BRINDLE_API int SearchSafariData(const char* folder, char** out, int* outLength, int flag,
                                 HostCallback callback);
BRINDLE_API int SearchSafariHisData(const char* folder, char** out, int* outLength, int flag,
                                    HostCallback callback);
BRINDLE_API int SearchCalendarData(const char* folder, char** out, int* outLength, int flag,
                                   HostCallback callback);
BRINDLE_API int SearchReminderData(const char* folder, char** out, int* outLength, int flag,
                                   HostCallback callback);
BRINDLE_API int SearchNoteData(const char* folder, char** out, int* outLength, int flag,
                               HostCallback callback);
BRINDLE_API int SearchWeChatData(const char* folder, char** out, int* outLength, int flag,
                                 HostCallback callback);

// Looks up the manifest rows whose relativePath is LIKE `pathPattern` and
// whose domain is LIKE `domainPattern`; both are whole SQL string literals,
// quotes included ("'%/DB/MM.sqlite'"). Appends the file ids (each replaced
// by its file's path in `backupDir`, ManifestRowPath: "" for an id that is
// no backup name) and the relative paths. Returns 0; 5 when the look-up fails or a pattern is not exactly one
// string literal (it is written into the statement, so nothing else may
// pass). `manifestDb` is borrowed. Never throws.
BRINDLE_API int GetWeChatBackupFilePath(sqlite3* manifestDb, const std::string& pathPattern,
                                        const std::string& domainPattern, const std::string& backupDir,
                                        std::vector<std::string>& ids,
                                        std::vector<std::string>& relativePaths);

// free(buffer); null does nothing.
BRINDLE_API void FreeSearchData(char* buffer);

#endif  // BRINDLE_DRIVERS_OLDER_CALLS_SEARCH_H
