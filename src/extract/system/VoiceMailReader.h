// Reads the voicemail store (voicemail.db) and writes its document.
#ifndef BRINDLE_EXTRACT_SYSTEM_VOICE_MAIL_READER_H
#define BRINDLE_EXTRACT_SYSTEM_VOICE_MAIL_READER_H

#include <json/json.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "common/Common.h"
#include "common/ResultCodes.h"

// One voicemail: integers [("ROWID", id)], texts [("datetime", ...),
// ("duration", ...), ("sender", ...), ("media_backup", backup path of
// HomeDomain Library/Voicemail/<ROWID>.amr)].
using VoiceMailInfo = TableBasic;

// Appends one record per row of table voicemail, in table order; each
// recording's backup path lies under `backupDir`. `db` is borrowed;
// `secondDb` is not read. Returns 0; 1 when the host stopped the scan
// (records so far stay); 3 when the query cannot be prepared; 6 when a step
// fails (the rows read before it stay). Never throws.
int SearchVoiceMailItems(sqlite3* db, sqlite3* secondDb, const std::string& backupDir,
                         std::vector<VoiceMailInfo>& out);

// {"size", "is_exist": deletedFlag == 0, "voicd_mail_items": one object per
// record ("ROWID" an integer, the rest strings), or null without records}.
Json::Value PackageVoiceMailDataToJsonExtend(const std::vector<VoiceMailInfo>& items,
                                             int deletedFlag);

// The fileID of the manifest row (table Files) whose relativePath equals
// `relativePath`. Returns 0 with the id ("" without a row and when the id
// is no backup name, FindManifestFileId); 6 with "" when
// the step fails; 4 when the path cannot be bound; 3 when the query cannot
// be prepared. Exported for the host. Never throws.
BRINDLE_API int GetVoiceMailBackupFile(sqlite3* manifestDb, const std::string& relativePath,
                           std::string& fileId);

#endif  // BRINDLE_EXTRACT_SYSTEM_VOICE_MAIL_READER_H
