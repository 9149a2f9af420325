/*
 * Builds the JSON tree from the inside out: each record becomes an object, a chat's object takes
 * its member and message lists, and the chats go into their account's entry. Finished pieces are
 * moved into their parent. Accounts are attached one at a time, so an exception loses only the
 * account in progress.
 */
#include "extract/chat/KikDocument.h"

#include <exception>

#include "DeviceSalvage.h"

namespace {

Json::Value RecordObject(const KikRecord& record) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : record) object[key] = value;
  return object;
}

// Appending onto null: a list that gets nothing stays null.
Json::Value RecordList(const std::vector<KikRecord>& records) {
  Json::Value list;
  for (const KikRecord& record : records) list.append(RecordObject(record));
  return list;
}

}  // namespace

Json::Value PackageKikStructsToJsonExtend(std::vector<KikAccountInfo>& accounts, int) {
  Json::Value document;
  try {
    // Written before the loop, so after a failed allocation it can exceed the number of entries
    // attached.
    document["size"] = static_cast<Json::Int64>(accounts.size());
    for (const KikAccountInfo& account : accounts) {
      Json::Value sessions;
      for (const KikChatSessionInfo& chat : account.sessions) {
        Json::Value object = RecordObject(chat.session);
        object["members"] = RecordList(chat.members);
        object["messages"] = RecordList(chat.messages);
        sessions.append(std::move(object));
      }
      Json::Value entry(Json::objectValue);
      entry["kik_chat_sessions"] = std::move(sessions);
      entry["account_id"] = account.account_id;
      document["kik_accounts"].append(std::move(entry));
    }
  } catch (const std::exception& e) {
    Log(3, "PackageKikStructsToJsonExtend: %s\n", e.what());
  }
  return document;
}
