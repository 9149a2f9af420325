/*
 * Reads one of two recordings tables into lists of name and text pairs and renders such lists as a
 * JSON document. The table name picks a fixed query, each row becomes a record, and the stored
 * path is turned into a file location by one of two rules, chosen by a global flag. A row without
 * a location is still kept, only without that entry.
 */
#include "extract/system/VoiceMemosReader.h"

#include <new>

#include "api/PackageGlobals.h"
#include "common/Common.h"
#include "common/StoreQuery.h"
#include "common/ResultCodes.h"
#include "pipeline/KoDealControl.h"

namespace {

// The app stores device paths under the mobile user's home folder; the rest
// is the path inside MediaDomain.
constexpr char kHomePrefix[] = "/var/mobile/";
constexpr char kRecordingsFolder[] = "Recordings";

// The table name is compared with known names and never pasted into the SQL; another name gives
// null, which the caller reports as a failed prepare. Both queries must keep media_path as their
// fourth column, because the walk reads it by position. ZDATE counts from 2001, so a stored 0
// becomes 978307200, the start of that year in Unix seconds.
const char* QueryFor(const std::string& table) {
  if (table == "ZRECORDING") {
    return "SELECT ZDATE + 0978307200 as datetime, ZDURATION AS duration ,ZCUSTOMLABEL AS label, ZPATH AS "
           "media_path FROM ZRECORDING";
  }
  if (table == "ZCLOUDRECORDING") {
    return "SELECT ZDATE + 0978307200 as datetime, ZDURATION AS duration ,ZCUSTOMLABEL AS label, ZPATH AS "
           "media_path FROM ZCLOUDRECORDING";
  }
  return nullptr;
}

// Where the audio file of stored path `path` lies; "" when nowhere known.
std::string MediaLocation(const std::string& path, const std::string& baseDir) {
  const std::string prefix = kHomePrefix;
  // A path shorter than the prefix simply compares unequal, so no length check is needed.
  const bool underHome = path.compare(0, prefix.size(), prefix) == 0;
  const std::string rest = underHome ? path.substr(prefix.size()) : path;
  if (rest.empty()) return "";
  if (!is_voice_memo_folder.load()) {
    // An absolute path outside the home folder is not in MediaDomain.
    if (!underHome && rest[0] == '/') return "";
    return GetBackupFilePath(baseDir, DeviceFileName2BackupName("MediaDomain", rest));
  }
  // Only the first match counts. With Media/Recordings/a.m4a and base /b, the text after the ten
  // letters is /a.m4a, and the result is /b//a.m4a.
  const size_t at = rest.find(kRecordingsFolder);
  if (at == std::string::npos) return "";
  // Keeps the '/' after "Recordings", as the host expects.
  return baseDir + "/" + rest.substr(at + sizeof(kRecordingsFolder) - 1);
}

int ReadMemos(sqlite3* db, const std::string& table, const std::string& baseDir, std::vector<VoiceMemosInfo>& out) {
  const char* sql = QueryFor(table);
  if (!sql) return kResultPrepareFailed;
  StoreQuery stmt(db, sql, "voice memos");
  if (!stmt) return kResultPrepareFailed;
  const int columns = sqlite3_column_count(stmt.get());
  bool stopped = false;
  const int rc = WalkRows(stmt, [&] {
    // A stop ends the walk like the end of the table.
    if (StopRequested()) {
      stopped = true;
      return kResultStopped;
    }
    sqlite3_stmt* s = stmt.get();
    VoiceMemosInfo memo;
    for (int c = 0; c < columns; ++c) memo.emplace_back(GetSqliteColumnName(s, c), GetSqliteColumnText(s, c));
    const std::string location = MediaLocation(GetSqliteColumnText(s, 3), baseDir);
    if (!location.empty()) memo.emplace_back("media_backup", location);
    out.push_back(std::move(memo));
    return kResultOk;
  });
  // The flag is needed because the callback's stop code could otherwise be handed on, while
  // callers of this reader get 0 for a stop.
  return stopped ? kResultOk : rc;
}

}  // namespace

int SearchVoiceMemosItems(sqlite3* db, sqlite3* /*secondDb*/, const std::string& table, const std::string& baseDir,
                          std::vector<VoiceMemosInfo>& out) {
  try {
    return ReadMemos(db, table, baseDir, out);
  } catch (const std::bad_alloc&) {
    return kResultStepFailed;
  }
}

Json::Value PackageVoiceMemosDataToJsonExtend(const std::vector<VoiceMemosInfo>& items, int deletedFlag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int64>(items.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const VoiceMemosInfo& memo : items) {
    Json::Value object;
    for (const auto& kv : memo) object[kv.first] = kv.second;
    list.append(object);
  }
  root["voice_memos_items"] = list;
  return root;
}

int GetVoiceMemosBackupFile(sqlite3* manifestDb, const std::string& relativePath, std::string& fileId) {
  return FindManifestFileId(manifestDb, relativePath, fileId);
}
