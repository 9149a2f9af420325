// The plain records the WeChat readers fill and the packager writes: text
// pairs in the order they were appended, a key possibly twice (the later
// value wins in the document).
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_RECORDS_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_RECORDS_H

#include <string>
#include <utility>
#include <vector>

using WeChatPairs = std::vector<std::pair<std::string, std::string>>;

// One chat session: its fields ("id", "is_group", "name", "head_backup",
// "head_img", the owner's "name" again for the owner's own session) and
// its messages, in the order the chat table returns them.
struct WeChatInfoExtend {
  WeChatPairs fields;
  std::vector<WeChatPairs> messages;
};

// One account as the driver collects it.
struct WeChatUserInfo {
  std::string wx_id;     // the owner's own user name
  std::string wx_name;   // the owner's display name
  std::string phone;     // the owner's phone number
  std::string user_md5;  // the account's 32-character folder under Documents/
  std::vector<WeChatInfoExtend> sessions;
};

// The app's backup domains.
inline constexpr char kWeChatDomain[] = "AppDomain-com.tencent.xin";
inline constexpr char kWeChatGroupDomain[] = "AppDomainGroup-group.com.tencent.xin";

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_RECORDS_H
