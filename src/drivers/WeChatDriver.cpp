#include "drivers/WeChatDriver.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "common/BackupFiles.h"
#include "common/PListDictionary.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "extract/chat/WeChatDocument.h"
#include "extract/chat/WeChatSessionReader.h"
#include "filter/WeChatFilter.h"

namespace {

constexpr char kDriverName[] = "SearchWeChatDataExtend";
// The deleted-data store is asked for with "12" in every backup layout.
constexpr char kVersionWord[] = "12";
constexpr int kParseLine = 2827;
constexpr int kOpenLine = 2654;
constexpr int kSearchLine = 2710;
constexpr int kDeletedParseLine = 2922;

// Keyed-archive items of the account settings.
constexpr int kOwnerIdItem = 2;
constexpr int kOwnerNameItem = 3;
constexpr int kOwnerPhoneItem = 5;

// One account's three stores, closed when the object goes.
struct AccountStores {
  sqlite3* session = nullptr;
  sqlite3* chat = nullptr;
  sqlite3* contact = nullptr;
  ~AccountStores() {
    FreeSqlite(session, nullptr);
    FreeSqlite(chat, nullptr);
    FreeSqlite(contact, nullptr);
  }
};

bool OpenStore(const std::string& path, sqlite3*& db) {
  std::string error;
  if (OpenFrameStore(path, db, error) == kResultOk) return true;
  Log(3, "ERROR : fail to open %s, error msg : %s\n", path.c_str(), error.c_str());
  return false;
}

const std::string& At(const std::vector<std::string>& list, size_t k) {
  static const std::string kEmpty;
  return k < list.size() ? list[k] : kEmpty;
}

void KeepFirst(int& first, int rc) {
  if (first == kResultOk) first = rc;
}

// Reads one account into `user`; 0, or its failure (already logged). On a
// failure other than an open failure `user` holds what was read.
int ReadAccount(sqlite3* spareDb, const std::string& backupRoot, const std::string& sessionDb,
                const std::string& chatDb, const std::string& contactDb, const std::string& userPlist,
                const std::string& accountId, WeChatUserInfo& user) {
  AccountStores stores;
  const bool required = OpenStore(sessionDb, stores.session) && OpenStore(chatDb, stores.chat);
  // The contact store only lends names: the account is read without it.
  if (!required || !OpenStore(contactDb, stores.contact)) {
    Log(3, "ERROR CODE : %d, fali Open %s or %s or %s, at line : %d\n", kResultOpenFailed, sessionDb.c_str(),
        chatDb.c_str(), contactDb.c_str(), kOpenLine);
    if (!required) return kResultOpenFailed;
  }

  ReadWeChatOwnerIdentity(userPlist, user);
  user.user_md5 = accountId;
  int rc = SearchWeChatSessionInfo(stores.session, stores.chat, stores.contact, spareDb, backupRoot, accountId,
                                   user.wx_id, user.wx_name, user.sessions);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search wechat, at line : %d\n", rc, kSearchLine);
    Log(3, "session db : %s\n", sqlite3_errmsg(stores.session));
    Log(3, "chat db : %s\n", sqlite3_errmsg(stores.chat));
    Log(3, "friend db : %s\n", stores.contact ? sqlite3_errmsg(stores.contact) : "not open");
  }
  return rc;
}

// Every account of the lists; `read` gets the list index of each account
// appended to `users`. An account that fails costs only what of it could
// not be read: it is appended with the sessions read (unless its stores do
// not open), and the walk goes on with the next account. A stop ends the
// walk. Returns 0, 1 when stopped, else the first failure.
int ReadAccounts(sqlite3* spareDb, const std::string& backupRoot, const std::vector<std::string>& sessionDbs,
                 const std::vector<std::string>& chatDbs, const std::vector<std::string>& contactDbs,
                 const std::vector<std::string>& userPlists, const std::vector<std::string>& accountIds,
                 std::vector<WeChatUserInfo>& users, std::vector<size_t>& read) {
  const size_t n = std::min({sessionDbs.size(), chatDbs.size(), contactDbs.size()});
  int first = kResultOk;
  for (size_t k = 0; k < n; ++k) {
    WeChatUserInfo user;
    const int rc = ReadAccount(spareDb, backupRoot, sessionDbs[k], chatDbs[k], contactDbs[k], At(userPlists, k),
                               At(accountIds, k), user);
    if (rc == kResultStopped) return rc;
    KeepFirst(first, rc);
    if (rc == kResultOpenFailed) continue;
    users.push_back(std::move(user));
    read.push_back(k);
  }
  return first;
}

int ReadAccountsGuarded(sqlite3* spareDb, const std::string& backupRoot, const std::vector<std::string>& sessionDbs,
                        const std::vector<std::string>& chatDbs, const std::vector<std::string>& contactDbs,
                        const std::vector<std::string>& userPlists, const std::vector<std::string>& accountIds,
                        std::vector<WeChatUserInfo>& users, std::vector<size_t>& read) noexcept {
  try {
    return ReadAccounts(spareDb, backupRoot, sessionDbs, chatDbs, contactDbs, userPlists, accountIds, users, read);
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", kDriverName, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", kDriverName);
  }
  return kResultStepFailed;
}

// The account lists of one element, in entry order.
struct AccountLists {
  std::vector<std::string> sessionDbs, chatDbs, contactDbs, userPlists, accountIds, deletedDbs;
};

AccountLists ListAccounts(const Json::Value& element) {
  AccountLists lists;
  const Json::Value none;
  const Json::Value& entries = element.isObject() ? element["users_dbs"] : none;
  if (!entries.isArray()) return lists;
  for (const Json::Value& entry : entries) {
    std::string session = FramePathOf(entry, "wechat_session_db");
    std::string chat = FramePathOf(entry, "wechat_chat_content_db");
    std::string contact = FramePathOf(entry, "wechat_contact_db");
    // SQLite would open "" as a private temporary database.
    if (session.empty() || chat.empty() || contact.empty()) continue;
    lists.sessionDbs.push_back(std::move(session));
    lists.chatDbs.push_back(std::move(chat));
    lists.contactDbs.push_back(std::move(contact));
    lists.userPlists.push_back(FramePathOf(entry, "wechat_user_plist"));
    lists.accountIds.push_back(FramePathOf(entry, "account_id"));
    lists.deletedDbs.push_back(FramePathOf(entry, "wechat_deleted_data_db"));
  }
  return lists;
}

// The deleted messages of the accounts `read` (list indices), one object
// per account whose search gave JSON; a failing account is skipped.
Json::Value SearchDeletedMessages(const AccountLists& lists, const std::vector<size_t>& read,
                                  DeletedSearchFn search) {
  Json::Value records;  // null when nothing is found
  for (size_t k : read) {
    if (k >= lists.deletedDbs.size()) continue;
    const std::string& path = lists.deletedDbs[k];
    if (path.empty() || !search) continue;
    Json::Value parsed;
    const int rc = RunDeletedSearch(search, kVersionWord, path, kDeletedParseLine, parsed);
    if (rc == kResultStepFailed) {
      Log(3, "ERROR CODE : %d, fail to search wechat deleted data of %s\n", rc, path.c_str());
    }
    if (rc != kResultOk) continue;  // a parse failure is logged by RunDeletedSearch
    Json::Value record(Json::objectValue);
    record["user_md5"] = lists.accountIds[k];
    record["deleted_msg"] = std::move(parsed);
    records.append(std::move(record));
  }
  return records;
}

int HandleElement(const Json::Value& element, std::vector<Json::Value>& results, DeletedSearchFn search) {
  const AccountLists lists = ListAccounts(element);
  if (lists.sessionDbs.empty()) return kResultOk;
  const std::string backupRoot = GetBackupPath(lists.sessionDbs.front());

  std::vector<WeChatUserInfo> users;
  std::vector<size_t> read;
  int rc = ReadAccountsGuarded(nullptr, backupRoot, lists.sessionDbs, lists.chatDbs, lists.contactDbs,
                               lists.userPlists, lists.accountIds, users, read);
  // The accounts read are reported whatever failed beside them.
  if (users.empty()) return rc;
  results.push_back(PackageWeChatDataToJsonExtend(users, 0));
  if (rc == kResultStopped) return rc;

  Json::Value deleted = SearchDeletedMessages(lists, read, search);
  const int filtered = FilterWeChatData(results.front(), deleted);
  return rc != kResultOk ? rc : filtered;
}

}  // namespace

void ReadWeChatOwnerIdentity(const std::string& plistPath, WeChatUserInfo& user) {
  CPListDictionary settings(plistPath.c_str());
  if (!settings.IsValid()) return;
  std::unique_ptr<CPListArray> objects(settings.ReadArray("$objects"));
  if (!objects) return;
  objects->ReadString(kOwnerIdItem, user.wx_id);
  objects->ReadString(kOwnerNameItem, user.wx_name);
  objects->ReadString(kOwnerPhoneItem, user.phone);
}

int SearchWeChatDataHelp(sqlite3* spareDb, const std::string& backupRoot, const std::vector<std::string>& sessionDbs,
                         const std::vector<std::string>& chatDbs, const std::vector<std::string>& contactDbs,
                         const std::vector<std::string>& userPlists, const std::vector<std::string>& accountIds,
                         std::vector<WeChatUserInfo>& users, HostCallback) {
  std::vector<size_t> read;
  return ReadAccountsGuarded(spareDb, backupRoot, sessionDbs, chatDbs, contactDbs, userPlists, accountIds, users,
                             read);
}

int RunWeChatDriver(const char* json, int length, HostCallback callback, DeletedSearchFn deletedSearch) {
  try {
    DriverFrame frame;
    frame.name = kDriverName;
    frame.rootKey = "wechat_backup_dbs";
    frame.scanType = kScanTypeWeChat;
    frame.messageCode = kMsgWeChat;
    frame.parseLine = kParseLine;
    frame.handleElement = [deletedSearch](const Json::Value& element, std::vector<Json::Value>& results) {
      return HandleElement(element, results, deletedSearch);
    };
    return RunDriverFrame(frame, json, length, callback);
  } catch (...) {
    return kResultStepFailed;  // the row itself could not be built
  }
}

int SearchWeChatDataExtend(const char* json, int length, HostCallback callback) {
  return RunWeChatDriver(json, length, callback, &SearchWeChatDeleteData);
}
