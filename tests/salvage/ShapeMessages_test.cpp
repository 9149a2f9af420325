/*
 * Checks how deleted messages of an SMS store become output objects. The main test fills a store
 * with six messages, runs a delete script and hands the resulting content to ShapeMessages; the
 * others put carved rows in by hand, or delete nothing. What varies is how much of a message's
 * surroundings survives: its join row, chat and handle may be live, carved, partial or gone.
 * Results are compared as fields joined by "|", so the sample rows and the expected strings have
 * to change together.
 */
#include <gtest/gtest.h>

#include "kit/NoteBodyKit.h"
#include "salvage/ShapeTestKit.h"

namespace {

using shape_test::Fields;
using shape_test::Shaped;

// An attributedBody as Messages archives it: the words after NSString.
std::string Archived(const std::string& text) {
  using namespace std::string_literals;
  // The s suffix applies to the whole joined literal and keeps its zero bytes; as a plain char
  // pointer the string would end at the first \x00. The length goes into a single byte, so the
  // text must stay short: "from the body" gives 13.
  return "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString\x00"
         "\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b"s +
         static_cast<char>(text.size()) + text + "\x86\x84\x02iI\x01";
}

// Dates count nanoseconds since 2001; 631152000 s is 2021-01-01 00:00 UTC.
std::string Store() {
  // COMMIT ends the transaction that the schema text leaves open. The messages lie 60 s apart, so
  // the minute in an expected time tells which row it came from: 631152060 s is 00:01:00, message
  // 2.
  return kit::SampleSchema("sms/sms.sql") + "COMMIT;\n" + R"sql(
INSERT INTO handle (ROWID, id, service) VALUES (1, '+12125550123', 'SMS'), (2, 'ann@example.com', 'iMessage'),
  (3, '+447700900123', 'SMS');
INSERT INTO chat (ROWID, guid, chat_identifier, room_name) VALUES (1, 'SMS;-;+12125550123', '+12125550123', NULL),
  (2, 'iMessage;+;chat77', 'chat77', 'chat77');
INSERT INTO message (ROWID, guid, text, handle_id, other_handle, date, is_from_me, error, cache_roomnames,
                     destination_caller_id, attributedBody) VALUES
  (1, 'LIVE-1', 'still here', 1, 0, 631152000000000000, 0, 0, NULL, '+15550001', NULL),
  (2, 'GONE-2', 'see you', 1, 0, 631152060000000000, 1, 0, NULL, '+15550001', NULL),
  (3, 'GONE-3', 'group hello', 2, 0, 631152120000000000, 0, 0, 'chat77', '+15550001', NULL),
  (4, 'GONE-4', NULL, 1, 0, 631152180000000000, 0, 3, NULL, NULL, )sql" +
         "X'" + kit::Hex(Archived("from the body")) + "'" + R"sql(),
  (5, 'GONE-5', 'via other', 0, 2, 631152240000000000, 0, 0, NULL, NULL, NULL),
  (6, 'GONE-6', 'lost handle', 3, 0, 631152300000000000, 0, 0, NULL, NULL, NULL);
INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 1), (1, 2), (2, 3), (1, 4);
)sql";
}

// Leaves message 1, chat 1 and handles 1 and 2 live. The update rewrites message 1, which can
// leave an older copy of it behind; that copy must not be reported as a deleted message.
constexpr char kDelete[] = R"sql(
DELETE FROM message WHERE ROWID > 1;
DELETE FROM chat_message_join WHERE message_id > 1;
DELETE FROM chat WHERE ROWID = 2;
DELETE FROM handle WHERE ROWID = 3;
UPDATE message SET is_read = 1 WHERE ROWID = 1;
)sql";

class ShapeMessagesTest : public ::testing::Test {
 protected:
  // The expected utf_Time strings are written in UTC and would shift with the zone of the machine
  // running the test.
  void SetUp() override { kit::PinTimeZoneUtc(); }
};

TEST_F(ShapeMessagesTest, DeletedMessagesJoinedToTheirChatAndHandle) {
  std::string error;
  salvage_search::StoreContent store =
      kit::ContentAfter(Store(), kDelete, salvage_search::MessageTables(), error);
  ASSERT_EQ("", error);
  const Json::Value out = Shaped(salvage_search::ShapeMessages, store);
  ASSERT_EQ(5u, out.size()) << "the live message's older copy is left out: " << out.toStyledString();

  // The order here is the order of the parts in each expected string. The braces make this an
  // initializer_list, the type Fields takes.
  const auto keys = {"uuid",     "cache_roomnames", "utf_PhoneNumber", "destination_caller", "utf_Time",
                     "is_fromMe", "utf_conTent",   "error"};
  struct Case {
    const char* what;
    std::string fields;
    // Kept out of the joined string because handle_id is a JSON integer, which Fields would print
    // in angle brackets. It is the handle resolved to: GONE-5 stores handle_id 0 and expects 2,
    // its other_handle.
    int64_t handle;
  };
  const Case cases[] = {
      {"a deleted message of a live chat takes the chat's identifier as its room",
       "GONE-2|+12125550123|+12125550123|+15550001|01-01-2021 00:01:00|1|see you|0", 1},
      {"the chat gone too: its carved row still names the room",
       "GONE-3|chat77|ann@example.com|+15550001|01-01-2021 00:02:00|0|group hello|0", 2},
      {"empty text: the words of attributedBody; no caller column value",
       "GONE-4|+12125550123|+12125550123||01-01-2021 00:03:00|0|from the body|3", 1},
      {"no chat: handle_id 0 resolves through other_handle, whose id names its one-to-one chat",
       "GONE-5|ann@example.com|ann@example.com||01-01-2021 00:04:00|0|via other|0", 2},
      {"the handle gone too: its carved row gives the number",
       "GONE-6|+447700900123|+447700900123||01-01-2021 00:05:00|0|lost handle|0", 3},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Pairs results with cases by position: the objects are expected in the order of messages 2 to
    // 6.
    const Json::Value& message = out[Json::ArrayIndex(i)];
    EXPECT_EQ(cases[i].fields, Fields(message, keys));
    ASSERT_TRUE(message["handle_id"].isInt64());
    EXPECT_EQ(cases[i].handle, message["handle_id"].asInt64());
  }
}

TEST_F(ShapeMessagesTest, RelatedRecordsGoneForGood) {
  // The carve found the message only: no join row, chat or handle anywhere.
  std::string error;
  salvage_search::StoreContent store = kit::LiveContent(kit::SampleSchema("sms/sms.sql") + "COMMIT;",
                                                        salvage_search::MessageTables(), error);
  ASSERT_EQ("", error);
  const salvage_search::TableContent* message = store.Table("message");
  ASSERT_NE(nullptr, message);
  // One null value per column, so a column not set below reads as null; error is one, and comes
  // out as the empty last field.
  std::vector<salvage_search::Value> values(message->columns.size());
  values[message->Find("guid").index] = kit::S("ALONE");
  // The control character is dropped from the shaped text, which reads "hello there".
  values[message->Find("text").index] = kit::S("hello\x01 there");
  // No handle 9 exists, so the phone number stays empty while the number 9 itself is still
  // reported.
  values[message->Find("handle_id").index] = kit::I(9);
  // Read as nanoseconds this would be less than a second into 2001; the expected year 2021 shows
  // that the unit is told from the value.
  values[message->Find("date").index] = kit::I(631152000);  // older stores count seconds
  values[message->Find("cache_roomnames").index] = kit::S("chat99");
  ASSERT_TRUE(kit::AddCarved(store, "message", 40, values));
  // A copy cut short repeats it and is left out.
  values.resize(4);
  ASSERT_TRUE(kit::AddCarved(store, "message", 40, values, true));

  const Json::Value out = Shaped(salvage_search::ShapeMessages, store);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("ALONE|chat99||01-01-2021 00:00:00|hello there|", Fields(out[0], {"uuid", "cache_roomnames",
                                                                               "utf_PhoneNumber", "utf_Time",
                                                                               "utf_conTent", "error"}));
  EXPECT_EQ(9, out[0]["handle_id"].asInt64());
}

TEST_F(ShapeMessagesTest, WithoutItsRowidAMessageFindsItsChatByItsDate) {
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(Store(), "", salvage_search::MessageTables(), error);
  ASSERT_EQ("", error);
  const salvage_search::TableContent* message = store.Table("message");
  const salvage_search::TableContent* join = store.Table("chat_message_join");
  ASSERT_TRUE(message != nullptr && join != nullptr);
  // An ASSERT in here leaves the lambda, not the test, so a failed carve shows up again in the
  // checks further down.
  auto carve = [&](const std::string& table, const std::vector<std::pair<std::string, salvage_search::Value>>& named) {
    const salvage_search::TableContent* t = store.Table(table);
    std::vector<salvage_search::Value> values(t->columns.size());
    for (const auto& v : named) values[static_cast<size_t>(t->Find(v.first).index)] = v.second;
    ASSERT_TRUE(kit::AddCarved(store, table, 0, values));
    // Table() gives a const pointer; its offset from the start of the tables finds the same entry
    // in the store, where the row just added can be changed. The rowid 0 passed above then counts
    // as unknown.
    store.tables[static_cast<size_t>(t - store.tables.data())].carved.back().rowidKnown = false;
  };
  // Rebuilt from freeblocks: no rowids, and the join row lost its chat too
  // (then the handle's one-to-one chat stands).
  carve("message", {{"guid", kit::S("NO-ROWID")}, {"handle_id", kit::I(2)}, {"date", kit::I(631152999000000000)}});
  carve("chat_message_join", {{"chat_id", kit::I(2)}, {"message_date", kit::I(631152999000000000)}});
  carve("message", {{"guid", kit::S("NO-CHAT")}, {"handle_id", kit::I(1)}, {"date", kit::I(631152998000000000)}});
  // A second earlier than the pair above, so the two cannot be mixed up. With no chat_id here,
  // handle 1 supplies +12125550123.
  carve("chat_message_join", {{"message_id", kit::I(44)}, {"message_date", kit::I(631152998000000000)}});

  const Json::Value out = Shaped(salvage_search::ShapeMessages, store);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("NO-ROWID|chat77", Fields(out[0], {"uuid", "cache_roomnames"}));
  EXPECT_EQ("NO-CHAT|+12125550123", Fields(out[1], {"uuid", "cache_roomnames"}));
}

TEST_F(ShapeMessagesTest, NothingDeletedNothingShaped) {
  std::string error;
  salvage_search::StoreContent store = kit::ContentAfter(Store(), "", salvage_search::MessageTables(), error);
  ASSERT_EQ("", error);
  // The output stays a null value, not an empty array, when there is nothing to append.
  EXPECT_TRUE(Shaped(salvage_search::ShapeMessages, store).isNull());
}

}  // namespace
