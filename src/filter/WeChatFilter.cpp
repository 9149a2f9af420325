/*
 * Adds deleted WeChat messages to sessions that are already in the document. Merge maps account
 * ids to positions once, then for each deleted entry has IndexSessions map the account's session
 * ids to positions and to the keys of the messages held. A message goes to InsertIntoExistMsgArray
 * only if its account and session are found and its key of local id and time is new.
 */
#include "filter/WeChatFilter.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ResultCodes.h"
#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kFilterName[] = "FilterWeChatData";

// "mesLocalId" in decimal; false when it is no integer (a text, a
// fraction, an object...).
bool LocalIdText(const Json::Value& message, std::string& out) {
  const Json::Value& id = DeletedMember(message, "mesLocalId");
  // `out` is untouched on failure, which InsertIntoExistMsgArray relies on to write an empty id.
  if (!id.isInt64()) return false;
  out = std::to_string(id.asInt64());
  return true;
}

// Both sides must build their keys here, or equal messages would not match. The document side
// supplies "msg_local_id" as text, the deleted side an integer turned into decimal text.
std::string MessageKey(const std::string& localId, const std::string& time) {
  return JoinKeyParts({localId, time});
}

// Members of the document, read without throwing whatever their types.
const Json::Value& ListOf(const Json::Value& object, const char* key) {
  // A static null lets the function return a reference that stays valid; its size is 0 and a loop
  // over it does nothing.
  static const Json::Value kNone;
  const Json::Value& list = DeletedMember(object, key);
  return list.isArray() ? list : kNone;
}

struct SessionIndex {
  Json::ArrayIndex position;
  std::unordered_set<std::string> keys;
};

// The account's sessions by id (the first of an id stays), each with the
// keys of the messages it holds now.
std::unordered_map<std::string, SessionIndex> IndexSessions(const Json::Value& account) {
  std::unordered_map<std::string, SessionIndex> index;
  const Json::Value& sessions = ListOf(account, "sessions");
  for (Json::ArrayIndex i = 0; i < sessions.size(); ++i) {
    const Json::Value& session = sessions[i];
    // emplace keeps the entry already present, so a second session with the same id is neither a
    // target nor a source of keys.
    auto [entry, added] = index.emplace(DeletedMemberText(session, "id"), SessionIndex{i, {}});
    if (!added) continue;
    for (const Json::Value& message : ListOf(session, "content")) {
      entry->second.keys.insert(
          MessageKey(DeletedMemberText(message, "msg_local_id"), DeletedMemberText(message, "data_time")));
    }
  }
  return index;
}

int Merge(Json::Value& existing, const Json::Value& deleted) {
  if (!deleted.isArray() || !existing.isObject()) return kResultOk;
  const Json::Value& users = ListOf(existing, "wechat_users");
  std::unordered_map<std::string, Json::ArrayIndex> accounts;
  for (Json::ArrayIndex i = 0; i < users.size(); ++i) {
    accounts.emplace(DeletedMemberText(users[i], "user_md5"), i);
  }

  for (const Json::Value& entry : deleted) {
    if (StopRequested()) return kResultStopped;
    auto account = accounts.find(DeletedMemberText(entry, "user_md5"));
    if (account == accounts.end()) continue;
    Json::Value& user = existing["wechat_users"][account->second];
    // Rebuilt per entry: what an earlier entry added counts as existing.
    std::unordered_map<std::string, SessionIndex> sessions = IndexSessions(user);

    for (const Json::Value& message : ListOf(entry, "deleted_msg")) {
      if (StopRequested()) return kResultStopped;
      auto session = sessions.find(DeletedMemberText(message, "utf_usr_name"));
      if (session == sessions.end()) continue;
      std::string localId;
      if (!LocalIdText(message, localId)) continue;
      const std::string text = DeletedMemberText(message, "utf_message");
      const std::string time = DeletedMemberText(message, "utf_time");
      // Tested before the key is recorded, so an empty message does not block a later one with the
      // same local id and no time but a text.
      if (text.empty() && time.empty()) continue;
      // If the session holds local id 12 at time "t1", a deleted 12 at "t1" is dropped, 12 at "t2"
      // is appended, and a second 12 at "t2" is dropped.
      if (!session->second.keys.insert(MessageKey(localId, time)).second) continue;  // already there
      InsertIntoExistMsgArray(message, user["sessions"][session->second.position]);
    }
  }
  return kResultOk;
}

}  // namespace

void InsertIntoExistMsgArray(const Json::Value& deletedMessage, Json::Value& session) {
  if (!session.isObject()) return;
  const Json::Value& content = DeletedMember(session, "content");
  // Tested before the message is built, since append() on a value of another type throws in
  // jsoncpp.
  if (!content.isNull() && !content.isArray()) return;
  std::string localId;
  LocalIdText(deletedMessage, localId);
  const std::string text = DeletedMemberText(deletedMessage, "utf_message");
  Json::Value added(Json::objectValue);
  added["content_type"] = "0";
  added["data_time"] = DeletedMemberText(deletedMessage, "utf_time");
  added["is_from_other"] = "1";
  added["text"] = text;
  added["raw_text"] = text;
  added["msg_local_id"] = localId;
  added["tag"] = "deleted";
  session["content"].append(std::move(added));
}

int FilterWeChatData(Json::Value& existing, Json::Value& deleted) {
  return RunMergeFilter(kFilterName, [&] { return Merge(existing, deleted); });
}
