/*
 * Runs the Messages store reader over small SQLite stores and checks both its result code and the
 * records it hands back. Most tests take the smsfixture SQL, append statements that extend or
 * damage the store, and pass it to the fixture's Read. Code and records are judged apart, because
 * a read that reports a failure can still deliver conversations. In these tests 0 is a full read,
 * 1 a stop, 3 a statement that does not prepare and 6 a row that fails while being read.
 * Conversations arrive in a fixed order that the indexes rely on: chats with members, chats
 * without, then messages in no chat.
 */
#include "extract/system/SmsReader.h"

#include <gtest/gtest.h>

#include "common/BackupFiles.h"
#include "extract/system/SmsAttachments.h"
#include "extract/system/SmsStoreFixture.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

using smsfixture::Shape;

// Every value of `name` in `pairs`, in order.
template <typename T>
std::vector<T> All(const std::vector<std::pair<std::string, T>>& pairs, const std::string& name) {
  std::vector<T> values;
  for (const auto& pair : pairs) {
    if (pair.first == name) values.push_back(pair.second);
  }
  return values;
}

// The value the document shows: the last one filed under `name`.
std::string Text(const TableBasic& r, const std::string& name) {
  auto values = All(r.texts, name);
  // The marker keeps a name that was never filed apart from one filed with empty text; several
  // tests depend on that difference.
  return values.empty() ? "<absent>" : values.back();
}
// Gives the last integer filed under the name, or -1 when there is none; no expected value in
// these tests is negative, so -1 cannot pass for a real one.
long long Int(const TableBasic& r, const std::string& name) {
  auto values = All(r.integers, name);
  return values.empty() ? -1 : values.back();
}
bool HasText(const TableBasic& r, const std::string& name) { return !All(r.texts, name).empty(); }

// Lists the names in filing order with duplicates kept, so comparing the result checks order and
// count as well as presence. Pairs before index from are skipped; a from at or past the end gives
// an empty list.
template <typename T>
std::vector<std::string> Names(const std::vector<std::pair<std::string, T>>& pairs, size_t from = 0) {
  std::vector<std::string> names;
  for (size_t i = from; i < pairs.size(); ++i) names.push_back(pairs[i].first);
  return names;
}

// Builds the expected path with the same helpers from BackupFiles.h, so a match shows that the
// reader used MediaDomain and the right relative path. It does not check the file name scheme
// itself.
std::string MediaBackupPath(const std::string& backupDir, const std::string& relative) {
  return GetBackupFilePath(backupDir, DeviceFileName2BackupName("MediaDomain", relative));
}

// Sets the process-wide settings the reader depends on before each test. GoogleTest makes a new
// fixture object per test, so a stop word set in one test does not reach the next.
class SmsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // send_date is compared as fixed text, which would shift with the time zone of the machine.
    kit::PinTimeZoneUtc();
    s_config_folder = BRINDLE_CONFIG_DIR;
    has_subdirectory.store(true);
    // The global receives the address of the member, so a test stops the reader by writing
    // control_.word before it calls Read.
    deal_control.store(&control_);
  }

  // Builds a store from the SQL, reads it whole and checks the result code. The conversations are
  // returned by value and stay usable after the temporary store is gone. The checks are EXPECT,
  // not ASSERT, because ASSERT can only be used in functions returning void.
  std::vector<SmsInfoExtend> Read(const std::string& sql, int expected = 0) {
    kit::TempStore store(sql, "sms.db");
    // Shows that the SQL itself ran, so a mistake in a test's statements is not taken for a reader
    // failure.
    EXPECT_EQ("", store.error());
    std::vector<SmsInfoExtend> conversations;
    EXPECT_EQ(expected, SearchSMSHandleAndChatDataExtend(store.db(), nullptr, backupDir_, conversations));
    return conversations;
  }

  kit::GlobalsGuard globals_;
  KoDealControl control_;
  std::string backupDir_ = "/backup";
};

TEST_F(SmsReaderTest, ReadsChatsMembersMessagesAndAttachments) {
  std::vector<SmsInfoExtend> c = Read(smsfixture::Store(Shape::kCurrent));
  // Three chats (the last without members), then the two messages in no chat.
  ASSERT_EQ(5u, c.size());

  const SmsInfoExtend& direct = c[0];
  EXPECT_EQ("+12125550123", Text(direct.chat, "chat_identifier"));
  EXPECT_EQ("", Text(direct.chat, "display_name"));
  EXPECT_EQ(0, Int(direct.chat, "is_group"));
  ASSERT_EQ(1u, direct.members.size());
  EXPECT_EQ("+12125550123", Text(direct.members[0], "phone_number"));
  EXPECT_EQ("SMS", Text(direct.members[0], "service"));
  ASSERT_EQ(3u, direct.messages.size());  // M1, and M2 once per attachment

  const TableBasic& m1 = direct.messages[0];
  // service stands once here because the row of M1 has one of its own. M2 below has an empty
  // service and gets a second entry.
  EXPECT_EQ((std::vector<std::string>{"service", "text", "send_date", "is_from_me", "send_status", "guid",
                                      "belong_number", "attributedBody", "handle_id", "from_id"}),
            Names(m1.texts));
  EXPECT_EQ("Hello", Text(m1, "text"));
  // Nanoseconds: the first nine digits count as seconds since 2001.
  EXPECT_EQ("01-06-2020 10:40:00", Text(m1, "send_date"));
  EXPECT_EQ("0", Text(m1, "is_from_me"));
  EXPECT_EQ("+15550000", Text(m1, "belong_number"));
  // Blobs are filed as Base64 text: the fixture's three bytes X'0102FF' become these four
  // characters, and the two bytes X'AABB' of user_info further down end in one padding sign.
  EXPECT_EQ("AQL/", Text(m1, "attributedBody"));
  EXPECT_EQ("1", Text(m1, "handle_id"));
  EXPECT_EQ("+12125550123", Text(m1, "from_id"));
  // The integer keeps all its digits. For send_date the first nine give 600000000 seconds; adding
  // the 978307200 seconds between 1970 and 2001 makes 1578307200, which is 6 January 2020, 10:40
  // UTC. The text therefore puts the month before the day.
  EXPECT_EQ(600000000000000000LL, Int(m1, "date"));

  const TableBasic& photo = direct.messages[1];
  const TableBasic& clip = direct.messages[2];
  // Both records repeat the message's own fields; what differs between them comes from the
  // attachment.
  for (const TableBasic* m : {&photo, &clip}) {
    EXPECT_EQ("M2", Text(*m, "guid"));
    EXPECT_EQ("2", Text(*m, "handle_id"));  // handle_id 0: other_handle
    EXPECT_EQ("friend@example.com", Text(*m, "from_id"));
    // The empty value from the message row stays in front and the service of handle 2 follows, so
    // a reader of the last value sees iMessage.
    EXPECT_EQ((std::vector<std::string>{"", "iMessage"}), All(m->texts, "service"));
    EXPECT_FALSE(HasText(*m, "attributedBody"));
  }
  EXPECT_EQ("image/jpeg", Text(photo, "mime_type"));
  EXPECT_EQ(3000000000LL, Int(photo, "total_bytes"));  // past 2 GiB
  // media_path keeps the stored text with its leading ~/, while the backup path is computed from
  // the part after it.
  EXPECT_EQ("~/Library/SMS/Attachments/ab/01/A1/IMG_0001.JPG", Text(photo, "media_path"));
  EXPECT_EQ(MediaBackupPath(backupDir_, "Library/SMS/Attachments/ab/01/A1/IMG_0001.JPG"),
            Text(photo, "media_backup_path"));
  EXPECT_EQ(1, Int(photo, "type"));
  EXPECT_EQ("qrs=", Text(photo, "user_info"));
  EXPECT_EQ("CK1", Text(photo, "ck_record_id"));
  EXPECT_EQ("OA1", Text(photo, "attach_original_guid"));
  EXPECT_EQ("A1", Text(photo, "attach_guid"));
  // An absolute home path keeps its text but names the file without the home.
  EXPECT_EQ("/var/mobile/Library/SMS/Attachments/cd/02/A2/clip.mov", Text(clip, "media_path"));
  EXPECT_EQ(MediaBackupPath(backupDir_, "Library/SMS/Attachments/cd/02/A2/clip.mov"), Text(clip, "media_backup_path"));
  // The fixture's IMG_0001.JPG gives type 1 and clip.mov type 3; readme, without an extension, and
  // a missing attachment row both give 0.
  EXPECT_EQ(3, Int(clip, "type"));
  // A NULL user_info is filed as empty text, unlike a NULL attributedBody, whose name is left out
  // altogether.
  EXPECT_EQ("", Text(clip, "user_info"));

  const SmsInfoExtend& group = c[1];
  EXPECT_EQ("Family", Text(group.chat, "display_name"));
  // Chat 2 has a room_name and counts as a group. The NULL in chat 1 and the empty text in chat 3
  // both give 0, although chat 3 does have a display name.
  EXPECT_EQ(1, Int(group.chat, "is_group"));
  ASSERT_EQ(3u, group.members.size());
  EXPECT_EQ("+447700900123", Text(group.members[2], "phone_number"));
  ASSERT_EQ(1u, group.messages.size());
  const TableBasic& m3 = group.messages[0];
  // send_status is the error column of the message row, turned into text.
  EXPECT_EQ("22", Text(m3, "send_status"));
  EXPECT_FALSE(HasText(m3, "attributedBody"));
  // Attachment 44 has no row: every key with an empty value.
  EXPECT_EQ("", Text(m3, "mime_type"));
  EXPECT_EQ("", Text(m3, "media_path"));
  EXPECT_EQ("", Text(m3, "media_backup_path"));
  EXPECT_EQ(0, Int(m3, "total_bytes"));
  EXPECT_EQ(0, Int(m3, "type"));

  const SmsInfoExtend& lonely = c[2];  // no chat_handle_join row
  EXPECT_EQ("self@example.com", Text(lonely.chat, "chat_identifier"));
  EXPECT_EQ(0, Int(lonely.chat, "is_group"));  // empty room name
  EXPECT_TRUE(lonely.members.empty());
  ASSERT_EQ(1u, lonely.messages.size());
  EXPECT_EQ("note to self", Text(lonely.messages[0], "text"));
  // M4 has 0 in both handle_id and other_handle, so no handle is found and from_id is filed empty.
  EXPECT_EQ("0", Text(lonely.messages[0], "handle_id"));
  EXPECT_EQ("", Text(lonely.messages[0], "from_id"));

  // M5 and M6 have no chat_message_join row. Each gets a conversation of its own, whose
  // chat_identifier and member carry the values of the message's handle, here handle 2.
  const SmsInfoExtend& lost = c[3];
  EXPECT_EQ("friend@example.com", Text(lost.chat, "chat_identifier"));
  EXPECT_EQ(0, Int(lost.chat, "is_group"));
  ASSERT_EQ(1u, lost.members.size());
  EXPECT_EQ("friend@example.com", Text(lost.members[0], "phone_number"));
  EXPECT_EQ("iMessage", Text(lost.members[0], "service"));
  ASSERT_EQ(1u, lost.messages.size());
  const TableBasic& m5 = lost.messages[0];
  EXPECT_EQ("lost", Text(m5, "text"));
  EXPECT_FALSE(HasText(m5, "attributedBody"));
  // 4294967301 is 2^32 + 5. Cut to 32 bits it would be 5, an id without a row, and attach_guid
  // would not be A3.
  EXPECT_EQ("A3", Text(m5, "attach_guid"));  // attachment id past 32 bits
  // Here the row exists but its filename is unusable, so both path names are absent; for M3, whose
  // attachment row is missing, they are present and empty.
  EXPECT_FALSE(HasText(m5, "media_path"));   // a filename without "/"
  EXPECT_FALSE(HasText(m5, "media_backup_path"));
  EXPECT_EQ(0, Int(m5, "type"));  // transfer_name without extension

  const SmsInfoExtend& nobody = c[4];  // handle 99 has no row
  EXPECT_EQ("", Text(nobody.chat, "chat_identifier"));
  // The conversation still gets a member record and keeps its message; just the values that come
  // from the handle are empty.
  EXPECT_EQ("", Text(nobody.members[0], "phone_number"));
  EXPECT_EQ("", Text(nobody.messages[0], "from_id"));
}

// Compares names together with their order, so a column added to, removed from or moved within one
// of the reader's lists shows up here.
TEST_F(SmsReaderTest, ChoosesTheAttachmentColumnsTheStoreHas) {
  struct Case {
    const char* what;
    Shape shape;
    bool belongNumber;
    std::vector<std::string> texts;     // attachment texts, after the message's
    std::vector<std::string> integers;  // after "date"
  };
  const std::vector<std::string> shortTexts = {"mime_type", "uti",        "transfer_name",    "attach_guid",
                                               "user_info", "media_path", "media_backup_path"};
  const std::vector<std::string> shortInts = {"created_date", "transfer_state", "is_outgoing", "total_bytes",
                                              "start_date",   "type"};
  // kCurrentOldAttach shows that the message columns and the attachment columns are chosen
  // independently: belong_number is present although the attachment list is the short one. Order
  // differs between lists too: hide_attachment comes before start_date in the middle one and after
  // is_sticker in the current one.
  const Case cases[] = {
      {"every column", Shape::kCurrent, true,
       {"mime_type", "uti", "transfer_name", "ck_record_id", "sr_ck_record_id", "attach_guid", "attach_original_guid",
        "user_info", "sticker_user_info", "attribution_info", "ck_server_change_token_blob",
        "sr_ck_server_change_token_blob", "media_path", "media_backup_path"},
       {"created_date", "transfer_state", "is_outgoing", "total_bytes", "start_date", "is_sticker", "hide_attachment",
        "ck_sync_state", "sr_ck_sync_state", "type"}},
      {"current messages, oldest attachments", Shape::kCurrentOldAttach, true, shortTexts, shortInts},
      {"middle", Shape::kMiddle, false,
       {"mime_type", "uti", "transfer_name", "attach_guid", "user_info", "sticker_user_info", "attribution_info",
        "media_path", "media_backup_path"},
       {"created_date", "transfer_state", "is_outgoing", "total_bytes", "hide_attachment", "start_date", "is_sticker",
        "type"}},
      {"oldest", Shape::kOldest, false, shortTexts, shortInts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SmsInfoExtend> conversations = Read(smsfixture::Store(c.shape));
    ASSERT_EQ(5u, conversations.size());
    const TableBasic& photo = conversations[0].messages[1];
    EXPECT_EQ(c.belongNumber, HasText(conversations[0].messages[0], "belong_number"));
    // Conversation 3 holds M5, which is in no chat, so the choice of message columns is checked
    // for chatless messages as well.
    EXPECT_EQ(c.belongNumber, HasText(conversations[3].messages[0], "belong_number"));
    // The number of message texts varies with belong_number, so the attachment part is found by
    // its first name instead of a fixed index. Without mime_type the index ends at the size, Names
    // returns an empty list and the comparison fails.
    size_t firstAttachText = 0;
    while (firstAttachText < photo.texts.size() && photo.texts[firstAttachText].first != "mime_type") ++firstAttachText;
    EXPECT_EQ(c.texts, Names(photo.texts, firstAttachText));
    EXPECT_EQ(c.integers, Names(photo.integers, 1));
    EXPECT_EQ(3000000000LL, Int(photo, "total_bytes"));
    EXPECT_EQ(1, Int(photo, "type"));
  }
}

TEST_F(SmsReaderTest, BackupPathFollowsTheLayout) {
  // SetUp switched subfolders on. The change has to come before Read, because the paths are built
  // while the store is read.
  has_subdirectory.store(false);
  std::vector<SmsInfoExtend> c = Read(smsfixture::Store(Shape::kCurrent));
  ASSERT_EQ(5u, c.size());
  std::string name = DeviceFileName2BackupName("MediaDomain", "Library/SMS/Attachments/ab/01/A1/IMG_0001.JPG");
  // Joined by hand, not with GetBackupFilePath, so the flat layout is pinned without relying on
  // that helper.
  EXPECT_EQ(backupDir_ + "/" + name, Text(c[0].messages[1], "media_backup_path"));
}

TEST_F(SmsReaderTest, JoinRowWithoutItsChatIsChatZero) {
  std::vector<SmsInfoExtend> c =
      Read(smsfixture::Store(Shape::kCurrent) + "INSERT INTO chat_handle_join VALUES (77, 1), (78, 2);");
  // Neither 77 nor 78 is a chat, so the two join rows fall together into one extra conversation: 5
  // + 1 = 6. It follows chats 1 and 2 and comes before chat 3, which has no members.
  ASSERT_EQ(6u, c.size());
  const SmsInfoExtend& missing = c[2];
  EXPECT_EQ("", Text(missing.chat, "chat_identifier"));
  EXPECT_EQ(2u, missing.members.size());  // both missing chats read as ROWID 0
  EXPECT_TRUE(missing.messages.empty());
}

TEST_F(SmsReaderTest, JoinRowWithoutItsMessageHidesNoChatlessMessage) {
  std::vector<SmsInfoExtend> c =
      Read(smsfixture::Store(Shape::kCurrent) + "INSERT INTO chat_message_join VALUES (1, NULL, 0);");
  // In SQL, NOT IN over a list that contains NULL is never true. A plain NOT IN on message_id
  // would therefore find no chatless message, and M5 and M6 would be lost.
  ASSERT_EQ(5u, c.size());  // the two messages in no chat are still read
  EXPECT_EQ(1u, c[3].messages.size());
  EXPECT_EQ(1u, c[4].messages.size());
}

TEST_F(SmsReaderTest, StopReturnsOne) {
  // Set before the read starts, so the stop is already waiting when the first row arrives.
  control_.word = kDealStop;
  Read(smsfixture::Store(Shape::kCurrent), 1);
  Read(smsfixture::Schema(Shape::kCurrent), 0);  // an empty store has no row to stop at
}

TEST_F(SmsReaderTest, FailuresBeforeAnyRow) {
  struct Case {
    const char* what;
    std::string sql;
    int expected;
  };
  // The second case has tables but no rows. With no chat to read messages for, its 3 shows that a
  // statement on message is tried even when there are no chats.
  const Case cases[] = {
      {"no chat_handle_join", "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY);", 3},
      {"no message table", smsfixture::Schema(Shape::kCurrent) + "DROP TABLE message;", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Read(c.sql, c.expected).empty());
  }
}

// The text of a message is computed per row (message is a view here) and
// fails for one row: its
// chat keeps what was read before it, and the other chats are read.
constexpr char kFailingMessageStore[] = R"sql(
  CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);
  CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT, room_name TEXT);
  CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);
  CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));
  CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER);
  CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT);
  CREATE TABLE raw_message (id INTEGER PRIMARY KEY, guid TEXT, raw TEXT, handle_id INTEGER);
  CREATE VIEW message AS SELECT id AS ROWID, guid, json(raw) AS text, handle_id, 0 AS other_handle,
    0 AS date, 'SMS' AS service, 0 AS is_from_me, 0 AS error, NULL AS attributedBody FROM raw_message;
  INSERT INTO handle VALUES (1, 'a', 'SMS');
  INSERT INTO chat VALUES (1, 'first', '', NULL), (2, 'second', '', NULL);
  INSERT INTO chat_handle_join VALUES (1, 1), (2, 1);
  INSERT INTO raw_message VALUES (1, 'ok', '"fine"', 1), (2, 'bad', 'not json', 1),
    (3, 'later', '"after"', 1), (4, 'other', '"other"', 1);
  INSERT INTO chat_message_join VALUES (1, 1), (1, 2), (1, 3), (2, 4);
)sql";

TEST_F(SmsReaderTest, ChatWhoseMessagesFailIsLoggedAndTheWalkGoesOn) {
  kit::LogCapture log;
  // json() accepts the statement and fails on the text 'not json' only when that row is computed,
  // which gives 6 and not 3.
  std::vector<SmsInfoExtend> c = Read(kFailingMessageStore, 6);
  ASSERT_EQ(2u, c.size());
  // Message 3 of this chat is valid but comes after the failing one, so it is not read.
  ASSERT_EQ(1u, c[0].messages.size());
  EXPECT_EQ("ok", Text(c[0].messages[0], "guid"));
  ASSERT_EQ(1u, c[1].messages.size());
  EXPECT_EQ("other", Text(c[1].messages[0], "guid"));
  EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 6, fail to search sms chat message, chat rowid : 1"));
}

TEST_F(SmsReaderTest, UnreadableAttachmentCostsOnlyItsFields) {
  // No attachment list prepares: every message stays, once, without
  // attachment fields, in chats and out of them; the result is 3.
  kit::LogCapture log;
  std::vector<SmsInfoExtend> c = Read(smsfixture::Store(Shape::kCurrent) + "DROP TABLE attachment;", 3);
  ASSERT_EQ(5u, c.size());
  // An intact store gives three entries here, M2 counting once per attachment. With no attachment
  // list it is kept once, which makes 1 + 1 = 2.
  ASSERT_EQ(2u, c[0].messages.size());
  EXPECT_EQ("M2", Text(c[0].messages[1], "guid"));
  EXPECT_FALSE(HasText(c[0].messages[1], "mime_type"));
  ASSERT_EQ(1u, c[3].messages.size());
  EXPECT_EQ("M5", Text(c[3].messages[0], "guid"));
  EXPECT_EQ(1u, log.Count(3, "ERROR CODE : 3, fail to search sms chat message, chat rowid : 1"));
}

TEST_F(SmsReaderTest, AnAttachmentTableThatDoesNotPrepareIsTriedOnce) {
  kit::TempStore store(smsfixture::Store(Shape::kCurrent) + "DROP TABLE attachment;", "sms.db");
  ASSERT_EQ("", store.error());
  // Every statement prepared on the store passes its SELECT through here.
  int selects = 0;
  // SQLite calls the authorizer while it compiles a statement, so the counter measures prepares,
  // not rows read. Returning SQLITE_OK lets the statement through unchanged.
  sqlite3_set_authorizer(
      store.db(),
      [](void* count, int action, const char*, const char*, const char*, const char*) {
        if (action == SQLITE_SELECT) ++*static_cast<int*>(count);
        return SQLITE_OK;
      },
      &selects);
  // Each pass makes a new reader, since the remembered failure belongs to the reader object and
  // not to the store.
  for (bool newSchema : {true, false}) {
    SCOPED_TRACE(newSchema ? "current lists" : "middle lists");
    SmsAttachmentReader reader(store.db(), backupDir_, newSchema);
    // Taken after construction, so the count below covers what the first Read prepares.
    const int before = selects;
    TableBasic first;
    EXPECT_EQ(3, reader.Read(1, first));
    const int tried = selects - before;
    EXPECT_GT(tried, 0);
    // Other ids and a repeat of the first one must give the remembered 3 and leave the record
    // empty.
    for (long long id : {2, 3, 1}) {
      TableBasic record;
      EXPECT_EQ(3, reader.Read(id, record));
      EXPECT_TRUE(record.texts.empty() && record.integers.empty());
    }
    // Unchanged since the first Read: the later calls prepared no further SELECT.
    EXPECT_EQ(tried, selects - before);
  }
  // selects is destroyed before store, which was declared earlier, so the callback holding its
  // address is removed first.
  sqlite3_set_authorizer(store.db(), nullptr, nullptr);
}

TEST_F(SmsReaderTest, ColumnsTheStoreLacksGiveEmptyFields) {
  // Another app version: an attachment table without mime_type, a message
  // table without error, a chat table without display_name.
  std::vector<SmsInfoExtend> c =
      Read(smsfixture::Store(Shape::kCurrent) +
           "ALTER TABLE attachment DROP COLUMN mime_type; ALTER TABLE message DROP COLUMN error;"
           "ALTER TABLE chat DROP COLUMN display_name;");
  ASSERT_EQ(5u, c.size());
  // Empty, not absent: the name is filed even when its column is missing. Read also expects 0
  // here, so a lacking column does not count as a failure.
  EXPECT_EQ("", Text(c[1].chat, "display_name"));
  EXPECT_EQ("chat123456", Text(c[1].chat, "chat_identifier"));
  ASSERT_EQ(3u, c[0].messages.size());
  EXPECT_EQ("", Text(c[0].messages[1], "mime_type"));
  // The other columns of the same row are still read, so one missing name does not cost the whole
  // attachment.
  EXPECT_EQ("IMG_0001.JPG", Text(c[0].messages[1], "transfer_name"));
  EXPECT_EQ("", Text(c[1].messages[0], "send_status"));
  EXPECT_EQ("group hi", Text(c[1].messages[0], "text"));
}

TEST_F(SmsReaderTest, JoinRowsWithoutTheirMessageAreNoMessages) {
  // A join table that outlived its messages: their ids are no messages.
  std::vector<SmsInfoExtend> c = Read(smsfixture::Store(Shape::kCurrent) +
                                      "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 50), (1, 51),"
                                      " (2, 52), (3, 53);");
  ASSERT_EQ(5u, c.size());
  // M1 once and M2 twice. Counting the stray ids 50 and 51 as messages would give 5.
  EXPECT_EQ(3u, c[0].messages.size());
  EXPECT_EQ(1u, c[1].messages.size());
  EXPECT_EQ(1u, c[2].messages.size());
  for (const SmsInfoExtend& conversation : c) {
    // guid is NOT NULL in the schema, so an empty one would mean a record made from a join row
    // alone.
    for (const TableBasic& message : conversation.messages) EXPECT_NE("", Text(message, "guid"));
  }
}

TEST_F(SmsReaderTest, AWalkThatBreaksPartWayCostsOnlyItsOwnRows) {
  struct Case {
    const char* what;
    std::string damage;
    std::vector<std::string> chats;  // chat_identifier of each conversation
  };
  const Case cases[] = {
      {"the chat join, at chat 2's second member", kit::FailingRowSql("chat_handle_join", "handle_id", 2),
       {"+12125550123", "chat123456", "self@example.com", "friend@example.com", ""}},
      {"the chats without members", kit::FailingRowSql("chat", "ROWID", 3),
       {"+12125550123", "chat123456", "friend@example.com", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::LogCapture log;
    // The damage is appended after the fixture's COMMIT, when tables and rows are already in
    // place.
    std::vector<SmsInfoExtend> conversations = Read(smsfixture::Store(Shape::kCurrent) + c.damage, 6);
    std::vector<std::string> chats;
    for (const SmsInfoExtend& conversation : conversations) chats.push_back(Text(conversation.chat, "chat_identifier"));
    EXPECT_EQ(c.chats, chats);
    EXPECT_TRUE(log.Contains("ERROR CODE : 6, fail to step sms chat", 3));
  }
}

TEST_F(SmsReaderTest, ADamagedIndexCostsNoMessage) {
  kit::TempDir dir;
  const std::string path = dir.Path("sms.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(path, smsfixture::Store(Shape::kCurrent)));
  // SQLite creates this index itself for PRIMARY KEY (chat_id, message_id). The table keeps its
  // own copy of the rows, so the messages can still be found without it.
  ASSERT_TRUE(kit::DestroyPagesOf(path, "sqlite_autoindex_chat_message_join_1"));
  // Opened after the pages are destroyed, so the connection has no intact page in its cache.
  kit::SqliteDb db(path);
  kit::LogCapture log;
  std::vector<SmsInfoExtend> c;
  // The result stays 6 although the counts below equal those of an intact store: the damage is
  // reported even when nothing is lost.
  EXPECT_EQ(6, SearchSMSHandleAndChatDataExtend(db.get(), nullptr, backupDir_, c));
  ASSERT_EQ(5u, c.size());
  EXPECT_EQ(3u, c[0].messages.size());
  EXPECT_EQ(1u, c[1].messages.size());
  EXPECT_EQ(1u, c[2].messages.size());
  EXPECT_TRUE(log.Contains("sms chat message: read again with CM from an intact copy", 3));
}

TEST_F(SmsReaderTest, SingleLookUps) {
  kit::TempStore store(smsfixture::Store(Shape::kCurrent), "sms.db");
  std::string id = "x", service = "y";
  EXPECT_EQ(0, SearchPhoneNumberDataExtend(store.db(), "2", id, service));
  EXPECT_EQ("friend@example.com", id);
  EXPECT_EQ("iMessage", service);
  // An unknown handle is no error. Both strings still hold the values of handle 2 at this point,
  // so the empty results show that they are overwritten.
  EXPECT_EQ(0, SearchPhoneNumberDataExtend(store.db(), "99", id, service));
  EXPECT_EQ("", id);
  EXPECT_EQ("", service);

  std::vector<long long> ids;
  EXPECT_EQ(0, SearchMessageAttachmentID(store.db(), "2", ids));
  // The ids are added to the list without clearing it: message 2 gives 1 and 2, then message 5
  // appends 4294967301.
  EXPECT_EQ(0, SearchMessageAttachmentID(store.db(), "5", ids));
  EXPECT_EQ((std::vector<long long>{1, 2, 4294967301LL}), ids);

  std::vector<TableBasic> messages;
  EXPECT_EQ(0, SearchSMSChatAndMessageDataExtend(store.db(), nullptr, "/b", "2", messages));
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("M3", Text(messages[0], "guid"));

  TableBasic record;
  EXPECT_EQ(0, SearchSMSAttachmentDataExtend(store.db(), nullptr, "/b", "4294967301", true, record));
  EXPECT_EQ("A3", Text(record, "attach_guid"));

  // A store without any of the tables, so the look-ups cannot prepare; the attachment record must
  // come back as empty as it went in.
  kit::TempStore empty("CREATE TABLE other (x);", "sms.db");
  EXPECT_EQ(3, SearchPhoneNumberDataExtend(empty.db(), "1", id, service));
  EXPECT_EQ(3, SearchMessageAttachmentID(empty.db(), "1", ids));
  TableBasic untouched;
  EXPECT_EQ(3, SearchSMSAttachmentDataExtend(empty.db(), nullptr, "/b", "1", true, untouched));
  EXPECT_TRUE(untouched.texts.empty() && untouched.integers.empty());
}

TEST(GetMediaBackupPath, LooksUpTheManifest) {
  kit::GlobalsGuard globals;
  has_subdirectory.store(true);
  kit::TempStore manifest(R"sql(
    CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
    INSERT INTO Files VALUES ('abcdef0000000000000000000000000000000000', 'MediaDomain', 'Library/SMS/a.jpg', 1, NULL),
                             ('', 'MediaDomain', 'Library/SMS/b.jpg', 1, NULL);
  )sql");
  std::string path = "x";
  EXPECT_EQ(0, GetMediaBackupPath(manifest.db(), "/b", "Library/SMS/a.jpg", path));
  // With subfolders on, the first two characters of the fileID name the folder: ab, then the full
  // name.
  EXPECT_EQ("/b/ab/abcdef0000000000000000000000000000000000", path);
  // An empty fileID gives an empty path, not the bare backup directory, and the call still returns
  // 0, as it does for a file not listed at all.
  EXPECT_EQ(0, GetMediaBackupPath(manifest.db(), "/b", "Library/SMS/b.jpg", path));
  EXPECT_EQ("", path);
  EXPECT_EQ(0, GetMediaBackupPath(manifest.db(), "/b", "none", path));
  EXPECT_EQ("", path);
  kit::TempStore other("CREATE TABLE x (y);");
  // Without a Files table the look-up returns 3, which sets an unusable manifest apart from a file
  // that is not in it.
  EXPECT_EQ(3, GetMediaBackupPath(other.db(), "/b", "a", path));
}

}  // namespace
