/*
 * Exercises SearchWhatsappDataExtend from its JSON request to what reaches the host. Tests build
 * SQLite stores from SQL text under hashed backup names, run the driver on their paths, and
 * compare the return code, the messages caught by the host recorder and the log lines. The driver
 * also reads global settings, so the fixture resets them before a test starts and a test changes
 * them only ahead of its run. One test rebuilds the whole document from the reader's records and
 * compares the two texts byte by byte; the others look at single fields, at partial results, or at
 * runs that must send nothing.
 */
#include "drivers/WhatsAppDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "common/Common.h"
#include "common/JsonText.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppReader.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/HostRecorder.h"
#include "kit/TestKit.h"
#include "pipeline/KoDealControl.h"

namespace {

// Has to follow kOlderChatSchema in the same SQL text, since it fills tables that the schema
// creates. The JID matters beyond the name: its part before the @ is what the older test expects
// as the profile picture's file name, alice.jpg.
constexpr char kOlderRows[] = R"sql(
INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME, ZGROUPINFO) VALUES
  (1, 'alice@s.whatsapp.net', 'Alice', NULL);
INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZGROUPEVENTTYPE, ZMESSAGETYPE, ZTEXT) VALUES
  (1, 1, 0, 0, 'hi');
)sql";

std::string SampleSql(const char* name) {
  return kit::ReadSample(std::string("whatsapp/") + name);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On a parse error the
// test is marked as failed, the text is printed, and the caller carries on with whatever v holds.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_EQ(0, ParseStringToJson(text.data(), static_cast<int>(text.size()), v)) << text;
  return v;
}

class WhatsAppDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    kit::WantScanTypes({kScanTypeAll});
    // Must agree with Store, which puts files directly into backup/. With true, paths gain a
    // folder made of the first two digits of the name, and the media paths expected below would no
    // longer match.
    has_subdirectory = false;
    is_low_ios_ver = false;
    deal_control = nullptr;
    s_config_folder = BRINDLE_CONFIG_DIR;
  }

  // A store at its hashed name in a flat backup folder, in WAL mode so
  // that a change of journal mode shows.
  std::string Store(const char* relative, const std::string& sql) {
    // The name is derived from domain and relative path, so two calls with the same relative name
    // in one test give the same path.
    const std::string path =
        dir_.Path("backup/" + DeviceFileName2BackupName(kWhatsAppSharedDomain, relative));
    EXPECT_EQ("", kit::MakeSqliteFromSql(path, whatsapp_stores::InOneTransaction(sql)));
    kit::SqliteDb db(path);
    // SQLite records WAL mode in the database file itself, so it outlasts this connection and
    // JournalMode can read it back after the driver has run.
    EXPECT_EQ("", db.Exec("PRAGMA journal_mode=wal;"));
    return path;
  }
  std::string Chat(const std::string& sql) { return Store("ChatStorage.sqlite", sql); }
  std::string Contacts(const std::string& sql) { return Store("ContactsV2.sqlite", sql); }
  std::string Backup() const { return dir_.Path("backup"); }

  int Run(const std::string& text) {
    return SearchWhatsappDataExtend(text.c_str(), static_cast<int>(text.size()),
                                    &HostRecorder::Callback);
  }
  // Builds {"whatsapp_backup_dbs": [{"whatsapp_db": chat, "whatsapp_contact_db": contacts}]}. An
  // empty contacts argument leaves its key out altogether, which is how a missing address book
  // looks to the driver.
  int Run(const std::string& chat, const std::string& contacts) {
    Json::Value element;
    element["whatsapp_db"] = chat;
    if (!contacts.empty()) element["whatsapp_contact_db"] = contacts;
    Json::Value root;
    // Appending to a member that does not exist yet makes JsonCpp create it as an array, so no
    // explicit arrayValue is needed.
    root["whatsapp_backup_dbs"].append(element);
    return Run(JsonToString(root));
  }
  std::string JournalMode(const std::string& path) {
    kit::SqliteDb db(path);
    std::vector<std::string> mode = db.Column("PRAGMA journal_mode;");
    return mode.empty() ? "" : mode[0];
  }

  // Members are built in this order and destroyed in reverse, so globals_ exists before the others
  // and outlives them. Keep it first.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  HostRecorder host_;
  kit::LogCapture log_;
};

TEST_F(WhatsAppDriverTest, ReportsTheCurrentStore) {
  const std::string chat = Chat(SampleSql("ChatStorage.sql"));
  const std::string contacts = Contacts(SampleSql("ContactsV2.sql"));
  ASSERT_EQ(0, Run(chat, contacts));

  std::vector<HostMessage> sent = host_.Messages();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kMsgWhatsApp, sent[0].code);
  Json::Value doc = Parse(sent[0].text);
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  // The keys must be present and hold null. The isMember test has to come first: operator[] on a
  // non-const value inserts a missing key as null, so isNull alone would pass for a key the driver
  // never wrote.
  for (const char* key : {"contact_info", "group_change_info", "profile_info", "push_name_info"}) {
    EXPECT_TRUE(doc.isMember(key) && doc[key].isNull()) << key;
  }
  const Json::Value& sessions = doc["whatsapp_chatsessions"];
  ASSERT_EQ(2u, sessions.size());
  // Names come from the address book; media lie in this backup folder.
  EXPECT_EQ("Alice Moreau", sessions[1]["group_members"][0]["member_name"].asString());
  const std::string local = "Message/Media/447700900123@s.whatsapp.net/3/a/3a1f0c2e-7d51.jpg";
  EXPECT_EQ(Backup() + "/" + DeviceFileName2BackupName(kWhatsAppSharedDomain, local),
            sessions[0]["messages"][2]["media_backup"].asString());

  // The driver must leave the backup as it found it; a switch of journal mode during the run would
  // show here as another word.
  EXPECT_EQ("wal", JournalMode(chat));
  EXPECT_EQ("wal", JournalMode(contacts));
  EXPECT_TRUE(log_.Contains("SearchWhatsappDataExtend Begin:", 1));
  EXPECT_TRUE(log_.Contains("SearchWhatsappDataExtend End.", 1));
}

// The current document as it was packaged before it was written while
// reading: the reader's sessions whole, member by member, lists starting
// null, written by JsonCpp's own writer with the library's settings.
std::string DocumentOfTheRecords(const std::string& chat, const std::string& contacts, const std::string& backup) {
  sqlite3* chatDb = nullptr;
  sqlite3* contactDb = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(chat.c_str(), &chatDb, SQLITE_OPEN_READONLY, nullptr));
  // Without an address book contactDb stays null, which the reader receives as it is and
  // sqlite3_close accepts as a no-op.
  if (!contacts.empty()) sqlite3_open_v2(contacts.c_str(), &contactDb, SQLITE_OPEN_READONLY, nullptr);
  std::vector<ChatSessionInfoExtend> sessions;
  EXPECT_EQ(0, SearchWhatsAppChatSessionDataExtend(nullptr, chatDb, contactDb, backup.c_str(), sessions));
  sqlite3_close(chatDb);
  sqlite3_close(contactDb);
  // Copies a record's columns into a JSON object; the flags choose which kinds are written.
  // Sessions take reals but no blobs, members neither, messages both. JsonCpp sorts object keys,
  // so the order of these loops does not affect the text.
  auto put = [](const TableBasic& record, bool reals, bool blobs, Json::Value& out) {
    for (const auto& kv : record.texts) out[kv.first] = kv.second;
    for (const auto& kv : record.integers) out[kv.first] = Json::Int64(kv.second);
    if (reals) {
      for (const auto& kv : record.reals) out[kv.first] = kv.second;
    }
    if (blobs) {
      for (const auto& kv : record.blobs) {
        // JSON cannot carry raw bytes, so blobs go out as base64: the media key X'00FF' from the
        // odd rows becomes "AP8=".
        out[kv.first] = base64_encode(kv.second.data(), static_cast<unsigned int>(kv.second.size()));
      }
    }
  };
  Json::Value root;
  root["size"] = static_cast<Json::Int>(sessions.size());
  root["is_exist"] = true;
  // Left without a type on purpose: if no session is appended it is written as null, not as [].
  // The case with an empty schema depends on this, with size 0 and is_exist still true.
  Json::Value list;
  for (const ChatSessionInfoExtend& record : sessions) {
    // Starts as an object so that a record without any columns would be written as {} and not as
    // null.
    Json::Value session(Json::objectValue);
    put(record.session, true, false, session);
    TableColumnInfoToJson(record.groupInfo, session);
    // Both stay null when nothing is appended, so session 40, which has no messages, gets
    // "messages": null.
    Json::Value members, messages;
    for (const TableBasic& member : record.members) {
      Json::Value item(Json::objectValue);
      put(member, false, false, item);
      members.append(item);
    }
    for (const TableBasic& message : record.messages) {
      Json::Value item(Json::objectValue);
      put(message, true, true, item);
      messages.append(item);
    }
    session["group_members"] = members;
    session["messages"] = messages;
    list.append(session);
  }
  root["whatsapp_chatsessions"] = list;
  for (const char* key : {"contact_info", "group_change_info", "profile_info", "push_name_info"}) {
    root[key] = Json::Value();
  }
  Json::StreamWriterBuilder builder;
  // The comparison is by bytes, so these settings count as part of the expected result. JsonCpp
  // indents with a tab by default, which would make nested lines differ from the three spaces used
  // here.
  builder["commentStyle"] = "None";
  builder["indentation"] = "   ";
  return Json::writeString(builder, root);
}

TEST_F(WhatsAppDriverTest, TheDocumentIsByteForByteTheOneOfTheRecords) {
  // Beside the sample: texts that need escapes or are no valid UTF-8, a
  // session without messages, a message without any of its optional rows.
  const std::string extra = R"sql(
    INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME) VALUES
      (40, 'quiet@s.whatsapp.net', 'Quiet "one" é'), (41, 'odd@s.whatsapp.net', CAST(X'41C328FF0A01' AS TEXT));
    INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMESSAGETYPE, ZMEDIAITEM, ZTEXT, ZSENTDATE) VALUES
      (400, 41, 0, NULL, 'tab	and 日本 😀', 600000000.25), (401, 41, 1, 401, NULL, -1.5);
    INSERT INTO ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZMEDIALOCALPATH, ZASPECTRATIO, ZLATITUDE, ZMEDIAKEY) VALUES
      (401, 401, 'Media/odd/1.jpg', 0.1, -0.0, X'00FF');
  )sql";
  struct Case {
    const char* what;
    std::string chat;
    bool contacts;
  };
  // The odd rows bring quotes, a tab, invalid UTF-8, a negative date and -0.0, where two ways of
  // writing JSON are most likely to differ. They run with and without the address book, because
  // member names depend on it.
  const Case cases[] = {
      {"the sample", SampleSql("ChatStorage.sql"), true},
      {"the sample with odd rows", SampleSql("ChatStorage.sql") + extra, true},
      {"without an address book", SampleSql("ChatStorage.sql") + extra, false},
      {"no session at all", whatsapp_stores::ChatSchema(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A recorder of its own for each case, so that the expected count of one message covers this
    // run alone.
    HostRecorder host;
    // The cases reuse the same two paths. Stores left by the previous case go first, along with
    // their -wal and -shm companions, since SQLite could take an old log for part of a new store.
    // Removing a file that is not there does no harm, so results are ignored.
    for (const char* name : {"ChatStorage.sqlite", "ContactsV2.sqlite"}) {
      const std::string path = dir_.Path("backup/" + DeviceFileName2BackupName(kWhatsAppSharedDomain, name));
      for (const char* end : {"", "-wal", "-shm"}) std::remove((path + end).c_str());
    }
    const std::string chat = Chat(c.chat);
    const std::string contacts = c.contacts ? Contacts(SampleSql("ContactsV2.sql")) : "";
    ASSERT_EQ(0, Run(chat, contacts));
    std::vector<HostMessage> sent = host.OfCode(kMsgWhatsApp);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(DocumentOfTheRecords(chat, contacts, Backup()), sent[0].text);
  }
}

TEST_F(WhatsAppDriverTest, OlderBackupWithoutAddressBook) {
  // Selects the older branch of the driver and must be set before Run.
  is_low_ios_ver = true;
  const std::string chat = Chat(std::string(whatsapp_stores::kOlderChatSchema) + kOlderRows);
  ASSERT_EQ(0, Run(chat, ""));
  std::vector<HostMessage> sent = host_.OfCode(kMsgWhatsApp);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = Parse(sent[0].text);
  // getMemberNames returns the complete, sorted list, so this also proves that is_exist and the
  // null members of the current document are absent here.
  EXPECT_EQ((std::vector<std::string>{"size", "whatsapp_chatsessions"}), doc.getMemberNames());
  EXPECT_EQ("hi", doc["whatsapp_chatsessions"][0]["messages"][0]["text"].asString());
  EXPECT_EQ(Backup() + "/" +
                DeviceFileName2BackupName(kWhatsAppSharedDomain, "Media/Profile/alice.jpg"),
            doc["whatsapp_chatsessions"][0]["media_backup"].asString());
  EXPECT_EQ("wal", JournalMode(chat));
}

// The final pass hands over a chat store that came without its address
// book: the chats are still reported, members without names.
TEST_F(WhatsAppDriverTest, CurrentStoreWithoutAddressBook) {
  const std::string chat = Chat(SampleSql("ChatStorage.sql"));
  ASSERT_EQ(0, Run(chat, ""));
  std::vector<HostMessage> sent = host_.OfCode(kMsgWhatsApp);
  ASSERT_EQ(1u, sent.size());
  Json::Value doc = Parse(sent[0].text);
  ASSERT_EQ(2, doc["size"].asInt());
  const Json::Value& members = doc["whatsapp_chatsessions"][1]["group_members"];
  ASSERT_EQ(2u, members.size());
  // The two names have different sources: member_name is lent by the address book and stays empty
  // without it, while ZCONTACTNAME is still filled from the chat store.
  EXPECT_EQ("", members[0]["member_name"].asString());
  EXPECT_EQ("Alice Moreau", members[0]["ZCONTACTNAME"].asString());
}

TEST_F(WhatsAppDriverTest, ChatStoreThatDoesNotOpen) {
  const std::string contacts = Contacts(SampleSql("ContactsV2.sql"));
  const std::string missing = dir_.Path("backup/missing");
  EXPECT_EQ(2, Run(missing, contacts));
  EXPECT_TRUE(log_.Contains("ERROR CODE : 2, fail to open " + missing +
                                ", at line : 371, error msg : unable to open database file",
                            3));
  EXPECT_TRUE(host_.Messages().empty());
  EXPECT_FALSE(IsFileExist(missing));  // never created
}

// The address book only lends member names: one that does not open or
// cannot be read costs those, never the chats.
TEST_F(WhatsAppDriverTest, AnAddressBookThatCannotBeReadCostsOnlyTheNames) {
  const std::string chat = Chat(SampleSql("ChatStorage.sql"));
  const std::string missing = dir_.Path("backup/missing");
  const std::string garbage = dir_.Path("backup/garbage");
  // SQLite does not check the header when it opens a file, only on the first read. This file
  // therefore opens, and its case expects the read error instead of the open error.
  ASSERT_TRUE(kit::WriteFile(garbage, std::string(4096, 'x')));
  // An app version whose address book has no ZIDENTIFIER: the names
  // cannot be matched, and that is no failure.
  const std::string older = Contacts(SampleSql("ContactsV2.sql") +
                                     "ALTER TABLE ZWAADDRESSBOOKCONTACT DROP COLUMN ZIDENTIFIER;");
  struct Case {
    const char* what;
    std::string contacts;
    const char* line;  // the one level-3 line, or null for none
  };
  const Case cases[] = {
      {"does not open", missing, "ERROR CODE : 2, fail to open "},
      {"not a database", garbage, "fail to read whatsapp address book, error msg : file is not a database"},
      {"without the identifier column", older, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts below are exact, so lines of the previous case must be gone.
    log_.Clear();
    HostRecorder host;
    EXPECT_EQ(0, Run(chat, c.contacts));
    EXPECT_EQ(c.line ? 1u : 0u, log_.Count(3, ""));
    if (c.line) {
      EXPECT_EQ(1u, log_.Count(3, c.line));
    }
    std::vector<HostMessage> sent = host.OfCode(kMsgWhatsApp);
    ASSERT_EQ(1u, sent.size());
    Json::Value doc = Parse(sent[0].text);
    ASSERT_EQ(2u, doc["whatsapp_chatsessions"].size());
    EXPECT_EQ(6u, doc["whatsapp_chatsessions"][0]["messages"].size());
    EXPECT_EQ("", doc["whatsapp_chatsessions"][1]["group_members"][0]["member_name"].asString());
    EXPECT_FALSE(IsFileExist(missing));
  }
}

// The damage renames the table to saved and puts a view of the old name in its place. For the
// chosen Z_PK the view evaluates abs(-9223372036854775808), whose result does not fit in 64 bits,
// so SQLite raises an integer overflow in the middle of the walk.
TEST_F(WhatsAppDriverTest, AWalkFailingPartWayReportsEverythingRead) {
  // A row of the chosen table makes the step fail, as a damaged page does.
  const char kFailingStep[] =
      "ALTER TABLE %s RENAME TO saved; CREATE VIEW %s AS SELECT * FROM saved WHERE CASE WHEN Z_PK = %d "
      "THEN abs(-9223372036854775808) ELSE 1 END;";
  struct Case {
    const char* what;
    std::string damage;
    std::vector<Json::ArrayIndex> messages;  // per session reported
  };
  // A failure at session 2 leaves one session with its six messages. A failure at message 4 leaves
  // the first session with three, and the second is still read, with six.
  const Case cases[] = {
      {"session walk", StringPrintf(kFailingStep, "ZWACHATSESSION", "ZWACHATSESSION", 2), {6}},
      {"message walk of the first session", StringPrintf(kFailingStep, "ZWAMESSAGE", "ZWAMESSAGE", 4), {3, 6}},
  };
  const std::string contacts = Contacts(SampleSql("ContactsV2.sql"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    HostRecorder host;
    const std::string chat = Chat(SampleSql("ChatStorage.sql") + c.damage);
    // The error code comes back although a report is sent, so code 6 goes with partial data here,
    // unlike code 3 in the next test, where nothing is sent.
    EXPECT_EQ(6, Run(chat, contacts));
    EXPECT_TRUE(log_.Contains("ERROR CODE : 6, fail to search whatsapp chatssesion, at line : 429", 3));
    std::vector<HostMessage> sent = host.OfCode(kMsgWhatsApp);
    ASSERT_EQ(1u, sent.size());
    const Json::Value doc = Parse(sent[0].text);
    std::vector<Json::ArrayIndex> messages;
    for (const Json::Value& session : doc["whatsapp_chatsessions"]) {
      messages.push_back(session["messages"].size());
    }
    EXPECT_EQ(c.messages, messages);
  }
}

TEST_F(WhatsAppDriverTest, ReaderFailureIsLoggedAndNothingReported) {
  struct Case {
    const char* what;
    bool older;
    const char* line;
    bool contactLine;
  };
  const Case cases[] = {
      {"current store", false, "ERROR CODE : 3, fail to search whatsapp chatssesion, at line : 429", true},
      {"older store", true, "ERROR CODE : 3, fail to search whatsapp chatssesion, at line : 413", false},
  };
  // A valid database without the expected tables: it opens, and the failure comes from the
  // reader's first query.
  const std::string chat = Chat("CREATE TABLE other (x);");
  const std::string contacts = Contacts(whatsapp_stores::ContactsSchema());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    is_low_ios_ver = c.older;
    EXPECT_EQ(3, Run(chat, contacts));
    EXPECT_TRUE(host_.Messages().empty());
    int search = log_.IndexOf(c.line);
    int chatLine = log_.IndexOf("whatsapp db : no such table: ZWACHATSESSION");
    int contactLine = log_.IndexOf("whatsapp contact db : ");
    // Needed before the sums below: with the search line missing, search would be -1 and search +
    // 1 would be 0, a valid index for the chat line.
    ASSERT_GE(search, 0);
    EXPECT_EQ(search + 1, chatLine);
    if (c.contactLine) {
      EXPECT_EQ(chatLine + 1, contactLine);
    } else {
      EXPECT_EQ(-1, contactLine);
    }
  }
}

TEST_F(WhatsAppDriverTest, NotWantedOrStoppedSendsNothing) {
  const std::string chat = Chat(SampleSql("ChatStorage.sql"));
  const std::string contacts = Contacts(SampleSql("ContactsV2.sql"));
  kit::WantScanTypes({kScanTypeLine});
  EXPECT_EQ(0, Run(chat, contacts));
  EXPECT_TRUE(host_.Messages().empty());

  // WhatsApp has to be wanted again, or the run would end with 0 because of the scan type and the
  // stop word would not be tested.
  kit::WantScanTypes({kScanTypeWhatsApp});
  KoDealControl control;
  control.word = kDealStop;
  // Only the address is stored, so control must live until Run returns. SetUp clears the pointer
  // again for the next test.
  deal_control = &control;
  EXPECT_EQ(kResultStopped, Run(chat, contacts));
  EXPECT_TRUE(host_.Messages().empty());
}

// Host input of any shape: no exception, nothing opened that is not a path.
TEST_F(WhatsAppDriverTest, MalformedInput) {
  const std::string chat = Chat(SampleSql("ChatStorage.sql"));
  struct Case {
    const char* what;
    std::string text;
    int code;
    size_t reports;
  };
  // Only text that is not JSON gives code 8. Valid JSON of the wrong shape gives 0 and no report,
  // and a wrong address book entry is passed over while the chats are still reported.
  const Case cases[] = {
      {"not JSON", "{\"whatsapp_backup_dbs\": [", 8, 0},
      {"an array", "[1, 2]", 0, 0},
      {"the list an object", R"({"whatsapp_backup_dbs": {"whatsapp_db": "x"}})", 0, 0},
      {"an element a number", R"({"whatsapp_backup_dbs": [7, null, "x"]})", 0, 0},
      {"the chat path a number", R"({"whatsapp_backup_dbs": [{"whatsapp_db": 5}]})", 0, 0},
      {"the address book a list",
       R"({"whatsapp_backup_dbs": [{"whatsapp_db": ")" + chat + R"(", "whatsapp_contact_db": [1]}]})",
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    // host_ collects over all cases, so each one is judged by the difference.
    size_t before = host_.Messages().size();
    EXPECT_EQ(c.code, Run(c.text));
    EXPECT_EQ(c.reports, host_.Messages().size() - before);
    EXPECT_TRUE(log_.Contains("SearchWhatsappDataExtend End.", 1));
    // Checks both directions: the parse error is logged for the broken text and must not appear
    // for the others.
    EXPECT_EQ(c.code == 8, log_.Contains("ERROR CODE : 8, fail to parse input param, at line : 345", 3));
  }
}

}  // namespace
