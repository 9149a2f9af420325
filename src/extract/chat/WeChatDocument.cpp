/*
 * Builds the JSON result from the account records, one helper per level: accounts call sessions,
 * and sessions call the message pairs. PackageWeChatDataToJsonExtend returns the finished tree,
 * and PackageWeChatDataToJson serialises that tree and turns an exception into empty outputs.
 * Nothing is kept between calls.
 */
#include "extract/chat/WeChatDocument.h"

#include <exception>

#include "common/JsonText.h"

namespace {

Json::Value PairsObject(const WeChatPairs& pairs) {
  // Starting as an object makes a list without pairs come out as {} and not as null.
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

Json::Value SessionObject(const WeChatInfoExtend& session) {
  Json::Value object = PairsObject(session.fields);
  Json::Value content;  // null without messages
  for (const WeChatPairs& message : session.messages) content.append(PairsObject(message));
  // Set after the session's own fields, so a field with the key "content" would be replaced by the
  // messages.
  object["content"] = std::move(content);
  return object;
}

Json::Value UserObject(const WeChatUserInfo& user) {
  Json::Value object(Json::objectValue);
  object["wx_id"] = user.wx_id;
  object["wx_name"] = user.wx_name;
  object["user_md5"] = user.user_md5;
  object["phone"] = user.phone;
  object["session_size"] = static_cast<Json::Int64>(user.sessions.size());
  Json::Value sessions;  // null without sessions
  for (const WeChatInfoExtend& session : user.sessions) sessions.append(SessionObject(session));
  object["sessions"] = std::move(sessions);
  return object;
}

}  // namespace

Json::Value PackageWeChatDataToJsonExtend(const std::vector<WeChatUserInfo>& users, int deletedFlag) {
  Json::Value root(Json::objectValue);
  root["size"] = static_cast<Json::Int64>(users.size());
  root["is_exist"] = deletedFlag == 0;
  Json::Value list;  // null without accounts
  for (const WeChatUserInfo& user : users) list.append(UserObject(user));
  root["wechat_users"] = std::move(list);
  return root;
}

void PackageWeChatDataToJson(const std::vector<WeChatUserInfo>& users, char** out, int* outLen, int deletedFlag) {
  try {
    // The tree is built inside the try too, so a failure there also ends in the empty outputs
    // below.
    SerializeJsonToString(PackageWeChatDataToJsonExtend(users, deletedFlag), out, outLen);
  } catch (const std::exception&) {
    if (out) *out = nullptr;
    if (outLen) *outLen = 0;
  }
}
