// The WeChat result document:
//   {"size": accounts, "is_exist": deletedFlag == 0, "wechat_users": [
//     {"wx_id", "wx_name", "user_md5", "phone", "session_size": sessions,
//      "sessions": [{session fields..., "content": [{message pairs...}]}]}]}
// Every record value is a string; a list with no entries is null, and of
// two pairs with one key the later stands.
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_DOCUMENT_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_DOCUMENT_H

#include <json/json.h>

#include <vector>

#include "extract/chat/WeChatRecords.h"

Json::Value PackageWeChatDataToJsonExtend(const std::vector<WeChatUserInfo>& users, int deletedFlag);

// The same document as JSON text in a malloc'ed buffer of exactly its
// length, without a terminating NUL (the caller frees it); *out null and
// *outLen 0 when memory runs out. Never throws.
void PackageWeChatDataToJson(const std::vector<WeChatUserInfo>& users, char** out, int* outLen, int deletedFlag);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_DOCUMENT_H
