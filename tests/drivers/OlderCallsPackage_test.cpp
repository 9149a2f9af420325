#include "drivers/OlderCallsPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/JsonText.h"
#include "drivers/OlderCallsSearch.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

using PackageFn = int (*)(PackageParam, char**, int*, HostCallback);

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), v)) << text;
  return v;
}

// Runs `call` on the texts; on success `merged` holds the parsed result
// and the buffer has been released with FreeSearchData.
int CallPackage(PackageFn call, const std::vector<std::string>& texts, Json::Value* merged = nullptr) {
  std::vector<const char*> pointers;
  std::vector<int> lengths;
  for (const std::string& t : texts) {
    pointers.push_back(t.data());
    lengths.push_back(static_cast<int>(t.size()));
  }
  char* out = nullptr;
  int length = 0;
  const int rc = call(PackageParam{pointers.data(), lengths.data(), static_cast<int>(texts.size())}, &out,
                      &length, nullptr);
  if (rc == 0) {
    EXPECT_NE(nullptr, out);
    if (merged != nullptr) *merged = Parse(std::string(out, static_cast<size_t>(length)));
  } else {
    EXPECT_EQ(nullptr, out);
  }
  FreeSearchData(out);
  return rc;
}

Json::Value Merge(PackageFn call, const std::vector<std::string>& texts) {
  Json::Value merged;
  EXPECT_EQ(0, CallPackage(call, texts, &merged));
  return merged;
}

TEST(OlderPackage, MessagesMergeChatsByNumberAndServiceAndTheirMessagesByGuid) {
  // The first document is not the base: the second has "is_exist" true.
  const std::string first = R"({"size": 2, "is_exist": false, "owner": "first", "SMS_content": [
    {"phone_number": "+100", "service": "SMS", "chat": "first", "content": [
      {"guid": "g3", "text": "three"}, {"guid": "g1", "text": "one, first"}]
},
    {"phone_number": "+050", "service": "iMessage", "content": [{"guid": "x"}]}]
})";
  const std::string second = R"({"size": 2, "is_exist": true, "owner": "second", "SMS_content": [
    {"phone_number": "+100", "service": "SMS", "chat": "second", "content": [
      {"guid": "g2", "text": "two"}, {"guid": "g1", "text": "one, second"
}]
},
    {"phone_number": "+100", "service": "iMessage", "content": []}]
})";
  const Json::Value merged = Merge(&PackageSMSData, {first, second});
EXPECT_EQ("second", merged["owner"].asString());
EXPECT_TRUE(merged["is_exist"].asBool());
ASSERT_EQ(3, merged["size"].asInt());
const Json::Value& chats = merged["SMS_content"];
ASSERT_EQ(3u, chats.size());
EXPECT_EQ("+050", chats[0]["phone_number"].asString());
EXPECT_EQ("+100", chats[1]["phone_number"].asString());
EXPECT_EQ("SMS", chats[1]["service"].asString());
EXPECT_EQ("iMessage", chats[2]["service"].asString());
EXPECT_EQ("second", chats[1]["chat"].asString());
const Json::Value& messages = chats[1]["content"];
ASSERT_EQ(3u, messages.size());
EXPECT_EQ("one, second", messages[0]["text"].asString());
EXPECT_EQ("two", messages[1]["text"].asString());
EXPECT_EQ("three", messages[2]["text"].asString());
}

TEST(OlderPackage, WeChatMergesUsersSessionsAndMessages) {
  const std::string first = R"({"size": 1, "is_exist": true, "wechat_users": [
    {"wx_id": "w1", "session_size": 1, "sessions": [
      {"id": "s1", "content": [{"msg": "b"}, {"msg": "a"}]}]}]})";
  const std::string second = R"({"size": 2, "is_exist": true, "wechat_users": [
    {"wx_id": "w1", "session_size": 2, "sessions": [
      {"id": "s1", "content": [{"msg": "c"}, {"msg": "a"}]}, {"id": "s0", "content": [{"msg": "z"}]}]},
    {"wx_id": "w0", "session_size": 0, "sessions": null}]})";
  const Json::Value merged = Merge(&PackageWeChatData, {first, second});
  ASSERT_EQ(2, merged["size"].asInt());
  const Json::Value& users = merged["wechat_users"];
  EXPECT_EQ("w0", users[0]["wx_id"].asString());
  const Json::Value& user = users[1];
  EXPECT_EQ("w1", user["wx_id"].asString());
  EXPECT_EQ(1, user["session_size"].asInt()) << "counts inside a record stay the base's";
  ASSERT_EQ(2u, user["sessions"].size());
  EXPECT_EQ("s0", user["sessions"][0]["id"].asString());
  const Json::Value& content = user["sessions"][1]["content"];
  ASSERT_EQ(3u, content.size());
  EXPECT_EQ("a", content[0]["msg"].asString());
  EXPECT_EQ("b", content[1]["msg"].asString());
  EXPECT_EQ("c", content[2]["msg"].asString());
}

TEST(OlderPackage, WhatsAppMessagesAreOneByContentAndDate) {
  const std::string first = R"({"size": 1, "is_exist": true, "whatsapp_chatsessions": [
    {"contact_id": "c1", "messages": [{"content": "hi", "send_date": "1"}, {"content": "hi", "send_date": "2"}]}]})";
  const std::string second = R"({"size": 1, "is_exist": false, "whatsapp_chatsessions": [
    {"contact_id": "c1", "messages": [{"content": "hi", "send_date": "2", "from": "later"},
                                      {"content": "bye", "send_date": "1"}]}]})";
  const Json::Value merged = Merge(&PackageWhatsappData, {first, second});
  const Json::Value& messages = merged["whatsapp_chatsessions"][0]["messages"];
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("bye", messages[0]["content"].asString());
  EXPECT_EQ("1", messages[1]["send_date"].asString());
  EXPECT_EQ("2", messages[2]["send_date"].asString());
  EXPECT_FALSE(messages[2].isMember("from")) << "the base's message stays";
}

TEST(OlderPackage, NotesMergeByIdentifierAndTheirContentByValue) {
  const std::string first = R"({"size": 1, "is_exist": true, "notes": [
    {"ZIDENTIFIER": "N1", "title": "base", "content": [{"text": "x"}]}]})";
  const std::string second = R"({"size": 2, "is_exist": true, "notes": [
    {"ZIDENTIFIER": "N1", "title": "other", "content": [{"text": "y"}, {"text": "x"}]},
    {"ZIDENTIFIER": "N0", "content": [{"text": "only"}]}]})";
  const Json::Value merged = Merge(&PackageNoteData, {first, second});
  ASSERT_EQ(2u, merged["notes"].size());
  EXPECT_EQ("N0", merged["notes"][0]["ZIDENTIFIER"].asString());
  EXPECT_EQ("base", merged["notes"][1]["title"].asString());
  EXPECT_EQ(Parse(R"([{"text": "x"}, {"text": "y"}])"), merged["notes"][1]["content"]);
}

TEST(OlderPackage, SingleLevelListsAreTheSortedUnionOneRecordPerKey) {
  const std::string bookmarks = R"({"size": 3, "is_exist": true, "safari_content": [
    {"url": "b"}, {"url": "a"}, {"url": "b"}]})";
  Json::Value merged = Merge(&PackageSafariData, {bookmarks, bookmarks});
  EXPECT_EQ(Parse(R"([{"url": "a"}, {"url": "b"}])"), merged["safari_content"]);
  EXPECT_EQ(2, merged["size"].asInt());

  // A key that no base record has is taken from the lowest-numbered other
  // document that holds it.
  const std::string low = R"({"is_exist": false, "contacts_info": [{"guid": "g2", "from": "low"}]})";
  const std::string base = R"({"is_exist": true, "contacts_info": [{"guid": "g1"}]})";
  const std::string high = R"({"is_exist": false, "contacts_info": [{"guid": "g2", "from": "high"}]})";
  merged = Merge(&PackageContactData, {low, base, high});
  EXPECT_EQ(Parse(R"([{"guid": "g1"}, {"guid": "g2", "from": "low"}])"), merged["contacts_info"]);

  // Records without "guid" are all one key: the base's first stays.
  merged =
      Merge(&PackageContactData, {R"({"is_exist": true, "contacts_info": [{"name": "b"}, {"name": "a"}]})",
                                  R"({"is_exist": true, "contacts_info": [{"name": "c"}]})"});
  EXPECT_EQ(Parse(R"([{"name": "b"}])"), merged["contacts_info"]);

  struct Case {
    PackageFn call;
    const char* key;
  };
  const Case lists[] = {{&PackageCallHistoryData, "callhistory_records"},
                        {&PackageSafariHisData, "safari_his_content"},
                        {&PackageCalendarData, "calendar_content"},
                        {&PackageReminderData, "reminder_content"}};
  for (const Case& c : lists) {
    SCOPED_TRACE(c.key);
    const std::string a = std::string(R"({"is_exist": true, ")") + c.key + R"(": [{"t": 2}, {"t": 1}]})";
    const std::string b = std::string(R"({"is_exist": true, ")") + c.key + R"(": [{"t": 3}, {"t": 1}]})";
    merged = Merge(c.call, {a, b});
    EXPECT_EQ(Parse(R"([{"t": 1}, {"t": 2}, {"t": 3}])"), merged[c.key]);
    EXPECT_EQ(3, merged["size"].asInt());
    // Nothing in any list: the list is null and "size" 0.
    merged = Merge(c.call, {R"({"is_exist": true, "size": 4})"});
    EXPECT_TRUE(merged[c.key].isNull());
    EXPECT_EQ(0, merged["size"].asInt());
  }
}

const std::vector<std::pair<const char*, PackageFn>>& AllCalls() {
  static const std::vector<std::pair<const char*, PackageFn>> calls = {
      {"PackageWhatsappData", &PackageWhatsappData}, {"PackageSMSData", &PackageSMSData},
      {"PackageNoteData", &PackageNoteData},         {"PackageWeChatData", &PackageWeChatData},
      {"PackageContactData", &PackageContactData},   {"PackageCallHistoryData", &PackageCallHistoryData},
      {"PackageSafariData", &PackageSafariData},     {"PackageSafariHisData", &PackageSafariHisData},
      {"PackageCalendarData", &PackageCalendarData}, {"PackageReminderData", &PackageReminderData},
  };
  return calls;
}

TEST(OlderPackage, RefusedInputsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    int rc;
  };
  const Case cases[] = {
      {"no documents", {}, 9},
      {"no document exists", {R"({"is_exist": false})", R"({"size": 0})"}, 9},
      {"is_exist as text", {R"({"is_exist": "true"})"}, 9},
      {"is_exist as number", {R"({"is_exist": 1})"}, 9},
      {"is_exist as object", {R"({"is_exist": {"a": 1}})"}, 9},
      {"not JSON", {R"({"is_exist": true})", "{not json"}, 8},
      {"an array", {"[1, 2]"}, 8},
      {"a text", {R"("is_exist")"}, 8},
      {"null", {"null"}, 8},
      {"a NUL inside", {std::string("{\"is_exist\": true}\0", 19)}, 10},
  };
  for (const auto& call : AllCalls()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(call.first) + ": " + c.what);
      EXPECT_EQ(c.rc, CallPackage(call.second, c.texts));
    }
  }
}

TEST(OlderPackage, NullTextsAre10) {
  const char* texts[] = {nullptr};
  const int lengths[] = {4};
  for (const auto& call : AllCalls()) {
    SCOPED_TRACE(call.first);
    char sentinel = 0;
    char* out = &sentinel;
    int length = -7;
    EXPECT_EQ(10, call.second(PackageParam{texts, lengths, 1}, &out, &length, nullptr));
    EXPECT_EQ(10, call.second(PackageParam{nullptr, nullptr, 2}, &out, &length, nullptr));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(-7, length);
  }
}

TEST(OlderPackage, NestedCallsLogTheirFailureLines) {
  struct Case {
    PackageFn call;
    const char* name;
    int parseLine;  // 0: not logged
    int noBaseLine;
  };
  const Case cases[] = {{&PackageWhatsappData, "PackageWhatsappData", 462, 504},
                        {&PackageSMSData, "PackageSMSData", 757, 799},
                        {&PackageNoteData, "PackageNoteData", 0, 2597},
                        {&PackageWeChatData, "PackageWeChatData", 0, 3025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      kit::LogCapture log;
      EXPECT_EQ(8, CallPackage(c.call, {"[]"}));
      EXPECT_EQ(c.parseLine ? 1u : 0u,
                log.Count(3, "ERROR CODE : 8, at line : " + std::to_string(c.parseLine)));
    }
    kit::LogCapture log;
    EXPECT_EQ(9, CallPackage(c.call, {R"({"is_exist": false})"}));
    EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 9, at line : " + std::to_string(c.noBaseLine) + "\n"));
    EXPECT_LT(log.IndexOf(std::string(c.name) + " Begin:\n"), log.IndexOf("ERROR CODE : 9"));
    EXPECT_GT(log.IndexOf(std::string(c.name) + " End."), log.IndexOf("ERROR CODE : 9"));
  }
}

TEST(OlderPackage, HostileMembersNeverThrow) {
  // Lists that are not arrays, records that are not objects, nested lists
  // that are not arrays, keys of the wrong type: each call still merges.
  const std::string hostile[] = {
      R"({"is_exist": true, "%s": {"not": "a list"}})",
      R"({"is_exist": true, "%s": "text"})",
      R"({"is_exist": true, "%s": [5, "x", null, [1], {"phone_number": 1, "guid": [], "contact_id": {},
          "ZIDENTIFIER": 2.5, "wx_id": true, "content": "not a list", "messages": 7, "sessions": [{"id": 1, "content": 5}]}]})",
      R"({"is_exist": true, "%s": [5, "x", {"phone_number": 1, "guid": [], "contact_id": {}, "ZIDENTIFIER": 2.5,
          "wx_id": true, "content": [3, {"guid": 1}], "messages": [{"content": []}],
          "sessions": [5, {"id": 1, "content": {"a": 1}}]}]})",
  };
  const char* keys[] = {"whatsapp_chatsessions", "SMS_content",        "notes",
                        "wechat_users",          "contacts_info",      "callhistory_records",
                        "safari_content",        "safari_his_content", "calendar_content",
                        "reminder_content"};
  for (size_t i = 0; i < AllCalls().size(); ++i) {
    SCOPED_TRACE(AllCalls()[i].first);
    std::vector<std::string> texts;
    for (const std::string& h : hostile) {
      std::string t = h;
      t.replace(t.find("%s"), 2, keys[i]);
      texts.push_back(t);
    }
    Json::Value merged;
    ASSERT_EQ(0, CallPackage(AllCalls()[i].second, texts, &merged));
    EXPECT_TRUE(merged[keys[i]].isArray());
    EXPECT_EQ(merged[keys[i]].size(), merged["size"].asUInt());
    // Both later lists again, then the same records in reverse order.
    ASSERT_EQ(0, CallPackage(AllCalls()[i].second, {texts[3], texts[2], texts[0]}, &merged));
  }
}

TEST(OlderPackage, ParsedDocumentsMergeTheSameWay) {
  const std::vector<Json::Value> documents = {
      Parse(R"({"is_exist": true, "callhistory_records": [{"a": 2}], "safari_content": [{"u": 2}]})"),
      Parse(
          R"({"is_exist": true, "callhistory_records": [{"a": 1}, {"a": 2}], "safari_content": [{"u": 1}]})")};
  std::string out;
  ASSERT_EQ(0, PackageCallHistoryDataExtend(documents, out, nullptr));
  Json::Value merged = Parse(out);
  EXPECT_EQ(Parse(R"([{"a": 1}, {"a": 2}])"), merged["callhistory_records"]);
  EXPECT_EQ(2, merged["size"].asInt());
  ASSERT_EQ(0, PackageSafariDataExtend(documents, out, nullptr));
  EXPECT_EQ(Parse(R"([{"u": 1}, {"u": 2}])"), Parse(out)["safari_content"]);

  out = "untouched";
  EXPECT_EQ(8, PackageSafariDataExtend({documents[0], Json::Value(Json::arrayValue)}, out, nullptr));
  EXPECT_EQ(9, PackageCallHistoryDataExtend({Parse(R"({"is_exist": "yes"})")}, out, nullptr));
  EXPECT_EQ(9, PackageCallHistoryDataExtend({}, out, nullptr));
  EXPECT_EQ("untouched", out);
}

TEST(OlderPackage, AnyThreadMayCallWithoutAPackage) {
  kit::GlobalsGuard globals;
  // No package: the stop word's pointer is null. The calls do not stop on
  // it, and do not depend on it, whichever thread runs them.
  deal_control = nullptr;
  const std::string a =
      R"({"is_exist": true, "SMS_content": [{"phone_number": "1", "content": [{"guid": "a"}]}]})";
  const std::string b =
      R"({"is_exist": true, "SMS_content": [{"phone_number": "1", "content": [{"guid": "b"}]}]})";
  const Json::Value expected = Merge(&PackageSMSData, {a, b});
  std::vector<std::thread> threads;
  std::vector<Json::Value> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) CallPackage(&PackageSMSData, {a, b}, &results[t]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Json::Value& r : results) EXPECT_EQ(expected, r);

  // A package whose stop word says stop does not end them either.
  PackageStopWord()->word = kDealStop;
  deal_control = PackageStopWord();
  EXPECT_EQ(expected, Merge(&PackageSMSData, {a, b}));
  PackageStopWord()->word = kDealRun;
}

}  // namespace
