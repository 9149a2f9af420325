/*
 * Runs the Viber message reader on temporary SQLite stores and compares the rows it returns,
 * turned into JSON, with expected JSON. Each store is the sample script followed by the SQL of one
 * case, so a case states just its difference from the sample. The fixture sets time zone,
 * configuration folder and path layout before a test reads anything, and holds the photo map
 * handed to the reader along with the store. Tables of cases cover message kinds, odd column
 * values, call entries and failing tables. Two further tests call the body parser and the
 * attachment word table directly, without a store.
 */
#include "extract/chat/ViberMessageReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/BackupFiles.h"
#include "common/JsonText.h"
#include "kit/DriverRecorder.h"
#include "kit/TestKit.h"

namespace {

constexpr char kRoot[] = "/backup";
// Key of the photo map. The bare id, without a '/' behind it, finds no photo, as a case of
// RowValues shows.
constexpr char kAsset[] = "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C41";

std::string SampleStore() { return kit::ReadSample("viber/Contacts.sql"); }

// Builds the expected path with the shared path helpers, so these tests check which domain and
// relative path the reader picks, not how a backup name is formed.
std::string AppPath(const std::string& relative) {
  return GetBackupFilePath(kRoot, DeviceFileName2BackupName("AppDomain-com.viber", relative));
}

// Comparisons see what the JSON shows. For a key held both as integer and as text that is the
// text, so CallEntries looks into the two maps themselves to see both.
Json::Value AsJson(const TableColumnInfo& row) {
  Json::Value out(Json::objectValue);
  TableColumnInfoToJson(row, out);
  return out;
}

// The null check reports a typing error in a case's JSON literal here, with its text, instead of
// as a puzzling mismatch later.
Json::Value Expected(const std::string& text) {
  Json::Value value = ParseJsonOrNull(text);
  EXPECT_FALSE(value.isNull()) << text;
  return value;
}

class ViberMessageReaderTest : public ::testing::Test {
 protected:
  // Expected dates are written in UTC and file suffixes are looked up in the configuration, so
  // both must be set before the first Read.
  void SetUp() override {
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
    // The position in the list gives the meaning: first other, second origin, third thumb.
    photos_[kAsset] = {"/photos/other.jpg", "/photos/origin.heic", "/photos/thumb.jpg"};
  }
  int Read(const std::string& sql, const std::string& conversation, std::vector<TableColumnInfo>& messages) {
    // The store lives in the fixture so that it stays open after Read returns. The next Read
    // destroys it, so no handle from an earlier call may be kept.
    store_ = std::make_unique<kit::TempStore>(sql, "Contacts.data");
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ("", store_->error());
    return SearchViberMessageDataExtend(store_->db(), nullptr, conversation, kRoot, photos_, messages);
  }
  // The message of Z_PK `pk` after `change` to the sample store.
  Json::Value One(const std::string& change, int pk) {
    std::vector<TableColumnInfo> messages;
    // The DELETE runs before the change, so a change may add message rows. Attachment and call
    // rows stay in place, and a change may edit them too. The row `pk` has to belong to
    // conversation 2, or nothing is read.
    EXPECT_EQ(0, Read(SampleStore() + "DELETE FROM ZVIBERMESSAGE WHERE Z_PK <> " + std::to_string(pk) + ";" + change,
                      "2", messages));
    EXPECT_EQ(1u, messages.size());
    // The size check above does not end the function, so an empty result must not reach
    // messages[0].
    return messages.empty() ? Json::Value() : AsJson(messages[0]);
  }

  // Declared first, so it is built before SetUp touches the globals and destroyed after the other
  // members.
  kit::GlobalsGuard globals_;
  PhotoPathMap photos_;
  std::unique_ptr<kit::TempStore> store_;
};

TEST_F(ViberMessageReaderTest, EveryKindOfTheSampleConversation) {
  // Has to exist before Read, as the log line checked at the end is written during it.
  kit::LogCapture log;
  std::vector<TableColumnInfo> messages;
  ASSERT_EQ(0, Read(SampleStore(), "2", messages));
  // Fatal, because the loop below indexes the nine entries of `expected` by the number of messages
  // read.
  ASSERT_EQ(9u, messages.size());

  Json::Value picture = Expected(R"({"send_date": "01-01-2021 00:02:00", "from_id": "Ada Lovelace", "is_from_me": 1,
      "send_state": "0", "text": "", "type": 1, "media_path": "Documents/Attachments/IMG_0001.jpg",
      "other_file_path": "/photos/other.jpg", "origin_file_path": "/photos/origin.heic",
      "thumb_file_path": "/photos/thumb.jpg"})");
  picture["backup_media"] = AppPath("Documents/Attachments/IMG_0001.jpg");
  // The body is kept unchanged as the text, while the number 4 inside it comes out as the string
  // "4".
  Json::Value voice = Expected(R"({"send_date": "01-01-2021 00:03:00", "from_id": "Ada Lovelace", "is_from_me": 1,
      "send_state": "0", "text": "{\"audio_ptt\": {\"duration\": 4}}", "type": 2, "duration": "4",
      "media_path": "Documents/VoiceMessages/voice-1.m4a"})");
  voice["backup_media"] = AppPath("Documents/VoiceMessages/voice-1.m4a");
  // Same kind and path rule as the note before it, but the body "voice note" cannot be parsed: the
  // duration is present and empty, and the text is still kept.
  Json::Value broken = Expected(R"({"send_date": "01-01-2021 00:04:00", "from_id": "Ada Lovelace", "is_from_me": 1,
      "send_state": "0", "text": "voice note", "type": 2, "duration": "",
      "media_path": "Documents/VoiceMessages/voice-2.m4a"})");
  broken["backup_media"] = AppPath("Documents/VoiceMessages/voice-2.m4a");
  // Two dots in the name make it matter where the suffix is cut off for media_type.
  Json::Value file = Expected(R"({"send_date": "01-01-2021 00:08:00", "is_from_me": 0, "send_state": "0",
      "text": "Minutes attached", "type": 4, "media_type": 4, "media_path": "Documents/FileMessages/minutes.v2.pdf"})");
  file["backup_media"] = AppPath("Documents/FileMessages/minutes.v2.pdf");

  // Whole objects are compared, so a key not listed must be missing from the row. That is how the
  // test shows that incoming messages have no from_id, and that contact cards and locations have
  // no text.
  const Json::Value expected[] = {
      Expected(R"({"send_date": "01-01-2021 00:00:00", "from_id": "Ada Lovelace", "is_from_me": 1,
          "send_state": "0", "text": "Hello from Viber", "type": 0})"),
      Expected(R"({"send_date": "01-01-2021 00:01:00", "is_from_me": 0, "send_state": "1", "text": "On my way",
          "type": 0})"),
      picture,
      voice,
      broken,  // a body that is not JSON costs only the duration
      Expected(R"({"send_date": "01-01-2021 00:05:00", "is_from_me": 0, "send_state": "0", "text": "", "type": 9,
          "duration": 0, "call_type": 1, "call_time": "01-01-2021 00:05:00", "phone_number": "+441234567890"})"),
      Expected(R"({"send_date": "01-01-2021 00:06:00", "from_id": "Ada Lovelace", "is_from_me": 1,
          "send_state": "0", "type": 8, "contact_number": "+15551230000", "contact_name": "Grace Hopper"})"),
      Expected(R"({"send_date": "01-01-2021 00:07:00", "from_id": "Ada Lovelace", "is_from_me": 1,
          "send_state": "0", "type": 7, "location_info": "Bletchley Park"})"),
      file,
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i], AsJson(messages[i])) << JsonToString(AsJson(messages[i]));
  }
  // Exactly one such line: the broken note is reported, and the well-formed note before it is not.
  EXPECT_EQ(1u, log.Count(3, "fail to parse viber voice message 5"));
}

TEST_F(ViberMessageReaderTest, GroupSystemLinesAndStickers) {
  std::vector<TableColumnInfo> messages;
  ASSERT_EQ(0, Read(SampleStore(), "10", messages));
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ(21, AsJson(messages[0])["type"].asInt());
  EXPECT_EQ(2, AsJson(messages[1])["is_from_me"].asInt());  // the sender's index, not a flag
  EXPECT_EQ("Alan Turing", AsJson(messages[1])["from_id"].asString());
  // A sticker gets no folder from the word table, so its path stays empty. The backup path is
  // written all the same, made from that empty relative path.
  Json::Value sticker = AsJson(messages[2]);
  EXPECT_EQ(6, sticker["type"].asInt());
  EXPECT_EQ("", sticker["media_path"].asString());
  EXPECT_EQ(AppPath(""), sticker["backup_media"].asString());
}

TEST_F(ViberMessageReaderTest, RowValues) {
  // Each case edits one message. The state is matched as part of a word, so 'was_pending_ack'
  // counts as pending. An attachment's type wins over the system type: 'systemNameChanged' alone
  // gives 20, but with an attachment of type 'poll' the message ends as 0, not 20.
  const struct {
    const char* what;
    const char* change;
    // Which message suits the case: 1 is plain text, 3 the picture with attachment 1, 4 the voice
    // note, 9 the file with attachment 4.
    int pk;
    const char* expected;  // members that must hold these values
    // Keys that must not exist at all, which is different from a key with an empty value.
    std::vector<std::string> absent;
  } cases[] = {
      {"pending inside a longer word", "UPDATE ZVIBERMESSAGE SET ZSTATE = 'was_pending_ack' WHERE Z_PK = 1;", 1,
       R"({"send_state": "1"})", {}},
      {"no state", "UPDATE ZVIBERMESSAGE SET ZSTATE = NULL WHERE Z_PK = 1;", 1, R"({"send_state": "0"})", {}},
      {"sender index 7 without member", "UPDATE ZVIBERMESSAGE SET ZPHONENUMINDEX = 7 WHERE Z_PK = 1;", 1,
       R"({"is_from_me": 7})", {"from_id"}},
      {"no date", "UPDATE ZVIBERMESSAGE SET ZDATE = NULL WHERE Z_PK = 1;", 1, "{}", {"send_date"}},
      {"metadata when the text is empty", "UPDATE ZVIBERMESSAGE SET ZTEXT = '', ZMETADATA = '{}' WHERE Z_PK = 1;", 1,
       R"({"text": "{}"})", {}},
      {"neither text nor metadata", "UPDATE ZVIBERMESSAGE SET ZTEXT = NULL WHERE Z_PK = 1;", 1, R"({"text": ""})",
       {}},
      {"an unknown system type", "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'systemSomethingNew' WHERE Z_PK = 1;", 1,
       R"({"type": 0, "text": "Hello from Viber"})", {}},
      {"renamed group", "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'systemNameChanged' WHERE Z_PK = 1;", 1,
       R"({"type": 20})", {}},
      {"icon changed", "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'systemIconChanged' WHERE Z_PK = 1;", 1,
       R"({"type": 29})", {}},
      {"owner added", "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'systemSelfAdded' WHERE Z_PK = 1;", 1,
       R"({"type": 26})", {}},
      {"a rich body that is neither card nor location", "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'rich' WHERE Z_PK = 1;",
       1, R"({"type": 0})", {"text"}},
      {"an attachment word not in the table replaces the system kind",
       "UPDATE ZATTACHMENT SET ZTYPE = 'poll' WHERE Z_PK = 1;"
       "UPDATE ZVIBERMESSAGE SET ZSYSTEMTYPE = 'systemNameChanged' WHERE Z_PK = 3;",
       3, R"({"type": 0, "media_path": ""})", {}},
      {"gif", "UPDATE ZATTACHMENT SET ZTYPE = 'gif', ZNAME = 'dance.gif' WHERE Z_PK = 1;", 3,
       R"({"type": 1, "media_path": "Documents/FileMessages/dance.gif"})", {}},
      {"instant video", "UPDATE ZATTACHMENT SET ZTYPE = 'instantVideo', ZNAME = 'iv.mp4' WHERE Z_PK = 1;", 3,
       R"({"type": 5, "media_path": "Documents/InstantVideos/iv.mp4"})", {}},
      {"a photo id without '/'", "UPDATE ZATTACHMENT SET ZPHOTOLIBRARYASSETIDENTIFIER = "
                                 "'6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C41' WHERE Z_PK = 1;",
       3, R"({"type": 1})", {"other_file_path", "origin_file_path", "thumb_file_path"}},
      {"a photo not in the map", "UPDATE ZATTACHMENT SET ZPHOTOLIBRARYASSETIDENTIFIER = 'FFFF/L0/001' WHERE Z_PK = 1;",
       3, R"({"type": 1})", {"other_file_path"}},
      {"a missing attachment row", "DELETE FROM ZATTACHMENT WHERE Z_PK = 1;", 3,
       R"({"type": 0, "media_path": ""})", {"other_file_path"}},
      {"a file name without '.'", "UPDATE ZATTACHMENT SET ZNAME = 'README' WHERE Z_PK = 4;", 9,
       R"({"type": 4, "media_path": "Documents/FileMessages/README"})", {"media_type"}},
      {"a suffix the configuration does not know", "UPDATE ZATTACHMENT SET ZNAME = 'a.b.xyz' WHERE Z_PK = 4;", 9,
       R"({"type": 4, "media_type": -1})", {}},
      {"an empty voice body", "UPDATE ZVIBERMESSAGE SET ZMETADATA = NULL WHERE Z_PK = 4;", 4,
       R"({"type": 2, "duration": "", "text": ""})", {}},
      {"a voice body whose duration is text", "UPDATE ZVIBERMESSAGE SET ZMETADATA = '{\"audio_ptt\": {\"duration\": \"7\"}}' WHERE Z_PK = 4;",
       4, R"({"duration": "7"})", {}},
      {"a voice body without audio_ptt", "UPDATE ZVIBERMESSAGE SET ZMETADATA = '[1, 2]' WHERE Z_PK = 4;", 4,
       R"({"duration": ""})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json::Value got = One(c.change, c.pk);
    const Json::Value want = Expected(c.expected);
    // `got` is const, so looking up a missing key yields null and does not insert it. A wanted
    // value then fails to match, and the isMember checks that follow are not disturbed.
    for (const std::string& key : want.getMemberNames()) EXPECT_EQ(want[key], got[key]) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(got.isMember(key)) << key;
  }
}

TEST_F(ViberMessageReaderTest, AShortPhotoMapValueGivesEmptyPaths) {
  // One path fills the first position, and the two positions past the end read as empty instead of
  // being indexed.
  photos_[kAsset] = {"/photos/other.jpg"};
  Json::Value picture = One("", 3);
  EXPECT_EQ("/photos/other.jpg", picture["other_file_path"].asString());
  EXPECT_EQ("", picture["origin_file_path"].asString());
  EXPECT_EQ("", picture["thumb_file_path"].asString());
  // The key stays in the map with an empty list, which is not the same case as a photo missing
  // from the map.
  photos_[kAsset].clear();
  EXPECT_EQ("", One("", 3)["other_file_path"].asString());
}

// The call type depends on word and duration together. With duration 0, outgoing gives 1 and
// missed gives 2; with a duration such as 12 or 3 both give 0. A NULL duration does not count as
// zero, so that outgoing call gives 0 as well.
TEST_F(ViberMessageReaderTest, CallEntries) {
  const struct {
    const char* what;
    const char* change;
    const char* expected;
  } cases[] = {
      {"outgoing without duration", "", R"({"call_type": 1, "duration": 0})"},
      {"outgoing with duration", "UPDATE ZRECENT SET ZDURATION = 12 WHERE Z_PK = 1;", R"({"call_type": 0})"},
      {"missed without duration", "UPDATE ZRECENT SET ZCALLTYPE = 'missed_viber' WHERE Z_PK = 1;",
       R"({"call_type": 2})"},
      {"missed with duration", "UPDATE ZRECENT SET ZCALLTYPE = 'missed', ZDURATION = 3 WHERE Z_PK = 1;",
       R"({"call_type": 0})"},
      {"an outgoing call whose duration is NULL", "UPDATE ZRECENT SET ZDURATION = NULL WHERE Z_PK = 1;",
       R"({"call_type": 0})"},
      // The text stays beside the integer and is what the JSON shows.
      {"neither word", "UPDATE ZRECENT SET ZCALLTYPE = 'incoming_viber' WHERE Z_PK = 1;",
       R"({"call_type": "incoming_viber"})"},
      {"no entry", "DELETE FROM ZRECENT;", R"({"call_type": 0, "type": 9})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Message 6 is the call of the sample conversation, and the changes edit the entry in ZRECENT
    // that belongs to it.
    const Json::Value got = One(c.change, 6);
    const Json::Value want = Expected(c.expected);
    for (const std::string& key : want.getMemberNames()) EXPECT_EQ(want[key], got[key]) << key;
  }
  // Without an entry the row keeps kind 9 and a call type of 0, but there is no time to report.
  EXPECT_FALSE(One("DELETE FROM ZRECENT;", 6).isMember("call_time"));

  // Reads the whole conversation, where the call is the sixth message and so has index 5. The maps
  // are checked directly because the JSON would hide the integer 0 behind the text.
  std::vector<TableColumnInfo> none;
  ASSERT_EQ(0, Read(SampleStore() + "UPDATE ZRECENT SET ZCALLTYPE = 'incoming_viber';", "2", none));
  EXPECT_EQ(0, none[5].integers.at("call_type"));
  EXPECT_EQ("incoming_viber", none[5].texts.at("call_type"));
}

TEST_F(ViberMessageReaderTest, AFailedLookUpCostsOnlyItsKeys) {
  const struct {
    const char* what;
    const char* change;
    // 3 is the result when a table is missing, 6 when a step fails. In the last case abs() of the
    // smallest 64-bit integer overflows, which SQLite raises as an error on row 5.
    int expected;
    // Messages kept despite the error: nine when just a side table is missing, four when the walk
    // breaks at the fifth row.
    size_t read;
  } cases[] = {
      {"no attachment table", "DROP TABLE ZATTACHMENT;", 3, 9},
      {"no call table", "DROP TABLE ZRECENT;", 3, 9},
      {"no message table", "DROP TABLE ZVIBERMESSAGE;", 3, 0},
      {"a failed message step", "ALTER TABLE ZVIBERMESSAGE RENAME TO saved; CREATE VIEW ZVIBERMESSAGE AS "
       "SELECT * FROM saved WHERE CASE WHEN Z_PK = 5 THEN abs(-9223372036854775808) ELSE 1 END;", 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TableColumnInfo> messages;
    EXPECT_EQ(c.expected, Read(SampleStore() + c.change, "2", messages));
    EXPECT_EQ(c.read, messages.size());
  }
}

// An array is searched for a contact card, an object for a location. A numeric contact_number such
// as 4155550100 becomes text, and the card's other field is then present but empty. Parameters
// that are no object still give kind 8, without keys. A location with a single button gets an
// empty location_info even though that button has a Text.
TEST(ParseMessageContent, RichBodies) {
  const struct {
    const char* what;
    const char* body;
    int kind;
    const char* keys;  // expected message as JSON
  } cases[] = {
      {"a contact card", R"([{"Action": {"name": "addcontact", "parameters": {"contact_number": 4155550100}}}])", 8,
       R"({"contact_number": "4155550100", "contact_name": ""})"},
      {"a card whose parameters are no object", R"([{"Action": {"name": "addcontact", "parameters": [1]}}])", 8,
       "{}"},
      {"elements that are no objects are passed over",
       R"([7, "x", {"Action": "addcontact"}, {"Action": {"name": "addcontact", "parameters": {"contact_name": "Ada"}}}])",
       8, R"({"contact_number": "", "contact_name": "Ada"})"},
      {"an array without card", R"([{"Action": {"name": "open-url"}}])", 0, "{}"},
      {"a location with one button", R"({"pa_message_data": {"pa_info": {"name": "Location"},
          "rich_media": {"Buttons": [{"Text": "Map"}]}}})",
       7, R"({"location_info": ""})"},
      {"buttons that are no array", R"({"pa_message_data": {"pa_info": {"name": "Location"},
          "rich_media": {"Buttons": "Map"}}})",
       7, R"({"location_info": ""})"},
      {"no buttons", R"({"pa_message_data": {"pa_info": {"name": "Location"}, "rich_media": {}}})", 0, "{}"},
      {"another public account", R"({"pa_message_data": {"pa_info": {"name": "News"},
          "rich_media": {"Buttons": [{}, {"Text": "x"}]}}})",
       0, "{}"},
      {"members of the wrong type", R"({"pa_message_data": [1], "Action": 3})", 0, "{}"},
      {"not JSON", "hello", 0, "{}"},
      {"empty", "", 0, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as text, so an expected 0 means that the body did not turn the message into another
    // kind.
    tagMsgContentType kind = kViberMsgText;
    TableColumnInfo message;
    ParseMessageContent(c.body, kind, message);
    EXPECT_EQ(c.kind, kind);
    // Compares the whole message, so "{}" demands that the parser added no key.
    EXPECT_EQ(Expected(c.keys), AsJson(message));
  }
}

// The match is exact and case-sensitive: 'Picture' gives 0. A gif shares kind 1 with pictures but
// lies in the folder of files.
TEST(GetViberMediaTypeAndRelativePath, WordTable) {
  const struct {
    const char* word;
    int kind;
    const char* path;
  } cases[] = {
      {"picture", 1, "Documents/Attachments/f"},  {"video", 3, "Documents/Attachments/f"},
      {"file", 4, "Documents/FileMessages/f"},    {"instantVideo", 5, "Documents/InstantVideos/f"},
      {"sticker", 6, "unchanged"},                {"audio", 2, "Documents/VoiceMessages/f"},
      {"gif", 1, "Documents/FileMessages/f"},     {"Picture", 0, "unchanged"},
      {"", 0, "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // A marker, to show that for stickers and unknown words the caller's path is left as it was.
    std::string path = "unchanged";
    EXPECT_EQ(c.kind, GetViberMediaTypeAndRelativePath(c.word, "f", path));
    EXPECT_EQ(c.path, path);
  }
}

}  // namespace
