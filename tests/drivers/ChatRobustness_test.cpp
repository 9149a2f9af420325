// The chat drivers and the older package calls on damaged input: WeChat
// deleted records of the wrong shape aimed at sessions that exist, Kik
// attachment lists and Line message metadata cut short or with bits
// flipped, host documents of the wrong shape at every level. Nothing may
// crash or throw, nothing readable may be dropped, and whatever reaches
// the host is JSON.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/JsonText.h"
#include "drivers/DriverTable.h"
#include "drivers/KikDrivers.h"
#include "drivers/LineDriver.h"
#include "drivers/OlderCallsPackage.h"
#include "drivers/OlderCallsSearch.h"
#include "extract/chat/LineMessageReader.h"
#include "extract/chat/LineStoreFixture.h"
#include "kit/DriverRecorder.h"
#include "kit/HostileJson.h"
#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace {

// Every message the host gets, parsed back; texts that are no JSON counted.
// The package's workers call the host at the same time.
struct Received {
  CallbackTypeExtend code;
  Json::Value document;
};
// Guards g_received and g_unparsable while a driver is running. The fixture and the tests clear
// the list and read the counter without taking it, so they do that only before or after a run, not
// during one.
std::mutex g_receivedLock;
std::vector<Received> g_received;
// Counted rather than failed on the spot. Only SetUp sets it back to zero, so the check at the end
// of a test covers every run that test made.
int g_unparsable = 0;

// Parses before taking the lock, so workers wait on each other only for the store itself. A null
// text counts as unparsable. The return value is 0 either way, so a bad text shows up in the
// counter and does not steer the driver.
int ParsingHost(CallbackTypeExtend code, const char* text, int length) {
  Json::Value document;
  const bool parsed = text != nullptr && ParseStringToJson(text, length, document) == 0;
  std::lock_guard<std::mutex> lock(g_receivedLock);
  if (!parsed) {
    ++g_unparsable;
  } else {
    g_received.push_back({code, std::move(document)});
  }
  return 0;
}

// Returns copies in order of arrival, so a caller can keep a result while g_received is cleared
// for the next run.
std::vector<Json::Value> ReceivedOf(CallbackTypeExtend code) {
  std::lock_guard<std::mutex> lock(g_receivedLock);
  std::vector<Json::Value> out;
  for (const Received& r : g_received) {
    if (r.code == code) out.push_back(r.document);
  }
  return out;
}

// The bytes cut at every length, and with one bit flipped at every
// position (the bit moves along with the position).
std::vector<std::string> Damaged(const std::string& bytes, size_t step = 1) {
  // The uncut input is not among the results, because n stays below the size; the first result is
  // the empty string. Ten bytes at step 3 give cuts of length 0, 3, 6 and 9, then flips at those
  // same positions. Empty input gives an empty list.
  std::vector<std::string> out;
  for (size_t n = 0; n < bytes.size(); n += step) out.push_back(bytes.substr(0, n));
  for (size_t i = 0; i < bytes.size(); i += step) {
    std::string flipped = bytes;
    // The steps used here, 1, 3 and 5, share no factor with 8, so on a long enough input each of
    // the eight bits gets its turn. At step 3 the bits run 0, 3, 6, 1, 4, 7, 2, 5.
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
    out.push_back(flipped);
  }
  return out;
}

// Checks the form only, not the range: "-12" and "18446744073709551616" pass, while "", "-", "+5",
// "7.5" and "1e300" do not.
bool IsDecimal(const std::string& text) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    // Without the cast a byte above 127 could reach isdigit as a negative number, which the C
    // library leaves undefined.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

class ChatRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    backup_ = dir_.Path("backup");
    // The documents the dispatch hands each driver for the sample backup.
    ASSERT_EQ("", RecordSampleBackupCalls(backup_, BRINDLE_CONFIG_DIR, temp_.path(), &ParsingHost, calls_));
    kit::SetDriverGlobals(BRINDLE_CONFIG_DIR, control_);
    s_temp_folder = temp_.path();
    // The recording above was given ParsingHost too, so whatever it stored is dropped here, after
    // it and before the test's own runs.
    g_received.clear();
    g_unparsable = 0;
  }
  // Deleted records are set through a free function and are not held by the fixture, so each test
  // ends by handing over null in place of its last buffer.
  void TearDown() override { SalvageSetDeletedRecords(kScanWeChat, nullptr, 0); }

  // Finds the first recorded call of that kind, or null if the sample backup led to none. The
  // pointer is into calls_, so it holds only while that vector is left unchanged.
  const DriverCall* CallOf(DriverKind kind) const {
    for (const DriverCall& call : calls_) {
      if (call.kind == kind) return &call;
    }
    return nullptr;
  }

  // Each run gets new, empty maps, so names or photos from one run cannot reach the next.
  // EXPECT_NO_THROW records a throw but goes on; rc then stays -1, which the callers' own checks
  // refuse as well.
  int Run(DriverKind kind, const std::string& text) {
    PhoneNameMap phones;
    PhotoPathMap photos;
    DriverMaps maps{phones, photos};
    int rc = -1;
    EXPECT_NO_THROW(rc = GetDriver(kind)(text.c_str(), static_cast<int>(text.size()), maps, &ParsingHost));
    return rc;
  }

  // Declared first, so it is built before the other members and destroyed after them, including
  // control_, which SetUp hands to the driver globals.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
  KoDealControl control_;
  std::string backup_;
  std::vector<DriverCall> calls_;
};

TEST_F(ChatRobustness, WeChatDeletedRecordsOfTheWrongShapeForSessionsThatExist) {
  const DriverCall* call = CallOf(DriverKind::kWeChat);
  ASSERT_NE(nullptr, call);
  // An empty list gives the baseline run, from which the session ids are taken. The last argument
  // is not the text's length, as it is 0 for a text that is not empty.
  SalvageSetDeletedRecords(kScanWeChat, "[]", 0);
  ASSERT_EQ(0, Run(DriverKind::kWeChat, call->text));
  const std::vector<Json::Value> plain = ReceivedOf(kMsgWeChat);
  ASSERT_EQ(1u, plain.size());
  std::vector<std::string> sessionIds;
  for (const Json::Value& user : plain[0]["wechat_users"]) {
    for (const Json::Value& session : user["sessions"]) sessionIds.push_back(session["id"].asString());
  }
  ASSERT_FALSE(sessionIds.empty());

  // Per session: one sound record, then one with each member in turn of
  // each wrong kind.
  Json::Value messages(Json::arrayValue);
  // Raised before each use, so the first record gets id 901 and the text "recovered 901", and no
  // two calls of sound() give the same id.
  int localId = 900;
  auto sound = [&localId](const std::string& id) {
    Json::Value m(Json::objectValue);
    m["utf_usr_name"] = id;
    m["mesLocalId"] = ++localId;
    m["utf_message"] = "recovered " + std::to_string(localId);
    m["utf_time"] = "01-02-2021 00:00:00";
    return m;
  };
  for (const std::string& id : sessionIds) {
    messages.append(sound(id));
    for (const char* key : {"utf_usr_name", "mesLocalId", "utf_message", "utf_time"}) {
      for (const Json::Value& value : kit::HostileValues()) {
        Json::Value m = sound(id);
        // Only one member is replaced and the other three stay sound, so a failure points to that
        // member.
        m[key] = value;
        messages.append(m);
      }
    }
    // The first number is one above the largest signed 64-bit value and the second one above the
    // largest unsigned one. They are parsed from text so that each gets the type the parser picks
    // for it, as it would in a real buffer.
    for (const char* huge : {"9223372036854775808", "18446744073709551616", "1e300", "-0.0", "7.5"}) {
      Json::Value number;
      ASSERT_EQ(0, ParseStringToJson(huge, static_cast<int>(std::char_traits<char>::length(huge)), number));
      Json::Value m = sound(id);
      m["mesLocalId"] = number;
      messages.append(m);
    }
  }
  // The first buffer is the long list for all sessions. Each hostile value then adds two more: the
  // value as the whole document, and a list with the value ahead of one sound record.
  std::vector<std::string> buffers{JsonToString(messages)};
  for (const Json::Value& value : kit::HostileValues()) {
    buffers.push_back(JsonToString(value));
    Json::Value list(Json::arrayValue);
    list.append(value);
    list.append(sound(sessionIds.front()));
    buffers.push_back(JsonToString(list));
  }

  for (const std::string& buffer : buffers) {
    SCOPED_TRACE(buffer.substr(0, 200));
    g_received.clear();
    SalvageSetDeletedRecords(kScanWeChat, buffer.c_str(), 0);
    EXPECT_EQ(0, Run(DriverKind::kWeChat, call->text));
    const std::vector<Json::Value> reported = ReceivedOf(kMsgWeChat);
    ASSERT_EQ(1u, reported.size());
    size_t recovered = 0;
    for (const Json::Value& user : reported[0]["wechat_users"]) {
      for (const Json::Value& session : user["sessions"]) {
        for (const Json::Value& message : session["content"]) {
          // Messages from the store itself are passed over. A message without a tag reads as an
          // empty string here and is passed over too.
          if (message["tag"].asString() != "deleted") continue;
          ++recovered;
          // Only records with a whole-number id get in.
          EXPECT_TRUE(IsDecimal(message["msg_local_id"].asString())) << message["msg_local_id"];
        }
      }
    }
    // The other buffers hold at most one sound record, for the first session, so the count per
    // session applies to this one alone. It is a lower bound because a record whose wrong member
    // is not the id may get in as well.
    if (buffer == buffers.front()) {
      EXPECT_GE(recovered, sessionIds.size());  // at least every sound record
    }
  }
  EXPECT_EQ(0, g_unparsable);
}

TEST_F(ChatRobustness, KikAttachmentListsCutShortOrFlipped) {
  std::vector<std::string> sources;
  for (const char* name : {"image.plist", "video.plist", "card.plist"}) {
    const std::string xml = kit::ReadSample(std::string("kik/") + name);
    ASSERT_FALSE(xml.empty()) << name;
    sources.push_back(xml);
    // Each sample goes in twice, as XML and then as binary, so the three files make six sources
    // and the sound ids run from 0 to 5: "sound-2" is the video as XML, "sound-3" the same list as
    // binary.
    sources.push_back(kit::XmlPlistToBinary(xml));
    ASSERT_FALSE(sources.back().empty()) << name;
  }
  // Each damaged list, then the sound ones: those must still be reported.
  Json::Value input(Json::objectValue);
  int written = 0;
  // Each list gets a numbered file of its own. A failed ASSERT_TRUE leaves only this lambda, not
  // the test: the failure is recorded and no entry is added for that file.
  auto add = [&](const std::string& bytes, const std::string& id) {
    const std::string path = dir_.Path("plist-" + std::to_string(written++));
    ASSERT_TRUE(kit::WriteFile(path, bytes));
    Json::Value entry(Json::objectValue);
    entry["file_path"] = path;
    entry["account_id"] = "acct";
    entry["plist_id"] = id;
    input["media_file_info"].append(entry);
  };
  for (const std::string& source : sources) {
    // The XML forms are long: every third cut and flip is enough there.
    for (const std::string& bytes : Damaged(source, source[0] == '<' ? 3 : 1)) add(bytes, "damaged");
  }
  for (size_t i = 0; i < sources.size(); ++i) add(sources[i], "sound-" + std::to_string(i));

  const std::string text = JsonToString(input);
  const int rc = Run(DriverKind::kKikMedia, text);
  // Damaged lists may turn the result into 7, but the report must come in either case, which the
  // next check makes sure of.
  EXPECT_TRUE(rc == 0 || rc == 7) << rc;
  const std::vector<Json::Value> reported = ReceivedOf(kMsgKikMedia);
  ASSERT_EQ(1u, reported.size());
  std::vector<std::string> sound;
  // A damaged list may still be readable, so how many of those are reported is left open. The
  // sound ones must each appear once and in input order.
  for (const Json::Value& item : reported[0]["media_datas"]) {
    const std::string id = item["plist_id"].asString();
    if (id != "damaged") sound.push_back(id);
  }
  EXPECT_EQ((std::vector<std::string>{"sound-0", "sound-1", "sound-2", "sound-3", "sound-4", "sound-5"}), sound);
  EXPECT_EQ(0, g_unparsable);
}

TEST_F(ChatRobustness, LineMetadataCutShortOrFlipped) {
  using namespace linefixture;
  const std::vector<std::string> sources = {
      VideoArchive("file:///var/mobile/Media/DCIM/100APPLE/IMG_0001.MOV"),
      CallArchive("VIDEO", "65", false),
      CallArchive("AUDIO", "12", true),
      CardArchive("Grace Hopper"),
      FileArchive("minutes.txt", "5000000000"),
  };
  // Every archive is tried with every kind, so the reader also meets metadata that belongs to
  // another kind of message.
  const char* kinds[] = {"2", "6", "13", "14"};
  std::vector<std::string> damaged;
  for (const std::string& source : sources) {
    ASSERT_FALSE(source.empty());
    // Every third cut and flip: the archives run to several hundred bytes.
    for (std::string& bytes : Damaged(source, 3)) damaged.push_back(std::move(bytes));
  }
  for (const std::string& bytes : damaged) {
    for (const char* kind : kinds) {
      for (bool group : {false, true}) {
        // A new row for each call, so a "type" left by an earlier call cannot satisfy the check
        // below.
        TableColumnInfo message;
        EXPECT_NO_THROW(GetMessageTypeAndMedia(nullptr, kind, "P_u1", "10001", "u_ada", bytes.data(),
                                               static_cast<int>(bytes.size()), group, false, "/backup", message));
        EXPECT_EQ(1u, message.integers.count("type"));
      }
    }
  }

  // Through the driver: a store whose first chat also holds a message of
  // each kind for every damaged archive of the file and the video.
  const std::string account = "P_u0123456789abcdef0123456789abcdef";
  const std::string plainPath = dir_.Path("plain.sqlite");
  ASSERT_EQ("", kit::MakeSqliteFromSql(plainPath, Store()));
  std::string inserts;
  // Raised before each row, so the keys start at 1001 and pk - 1000 is the number of rows added.
  int pk = 1000;
  for (size_t s : {size_t{0}, size_t{4}}) {
    for (const std::string& bytes : Damaged(sources[s], 5)) {
      for (const char* kind : kinds) {
        ++pk;
        // The rows go into chat 1, the one firstChatMessages counts. An archive of 400 bytes would
        // give 80 cuts and 80 flips at step 5, and with four kinds 640 rows.
        inserts += "INSERT INTO ZMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, ZCONTENTTYPE, ZTIMESTAMP, "
                   "ZCONTENTMETADATA) VALUES (" + std::to_string(pk) + ", 9, 1, 1, 1, '" + std::to_string(pk) +
                   "', " + kind + ", 1609459200000, " + BlobLiteral(bytes) + ");\n";
      }
    }
  }
  const std::string damagedPath = dir_.Path("damaged.sqlite");
  // One transaction around it all; otherwise SQLite would commit each of the many inserts
  // separately, which is slow.
  ASSERT_EQ("", kit::MakeSqliteFromSql(damagedPath, "BEGIN;" + Store() + inserts + "COMMIT;"));

  // Clears the earlier messages, runs the driver on one store and counts the messages of chat 1.
  // It returns a value, so it cannot use ASSERT; a missing report or chat gives 0, which the
  // ASSERT_GT on the plain store catches.
  auto firstChatMessages = [&](const std::string& path) -> Json::ArrayIndex {
    g_received.clear();
    Json::Value root(Json::objectValue);
    root["line_backup_dbs"][0]["line_dbs"][0]["account_id"] = account;
    root["line_backup_dbs"][0]["line_dbs"][0]["line_contact_db"] = path;
    EXPECT_EQ(0, Run(DriverKind::kLine, JsonToString(root)));
    const std::vector<Json::Value> reported = ReceivedOf(kMsgLine);
    if (reported.size() != 1) return 0;
    for (const Json::Value& chat : reported[0]["line_accounts"][0]["line_chat_sessions"]) {
      if (chat["chat_id"].asInt64() == 1) return chat["messages"].size();
    }
    return 0;
  };
  const Json::ArrayIndex plain = firstChatMessages(plainPath);
  ASSERT_GT(plain, 0u);
  // Damaged metadata must not cost the message itself: each added row has to show up on top of the
  // plain count.
  EXPECT_EQ(plain + static_cast<Json::ArrayIndex>(pk - 1000), firstChatMessages(damagedPath));
  EXPECT_EQ(0, g_unparsable);
}

// The older merges on pairs of documents, one of them of the wrong shape.
TEST(OlderPackageRobustness, DocumentsOfTheWrongShapeAtEveryLevel) {
  using PackageFn = int (*)(PackageParam, char**, int*, HostCallback);
  const struct {
    const char* name;
    PackageFn call;
    const char* document;
  } calls[] = {
      {"PackageWhatsappData", &PackageWhatsappData,
       R"({"is_exist": true, "size": 1, "whatsapp_chatsessions": [{"contact_id": "c1",
           "messages": [{"content": "hi", "send_date": "d1"}, {"content": "yo", "send_date": "d2"}]}]})"},
      {"PackageSMSData", &PackageSMSData,
       R"({"is_exist": true, "size": 1, "SMS_content": [{"phone_number": "1", "service": "SMS",
           "content": [{"guid": "a", "text": "x"}]}]})"},
      {"PackageNoteData", &PackageNoteData,
       R"({"is_exist": true, "notes": [{"ZIDENTIFIER": "n1", "content": [{"body": "b"}]}]})"},
      {"PackageWeChatData", &PackageWeChatData,
       R"({"is_exist": true, "wechat_users": [{"wx_id": "w", "sessions": [{"id": "s",
           "content": [{"text": "t", "msg_local_id": "1"}]}]}]})"},
      {"PackageContactData", &PackageContactData, R"({"is_exist": true, "contacts_info": [{"guid": "g", "n": 1}]})"},
      {"PackageCallHistoryData", &PackageCallHistoryData,
       R"({"is_exist": true, "callhistory_records": [{"phone": "1", "time": 2}]})"},
      {"PackageSafariData", &PackageSafariData, R"({"is_exist": true, "safari_content": [{"url": "u"}]})"},
      {"PackageSafariHisData", &PackageSafariHisData, R"({"is_exist": true, "safari_his_content": [{"url": "u"}]})"},
      {"PackageCalendarData", &PackageCalendarData, R"({"is_exist": true, "calendar_content": [{"t": "e"}]})"},
      {"PackageReminderData", &PackageReminderData, R"({"is_exist": true, "reminder_content": [{"t": "r"}]})"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    Json::Value document;
    ASSERT_EQ(0, ParseStringToJson(c.document, static_cast<int>(std::char_traits<char>::length(c.document)),
                                   document));
    const std::string sound = c.document;
    for (const std::string& hostile : kit::HostileVariants(document)) {
      // The wrong shape is tried as the second document, as the first and as both, since a merge
      // may treat the one it starts from differently from the one it adds.
      for (const std::vector<std::string>& texts :
           {std::vector<std::string>{sound, hostile}, {hostile, sound}, {hostile, hostile}}) {
        // These point into texts, which outlives the call. The lengths leave out the terminator.
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const std::string& t : texts) {
          pointers.push_back(t.data());
          lengths.push_back(static_cast<int>(t.size()));
        }
        // Starts as null so that the failure branch can tell that the call left it alone.
        char* out = nullptr;
        int length = 0;
        int rc = -1;
        EXPECT_NO_THROW(rc = c.call(PackageParam{pointers.data(), lengths.data(), 2}, &out, &length, nullptr));
        EXPECT_TRUE(rc == 0 || rc == 8 || rc == 9 || rc == 10) << rc << " " << hostile;
        if (rc == 0) {
          Json::Value merged;
          EXPECT_EQ(0, ParseStringToJson(out, length, merged)) << hostile;
          EXPECT_TRUE(merged.isObject());
        } else {
          EXPECT_EQ(nullptr, out);
        }
        // Runs for both outcomes, so a merged text is released and a failed call passes the null
        // it started with.
        FreeSearchData(out);
      }
    }
  }
}

}  // namespace
