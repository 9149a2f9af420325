/*
 * Turns voicemail rows into records of named integers and texts, then renders such records as one
 * JSON document. Data goes from the prepared statement through the walk's callback into the
 * caller's vector, and the packaging step copies each record's names straight into JSON keys, so
 * the query's column names are also the document's keys. The manifest lookup stands apart and
 * shares no state with the other two.
 */
#include "extract/system/VoiceMailReader.h"


#include "DeviceSalvage.h"
#include "common/Manifest.h"
#include "common/StoreQuery.h"
#include "pipeline/KoDealControl.h"

namespace {

// date holds Unix seconds: no shift from the 2001 epoch.
constexpr char kVoiceMailQuery[] =
    "SELECT ROWID, strftime('%m-%d-%Y %H:%M:%S', date, 'unixepoch', 'localtime') as datetime, "
    "duration, sender FROM voicemail";

}  // namespace

int SearchVoiceMailItems(sqlite3* db, sqlite3* /*secondDb*/, const std::string& backupDir,
                         std::vector<VoiceMailInfo>& out) {
  try {
    StoreQuery stmt(db, kVoiceMailQuery, "voicemail");
    if (!stmt) return kResultPrepareFailed;
    const int columns = sqlite3_column_count(stmt.get());
    // A failed step keeps the rows read and is reported as such.
    return WalkRows(stmt, [&] {
      if (StopRequested()) return kResultStopped;
      VoiceMailInfo item;
      const long long rowId = sqlite3_column_int64(stmt.get(), 0);
      item.integers.emplace_back(GetSqliteColumnName(stmt.get(), 0), rowId);
      // Column 0 is already stored as an integer, so the texts start at 1; adding a column to the
      // query adds a text here without further change.
      for (int i = 1; i < columns; ++i) {
        item.texts.emplace_back(GetSqliteColumnName(stmt.get(), i),
                                GetSqliteColumnText(stmt.get(), i));
      }
      // The recording is a HomeDomain file named by the row id; whether the
      // backup holds it is for the host to find out.
      const std::string relative = "Library/Voicemail/" + std::to_string(rowId) + ".amr";
      item.texts.emplace_back(
          "media_backup",
          GetBackupFilePath(backupDir, DeviceFileName2BackupName("HomeDomain", relative)));
      // Pushed only when complete, so an exception while building a record leaves no half-filled
      // one in the output.
      out.push_back(std::move(item));
      return kResultOk;
    });
  } catch (const std::exception& e) {
    Log(3, "SearchVoiceMailItems: %s\n", e.what());
  } catch (...) {
    Log(3, "SearchVoiceMailItems: unknown exception\n");
  }
  // Reached only after a caught exception, which the caller therefore sees as the same code as a
  // failed step.
  return kResultStepFailed;
}

Json::Value PackageVoiceMailDataToJsonExtend(const std::vector<VoiceMailInfo>& items,
                                             int deletedFlag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(items.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;
  for (const auto& record : items) {
    Json::Value item;
    for (const auto& number : record.integers) {
      item[number.first] = static_cast<Json::Int64>(number.second);
    }
    for (const auto& text : record.texts) item[text.first] = text.second;
    list.append(item);
  }
  root["voicd_mail_items"] = list;
  return root;
}

int GetVoiceMailBackupFile(sqlite3* manifestDb, const std::string& relativePath,
                           std::string& fileId) {
  return FindManifestFileId(manifestDb, relativePath, fileId);
}
