/*
 * Checks two steps for Viber data: reading calls from the store, and packing sessions and calls
 * into one JSON document. SearchViberCallExtend files a row per call and leaves out keys whose
 * column is NULL or has no match. PackageViberStructsToJsonExtend gets rows built by hand, so its
 * test needs no database. Both tests compare parsed JSON values, so spacing and key order in the
 * expected texts do not matter, but a missing or extra key does.
 */
#include "extract/chat/ViberDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/JsonText.h"
#include "kit/DriverRecorder.h"
#include "kit/TestKit.h"

namespace {

std::string SampleStore() { return kit::ReadSample("viber/Contacts.sql"); }

Json::Value AsJson(const TableColumnInfo& row) {
  Json::Value out(Json::objectValue);
  TableColumnInfoToJson(row, out);
  return out;
}

TEST(SearchViberCallExtend, ReadsAndClassifiesTheCallList) {
  kit::PinTimeZoneUtc();
  // In these rows flags is 1 when the call type contains "outgoing". A duration above zero makes
  // type 0; without one, outgoing gives 1 and otherwise missed gives 2. So 'missed' with 5 seconds
  // is 0, with NULL it is 2, and 'missed outgoing' with 0 is 1. Row 7 matches no line and has no
  // date, so it lacks both number and time.
  kit::TempStore store(SampleStore() + R"sql(
    INSERT INTO ZRECENT (Z_PK, ZRECENTSLINE, ZDATE, ZDURATION, ZCALLTYPE) VALUES
      (4, 2, 0, 12, 'outgoing_viber'),
      (5, 2, 0, 5, 'missed'),
      (6, 2, 0, NULL, NULL),
      (7, 9, NULL, 0, 'missed outgoing'),
      (8, 2, 0, NULL, 'missed');
  )sql");
  std::vector<TableColumnInfo> calls;
  ASSERT_EQ(0, SearchViberCallExtend(store.db(), calls));
  // Stops the test on any other count, since the loop below indexes expected by position.
  ASSERT_EQ(8u, calls.size());
  const char* expected[] = {
      R"({"name": "Ada Lovelace", "phone_number": "+441234567890", "call_time": "01-01-2021 00:05:00",
          "duration": 0, "call_type": "outgoing_viber", "type": 1, "flags": 1})",
      R"({"phone_number": "+15559876543", "call_time": "01-01-2021 02:13:20", "duration": 0,
          "call_type": "missed_viber", "type": 2, "flags": 0})",
      R"({"name": "Ada Lovelace", "phone_number": "+441234567890", "call_time": "01-01-2021 05:00:00",
          "duration": 125, "call_type": "incoming_viber", "type": 0, "flags": 0})",
      R"({"phone_number": "+15559876543", "call_time": "01-01-2001 00:00:00", "duration": 12,
          "call_type": "outgoing_viber", "type": 0, "flags": 1})",
      R"({"phone_number": "+15559876543", "call_time": "01-01-2001 00:00:00", "duration": 5, "call_type": "missed",
          "type": 0, "flags": 0})",
      R"({"phone_number": "+15559876543", "call_time": "01-01-2001 00:00:00", "type": 0, "flags": 0})",
      R"({"duration": 0, "call_type": "missed outgoing", "type": 1, "flags": 1})",
      R"({"phone_number": "+15559876543", "call_time": "01-01-2001 00:00:00", "call_type": "missed", "type": 2,
          "flags": 0})",
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ParseJsonOrNull(expected[i]), AsJson(calls[i])) << JsonToString(AsJson(calls[i]));
  }

  kit::TempStore bare("CREATE TABLE ZMEMBER (Z_PK INTEGER PRIMARY KEY);");
  EXPECT_EQ(3, SearchViberCallExtend(bare.db(), calls));
}

TEST(PackageViberStructsToJsonExtend, Document) {
  std::vector<ViberChatSessionInfoEx> none;
  std::vector<TableColumnInfo> noCalls;
  // The last argument is inverted into is_exist: 0 gives true, 1 below gives false. Empty lists
  // become null, not [].
  Json::Value empty = PackageViberStructsToJsonExtend(none, noCalls, 0);
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 0, "is_exist": true, "viber_chat_session": null, "viber_calls": null})"),
            empty);

  ViberChatSessionInfoEx direct;
  direct.session.InsertNameProp("is_group", 0LL);
  direct.session.InsertNameProp("session_name", std::string("Ada"));
  ViberChatSessionInfoEx group;
  group.session.InsertNameProp("is_group", 1LL);
  group.members.resize(2);  // members without any key
  group.messages.resize(1);
  group.messages[0].InsertNameProp("type", 0LL);
  group.messages[0].InsertNameProp("text", std::string("hi"));
  TableColumnInfo call;
  call.InsertNameProp("type", 2LL);
  std::vector<ViberChatSessionInfoEx> sessions = {direct, group};
  // size counts the sessions only, 2 here, and not the call.
  Json::Value doc = PackageViberStructsToJsonExtend(sessions, {call}, 1);
  EXPECT_EQ(ParseJsonOrNull(R"({"size": 2, "is_exist": false,
      "viber_chat_session": [
        {"is_group": 0, "session_name": "Ada", "members": null, "messages": null},
        {"is_group": 1, "members": [{}, {}], "messages": [{"type": 0, "text": "hi"}]}],
      "viber_calls": [{"type": 2}]})"),
            doc);
}

}  // namespace
