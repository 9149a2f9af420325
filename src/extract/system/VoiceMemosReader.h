// Reader of the Voice Memos recordings stores (Recordings.db,
// CloudRecordings.db) and the voice-memo result document.
#ifndef BRINDLE_EXTRACT_SYSTEM_VOICE_MEMOS_READER_H
#define BRINDLE_EXTRACT_SYSTEM_VOICE_MEMOS_READER_H

#include "api/PackageTypes.h"

#include <json/json.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

// ("datetime", Unix seconds as text, unformatted), ("duration", ...),
// ("label", ...), ("media_path", the stored path), and ("media_backup",
// where the audio file lies) when a location was found.
using VoiceMemosInfo = std::vector<std::pair<std::string, std::string>>;

// Appends one record per row of `table`, which must be "ZRECORDING" or
// "ZCLOUDRECORDING" (any other name gives 3). The audio file lies in the
// backup's MediaDomain under the stored path without its "/var/mobile/"
// home prefix (a relative path as it is; another absolute path gives no
// location); with `is_voice_memo_folder` set it lies in `baseDir` under
// the part from the '/' after "Recordings" (so "dir//file"). The second handle is not read. 0, also when
// stopped (records read so far stay); 3 when the query cannot be prepared;
// 6 when a step fails. Never throws.
int SearchVoiceMemosItems(sqlite3* db, sqlite3* secondDb, const std::string& table, const std::string& baseDir,
                          std::vector<VoiceMemosInfo>& out);

// {"size", "is_exist": deletedFlag == 0, "voice_memos_items": [one object
// per record], null when there are none}.
Json::Value PackageVoiceMemosDataToJsonExtend(const std::vector<VoiceMemosInfo>& items, int deletedFlag);

// The fileID of the manifest's Files row whose relativePath equals
// `relativePath` ("" when none, and when it is no backup name:
// FindManifestFileId). 0; 3 when the query cannot be prepared; 6
// when the step fails. Not used by the library itself.
BRINDLE_API int GetVoiceMemosBackupFile(sqlite3* manifestDb, const std::string& relativePath, std::string& fileId);

#endif  // BRINDLE_EXTRACT_SYSTEM_VOICE_MEMOS_READER_H
