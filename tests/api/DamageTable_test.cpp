// The damage table's rows of the system readers and drivers (the chat rows
// are in their own file): each store breaks part way, and everything read
// before the damage and beside it reaches the host with a 69 of its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/DamageTable.h"

namespace {

using kit::BackupFile;
using kit::DamageCase;

// The same constant places the store in the backup and finds it again for damaging, so a row
// cannot break a different file from the one it built.
constexpr char kSmsPath[] = "Library/SMS/sms.db";

// The extra SQL runs after the sample's, when its tables and rows already exist, so a row can name
// a sample table and key to break. With no argument the store is the plain sample.
std::vector<BackupFile> SmsBackup(const std::string& extraSql = "") {
  return {BackupFile::Sql("HomeDomain", kSmsPath, kit::ReadSample("sms/sms.sql") + extraSql)};
}

// chat_identifier of every conversation of a Messages document, in order.
std::vector<std::string> Chats(const Json::Value& doc) {
  std::vector<std::string> chats;
  // Reading an absent key through a const Json::Value gives null, and a null list loops zero
  // times. A document without conversations therefore gives an empty vector, and the comparison
  // fails with a readable difference instead of a crash.
  for (const Json::Value& conversation : doc["SMS_content"]) chats.push_back(conversation["chat_identifier"].asString());
  return chats;
}

// The index is the conversation's place in the document, so callers first pin the order with Chats
// or the number of conversations. An index past the end reads as null and counts 0 messages. The
// cast picks JsonCpp's own index type for the overloaded operator.
size_t MessagesOf(const Json::Value& doc, size_t conversation) {
  return doc["SMS_content"][static_cast<Json::ArrayIndex>(conversation)]["content"].size();
}

constexpr char kBookPath[] = "Library/AddressBook/AddressBook.sqlitedb";

// The extra SQL goes into the address book alone; the image store beside it stays whole in each
// contact row.
std::vector<BackupFile> ContactBackup(const std::string& extraSql = "") {
  return {BackupFile::Sql("HomeDomain", kBookPath, kit::ReadSample("contacts/AddressBook.sql") + extraSql),
          BackupFile::Sql("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb",
                          kit::ReadSample("contacts/AddressBookImages.sql"))};
}

// The phone numbers of every contact, in order.
std::vector<std::vector<std::string>> PhonesOf(const Json::Value& doc) {
  std::vector<std::vector<std::string>> phones;
  for (const Json::Value& contact : doc["contacts_info"]) {
    // The contact gets its entry before its numbers are read, so one without a phone stays as an
    // empty list and the later contacts keep their positions.
    phones.emplace_back();
    for (const Json::Value& phone : contact["phone_info"]) phones.back().push_back(phone["phone_number"].asString());
  }
  return phones;
}

constexpr char kCalendarPath[] = "Library/Calendar/Calendar.sqlitedb";
constexpr char kReminderStore[] =
    "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite";

// "title" of every item under `list`.
std::vector<std::string> Titles(const Json::Value& doc, const char* list) {
  std::vector<std::string> titles;
  // An item without a title gives an empty string, so it still shows up in an exact comparison
  // instead of silently shortening the list.
  for (const Json::Value& item : doc[list]) titles.push_back(item["title"].asString());
  return titles;
}

// For rows where several stores feed one list: it asks only that a title is there, not where it
// stands or what else came.
bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Initialising this constant registers the rows before main runs, and the sample files are read at
// that moment too. A row whose SQL already breaks the store passes nullptr as its damage step.
// Otherwise the step returns "" when the damage was done and a reason when it was not, so a
// renamed table or index cannot turn the row into a test of an intact store.
const bool kSystemRows = kit::RegisterDamageCases({
    {"Messages_ChatJoinBreaksPartWay", SmsBackup(kit::FailingRowSql("chat_handle_join", "handle_id", 2)), nullptr,
     {kScanTypeMessages}, kMsgMessages, "sms", 6,
     [](const Json::Value& doc) {
       // Chat 2 broke at its second member; chat 3 (no members) and the
       // message in no chat are read after it.
       EXPECT_EQ((std::vector<std::string>{"+12125550123", "chat640213587", "ada@example.com", "+14155550142"}),
                 Chats(doc));
       EXPECT_EQ(2u, MessagesOf(doc, 0));
       EXPECT_EQ(3u, MessagesOf(doc, 1));
       EXPECT_EQ(1u, MessagesOf(doc, 2));
     }},
    {"Messages_MessageWalkBreaksPartWay", SmsBackup(kit::FailingRowSql("message", "ROWID", 2)), nullptr,
     {kScanTypeMessages}, kMsgMessages, "sms", 6,
     [](const Json::Value& doc) {
       // The pass over messages in no chat meets the damage before its one
       // message; every chat is read.
       ASSERT_EQ(3u, doc["SMS_content"].size());
       // The intact first chat has two messages, as the neighbouring rows show. With the walk
       // broken at ROWID 2 just one is left, while the chats after it are walked afresh and lose
       // nothing.
       EXPECT_EQ(1u, MessagesOf(doc, 0)) << "the message before the damage";
       EXPECT_EQ(3u, MessagesOf(doc, 1)) << "the later chats whole";
       EXPECT_EQ(1u, MessagesOf(doc, 2));
     }},
    {"Messages_DamagedIndex", SmsBackup(),
     [](const std::string& backup) {
       // SQLite makes up this name itself for the index behind a PRIMARY KEY or UNIQUE constraint,
       // so it cannot be found by searching the SQL for CREATE INDEX. The join's own rows are
       // untouched, which is why this row can demand every message.
       return kit::DestroyPagesOf(kit::DamagedFile(backup, "HomeDomain", kSmsPath),
                                  "sqlite_autoindex_chat_message_join_1")
                  ? ""
                  : "no such index";
     },
     {kScanTypeMessages}, kMsgMessages, "sms", 6,
     [](const Json::Value& doc) {
       // An assertion, because the counts below go by position. Four conversations means the one
       // for the message in no chat is here too, unlike in the row before.
       ASSERT_EQ(4u, doc["SMS_content"].size());
       EXPECT_EQ(2u, MessagesOf(doc, 0));
       EXPECT_EQ(3u, MessagesOf(doc, 1));
       EXPECT_EQ(1u, MessagesOf(doc, 2));
     }},
    {"Messages_HandleTableDamaged", SmsBackup(),
     [](const std::string& backup) {
       // Here the pages of a table are overwritten, not those of an index, so there is no second
       // place from which the handles could be read.
       return kit::DestroyPagesOf(kit::DamagedFile(backup, "HomeDomain", kSmsPath), "handle", '\xff') ? ""
                                                                                                  : "no such table";
     },
     {kScanTypeMessages}, kMsgMessages, "sms", 6,
     [](const Json::Value& doc) {
       // The handles only lend fields: every chat and message still comes
       // (the message in no chat is named by its handle).
       EXPECT_EQ((std::vector<std::string>{"+12125550123", "chat640213587", "ada@example.com", ""}), Chats(doc));
       EXPECT_EQ(2u, MessagesOf(doc, 0));
       EXPECT_EQ(3u, MessagesOf(doc, 1));
       EXPECT_EQ(1u, MessagesOf(doc, 2));
       // The fourth conversation has an empty name, yet its message must not be dropped along with
       // the name.
       EXPECT_EQ(1u, MessagesOf(doc, 3));
       // The message row itself stores handle_id, so it survives as "1". The address behind that
       // number stood in the handle table, so from_id has to be empty and not a wrong address.
       EXPECT_EQ("1", doc["SMS_content"][0]["content"][0]["handle_id"].asString());
       EXPECT_EQ("", doc["SMS_content"][0]["content"][0]["from_id"].asString()) << "a field of the handle";
     }},
    // 300 more messages in the first chat on small pages; a leaf of the
    // message table in their middle is overwritten.
    {"Messages_MessageLeafDamagedInTheMiddle",
     {BackupFile::Sql("HomeDomain", kSmsPath,
                      "PRAGMA page_size=512;" + kit::ReadSample("sms/sms.sql") + R"sql(
        WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 399)
        INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me)
          SELECT i, printf('7B2C3D4E-%04d-4E5F-8A9B-0C1D2E3F4A01', i), printf('later message %d', i), 1, 'SMS',
                 631500000000000000 + i, 0 FROM n;
        INSERT INTO chat_message_join (chat_id, message_id, message_date)
          SELECT 1, ROWID, date FROM message WHERE ROWID >= 100;
      )sql")},
     [](const std::string& backup) {
       const std::string store = kit::DamagedFile(backup, "HomeDomain", kSmsPath);
       const std::vector<int> leaves = kit::PagesOf(store, "message", "leaf");
       // The guard wants more than 10 leaves so that the one in the middle has intact leaves on
       // both sides; with 40 leaves, for example, it is index 20. An overwritten first or last
       // leaf would not show that reading resumes after the damage.
       return leaves.size() > 10 && kit::OverwritePage(store, leaves[leaves.size() / 2], '\xff') ? ""
                                                                                                 : "no such leaf";
     },
     {kScanTypeMessages}, kMsgMessages, "sms", 6,
     [](const Json::Value& doc) {
       ASSERT_EQ(4u, doc["SMS_content"].size()) << "every chat";
       // A 512-byte leaf holds a few of them; every message after it comes.
       const Json::Value& first = doc["SMS_content"][0]["content"];
       // Intact, this chat would hold 2 + 300 = 302 messages. The two bounds allow 291 to 301, so
       // between 1 and 11 are lost: at least one proves that the damage was met, and at most 11
       // that it stayed within about a leaf.
       EXPECT_GT(first.size(), 290u);
       EXPECT_LT(first.size(), 302u);
       bool last = false;
       // The flag stays true once the text is found. Message 399 has the highest ROWID, so it can
       // only arrive if the walk went on past the damaged leaf to the end of the table.
       for (const Json::Value& message : first) last = last || message["text"].asString() == "later message 399";
       EXPECT_TRUE(last) << "the messages after the damaged leaf";
       EXPECT_EQ(3u, MessagesOf(doc, 1));
       EXPECT_EQ(1u, MessagesOf(doc, 2));
     }},
    {"Contacts_DamagedValueIndex", ContactBackup(),
     [](const std::string& backup) {
       // Only the index is destroyed, so the values still stand in their table and every contact
       // must get its own, including both numbers of the second one.
       return kit::DestroyPagesOf(kit::DamagedFile(backup, "HomeDomain", kBookPath), "ABMultiValueRecordIDIndex")
                  ? ""
                  : "no such index";
     },
     {kScanTypeContacts}, kMsgContacts, "contact", 6,
     [](const Json::Value& doc) {
       EXPECT_EQ((std::vector<std::vector<std::string>>{
                     {"+1 (212) 555-0123"}, {"+44 7700 900123", "+44 20 7946 0958"}, {"(415) 555-0142"}}),
                 PhonesOf(doc));
       // A value of another kind is checked as well, so the row does not pass on phone numbers
       // alone.
       EXPECT_EQ("12 St James's Square", doc["contacts_info"][0]["address_info"][0]["Street"].asString());
     }},
    {"Contacts_ValueRowBreaks", ContactBackup(kit::FailingRowSql("ABMultiValue", "UID", 7)), nullptr,
     {kScanTypeContacts}, kMsgContacts, "contact", 6,
     [](const Json::Value& doc) {
       // The second person's walk breaks after its first number; the others
       // are whole.
       EXPECT_EQ((std::vector<std::vector<std::string>>{{"+1 (212) 555-0123"}, {"+44 7700 900123"}, {"(415) 555-0142"}}),
                 PhonesOf(doc));
       // Next to the intact list only +44 20 7946 0958 is missing. The third contact's e-mail
       // shows that the break ended one person's values and not the reading of values as a whole.
       EXPECT_EQ("grace@example.com", doc["contacts_info"][2]["email_info"][0]["email_address"].asString());
     }},
    {"Photos_LibraryBreaksPartWay",
     {BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite",
                      kit::ReadSample("photos/Photos.sql") + kit::FailingRowSql("ZGENERICASSET", "Z_PK", 3))},
     nullptr, {kScanTypePhotos}, kMsgPhotos, "photo", 6,
     [](const Json::Value& doc) {
       // The sample has four assets, as the rows below show, and the break at key 3 leaves the two
       // before it. The assertion stops the check before it indexes photos that did not come.
       ASSERT_EQ(2, doc["size"].asInt());
       EXPECT_EQ("IMG_0001.JPG", doc["photo_data"][0]["name"].asString());
       EXPECT_EQ("IMG_0002.MOV", doc["photo_data"][1]["name"].asString());
     }},
    {"Photos_LibraryCutByOneByte",
     {BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kit::ReadSample("photos/Photos.sql"))},
     [](const std::string& backup) {
       // One missing byte leaves the file shorter than its whole pages. The row demands all the
       // records and the error together: complete output does not excuse the damage from being
       // reported.
       return kit::CutFile(kit::DamagedFile(backup, "CameraRollDomain", "Media/PhotoData/Photos.sqlite"), 1)
                  ? ""
                  : "not cut";
     },
     {kScanTypePhotos}, kMsgPhotos, "photo", 6,
     [](const Json::Value& doc) { EXPECT_EQ(4, doc["size"].asInt()) << "every asset still reads"; }},
    // Cut inside its last page (the fourth asset's row): SQLite reads the
    // missing bytes as zeros and says nothing, so the store itself tells.
    {"Photos_LibraryCutInsideItsLastPage",
     {BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite",
                      "PRAGMA page_size=512;" + kit::ReadSample("photos/Photos.sql"))},
     [](const std::string& backup) {
       // The cut takes 256 bytes, half of a 512-byte page, so earlier pages keep all their bytes.
       return kit::CutFile(kit::DamagedFile(backup, "CameraRollDomain", "Media/PhotoData/Photos.sqlite"), 256)
                  ? ""
                  : "not cut";
     },
     {kScanTypePhotos}, kMsgPhotos, "photo", 6,
     [](const Json::Value& doc) {
       // The fourth asset sits on the cut page and may come or not, so the row sets a lower bound
       // of three. That bound also keeps the two positions below in range.
       ASSERT_LE(3u, doc["photo_data"].size());
       EXPECT_EQ("IMG_0001.JPG", doc["photo_data"][0]["name"].asString());
       EXPECT_EQ("IMG_0002.MOV", doc["photo_data"][1]["name"].asString());
     }},
    {"Books_ListCutShort",
     {BackupFile::Beside("BooksDomain", "Books.plist", "BooksDomain/Backup-Books.plist",
                         kit::ReadSample("books/Backup-Books.plist").substr(0, 200))},
     nullptr, {kScanTypeBooks}, kMsgBooks, "ibook", 7, nullptr, kit::DamageIntake::kBackupFolder,
     kit::ManifestKind::kManifestDb, 0},
    {"Calendar_ItemsBreakPartWay",
     {BackupFile::Sql("HomeDomain", kCalendarPath,
                      kit::ReadSample("calendar/Calendar.sql") + kit::FailingRowSql("CalendarItem", "ROWID", 3))},
     nullptr, {kScanTypeCalendar}, kMsgCalendar, "calendar", 6,
     [](const Json::Value& doc) {
       // An exact list: the two items before ROWID 3 arrive in order, and nothing from the damaged
       // row onwards.
       EXPECT_EQ((std::vector<std::string>{"Quarterly planning", "Bouldering"}), Titles(doc, "calendar_content"));
     }},
    {"Reminders_FirstStoreBreaksTheOthersRead",
     {BackupFile::Sql("HomeDomain", kReminderStore,
                      kit::ReadSample("reminders/Data.sql") + kit::FailingRowSql("ZREMCDOBJECT", "Z_PK", 12)),
      BackupFile::Sql("HomeDomain", "Library/Reminders/Container_v1/Stores/Data-B.sqlite",
                      kit::ReadSample("reminders/Data.sql") +
                          "UPDATE ZREMCDOBJECT SET ZTITLE1 = 'B ' || ZTITLE1, ZDACALENDARITEMUNIQUEIDENTIFIER = "
                          "'B' || ZDACALENDARITEMUNIQUEIDENTIFIER WHERE ZTITLE1 IS NOT NULL;"),
      BackupFile::Sql("HomeDomain", kCalendarPath,
                      kit::ReadSample("calendar/Calendar.sql") + kit::FailingRowSql("CalendarItem", "ROWID", 6))},
     nullptr, {kScanTypeReminders}, kMsgReminders, "reminder", 6,
     [](const Json::Value& doc) {
       // Three stores feed this list. The second is a copy of the first with "B " put before each
       // title and "B" before each identifier, so a title tells which store it came from and the
       // copies are not the same reminders.
       const std::vector<std::string> titles = Titles(doc, "reminder_content");
       EXPECT_TRUE(Has(titles, "B Pick up dry cleaning")) << "the intact store after the damaged one";
       EXPECT_TRUE(Has(titles, "B Book the flights"));
       EXPECT_TRUE(Has(titles, "Renew passport")) << "the older store's reminder before its damage";
     }},
    {"Notes_BodiesBreakPartWay",
     {BackupFile::Sql("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
                      kit::ReadSample("notes/NoteStore.sql") + kit::FailingRowSql("ZICNOTEDATA", "Z_PK", 3))},
     nullptr, {kScanTypeNotes}, kMsgNotes, "notes", 6,
     [](const Json::Value& doc) {
       EXPECT_EQ(2, doc["size"].asInt()) << "the notes before the damage";
       // A missing key reads as null, so this asks that the list is present at all; an empty one
       // passes.
       EXPECT_FALSE(doc["notes_media"].isNull()) << "the media list beside them";
     }},
    {"VoiceMemos_FirstStoreBreaksTheCloudStoreRead",
     {BackupFile::Sql("MediaDomain", "Media/Recordings/Recordings.db",
                      kit::ReadSample("voice_memos/Recordings.sql") + kit::FailingRowSql("ZRECORDING", "Z_PK", 2)),
      BackupFile::Sql("AppDomainGroup-group.com.apple.VoiceMemos.shared", "Recordings/CloudRecordings.db",
                      kit::ReadSample("voice_memos/CloudRecordings.sql"))},
     nullptr, {kScanTypeVoiceMemos}, kMsgVoiceMemos, "voice memo", 6, nullptr, kit::DamageIntake::kFileList,
     kit::ManifestKind::kManifestDb, 1, kit::BackupLayout::kSubfolders,
     // The two stores go out in one document or one each, as they are dealt.
     [](const std::vector<Json::Value>& docs) {
       // The labels of all documents are pooled and sorted before the comparison, because neither
       // the split into documents nor their order is fixed.
       std::vector<std::string> labels;
       for (const Json::Value& doc : docs) {
         for (const Json::Value& item : doc["voice_memos_items"]) labels.push_back(item["label"].asString());
       }
       std::sort(labels.begin(), labels.end());
       EXPECT_EQ((std::vector<std::string>{"Band practice", "Lecture notes"}), labels);
     }},
    {"CallHistory_RowsBreakPartWay",
     {BackupFile::Sql("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                      kit::ReadSample("callhistory/CallHistory.sql") + kit::FailingRowSql("ZCALLRECORD", "Z_PK", 3))},
     nullptr, {kScanTypeCallHistory}, kMsgCallHistory, "callhistory", 6,
     [](const Json::Value& doc) { EXPECT_EQ(2, doc["size"].asInt()); }},
    {"Voicemail_RowsBreakPartWay",
     {BackupFile::Sql("HomeDomain", "Library/Voicemail/voicemail.db",
                      kit::ReadSample("voicemail/voicemail.sql") + kit::FailingRowSql("voicemail", "ROWID", 2))},
     nullptr, {kScanTypeVoicemail}, kMsgVoicemail, "voice mail", 6,
     [](const Json::Value& doc) { EXPECT_EQ(1, doc["size"].asInt()); }},
    {"SafariHistory_VisitsBreakPartWay",
     {BackupFile::Sql("AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
                      kit::ReadSample("safari_history/History.sql") +
                          kit::FailingRowSql("history_visits", "id", 2))},
     nullptr, {kScanTypeSafariHistory}, kMsgSafariHistory, "safari hisotry", 6,
     [](const Json::Value& doc) {
       // The visits table breaks under the second page's look-up: every page
       // still goes out, those whose visit could not be read without title.
       EXPECT_EQ(3, doc["size"].asInt());
     }},
    {"Safari_BookmarksBreakPartWay",
     {BackupFile::Sql("HomeDomain", "Library/Safari/Bookmarks.db",
                      kit::ReadSample("safari/Bookmarks.sql") + kit::FailingRowSql("bookmarks", "id", 7))},
     nullptr, {kScanTypeSafari}, kMsgSafari, "safari", 6,
     [](const Json::Value& doc) {
       // Both titles come from before the bookmark with id 7, in the document's order.
       EXPECT_EQ((std::vector<std::string>{"Weather forecast", "Lentil soup"}), Titles(doc, "safari_content"));
     }},
    {"OtherNotes_NotesBreakPartWay",
     {BackupFile::Sql("HomeDomain", "Library/Notes/notes.sqlite",
                      kit::ReadSample("other_notes/notes.sql") + kit::FailingRowSql("ZNOTE", "Z_PK", 2)),
      BackupFile::Bytes("HomeDomain", "Library/Preferences/com.apple.mobilenotes.plist",
                        kit::ReadSample("other_notes/com.apple.mobilenotes.plist"))},
     nullptr, {kScanTypeOtherNotes}, kMsgOtherNotes, "other_note", 6,
     [](const Json::Value& doc) {
       // The row after this one gets two notes from the same sample, so one note here is exactly
       // the loss to expect from a break at key 2.
       ASSERT_EQ(1, doc["size"].asInt());
       EXPECT_EQ("Packing list", doc["notes"][0]["title"].asString());
     }},
    // Tables that only lend fields to the records: a damaged one costs those
    // fields, never the records.
    {"OtherNotes_AccountTableDamaged",
     {BackupFile::Sql("HomeDomain", "Library/Notes/notes.sqlite", kit::ReadSample("other_notes/notes.sql")),
      BackupFile::Bytes("HomeDomain", "Library/Preferences/com.apple.mobilenotes.plist",
                        kit::ReadSample("other_notes/com.apple.mobilenotes.plist"))},
     [](const std::string& backup) {
       // The notes' own table stays whole and only the account table is overwritten, so a reader
       // that joins the two must not drop notes whose account is unreadable.
       return kit::DestroyPagesOf(kit::DamagedFile(backup, "HomeDomain", "Library/Notes/notes.sqlite"), "ZACCOUNT",
                                  '\xff')
                  ? ""
                  : "no such table";
     },
     {kScanTypeOtherNotes}, kMsgOtherNotes, "other_note", 6,
     [](const Json::Value& doc) {
       // Both notes are required, against one in the row above, where the note table itself broke.
       ASSERT_EQ(2, doc["size"].asInt());
       EXPECT_EQ("Packing list", doc["notes"][0]["title"].asString());
     }},
    {"Photos_AttributesTableDamaged",
     {BackupFile::Sql("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kit::ReadSample("photos/Photos.sql"))},
     [](const std::string& backup) {
       // The asset rows are in another table and stay readable, so all four photos remain due.
       return kit::DestroyPagesOf(kit::DamagedFile(backup, "CameraRollDomain", "Media/PhotoData/Photos.sqlite"),
                                  "ZADDITIONALASSETATTRIBUTES", '\xff')
                  ? ""
                  : "no such table";
     },
     {kScanTypePhotos}, kMsgPhotos, "photo", 6,
     [](const Json::Value& doc) {
       ASSERT_EQ(4, doc["size"].asInt()) << "every asset";
       EXPECT_EQ("IMG_0001.JPG", doc["photo_data"][0]["name"].asString());
     }},
    {"Manifest_MbdbCutShort",
     {BackupFile::Sql("HomeDomain", kSmsPath, kit::ReadSample("sms/sms.sql")),
      BackupFile::Sql("HomeDomain", kBookPath, kit::ReadSample("contacts/AddressBook.sql"))},
     [](const std::string& backup) {
       // Cut inside the address book's record: the Messages store listed
       // before it still reaches the package.
       const std::string path = backup + "/Manifest.mbdb";
       const std::string bytes = kit::ReadFile(path);
       // The last place where the path occurs is taken, so all that precedes it, the Messages
       // record included, stays in the file.
       const size_t second = bytes.rfind("Library/AddressBook");
       // The npos test has to come first: npos + 4 wraps round to 3 and would leave a manifest of
       // three bytes. When found, the cut keeps "Libr" of the path, so the file ends in the middle
       // of a string and not neatly between two records.
       return second != std::string::npos && kit::WriteFile(path, bytes.substr(0, second + 4)) ? "" : "no record";
     },
     {kScanTypeMessages, kScanTypeContacts}, kMsgMessages, "manifest", 6,
     [](const Json::Value& doc) { EXPECT_EQ(4, doc["size"].asInt()); }, kit::DamageIntake::kBackupFolder,
     kit::ManifestKind::kManifestMbdb, 1, kit::BackupLayout::kFlat},
    {"Manifest_BrokenDbStoodInForByTheMbdb",
     {BackupFile::Sql("HomeDomain", kSmsPath, kit::ReadSample("sms/sms.sql"))},
     [](const std::string& backup) {
       // The 8192 equal bytes do not begin with SQLite's file header, so the library answers
       // SQLITE_NOTADB, the code this row expects. The Manifest.mbdb that the backup was built
       // with stands beside it and lists the Messages store.
       return kit::WriteFile(backup + "/Manifest.db", std::string(8192, '\x5a')) ? "" : "not written";
     },
     {kScanTypeMessages}, kMsgMessages, "manifest", SQLITE_NOTADB,
     [](const Json::Value& doc) { EXPECT_EQ(4, doc["size"].asInt()); }, kit::DamageIntake::kBackupFolder,
     kit::ManifestKind::kManifestMbdb, 1, kit::BackupLayout::kSubfolders},
});

}  // namespace
