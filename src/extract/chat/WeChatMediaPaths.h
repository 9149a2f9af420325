// Where a WeChat message's media file lies: the message stores no path, the
// place follows from the account, the kind of media, the session and the
// message's local id. Existence is not examined.
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_MEDIA_PATHS_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_MEDIA_PATHS_H

#include <sqlite3.h>

#include <string>

#include "extract/chat/WeChatRecords.h"

// "Documents/" + userMd5 + mediaFolder + chatHash + "/" + fileName, the
// media folder with its own slashes ("/Img/", "/Video/", "/Audio/",
// "/OpenData/"). `notRead` is not used.
std::string PackageMediaPath(const std::string& userMd5, const std::string& mediaFolder,
                             const std::string& chatHash, const std::string& fileName,
                             const std::string& notRead);

// `backupPath` = the backup path in `backupDir` of `relativePath` of the
// app's domain. `notRead` is not used. Returns 0.
int GetWeChatMediaItemPath(sqlite3* notRead, const std::string& relativePath, const std::string& backupDir,
                           std::string& backupPath);

// Appends (backupKey, backup path) and then (pathKey, relative path) of one
// media file to `fields`. `notRead` is not used. Returns 0; 6 when memory
// runs out (fields unchanged). Never throws.
int GetWeChatMediaItemPathHelp(const std::string& userMd5, const std::string& mediaFolder,
                               const std::string& chatHash, const std::string& fileName,
                               const std::string& backupDir, sqlite3* notRead, WeChatPairs& fields,
                               const std::string& backupKey, const std::string& pathKey);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_MEDIA_PATHS_H
