/*
 * Exercises FilterWeChatData, which merges recovered messages into an already parsed account
 * document in place. The fixture gives each test a fresh copy of kExisting and publishes its own
 * control word through the global deal_control; Filter then parses a list of deleted records, runs
 * the merge and hands back its result code. Tests read the outcome from doc_ through Content, by
 * account and session position. Between them they pin down which records are added, which are
 * dropped, what odd input does and how a stop is reported.
 */
#include "filter/WeChatFilter.h"

#include <gtest/gtest.h>

#include "common/JsonText.h"
#include "kit/DriverRecorder.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

// Two accounts; the first has a session with one message and one without.
const char kExisting[] = R"({"size": 2, "is_exist": true, "wechat_users": [
  {"user_md5": "U1", "wx_id": "me", "session_size": 2, "sessions": [
    {"id": "wxid_ann", "name": "Ann", "content": [
      {"msg_local_id": "7", "data_time": "01-01-2021 00:00:00", "text": "hi", "content_type": "0"}]},
    {"id": "wxid_bob", "content": null}]},
  {"user_md5": "U2", "session_size": 1, "sessions": [{"id": "wxid_ann", "content": null}]}]})";

// Builds the complete message the merge is expected to append. Tests compare it as a whole JSON
// value, so a missing, extra or differently typed member fails them: the id and the flags are
// strings, and the same text stands in both text and raw_text.
Json::Value Added(const std::string& id, const std::string& time, const std::string& text) {
  Json::Value m(Json::objectValue);
  m["content_type"] = "0";
  m["data_time"] = time;
  m["is_from_other"] = "1";
  m["text"] = text;
  m["raw_text"] = text;
  m["msg_local_id"] = id;
  m["tag"] = "deleted";
  return m;
}

class WeChatFilter : public ::testing::Test {
 protected:
  // The merge gets no control argument, so the pointer has to be stored before Filter runs for a
  // test's change to control_ to be seen.
  void SetUp() override { deal_control.store(&control_); }
  // Changes doc_ in place, so a second call within one test merges into the result of the first.
  // In these tests 0 means the merge ran through and 1 that it was stopped.
  int Filter(const std::string& deletedText) {
    deleted_ = ParseJsonOrNull(deletedText);
    return FilterWeChatData(doc_, deleted_);
  }
  // Pass only positions that exist in the document: doc_ is not const here, and JsonCpp's
  // operator[] then inserts a null for a missing member or index instead of failing.
  const Json::Value& Content(int user, int session) { return doc_["wechat_users"][user]["sessions"][session]["content"]; }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  Json::Value doc_ = ParseJsonOrNull(kExisting);
  Json::Value deleted_;
};

// A record is dropped when its id and time both match a message already in the session: "again"
// goes although its text differs from "hi", and "lost twice" goes because "lost" was added just
// before. Text or time alone is enough to keep a record (ids 1 and 2), but id 3 has neither.
// Unknown sessions and accounts are skipped, not created.
TEST_F(WeChatFilter, MessagesJoinTheirSessionInTheirAccount) {
  kit::LogCapture log;
  ASSERT_EQ(0, Filter(R"([
    {"user_md5": "U1", "deleted_msg": [
      {"utf_usr_name": "wxid_ann", "utf_message": "again", "utf_time": "01-01-2021 00:00:00", "mesLocalId": 7},
      {"utf_usr_name": "wxid_ann", "utf_message": "lost", "utf_time": "01-01-2021 00:05:00", "mesLocalId": 8},
      {"utf_usr_name": "wxid_ann", "utf_message": "lost twice", "utf_time": "01-01-2021 00:05:00", "mesLocalId": 8},
      {"utf_usr_name": "wxid_bob", "utf_message": "", "utf_time": "01-02-2021 00:00:00", "mesLocalId": 1},
      {"utf_usr_name": "wxid_bob", "utf_message": "no time", "utf_time": "", "mesLocalId": 2},
      {"utf_usr_name": "wxid_bob", "utf_message": "", "utf_time": "", "mesLocalId": 3},
      {"utf_usr_name": "wxid_cid", "utf_message": "no such session", "utf_time": "t", "mesLocalId": 4}]},
    {"user_md5": "U9", "deleted_msg": [
      {"utf_usr_name": "wxid_ann", "utf_message": "no such account", "utf_time": "t", "mesLocalId": 5}]},
    {"user_md5": "U2", "deleted_msg": [
      {"utf_usr_name": "wxid_ann", "utf_message": "second account", "utf_time": "t", "mesLocalId": 7}]}])"));

  // New messages are appended, so the existing one keeps index 0.
  ASSERT_EQ(2u, Content(0, 0).size());
  EXPECT_EQ("hi", Content(0, 0)[0]["text"].asString());
  EXPECT_EQ(Added("8", "01-01-2021 00:05:00", "lost"), Content(0, 0)[1]);
  // This session's content was null; the first added message turns it into an array.
  ASSERT_EQ(2u, Content(0, 1).size());
  EXPECT_EQ(Added("1", "01-02-2021 00:00:00", ""), Content(0, 1)[0]);
  EXPECT_EQ(Added("2", "", "no time"), Content(0, 1)[1]);
  ASSERT_EQ(1u, Content(1, 0).size());
  EXPECT_EQ(Added("7", "t", "second account"), Content(1, 0)[0]);

  EXPECT_EQ(2, doc_["size"].asInt());
  EXPECT_EQ(2, doc_["wechat_users"][0]["session_size"].asInt());
  EXPECT_EQ(2u, doc_["wechat_users"][0]["sessions"].size());  // no session created
  EXPECT_EQ(1u, log.Count(1, "FilterWeChatData Begin:"));
  EXPECT_EQ(1u, log.Count(1, "FilterWeChatData End."));
}

// The duplicate check also covers messages added by an earlier entry for the same account. U2
// starts without messages: "x" is added as id 1 at t, "y" has the same id and time and is dropped,
// and "z" shares the id but has time t1, so it stays.
TEST_F(WeChatFilter, AnEarlierEntryCountsAsExisting) {
  ASSERT_EQ(0, Filter(R"([
    {"user_md5": "U2", "deleted_msg": [{"utf_usr_name": "wxid_ann", "utf_message": "x", "utf_time": "t", "mesLocalId": 1}]},
    {"user_md5": "U2", "deleted_msg": [{"utf_usr_name": "wxid_ann", "utf_message": "y", "utf_time": "t", "mesLocalId": 1},
                                       {"utf_usr_name": "wxid_ann", "utf_message": "z", "utf_time": "t1", "mesLocalId": 1}]}])"));
  ASSERT_EQ(2u, Content(1, 0).size());
  EXPECT_EQ("x", Content(1, 0)[0]["text"].asString());
  EXPECT_EQ("z", Content(1, 0)[1]["text"].asString());
}

// Malformed records are skipped one by one while usable neighbours still get through. A real with
// a whole value counts as an id, so 3.0 becomes "3", but 1.5 and the string "12" do not. The id
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would change if it were
// converted through one. A numeric message such as 42 is taken as its text.
TEST_F(WeChatFilter, OddDeletedRecordsNeverThrow) {
  struct Case {
    const char* what;
    const char* deleted;
    std::vector<std::string> texts;  // what wxid_bob of U1 receives
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"null", "null", {}, {}},
      {"empty list", "[]", {}, {}},
      {"an object instead of a list", R"({"user_md5": "U1"})", {}, {}},
      {"entries that are no objects", R"([1, "x", null, [], {"user_md5": "U1", "deleted_msg": 5}])", {}, {}},
      {"ids that are no integers",
       R"([{"user_md5": "U1", "deleted_msg": [
          {"utf_usr_name": "wxid_bob", "utf_message": "text id", "utf_time": "t", "mesLocalId": "12"},
          {"utf_usr_name": "wxid_bob", "utf_message": "fraction", "utf_time": "t", "mesLocalId": 1.5},
          {"utf_usr_name": "wxid_bob", "utf_message": "object", "utf_time": "t", "mesLocalId": {"a": 1}},
          {"utf_usr_name": "wxid_bob", "utf_message": "missing", "utf_time": "t"},
          {"utf_usr_name": "wxid_bob", "utf_message": "whole real", "utf_time": "t", "mesLocalId": 3.0},
          {"utf_usr_name": "wxid_bob", "utf_message": "big", "utf_time": "t", "mesLocalId": 9007199254740993}]}])",
       {"whole real", "big"}, {"3", "9007199254740993"}},
      {"members of other types",
       R"([{"user_md5": ["U1"], "deleted_msg": [{"utf_usr_name": "wxid_bob", "utf_message": "x", "utf_time": "t", "mesLocalId": 1}]},
          {"user_md5": "U1", "deleted_msg": [
            "not a message", {"utf_usr_name": {"x": 1}, "mesLocalId": 1},
            {"utf_usr_name": "wxid_bob", "utf_message": {"o": 1}, "utf_time": ["t"], "mesLocalId": 2},
            {"utf_usr_name": "wxid_bob", "utf_message": 42, "utf_time": true, "mesLocalId": 3}]}])",
       {"42"}, {"3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the original document again, because the previous merge may have added to
    // it.
    doc_ = ParseJsonOrNull(kExisting);
    ASSERT_EQ(0, Filter(c.deleted));
    std::vector<std::string> texts, ids;
    // Iterating a null content yields nothing, so cases that add no message compare equal to the
    // empty lists.
    for (const Json::Value& m : Content(0, 1)) {
      texts.push_back(m["text"].asString());
      ids.push_back(m["msg_local_id"].asString());
    }
    EXPECT_EQ(c.texts, texts);
    EXPECT_EQ(c.ids, ids);
    EXPECT_EQ(1u, Content(0, 0).size());
  }
}

// An existing document of the wrong shape is left exactly as it was and still counts as success.
// The deep copy taken before the merge also exposes members or elements inserted merely by looking
// them up.
TEST_F(WeChatFilter, OddExistingDocuments) {
  const char* docs[] = {"null", "[]", R"({"wechat_users": 3})", R"({"wechat_users": [1, {"user_md5": "U1", "sessions": 4}]})",
                        R"({"wechat_users": [{"user_md5": "U1", "sessions": [{"id": "wxid_bob", "content": 5}]}]})"};
  for (const char* text : docs) {
    SCOPED_TRACE(text);
    doc_ = ParseJsonOrNull(text);
    const Json::Value before = doc_;
    EXPECT_EQ(0, Filter(R"([{"user_md5": "U1", "deleted_msg": [
      {"utf_usr_name": "wxid_bob", "utf_message": "x", "utf_time": "t", "mesLocalId": 1}]}])"));
    EXPECT_EQ(before, doc_);
  }
}

// With the stop word set before the merge begins, the result is 1, the session's content is still
// null rather than an empty array, and the closing log line is not written.
TEST_F(WeChatFilter, AStopEndsTheMerge) {
  kit::LogCapture log;
  control_.word.store(kDealStop);
  EXPECT_EQ(1, Filter(R"([{"user_md5": "U1", "deleted_msg": [
    {"utf_usr_name": "wxid_bob", "utf_message": "x", "utf_time": "t", "mesLocalId": 1}]}])"));
  EXPECT_TRUE(Content(0, 1).isNull());
  EXPECT_EQ(0u, log.Count(1, "FilterWeChatData End."));
}

}  // namespace
