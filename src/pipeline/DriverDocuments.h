// The input documents the dispatch hands to the drivers, built from the
// containers of KoDealFile. Every path is the file's `src_fullpath`. The
// "Take" builders empty what they put into the document; the caller holds
// the container's mutex. None throws except std::bad_alloc.
//
// A store that has companions (FileItem::companions) has them listed,
// beside its path, under the document's "store_companions":
//   {"<store path>": {"wal": "<path>", "journal": "<path>"}}
// (only the companions it has); a document whose stores have none carries
// no such member. The driver frame opens each listed store with them.
#ifndef BRINDLE_PIPELINE_DRIVER_DOCUMENTS_H
#define BRINDLE_PIPELINE_DRIVER_DOCUMENTS_H

#include <json/json.h>

#include <map>
#include <string>

#include "pipeline/KoDealFile.h"

// Lists `file`'s companions under doc["store_companions"]; nothing when it
// has none.
void AddStoreCompanions(Json::Value& doc, const FileItem& file);

// {role: path} for every entry of `files`; null when `files` is empty.
// With `logFormat` (e.g. "viber file %s") one level-1 line per file.
Json::Value RoleElement(const std::map<std::string, FileItem>& files,
                        const char* logFormat = nullptr);

// {root: [RoleElement(files)]}, plus "size": 1 when `withSize`.
Json::Value RoleDocument(const char* root, const std::map<std::string, FileItem>& files,
                         bool withSize = false, const char* logFormat = nullptr);

// {"wechat_backup_dbs": [{"users_dbs": [{"account_id", role: path ...}]}]}
// with every account of `wechat` that `which` takes, in account order; the
// role maps of those accounts are emptied (their keys stay). Null when no
// account is taken.
Json::Value TakeWeChatDocument(MultiAccountType& wechat, WeChatAccounts which);

// {root: [{listKey: [{"account_id", role: path}]}]} for every file of every
// account (Kik: "kik_backup_dbs", "kik_dbs"; Line: "line_backup_dbs",
// "line_dbs"), logging `logFormat` with each path; every account is
// removed. Null when there is none.
Json::Value TakeAccountsDocument(MultiAccountType& accounts, const char* root, const char* listKey,
                                 const char* logFormat);

// The part of a Kik attachment's relative path after the first
// "/attachments/"; without that mark, the part after the last '/'.
std::string KikPlistId(const std::string& relativePath);

// {"media_file_info": [{"file_path", "plist_id", "account_id"}]} for every
// attachment, accounts in key order, files in filing order; the container
// is emptied. Null when it holds none.
Json::Value TakeKikMediaDocument(MultiAccountMediaType& media);

// {"calendar_backup_dbs": [RoleElement(calendar)], "manifest_db": manifest};
// a journal or log beside the manifest is listed as its companion.
Json::Value CalendarDocument(const std::map<std::string, FileItem>& calendar,
                             const std::string& manifestDbPath);

// {"reminder_backup_dbs": [inner]}: inner lists {"reminder_dbs": [paths of
// `reminders` in key order], "is_ios13": true} when there are iOS 13
// stores, then {"reminder_db": the calendar store, "is_ios13": false} when
// `calendar` holds one; null when neither.
Json::Value RemindersDocument(const std::map<std::string, FileItem>& reminders,
                              const std::map<std::string, FileItem>& calendar);

#endif  // BRINDLE_PIPELINE_DRIVER_DOCUMENTS_H
