/*
 * Builds the JSON documents that scan drivers take, out of maps that pair a role with a filed
 * store. RoleElement makes one object of role and path pairs, RoleDocument wraps it under a root
 * name, and CalendarDocument builds on that. The Take builders also empty what they hand out, so
 * the same files do not go out twice. Except for Kik media, the documents also carry what
 * AddStoreCompanions gathers, keyed by store path.
 */
#include "pipeline/DriverDocuments.h"

#include "DeviceSalvage.h"

namespace {

constexpr const char* kWeChatDatabases[] = {"wechat_session_db", "wechat_chat_content_db",
                                            "wechat_contact_db"};

// The partial case needs all three databases and ignores other roles. An account already taken has
// an empty role map and fails there at the first role.
bool TakesAccount(const std::map<std::string, FileItem>& roles, WeChatAccounts which) {
  if (which == WeChatAccounts::kComplete) return CheckWeChatDBFile(roles);
  for (const char* role : kWeChatDatabases) {
    if (roles.count(role) == 0) return false;
  }
  return true;
}

}  // namespace

void AddStoreCompanions(Json::Value& doc, const FileItem& file) {
  // Indexing a Json::Value creates the member, so returning first avoids an empty
  // store_companions; two of the callers test for it with isMember.
  if (file.companions.empty()) return;
  Json::Value& entry = doc["store_companions"][file.src_fullpath];
  if (!file.companions.wal.empty()) entry["wal"] = file.companions.wal;
  if (!file.companions.journal.empty()) entry["journal"] = file.companions.journal;
}

Json::Value RoleElement(const std::map<std::string, FileItem>& files, const char* logFormat) {
  Json::Value element;  // null without files
  for (const auto& [role, file] : files) {
    if (logFormat != nullptr) Log(1, logFormat, file.src_fullpath.c_str());
    element[role] = file.src_fullpath;
  }
  return element;
}

Json::Value RoleDocument(const char* root, const std::map<std::string, FileItem>& files,
                         bool withSize, const char* logFormat) {
  Json::Value doc(Json::objectValue);
  // With no files the element is null but still appended, which gives {root: [null]}.
  doc[root].append(RoleElement(files, logFormat));
  if (withSize) doc["size"] = 1;
  for (const auto& entry : files) AddStoreCompanions(doc, entry.second);
  return doc;
}

Json::Value TakeWeChatDocument(MultiAccountType& wechat, WeChatAccounts which) {
  Json::Value holder(Json::objectValue);
  Json::Value companions(Json::objectValue);
  for (auto& [account, roles] : wechat.accounts) {
    if (!TakesAccount(roles, which)) continue;
    Json::Value entry(Json::objectValue);
    entry["account_id"] = account;
    for (const auto& [role, file] : roles) {
      entry[role] = file.src_fullpath;
      AddStoreCompanions(companions, file);
    }
    holder["users_dbs"].append(entry);
    // Comes last because file refers into this map. Clearing only the inner map keeps the loop
    // over accounts valid.
    roles.clear();
  }
  if (!holder.isMember("users_dbs")) return Json::Value();
  Json::Value doc(Json::objectValue);
  doc["wechat_backup_dbs"].append(holder);
  if (companions.isMember("store_companions")) doc["store_companions"] = companions["store_companions"];
  return doc;
}

Json::Value TakeAccountsDocument(MultiAccountType& accounts, const char* root, const char* listKey,
                                 const char* logFormat) {
  Json::Value holder(Json::objectValue);
  Json::Value companions(Json::objectValue);
  for (const auto& [account, roles] : accounts.accounts) {
    for (const auto& [role, file] : roles) {
      // One entry per file: an account with two roles yields two entries repeating its account_id,
      // where TakeWeChatDocument puts both in one.
      Json::Value entry(Json::objectValue);
      entry["account_id"] = account;
      entry[role] = file.src_fullpath;
      holder[listKey].append(entry);
      AddStoreCompanions(companions, file);
      Log(1, logFormat, file.src_fullpath.c_str());
    }
  }
  accounts.accounts.clear();
  if (!holder.isMember(listKey)) return Json::Value();
  Json::Value doc(Json::objectValue);
  doc[root].append(holder);
  if (companions.isMember("store_companions")) doc["store_companions"] = companions["store_companions"];
  return doc;
}

std::string KikPlistId(const std::string& relativePath) {
  static const std::string kMark = "/attachments/";
  // The first mark wins and its 13 characters are skipped: "x/attachments/a/b" gives "a/b".
  // Without it, "x/y" gives "y".
  size_t at = relativePath.find(kMark);
  if (at != std::string::npos) return relativePath.substr(at + kMark.size());
  size_t slash = relativePath.rfind('/');
  return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

Json::Value TakeKikMediaDocument(MultiAccountMediaType& media) {
  Json::Value doc;
  for (const auto& [account, files] : media.files) {
    for (const FileItem& file : files) {
      Json::Value entry(Json::objectValue);
      entry["file_path"] = file.src_fullpath;
      entry["plist_id"] = KikPlistId(file.relative_fullpath);
      entry["account_id"] = account;
      doc["media_file_info"].append(entry);
    }
  }
  media.files.clear();
  return doc;
}

Json::Value CalendarDocument(const std::map<std::string, FileItem>& calendar,
                             const std::string& manifestDbPath) {
  Json::Value doc = RoleDocument("calendar_backup_dbs", calendar);
  doc["manifest_db"] = manifestDbPath;
  if (!manifestDbPath.empty()) {
    // The manifest arrives as a bare path, so its companions are looked up here. An empty path
    // skips this, though manifest_db is still written.
    AddStoreCompanions(doc, FileItem{manifestDbPath, "", "", salvage_backup::FindStoreCompanions(manifestDbPath)});
  }
  return doc;
}

Json::Value RemindersDocument(const std::map<std::string, FileItem>& reminders,
                              const std::map<std::string, FileItem>& calendar) {
  Json::Value inner;  // null when neither kind of store is there
  Json::Value doc(Json::objectValue);
  if (!reminders.empty()) {
    Json::Value stores(Json::objectValue);
    for (const auto& entry : reminders) {
      stores["reminder_dbs"].append(entry.second.src_fullpath);
      AddStoreCompanions(doc, entry.second);
    }
    stores["is_ios13"] = true;
    inner.append(stores);
  }
  auto store = calendar.find("calendar_db");
  if (store != calendar.end()) {
    Json::Value older(Json::objectValue);
    older["reminder_db"] = store->second.src_fullpath;
    older["is_ios13"] = false;
    inner.append(older);
    AddStoreCompanions(doc, store->second);
  }
  // inner goes in as one element, so the stores sit two arrays deep: [[{newer stores}, {older
  // store}]] with both kinds, [null] with neither.
  doc["reminder_backup_dbs"].append(inner);
  return doc;
}
