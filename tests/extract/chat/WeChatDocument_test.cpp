#include "extract/chat/WeChatDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/JsonText.h"
#include "kit/DriverRecorder.h"

namespace {

WeChatUserInfo Account() {
  WeChatUserInfo user;
  user.wx_id = "wxid_owner";
  user.wx_name = "Owner";
  user.phone = "+8613800000000";
  user.user_md5 = "0123456789abcdef0123456789abcdef";
  WeChatInfoExtend own;
  own.fields = {{"id", "wxid_owner"}, {"is_group", "0"}, {"name", "In contacts"}, {"name", "Owner"}};
  own.messages = {{{"msg_local_id", "1"}, {"content_type", "0"}, {"text", "a"}, {"text", "b"}}};
  WeChatInfoExtend empty;
  empty.fields = {{"id", "wxid_ann"}, {"is_group", "0"}};
  user.sessions = {own, empty};
  return user;
}

TEST(WeChatDocument, AccountsSessionsAndMessages) {
  const Json::Value doc = PackageWeChatDataToJsonExtend({Account(), WeChatUserInfo()}, 0);
  const Json::Value expected = ParseJsonOrNull(R"({
    "size": 2, "is_exist": true, "wechat_users": [
      {"wx_id": "wxid_owner", "wx_name": "Owner", "user_md5": "0123456789abcdef0123456789abcdef",
       "phone": "+8613800000000", "session_size": 2, "sessions": [
         {"id": "wxid_owner", "is_group": "0", "name": "Owner",
          "content": [{"msg_local_id": "1", "content_type": "0", "text": "b"}]},
         {"id": "wxid_ann", "is_group": "0", "content": null}]},
      {"wx_id": "", "wx_name": "", "user_md5": "", "phone": "", "session_size": 0, "sessions": null}]})");
  EXPECT_EQ(expected, doc) << JsonToString(doc);
  EXPECT_TRUE(doc["size"].isIntegral());
  EXPECT_TRUE(doc["wechat_users"][0]["sessions"][0]["is_group"].isString());
}

TEST(WeChatDocument, EmptyListsAreNull) {
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0, "is_exist": true, "wechat_users": null})"),
            PackageWeChatDataToJsonExtend({}, 0));
  EXPECT_FALSE(PackageWeChatDataToJsonExtend({}, 1)["is_exist"].asBool());
  // The message list is set after the fields.
  WeChatUserInfo user;
  WeChatInfoExtend odd;
  odd.fields = {{"content", "field"}};
  user.sessions = {odd};
  EXPECT_TRUE(PackageWeChatDataToJsonExtend({user}, 0)["wechat_users"][0]["sessions"][0]["content"].isNull());
}

TEST(WeChatDocument, TextFormWithoutTerminator) {
  for (const std::vector<WeChatUserInfo>& users : {std::vector<WeChatUserInfo>{}, {Account()}}) {
    char* text = nullptr;
    int length = -1;
    PackageWeChatDataToJson(users, &text, &length, 0);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(JsonToString(PackageWeChatDataToJsonExtend(users, 0)), std::string(text, length));
    std::free(text);
  }
}

}  // namespace
