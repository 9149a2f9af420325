/*
 * Derives where a message's media file lies from account, folder, session and file name, then maps
 * that relative path to a file of the backup. GetWeChatMediaItemPathHelp drives the other two
 * functions and appends both paths as pairs.
 */
#include "extract/chat/WeChatMediaPaths.h"

#include <exception>

#include "common/BackupFiles.h"
#include "common/ResultCodes.h"

std::string PackageMediaPath(const std::string& userMd5, const std::string& mediaFolder,
                             const std::string& chatHash, const std::string& fileName, const std::string&) {
  // The slashes around the folder come from mediaFolder itself: "u", "/Img/", "c" and "12.pic"
  // give "Documents/u/Img/c/12.pic".
  return "Documents/" + userMd5 + mediaFolder + chatHash + "/" + fileName;
}

int GetWeChatMediaItemPath(sqlite3*, const std::string& relativePath, const std::string& backupDir,
                           std::string& backupPath) {
  try {
    const std::string name = DeviceFileName2BackupName(kWeChatDomain, relativePath);
    if (!name.empty()) backupPath = GetBackupFilePath(backupDir, name);
  } catch (const std::exception&) {
    // backupPath stays as it was
  }
  return kResultOk;
}

int GetWeChatMediaItemPathHelp(const std::string& userMd5, const std::string& mediaFolder,
                               const std::string& chatHash, const std::string& fileName,
                               const std::string& backupDir, sqlite3* notRead, WeChatPairs& fields,
                               const std::string& backupKey, const std::string& pathKey) {
  try {
    const std::string relative = PackageMediaPath(userMd5, mediaFolder, chatHash, fileName, "");
    std::string backup;
    GetWeChatMediaItemPath(notRead, relative, backupDir, backup);
    // The call above returns 0 even when it found no path, so the string still being empty is the
    // sign of that; neither pair is added then.
    if (backup.empty()) return kResultOk;
    fields.reserve(fields.size() + 2);
    fields.emplace_back(backupKey, backup);
    fields.emplace_back(pathKey, relative);
    return kResultOk;
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
