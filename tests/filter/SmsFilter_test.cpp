/*
 * Checks how deleted messages are merged into the document of conversations. FilterSMSData first
 * folds conversations with the same chat identifier, then places each deleted message whose uuid
 * is not yet known: into the existing conversation of its room, into a new one for an unknown
 * room, or, without a room, into a new one per handle. The fixture wraps that call in Filter and
 * connects control_ so that a test can request a stop. The last test runs the building blocks
 * separately, where the set of known uuids is handed from call to call and updated on the way.
 */
#include "filter/SmsFilter.h"

#include <gtest/gtest.h>

#include "common/JsonText.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

// Two conversations share "chat1"; one message has no guid.
constexpr char kExisting[] = R"json({"size": 3, "is_exist": true, "SMS_content": [
  {"chat_identifier": "chat1", "is_group": 1, "members": [{"phone_number": "+1"}],
   "content": [{"guid": "G1", "text": "one"}]},
  {"chat_identifier": "+2", "is_group": 0, "members": [{"phone_number": "+2"}],
   "content": [{"guid": "G2"}, {"text": "no guid"}]},
  {"chat_identifier": "chat1", "is_group": 1, "members": [{"phone_number": "+9"}],
   "content": [{"guid": "G3", "text": "three"}]}]})json";

// A message without a guid gives an empty text, so it still holds its place in the result.
std::vector<std::string> Guids(const Json::Value& conversation) {
  std::vector<std::string> guids;
  for (const Json::Value& m : conversation["content"]) guids.push_back(m["guid"].asString());
  return guids;
}

class SmsFilterTest : public ::testing::Test {
 protected:
  // With the pointer in place before each test, requesting a stop takes no more than a change to
  // control_.word.
  void SetUp() override { deal_control.store(&control_); }
  // Parses the deleted document for one call and discards it afterwards, so tests see only the
  // return value and the changes to existing.
  int Filter(Json::Value& existing, const std::string& deletedText) {
    Json::Value deleted = kit::ParseJson(deletedText);
    return FilterSMSData(existing, deleted);
  }
  kit::GlobalsGuard globals_;
  KoDealControl control_;
};

TEST_F(SmsFilterTest, FoldsRepeatedChatsIntoTheFirst) {
  Json::Value doc = kit::ParseJson(kExisting);
  kit::LogCapture log;
  EXPECT_EQ(0, Filter(doc, "[]"));
  const Json::Value& list = doc["SMS_content"];
  ASSERT_EQ(3u, list.size());
  // The message of the repeated chat moves behind those of the first one.
  EXPECT_EQ((std::vector<std::string>{"G1", "G3"}), Guids(list[0]));
  EXPECT_EQ(1u, list[0]["members"].size());  // the repeat's members go
  // The repeat leaves a null in its place instead of being removed, so the list keeps three slots
  // and "size" stays 3. Conversations appended later therefore begin at index 3.
  EXPECT_TRUE(list[2].isNull());
  EXPECT_EQ(3, doc["size"].asInt());
  EXPECT_EQ(1u, log.Count(1, "FilterSMSData Begin:"));
  EXPECT_EQ(1u, log.Count(1, "FilterSMSData End."));
}

TEST_F(SmsFilterTest, MergesDeletedMessages) {
  struct Case {
    const char* what;
    std::string deleted;
    int size;                                // "size" afterwards
    std::vector<std::string> chat1;          // guids of chat1 afterwards
    std::vector<std::vector<std::string>> added;  // guids of each appended conversation
  };
  // G3 is known only from the repeated chat, so the known uuids must cover that one too. Handles
  // are compared as whole numbers: 5 and 5.0 are the same and join H1 with H3, while the text "5",
  // 1.5 and a missing handle add nothing. For empty uuids, two messages join chat1, and the room
  // "other" and handle 5 each form a conversation of two, taking "size" from 3 to 5. D1 occurs
  // twice in the new room but is kept once.
  const Case cases[] = {
      {"a known uuid is dropped, with or without a room",
       R"([{"uuid": "G1", "cache_roomnames": "chat1"}, {"uuid": "G2", "cache_roomnames": "new"},
           {"uuid": "G3", "handle_id": 5}])",
       3, {"G1", "G3"}, {}},
      {"a deleted message of a known room joins it",
       R"([{"uuid": "D1", "cache_roomnames": "chat1", "utf_conTent": "back"}])", 3, {"G1", "G3", "D1"}, {}},
      {"an empty uuid matches nothing, not even the message without guid",
       R"([{"cache_roomnames": "chat1"}, {"uuid": "", "cache_roomnames": "chat1"},
           {"uuid": "", "cache_roomnames": "other"}, {"cache_roomnames": "other"},
           {"handle_id": 5}, {"uuid": "", "handle_id": 5}])",
       5, {"G1", "G3", "", ""}, {{"", ""}, {"", ""}}},
      {"a new room becomes one conversation of its unknown messages",
       R"([{"uuid": "G2", "cache_roomnames": "room"}, {"uuid": "D1", "cache_roomnames": "room"},
           {"uuid": "D2", "cache_roomnames": "room"}, {"uuid": "D1", "cache_roomnames": "room"}])",
       4, {"G1", "G3"}, {{"D1", "D2"}}},
      {"a room whose messages are all known adds nothing",
       R"([{"uuid": "G1", "cache_roomnames": "room"}, {"uuid": "G2", "cache_roomnames": "room"}])", 3,
       {"G1", "G3"}, {}},
      {"messages without a room by handle; each new conversation counts",
       R"([{"uuid": "H1", "handle_id": 5}, {"uuid": "H2", "handle_id": 7}, {"uuid": "H3", "handle_id": 5.0},
           {"uuid": "H4", "handle_id": "5"}, {"uuid": "H5", "handle_id": 1.5}, {"uuid": "H6"}])",
       5, {"G1", "G3"}, {{"H1", "H3"}, {"H2"}}},
      {"elements that are not objects are skipped", R"([7, "x", null, [1], {"uuid": "D9", "cache_roomnames": "chat1"}])",
       3, {"G1", "G3", "D9"}, {}},
      {"a deleted document that is not a list changes nothing but the folding", R"({"uuid": "X"})", 3,
       {"G1", "G3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = kit::ParseJson(kExisting);
    // The document is parsed again for every row, since folding alone already alters it.
    ASSERT_EQ(0, Filter(doc, c.deleted));
    EXPECT_EQ(c.size, doc["size"].asInt());
    EXPECT_EQ(c.chat1, Guids(doc["SMS_content"][0]));
    const Json::Value& list = doc["SMS_content"];
    // Three slots are there before anything is appended, the nulled repeat included.
    ASSERT_EQ(3 + c.added.size(), list.size());
    for (size_t i = 0; i < c.added.size(); ++i) {
      // New conversations follow in the order in which their first message appears: handle 5
      // before handle 7.
      EXPECT_EQ(c.added[i], Guids(list[Json::ArrayIndex(3 + i)]));
      EXPECT_EQ("deleted", list[Json::ArrayIndex(3 + i)]["tag"].asString());
    }
  }
}

TEST_F(SmsFilterTest, AddedItemsCarryTheirFields) {
  Json::Value doc = kit::ParseJson(kExisting);
  // One message for a known room, three for a new room and one with only a handle, so that each
  // way of placing a message occurs once. The phone number of the last is an object.
  ASSERT_EQ(0, Filter(doc, R"([
    {"uuid": "D1", "cache_roomnames": "chat1", "utf_PhoneNumber": "+1", "destination_caller": "+5",
     "utf_Time": "01-02-2020 03:04:05", "is_fromMe": 1, "utf_conTent": "hi", "error": 0, "handle_id": 3},
    {"uuid": "R1", "cache_roomnames": "room", "utf_PhoneNumber": "+7"},
    {"uuid": "R2", "cache_roomnames": "room", "utf_PhoneNumber": "+8"},
    {"uuid": "R3", "cache_roomnames": "room", "utf_PhoneNumber": "+7"},
    {"uuid": "N1", "handle_id": 4, "utf_PhoneNumber": {"odd": true}}])"));
  // G1 and the folded G3 come first in chat1, which puts the added message at index 2.
  const Json::Value& added = doc["SMS_content"][0]["content"][2];
  // Numbers arrive as text, such as "1" and "0". "belong_number" is taken from destination_caller,
  // not from the phone number, and the full comparison shows that the handle is not carried over.
  EXPECT_EQ(kit::ParseJson(R"({"belong_number": "+5", "send_date": "01-02-2020 03:04:05", "is_from_me": "1",
                      "text": "hi", "media_path": null, "send_status": "0", "guid": "D1", "tag": "deleted"})"),
            added);
  EXPECT_FALSE(added.isMember("from_id"));

  const Json::Value& room = doc["SMS_content"][3];
  EXPECT_EQ("room", room["chat_identifier"].asString());
  EXPECT_TRUE(room["is_group"].isInt());
  // A conversation built from a deleted room is marked 0 even though it has two members.
  EXPECT_EQ(0, room["is_group"].asInt());
  EXPECT_FALSE(room.isMember("display_name"));
  // R1 and R3 share "+7", so three messages give two members, in order of first appearance.
  EXPECT_EQ(kit::ParseJson(R"([{"phone_number": "+7", "service": "deleted_number"},
                      {"phone_number": "+8", "service": "deleted_number"}])"),
            room["members"]);
  EXPECT_EQ(3u, room["content"].size());

  const Json::Value& handle = doc["SMS_content"][4];
  // There is no room name to use, so the identifier is empty and the conversation cannot be found
  // by it.
  EXPECT_EQ("", handle["chat_identifier"].asString());
  EXPECT_EQ("", handle["members"][0]["phone_number"].asString());  // not a text: ""
  // Three at the start plus one new room and one new handle; the message that joined chat1 does
  // not count.
  EXPECT_EQ(5, doc["size"].asInt());
}

TEST_F(SmsFilterTest, MissingContentGetsANewList) {
  // The list is null, so it has to be created before the first conversation can be appended.
  Json::Value doc = kit::ParseJson(R"({"size": 0, "is_exist": true, "SMS_content": null})");
  ASSERT_EQ(0, Filter(doc, R"([{"uuid": "R1", "cache_roomnames": "room"}, {"uuid": "H1", "handle_id": 2}])"));
  ASSERT_TRUE(doc["SMS_content"].isArray());
  EXPECT_EQ(2u, doc["SMS_content"].size());
  EXPECT_EQ(2, doc["size"].asInt());

  Json::Value bare;  // no document at all
  ASSERT_EQ(0, Filter(bare, R"([{"uuid": "R1", "cache_roomnames": "room"}])"));
  // A null root grows into a document, with the missing counter taken as 0.
  EXPECT_EQ(1, bare["size"].asInt());
}

TEST_F(SmsFilterTest, StopEndsTheMergeWithOne) {
  kit::LogCapture log;
  Json::Value doc = kit::ParseJson(kExisting);
  // Filter is called with control_ already set to stop, so the new room must not appear.
  control_.word = kDealStop;
  EXPECT_EQ(1, Filter(doc, R"([{"uuid": "R1", "cache_roomnames": "room"}])"));
  // Folding would leave three slots as well, so this count shows only that no conversation was
  // appended.
  EXPECT_EQ(3u, doc["SMS_content"].size());
  EXPECT_EQ(0u, log.Count(1, "FilterSMSData End."));
}

TEST(SmsFilterParts, CombineToChatForms) {
  Json::Value group = kit::ParseJson(R"([{"uuid": "A", "utf_PhoneNumber": "+1"}, {"uuid": "B", "utf_PhoneNumber": ""},
                                 {"uuid": "C", "utf_PhoneNumber": "+1"}, 5])");
  // Without a set of known uuids each message is taken; the element 5 is no object and is skipped.
  Json::Value all = CombineToChat(group, "room");
  EXPECT_EQ(3u, all["content"].size());
  EXPECT_EQ(2u, all["members"].size());  // "" counts as a number

  // The set is read and extended by the same call. A is left out as known, B and C are taken and
  // entered, and the set grows from one to three.
  std::unordered_set<std::string> known = {"A"};
  Json::Value fresh = CombineToChat(group, "room", known);
  EXPECT_EQ((std::vector<std::string>{"B", "C"}), Guids(fresh));
  EXPECT_EQ(3u, known.size());
  // With all three uuids now known nothing remains, and the result is null instead of a
  // conversation without messages. A caller can test for that before appending.
  EXPECT_TRUE(CombineToChat(group, "room", known).isNull());

  // A null list becomes an array with one conversation built from a single message. It has no
  // "tag" of its own at this stage.
  Json::Value list;
  InsertIntoExistNumber(list, kit::ParseJson(R"({"uuid": "Z", "cache_roomnames": "r", "utf_PhoneNumber": "+3"})"));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("r", list[0]["chat_identifier"].asString());
  EXPECT_FALSE(list[0].isMember("tag"));
  EXPECT_EQ("+3", list[0]["members"][0]["phone_number"].asString());
  EXPECT_EQ("Z", list[0]["content"][0]["guid"].asString());

  // The target starts with null content, so the list is created when the messages are appended, in
  // their order.
  Json::Value to = kit::ParseJson(R"({"content": null})");
  CombineExistChat(kit::ParseJson(R"({"content": [{"guid": "1"}, {"guid": "2"}]})"), to);
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), Guids(to));

  std::unordered_set<std::string> none;
  // Both messages share handle 1, so one conversation holding two messages comes back.
  auto byHandle = CombineUnChatIdToChat(
      kit::ParseJson(R"([{"uuid": "a", "handle_id": 1}, {"uuid": "b", "handle_id": 1}])"), none);
  ASSERT_EQ(1u, byHandle.size());
  EXPECT_EQ(2u, byHandle[0]["content"].size());
}

}  // namespace
