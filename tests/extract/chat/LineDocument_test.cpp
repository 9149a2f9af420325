/*
 * Fills Line account structs by hand and compares the JSON from PackageLineStructsToJsonExtend as
 * a whole, so an extra or a missing key fails. Columns of a row come out under their own names as
 * numbers, text or base64.
 */
#include "extract/chat/LineDocument.h"

#include <gtest/gtest.h>

#include "kit/DriverRecorder.h"

namespace {

TEST(LineDocument, NoAccountsGivesSizeAndIsExistOnly) {
  std::vector<LineAccountInfo> none;
  // The second argument appears inverted in is_exist: 0 gives true and 1 gives false.
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0, "is_exist": true})"), PackageLineStructsToJsonExtend(none, 0));
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0, "is_exist": false})"), PackageLineStructsToJsonExtend(none, 1));
}

TEST(LineDocument, EmptyListsLeaveTheirKeysOut) {
  // The first account has only an id, and `quiet` below has no messages. The expected document
  // shows neither null nor an empty array for them, unlike a writer that keeps the keys.
  std::vector<LineAccountInfo> accounts(2);
  accounts[0].account_id = "P_uempty";
  accounts[1].account_id = "P_ufull";
  LineChatSessionInfo quiet;
  quiet.session.InsertNameProp("chat_id", 4LL);
  LineChatSessionInfo talk;
  talk.session.InsertNameProp("chat_id", 1LL);
  talk.session.InsertNameProp("session_name", std::string("Ada"));
  talk.session.InsertNameProp("is_group", 0LL);
  TableColumnInfo message;
  message.InsertNameProp("type", 1LL);
  message.InsertNameProp("send_date", std::string("01-01-2021 00:00:00"));
  message.InsertNameProp("ZLATITUDE", 12.5);
  // Bytes are written as base64, so these six become the eight characters "YnBsaXN0". The empty
  // value after it keeps its key and gives "".
  message.InsertNameProp("ZCONTENTMETADATA", std::vector<unsigned char>{'b', 'p', 'l', 'i', 's', 't'});
  message.InsertNameProp("ZTHUMBNAIL", std::vector<unsigned char>{});
  // One name in two kinds: the later kind (integer after text) is written.
  message.InsertNameProp("ZSENDER", std::string("text"));
  message.InsertNameProp("ZSENDER", 7LL);
  talk.messages.push_back(message);
  // The sessions are copied here, so `talk` must have its messages by now.
  accounts[1].sessions = {talk, quiet};
  TableColumnInfo user;
  user.InsertNameProp("ZNAME", std::string("Eve"));
  user.InsertNameProp("Z_PK", 5LL);
  accounts[1].users = {user};

  Json::Value expected = ParseJsonOrNull(R"({
    "size": 2, "is_exist": true,
    "line_accounts": [
      {"account_id": "P_uempty"},
      {"account_id": "P_ufull",
       "line_chat_sessions": [
         {"chat_id": 1, "session_name": "Ada", "is_group": 0,
          "messages": [{"type": 1, "send_date": "01-01-2021 00:00:00", "ZLATITUDE": 12.5,
                        "ZCONTENTMETADATA": "YnBsaXN0", "ZTHUMBNAIL": "", "ZSENDER": 7}]},
         {"chat_id": 4}],
       "user_info": [{"ZNAME": "Eve", "Z_PK": 5}]}]})");
  Json::Value doc = PackageLineStructsToJsonExtend(accounts, 0);
  EXPECT_EQ(expected, doc) << doc.toStyledString();
  EXPECT_TRUE(doc["line_accounts"][1]["line_chat_sessions"][0]["messages"][0]["type"].isInt());
}

}  // namespace
