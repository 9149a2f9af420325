// Deleted records of every searched type reaching the host: a backup whose
// store holds live rows, rows deleted in the main file and rows deleted in
// its write-ahead log (as a phone leaves them, secure_delete off), scanned
// through the entry points with the companion layer's own searches. The
// deleted records arrive tagged "deleted", merged where the filter merges
// them; live records stay as they were; nothing is reported as an error;
// the backup keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/NoteBodyKit.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/StoreLogs.h"
#include "kit/TestKit.h"

namespace {

// One store of the backup: built from `sql` (deletions there reach the
// main file), then `logSql` runs with its changes left in the "-wal".
struct Store {
  // The domain and the relative path together identify a file in the backup; Build uses the pair
  // both to list the file and to find where its bytes go.
  std::string domain;
  std::string relativePath;
  std::string sql;
  // May be empty when a store has nothing to leave in its log, as for the address book's image
  // store.
  std::string logSql;
};

// One search's case: the stores, the type the host wants, the document's
// code and list key, and what the deleted side must bring.
struct TypeCase {
  // Names the case in the trace of a failure, since one test runs through all the cases in a loop.
  const char* what;
  // Says which search a test replaces or restores. It is separate from the scan type below, which
  // says what the host asks for.
  ScanDataType search;
  ScanType type;
  CallbackTypeExtend code;
  // With false it gives the sample alone, with true the sample plus rows that are then deleted. It
  // builds new stores on each call, so a test may change what it gets.
  std::function<std::vector<Store>(bool withDeletions)> stores;
  // Both documents come from the same backup, first with an empty search answer and then with the
  // real search. Any difference between them is therefore the search's doing.
  std::function<void(const Json::Value& merged, const Json::Value& live)> check;
  std::vector<kit::BackupFile> others = {};  // the type's other files
};

// With secure_delete on, SQLite overwrites deleted content with zeros, and nothing would be left
// in the main file to find. It has to run before the deletions, so it is put in front of the
// sample SQL.
constexpr char kNoSecureDelete[] = "PRAGMA secure_delete=0;\n";

// Gives an SQL blob literal holding the gzip-compressed note document in hex, ready to be joined
// into an INSERT.
std::string NoteBody(const std::string& text) { return "X'" + kit::Hex(kit::GzipCompress(kit::NoteDocument(text))) + "'"; }

// The objects of `list` tagged "deleted" that `live` (the same list
// without the search) does not hold: a reader tags some records "deleted"
// itself (a note in Recently Deleted, a reminder marked for deletion).
std::vector<Json::Value> Deleted(const Json::Value& list, const Json::Value& live) {
  std::vector<Json::Value> out;
  for (const Json::Value& item : list) {
    // The object test comes first because looking up a key in a string or number is an error in
    // JsonCpp. An object without a tag reads as "" and is passed over.
    if (!item.isObject() || item["tag"].asString() != "deleted") continue;
    bool known = false;
    // Whole objects are compared, so a record tagged "deleted" that differs from its live form in
    // a single field counts as added. When `live` is null this loop does not run and every tagged
    // record is returned, which the message checks use.
    for (const Json::Value& was : live) known = known || was == item;
    if (!known) out.push_back(item);
  }
  return out;
}

// How often each value of `key` stands in the objects of `list`.
std::map<std::string, int> Counts(const Json::Value& list, const char* key) {
  std::map<std::string, int> counts;
  for (const Json::Value& item : list) {
    // An object without the key is left out instead of being counted under "". Two objects with
    // the same url, for example, give that url the count 2.
    if (item.isObject() && item.isMember(key)) ++counts[item[key].asString()];
  }
  return counts;
}

// Every value of `key` of `live` stands as often as it did without the
// search, and none of those that the search added is one of them.
void ExpectLiveOnce(const Json::Value& merged, const Json::Value& live, const char* key) {
  // Taken from the live document with nothing filtered out, so it includes records that the reader
  // itself tagged "deleted".
  const std::map<std::string, int> before = Counts(live, key);
  std::map<std::string, int> after;
  for (const Json::Value& item : merged) {
    if (!item.isObject() || !item.isMember(key)) continue;
    // The tag alone does not decide. A tagged record is taken as added only if Deleted returns it
    // too; one that was already in the live document is counted like any other.
    bool added = item["tag"].asString() == "deleted";
    if (added) {
      added = false;
      for (const Json::Value& d : Deleted(merged, live)) added = added || d == item;
    }
    if (!added) ++after[item[key].asString()];
  }
  // Comparing the maps catches losses and repeats alike: a guid counted once before and twice
  // after fails, and so does one that has gone.
  EXPECT_EQ(before, after);
}

// All messages of all conversations.
Json::Value AllMessages(const Json::Value& doc) {
  // Starts as an array and not as null, so a document without messages gives an empty list. The
  // conversations are flattened in order, so a count does not depend on which one a message is in.
  Json::Value all(Json::arrayValue);
  for (const Json::Value& chat : doc["SMS_content"]) {
    for (const Json::Value& m : chat["content"]) all.append(m);
  }
  return all;
}

// Returns a pointer into `doc`, valid only as long as that document lives, or null when nothing
// matches; callers assert on it before use.
const Json::Value* Conversation(const Json::Value& doc, const std::string& identifier, bool deleted) {
  for (const Json::Value& chat : doc["SMS_content"]) {
    // Two yes-or-no values are compared: with `deleted` false a chat without the tag matches, with
    // true only a tagged one does. A live conversation therefore cannot pass for one that was
    // brought back whole.
    if (chat["chat_identifier"].asString() == identifier && (chat["tag"].asString() == "deleted") == deleted) {
      return &chat;
    }
  }
  return nullptr;
}

std::vector<std::string> Texts(const std::vector<Json::Value>& items, const char* key) {
  std::vector<std::string> out;
  for (const Json::Value& item : items) out.push_back(item[key].asString());
  // Sorted, so an expected list does not depend on the order in which records were found. The
  // lists in the checks must be written in sorted order for the same reason: DEL-NEW-59 stands
  // before DEL-OLD-50.
  std::sort(out.begin(), out.end());
  return out;
}

// The cases share one pattern: rows are added to the sample, some are deleted in the same SQL and
// the others in the log's SQL. The first kind survives only as leftovers in the main file. The
// second kind is still whole there and is gone only once the log is applied. A case without
// deletions leaves both additions out.
std::vector<TypeCase> Cases() {
  std::vector<TypeCase> cases;

  cases.push_back({"messages", kScanMessages, kScanTypeMessages, kMsgMessages,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("sms/sms.sql");
                     std::string log;
                     if (withDeletions) {
                       // Messages 10 and 14 are deleted here and 11 to 13 are kept for the log.
                       // Message 10 loses its join row too, so its link to chat 1 has to be
                       // recovered as well. Message 14 never had a join row, and its handle 4 is
                       // all that places it.
                       sql += R"sql(
INSERT INTO handle (ROWID, id, service) VALUES (9, 'zoe@example.com', 'iMessage');
INSERT INTO chat (ROWID, guid, chat_identifier, service_name, room_name) VALUES
  (9, 'iMessage;+;chat99', 'chat99', 'iMessage', 'chat99');
INSERT INTO message (ROWID, guid, text, handle_id, other_handle, service, error, date, is_from_me,
  destination_caller_id, cache_roomnames) VALUES
  (10, 'DEL-MAIN-10', 'Deleted from the main file', 1, 0, 'SMS', 0, 631500000000000000, 0, '+15550100', NULL),
  (11, 'DEL-LOG-11', 'Deleted in the log', 3, 0, 'iMessage', 0, 631500060000000000, 0, '+15550100',
   'chat640213587'),
  (12, 'DEL-CHAT-12', 'A chat deleted whole', 9, 0, 'iMessage', 0, 631500120000000000, 0, '+15550100', 'chat99'),
  (13, 'DEL-CHAT-13', 'and all of it', 0, 0, 'iMessage', 0, 631500180000000000, 1, '+15550100', 'chat99'),
  (14, 'DEL-ALONE-14', 'In no chat', 4, 0, 'SMS', 0, 631500240000000000, 0, '+15550100', NULL);
INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (1, 10, 631500000000000000),
  (2, 11, 631500060000000000), (9, 12, 631500120000000000), (9, 13, 631500180000000000);
DELETE FROM message WHERE ROWID IN (10, 14);
DELETE FROM chat_message_join WHERE message_id = 10;
)sql";
                       // Chat 9 goes completely: its messages, their join rows, the chat and the
                       // handle. Message 11 leaves a group that itself stays live.
                       log = R"sql(
DELETE FROM message WHERE ROWID IN (11, 12, 13);
DELETE FROM chat_message_join WHERE message_id IN (11, 12, 13);
DELETE FROM chat WHERE ROWID = 9;
DELETE FROM handle WHERE ROWID = 9;
)sql";
                     }
                     return std::vector<Store>{{"HomeDomain", "Library/SMS/sms.db", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     // Goes by guid over all conversations together, so a live message must still
                     // stand once wherever the merge has put the deleted ones.
                     ExpectLiveOnce(AllMessages(merged), AllMessages(live), "guid");
                     const Json::Value* one = Conversation(merged, "+12125550123", false);
                     ASSERT_NE(nullptr, one);
                     // A null live list makes every tagged message in this chat count, so the
                     // check also rules out a second one that does not belong here.
                     EXPECT_EQ((std::vector<std::string>{"DEL-MAIN-10"}), Texts(Deleted((*one)["content"], Json::Value()), "guid"))
                         << "into its live chat";
                     const Json::Value* group = Conversation(merged, "chat640213587", false);
                     ASSERT_NE(nullptr, group);
                     const std::vector<Json::Value> fromLog = Deleted((*group)["content"], Json::Value());
                     // Asserted before the element is read. Chat 2, the group, may receive only
                     // message 11.
                     ASSERT_EQ(1u, fromLog.size());
                     EXPECT_EQ("DEL-LOG-11", fromLog[0]["guid"].asString());
                     EXPECT_EQ("Deleted in the log", fromLog[0]["text"].asString());
                     // The stored date is in nanoseconds from the start of 2001. 631500060 seconds
                     // are 7309 days and 2460 seconds, which gives 5 January 2021, 00:41:00 UTC.
                     EXPECT_EQ("01-05-2021 00:41:00", fromLog[0]["send_date"].asString());
                     // Asks for the tagged conversation, since no live chat of that name is left.
                     const Json::Value* gone = Conversation(merged, "chat99", true);
                     ASSERT_NE(nullptr, gone) << "the chat deleted whole comes back as one conversation";
                     // Message 13 was sent by the owner and has handle 0, so it can join message
                     // 12 only through their chat and not through a sender.
                     EXPECT_EQ((std::vector<std::string>{"DEL-CHAT-12", "DEL-CHAT-13"}),
                               Texts(Deleted((*gone)["content"], Json::Value()), "guid"));
                     const Json::Value* alone = Conversation(merged, "+14155550142", false);
                     ASSERT_NE(nullptr, alone) << "the live conversation of the handle's messages in no chat";
                     // Message 14 has to land in the conversation that already exists for handle
                     // 4, and not open another one beside it.
                     EXPECT_EQ((std::vector<std::string>{"DEL-ALONE-14"}),
                               Texts(Deleted((*alone)["content"], Json::Value()), "guid"));
                   }});

  cases.push_back({"contacts", kScanContacts, kScanTypeContacts, kMsgContacts,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("contacts/AddressBook.sql");
                     std::string log;
                     if (withDeletions) {
                       // The leading semicolon ends the sample's last statement if that was left
                       // open; where it was not, SQLite accepts an empty statement. Person 10 is
                       // deleted here with both values, while person 11 stays until the log.
                       sql += R"sql(;
INSERT INTO ABPerson (ROWID, First, Last, Organization) VALUES (10, 'Edsger', 'Dijkstra', 'Eindhoven'),
  (11, 'Barbara', 'Liskov', 'MIT');
INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES
  (100, 10, 3, 0, 1, '+31 40 247 9111'), (101, 10, 4, 0, 3, 'ewd@example.nl'), (110, 11, 3, 0, 3, '+1 617 253 0001');
DELETE FROM ABPerson WHERE ROWID = 10;
DELETE FROM ABMultiValue WHERE record_id = 10;
)sql";
                       // The values go together with the person, so they can be attached to her
                       // again only by their record_id.
                       log = "DELETE FROM ABPerson WHERE ROWID = 11; DELETE FROM ABMultiValue WHERE record_id = 11;";
                     }
                     return std::vector<Store>{
                         {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", sql, log},
                         {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb",
                          kit::ReadSample("contacts/AddressBookImages.sql"), ""}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     // Contacts are told apart by id, since names and numbers may repeat.
                     ExpectLiveOnce(merged["contacts_info"], live["contacts_info"], "id");
                     const std::vector<Json::Value> deleted = Deleted(merged["contacts_info"], live["contacts_info"]);
                     // Deleted in the log: the person with the values joined by record id.
                     bool barbara = false;
                     // Names and numbers are collected over all deleted contacts. The checks after
                     // the loop can then find a number whether or not it came attached to its
                     // owner.
                     std::vector<std::string> firsts, phones;
                     for (const Json::Value& person : deleted) {
                       firsts.push_back(person["first"].asString());
                       for (const Json::Value& phone : person["phone_info"]) phones.push_back(phone["phone_number"].asString());
                       if (person["first"].asString() == "Barbara") {
                         // The flag shows that this branch ran; without it the two checks below
                         // would be skipped unnoticed if she did not arrive.
                         barbara = true;
                         EXPECT_EQ("+1 617 253 0001", person["phone_info"][0]["phone_number"].asString());
                         EXPECT_EQ("MIT", person["organization"].asString());
                       }
                     }
                     EXPECT_TRUE(barbara);
                     // Deleted in the main file: the person and his values reach the host,
                     // with him when the carve kept his rowid.
                     EXPECT_NE(firsts.end(), std::find(firsts.begin(), firsts.end(), "Edsger"));
                     EXPECT_NE(phones.end(), std::find(phones.begin(), phones.end(), "+31 40 247 9111"));
                     // The document's own count must grow by exactly the added records. Three live
                     // contacts and two added give 5; if a value came back as a separate contact,
                     // three added would give 6.
                     EXPECT_EQ(live["size"].asInt() + static_cast<int>(deleted.size()), merged["size"].asInt());
                   }});

  cases.push_back({"call history", kScanCallHistory, kScanTypeCallHistory, kMsgCallHistory,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("callhistory/CallHistory.sql");
                     std::string log;
                     if (withDeletions) {
                       // Call 10 is deleted in the main file and call 11 stays for the log. Each
                       // has an identifier of its own, so the check can tell the two ways of
                       // recovery apart.
                       sql += R"sql(;
INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZANSWERED, ZCALLTYPE, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS,
  ZLOCATION, ZSERVICE_PROVIDER, ZUNIQUE_ID, ZLOCALPARTICIPANTUUID) VALUES
  (10, 2, 1, 1, 1, 1, 694500000, 20, '+1 (212) 555-0199', 'New York, NY', 'com.apple.Telephony', 'DEL-CALL-10',
   '8E5B2C1D-3F4A-4B6C-8D7E-9F0A1B2C3D4E'),
  (11, 2, 1, 0, 1, 0, 694500600, 0, '+44 7700 900999', 'United Kingdom', 'com.apple.Telephony', 'DEL-CALL-11',
   '8E5B2C1D-3F4A-4B6C-8D7E-9F0A1B2C3D4E');
DELETE FROM ZCALLRECORD WHERE Z_PK = 10;
)sql";
                       log = "DELETE FROM ZCALLRECORD WHERE Z_PK = 11;";
                     }
                     return std::vector<Store>{{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ExpectLiveOnce(merged["callhistory_records"], live["callhistory_records"], "uuid");
                     const std::vector<Json::Value> deleted = Deleted(merged["callhistory_records"], live["callhistory_records"]);
                     // Exactly two: a call that was found both in the main file and in the log
                     // would show up here as a third.
                     ASSERT_EQ(2u, deleted.size());
                     EXPECT_EQ((std::vector<std::string>{"DEL-CALL-10", "DEL-CALL-11"}), Texts(deleted, "uuid"));
                     for (const Json::Value& call : deleted) {
                       if (call["uuid"].asString() != "DEL-CALL-10") continue;
                       // 694500000 seconds from the start of 2001 are 8038 days and 16800 seconds:
                       // 4 January 2023, 04:40:00 UTC.
                       EXPECT_EQ("01-04-2023 04:40:00", call["datetime"].asString());
                       // The row stores "+1 (212) 555-0199"; a recovered call has to arrive with
                       // the spaces and punctuation gone.
                       EXPECT_EQ("+12125550199", call["address"].asString());
                       EXPECT_EQ("1", call["flags"].asString());
                     }
                   }});

  cases.push_back({"notes", kScanNotes, kScanTypeNotes, kMsgNotes,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("notes/NoteStore.sql");
                     std::string log;
                     if (withDeletions) {
                       // Each note is two rows, the entry with title and snippet and a compressed
                       // body that points to it through ZNOTE. The two rows of note 30 are deleted
                       // together here, so both have to be recovered and joined again.
                       sql += ";\nINSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, "
                              "ZIDENTIFIER, ZFOLDER, ZACCOUNT3) VALUES (30, 12, 'Packing list', 'Passport, charger', "
                              "631500000, 'DEL-NOTE-30', 2, 1), (31, 12, 'Draft', 'Dear Sir', 631500060, 'DEL-NOTE-31', 2, 1);\n"
                              "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) VALUES (30, 9, 1, 30, " +
                              NoteBody("Packing list\nPassport, charger") + "), (31, 9, 1, 31, " +
                              NoteBody("Draft\nDear Sir") + ");\n"
                              "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK = 30; DELETE FROM ZICNOTEDATA WHERE ZNOTE = 30;";
                       // Note 31 loses both its rows in the log, by the same pair of keys.
                       log = "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK = 31; DELETE FROM ZICNOTEDATA WHERE ZNOTE = 31;";
                     }
                     return std::vector<Store>{{"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ExpectLiveOnce(merged["notes"], live["notes"], "id");
                     const std::vector<Json::Value> deleted = Deleted(merged["notes"], live["notes"]);
                     // Two notes and not four: an entry and its body must arrive as one record.
                     ASSERT_EQ(2u, deleted.size());
                     EXPECT_EQ((std::vector<std::string>{"Draft", "Packing list"}), Texts(deleted, "title"));
                     for (const Json::Value& note : deleted) {
                       if (note["title"].asString() != "Packing list") continue;
                       EXPECT_EQ("Passport, charger", note["snippet"].asString());
                       EXPECT_EQ("01-05-2021 00:40:00", note["datetime"].asString());
                       // The text was stored as a compressed blob, so getting it back takes intact
                       // bytes, decompression and the note decoder. A title and snippet alone
                       // could have come from the entry's row.
                       EXPECT_EQ("Packing list\nPassport, charger", note["content"][0]["content_data"].asString())
                           << "its body decoded";
                     }
                   }});

  cases.push_back({"calendar", kScanCalendar, kScanTypeCalendar, kMsgCalendar,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("calendar/Calendar.sql");
                     std::string log;
                     if (withDeletions) {
                       // Event 40 has a set start and end and is deleted here. Event 41 is an
                       // all-day one with a NULL description and is left to the log.
                       sql += R"sql(;
INSERT INTO CalendarItem (ROWID, summary, description, start_date, end_date, all_day, calendar_id, unique_identifier,
  entity_type, priority, location_id) VALUES
  (40, 'Dentist', 'Bring the card', 631500000, 631503600, 0, 1, 'DEL-EVENT-40', 2, 0, 0),
  (41, 'Offsite', NULL, 631600000, 631686400, 1, 1, 'DEL-EVENT-41', 2, 0, 0);
DELETE FROM CalendarItem WHERE ROWID = 40;
)sql";
                       log = "DELETE FROM CalendarItem WHERE ROWID = 41;";
                     }
                     return std::vector<Store>{{"HomeDomain", "Library/Calendar/Calendar.sqlitedb", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ExpectLiveOnce(merged["calendar_content"], live["calendar_content"], "unique_identifier");
                     const std::vector<Json::Value> deleted = Deleted(merged["calendar_content"], live["calendar_content"]);
                     ASSERT_EQ(2u, deleted.size());
                     // Both events are found by identifier; the fields below are checked only for
                     // the one recovered from the main file.
                     EXPECT_EQ((std::vector<std::string>{"DEL-EVENT-40", "DEL-EVENT-41"}),
                               Texts(deleted, "unique_identifier"));
                     for (const Json::Value& event : deleted) {
                       if (event["unique_identifier"].asString() != "DEL-EVENT-40") continue;
                       EXPECT_EQ("Dentist", event["title"].asString());
                       EXPECT_EQ("01-05-2021 00:40:00", event["start_date_time"].asString());
                       // The end is stored 3600 seconds after the start, so it must come out
                       // exactly one hour later.
                       EXPECT_EQ("01-05-2021 01:40:00", event["end_date_time"].asString());
                       // The event row holds only calendar_id 1. The name comes from the
                       // calendar's own row, which was not deleted, so a deleted event has to be
                       // joined with live data.
                       EXPECT_EQ("Work", event["list"].asString());
                     }
                   }});

  cases.push_back({"reminders", kScanReminders, kScanTypeReminders, kMsgReminders,
                   [](bool withDeletions) {
                     std::string calendar = kNoSecureDelete + kit::ReadSample("calendar/Calendar.sql");
                     std::string reminders = kNoSecureDelete + kit::ReadSample("reminders/Data.sql");
                     // The two stores split the work: the calendar store loses its reminder in the
                     // log and the newer one in its main file. remindersLog therefore stays empty.
                     std::string calendarLog, remindersLog;
                     if (withDeletions) {
                       // This is the table that also holds the calendar events. The reminder has
                       // entity_type 3 where the events of the calendar case have 2, and that
                       // column decides which list a row belongs to.
                       calendar += R"sql(;
INSERT INTO CalendarItem (ROWID, summary, start_date, calendar_id, unique_identifier, entity_type, priority,
  completion_date, location_id) VALUES (50, 'Renew passport', 631500000, 1, 'DEL-OLD-50', 3, 1, 0, 0);
)sql";
                       calendarLog = "DELETE FROM CalendarItem WHERE ROWID = 50;";
                       // The list is looked up by a query instead of a fixed key, so the reminder
                       // points to a list that really exists in the sample.
                       reminders += R"sql(;
INSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE1, ZNOTES, ZCOMPLETED, ZPRIORITY, ZLIST,
  ZDACALENDARITEMUNIQUEIDENTIFIER, ZDISPLAYDATEDATE) VALUES (59, 7, 1, 'Water the plants', 'twice', 0, 0,
  (SELECT Z_PK FROM ZREMCDOBJECT WHERE ZNAME1 IS NOT NULL LIMIT 1), 'DEL-NEW-59', 631500000);
DELETE FROM ZREMCDOBJECT WHERE Z_PK = 59;
)sql";
                     }
                     return std::vector<Store>{
                         {"HomeDomain", "Library/Calendar/Calendar.sqlitedb", calendar, calendarLog},
                         {"HomeDomain",
                          "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite",
                          reminders, remindersLog}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ExpectLiveOnce(merged["reminder_content"], live["reminder_content"], "unique_identifier");
                     const std::vector<Json::Value> deleted = Deleted(merged["reminder_content"], live["reminder_content"]);
                     // The exact comparison shows that both stores were searched and that neither
                     // reminder came twice.
                     EXPECT_EQ((std::vector<std::string>{"DEL-NEW-59", "DEL-OLD-50"}), Texts(deleted, "unique_identifier"))
                         << "from the older store and from the iOS 13 store";
                     for (const Json::Value& reminder : deleted) {
                       if (reminder["unique_identifier"].asString() != "DEL-NEW-59") continue;
                       EXPECT_EQ("Water the plants", reminder["title"].asString());
                       EXPECT_EQ("01-05-2021 00:40:00", reminder["start_date_time"].asString());
                       // The query may pick any list, so the check asks for some name and not for
                       // a particular one.
                       EXPECT_FALSE(reminder["list"].asString().empty()) << "its list joined";
                     }
                   }});

  cases.push_back({"safari bookmarks", kScanSafari, kScanTypeSafari, kMsgSafari,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("safari/Bookmarks.sql");
                     std::string log;
                     if (withDeletions) {
                       // Bookmark 60 is deleted here and bookmark 61 in the log; both hang under
                       // the same live parent.
                       sql += R"sql(;
INSERT INTO bookmarks (id, parent, type, title, url, order_index) VALUES
  (60, 1, 0, 'Gone recipe', 'https://recipes.example/soup', 90), (61, 1, 0, 'Gone map', 'https://maps.example/', 91);
DELETE FROM bookmarks WHERE id = 60;
)sql";
                       log = "DELETE FROM bookmarks WHERE id = 61;";
                     }
                     return std::vector<Store>{{"HomeDomain", "Library/Safari/Bookmarks.db", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     // Bookmarks are counted by url; entries without one are not counted.
                     ExpectLiveOnce(merged["safari_content"], live["safari_content"], "url");
                     EXPECT_EQ((std::vector<std::string>{"https://maps.example/", "https://recipes.example/soup"}),
                               Texts(Deleted(merged["safari_content"], live["safari_content"]), "url"));
                   }});

  cases.push_back({"safari history", kScanSafariHistory, kScanTypeSafariHistory, kMsgSafariHistory,
                   [](bool withDeletions) {
                     std::string sql = kNoSecureDelete + kit::ReadSample("safari_history/History.sql");
                     std::string log;
                     if (withDeletions) {
                       // A page and its visit are rows of two tables, tied by history_item. The
                       // title stands only in the visit and the url only in the page, so a
                       // complete item needs both rows.
                       sql += R"sql(;
INSERT INTO history_items (id, url, visit_count, daily_visit_counts, should_recompute_derived_visit_counts,
  visit_count_score) VALUES (70, 'https://gone.example/a', 1, X'', 0, 0), (71, 'https://gone.example/b', 1, X'', 0, 0);
INSERT INTO history_visits (id, history_item, visit_time, title) VALUES (70, 70, 631500000, 'Page A'),
  (71, 71, 631500060, 'Page B');
DELETE FROM history_visits WHERE id = 70; DELETE FROM history_items WHERE id = 70;
)sql";
                       // The visit and its page go in the same log, and both rows are still whole
                       // in the main file.
                       log = "DELETE FROM history_visits WHERE id = 71; DELETE FROM history_items WHERE id = 71;";
                     }
                     return std::vector<Store>{
                         {"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ExpectLiveOnce(merged["safari_content"], live["safari_content"], "url");
                     const std::vector<Json::Value> deleted = Deleted(merged["safari_content"], live["safari_content"]);
                     // Deleted in the log: the page with its visit's title.
                     const Json::Value pageB = kit::ParseJson(
                         R"({"url": "https://gone.example/b", "title": "Page B", "type": "2", "tag": "deleted"})");
                     // The whole object is compared, so a missing title, another type or an extra
                     // field fails the case.
                     EXPECT_NE(deleted.end(), std::find(deleted.begin(), deleted.end(), pageB));
                     // Deleted in the main file: its url and its visit's title reach the host,
                     // in one item when the carve kept the page's rowid.
                     const std::vector<std::string> urls = Texts(deleted, "url"), titles = Texts(deleted, "title");
                     // The url and the title are looked for separately, so they may arrive in one
                     // item or in two.
                     EXPECT_NE(urls.end(), std::find(urls.begin(), urls.end(), "https://gone.example/a"));
                     EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "Page A"));
                   }});
  // WeChat: the sample account, its search store holding a message the chat
  // no longer has (live in the store), one deleted in the main file and one
  // deleted in the log.
  const std::string account = "AppDomain-com.tencent.xin";
  const std::string base = "Documents/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b";
  // Saves writing the sample folder in each call. The case's lambda takes this helper and both
  // strings by copy, because it is called after this function has returned and its locals are
  // gone.
  auto sample = [](const char* name) { return kit::ReadSample(std::string("wechat/") + name); };
  cases.push_back({"wechat", kScanWeChat, kScanTypeWeChat, kMsgWeChat,
                   [account, base, sample](bool withDeletions) {
                     std::string sql = kNoSecureDelete + sample("fts_message.sql");
                     std::string log;
                     if (withDeletions) {
                       // After the document id the columns are the chat's number, the message's
                       // local id, its time and its text. Row 3 is never deleted, row 4 goes here
                       // and row 5 in the log, so each takes a different way to the host.
                       sql += R"sql(;
INSERT INTO fts_message_table_0 VALUES (3, 1, 13, 1609480000, 'Deleted from the chat, kept in the index'),
  (4, 2, 6, 1609463100, 'Group message deleted everywhere'), (5, 1, 14, 1609480100, 'Deleted in the log');
DELETE FROM fts_message_table_0 WHERE docid = 4;
)sql";
                       log = "DELETE FROM fts_message_table_0 WHERE docid = 5;";
                     }
                     return std::vector<Store>{{account, base + "/fts/fts_message.db", sql, log}};
                   },
                   [](const Json::Value& merged, const Json::Value& live) {
                     ASSERT_EQ(1u, merged["wechat_users"].size());
                     std::map<std::string, std::vector<std::string>> added;
                     for (const Json::Value& session : merged["wechat_users"][0]["sessions"]) {
                       const Json::Value* before = nullptr;
                       for (const Json::Value& was : live["wechat_users"][0]["sessions"]) {
                         if (was["id"] == session["id"]) before = &was;
                       }
                       // Sessions are paired by id, and each merged one must have a live partner.
                       // The search may add messages to a session but must not bring in a new
                       // session.
                       ASSERT_NE(nullptr, before);
                       // Counted within one session, so equal local ids in two different chats are
                       // not mixed up.
                       ExpectLiveOnce(session["content"], (*before)["content"], "msg_local_id");
                       for (const Json::Value& m : Deleted(session["content"], (*before)["content"])) {
                         // Id, time and text are joined into one string, so a mismatch in any of
                         // them shows in the comparison of the maps.
                         added[session["id"].asString()].push_back(m["msg_local_id"].asString() + " " +
                                                                   m["data_time"].asString() + " " +
                                                                   m["text"].asString());
                       }
                     }
                     // These times are seconds from 1970. 1609480000 is 20800 seconds after
                     // midnight on 1 January 2021, hence 05:46:40, and 1609463100 is 3900 seconds
                     // after it, hence 01:05:00.
                     const std::map<std::string, std::vector<std::string>> expected = {
                         {"wxid_ann",
                          {"13 01-01-2021 05:46:40 Deleted from the chat, kept in the index",
                           "14 01-01-2021 05:48:20 Deleted in the log"}},
                         {"20210101@chatroom", {"6 01-01-2021 01:05:00 Group message deleted everywhere"}}};
                     // A whole-map comparison also fails if an extra message turns up or if a
                     // message lands in the wrong session.
                     EXPECT_EQ(expected, added);
                   },
                   {kit::BackupFile::Sql(account, base + "/session/session.db", sample("session.sql")),
                    kit::BackupFile::Sql(account, base + "/DB/MM.sqlite", sample("MM.sql")),
                    kit::BackupFile::Sql(account, base + "/DB/WCDB_Contact.sqlite", sample("WCDB_Contact.sql")),
                    kit::BackupFile::Bytes(account, base + "/mmsetting.archive", sample("mmsetting.archive"))}});
  return cases;
}

class DeletedRecordsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The checks hold dates as text, so the zone must be fixed before anything is scanned.
    kit::PinTimeZoneUtc();
    ASSERT_TRUE(kit::MakeDirs(temp()));
  }
  // Scan has already closed its own package by now, so this call also comes when none is open.
  void TearDown() override { UninitPackageData(); }

  std::string backup() const { return dir_.Path("backup"); }
  std::string temp() const { return dir_.Path("tmp"); }

  // A Manifest.db backup of `stores` (each with its "-wal" when it has a
  // log) and `others`.
  void Build(const std::vector<Store>& stores, std::vector<kit::BackupFile> others = {}) {
    // Tests build one case after another in the same folder, and files of the previous case must
    // not be scanned with the next.
    kit::RemoveTree(backup());
    std::vector<kit::BackupFile> files = std::move(others);
    for (const Store& s : stores) {
      // The placeholders get the store and its log listed in the manifest and give both a place on
      // disk. Their contents are written over below, so the backup has to be built first.
      files.push_back(kit::BackupFile::Bytes(s.domain, s.relativePath, "placeholder"));
      files.push_back(kit::BackupFile::Bytes(s.domain, s.relativePath + "-wal", "placeholder"));
    }
    // A failed assertion leaves only this function and not the test that called it, so the scan
    // still runs and fails in its turn.
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    for (const Store& s : stores) {
      const std::string path = kit::BackupFilePath(backup(), s.domain, s.relativePath, kit::BackupLayout::kSubfolders);
      const std::string wal =
          kit::BackupFilePath(backup(), s.domain, s.relativePath + "-wal", kit::BackupLayout::kSubfolders);
      // The log gets a path of its own. A backup files it under a name derived from "-wal" as a
      // separate file, so it does not lie next to the store under the name SQLite would look for.
      ASSERT_EQ("", kit::MakeSqliteWithLog(path, s.sql, s.logSql, wal)) << s.relativePath;
    }
  }

  // Scans the backup for `type`; the documents of `code` the host got.
  // `searchFails`: the one 69 the host gets is the failed search's.
  std::vector<HostMessage> Scan(ScanType type, CallbackTypeExtend code, bool searchFails = false) {
    // A new recorder for each scan, in place before the package starts, so the messages of an
    // earlier scan are not counted with this one's.
    host_ = std::make_unique<HostRecorder>();
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp(), {type});
    EXPECT_EQ(0, AddTypeBackupFolder(backup().c_str()));
    // Says that no more input follows. The end-of-package message is then awaited before the
    // package is closed, so what the host got is complete when it is read below.
    AddPackageFileFinish();
    EXPECT_TRUE(host_->WaitForCode(kMsgPackageEnd));
    UninitPackageData();
    if (searchFails) {
      EXPECT_EQ(1u, host_->OfCode(kMsgError).size()) << "the failed search is reported";
    } else {
      // The text of the first error is fetched only if the check fails, as GoogleTest evaluates
      // the streamed part only then; index 0 is therefore not read from an empty list. This is an
      // EXPECT because a function that returns a value cannot use ASSERT.
      EXPECT_TRUE(host_->OfCode(kMsgError).empty()) << host_->OfCode(kMsgError)[0].text;
    }
    return host_->OfCode(code);
  }

  Json::Value Document(ScanType type, CallbackTypeExtend code, bool searchFails = false) {
    const std::vector<HostMessage> sent = Scan(type, code, searchFails);
    EXPECT_EQ(1u, sent.size());
    // Without a document the result is null, so the caller's comparisons fail in the usual way.
    // Several documents are reported by the line above, and the first is used.
    return sent.empty() ? Json::Value() : kit::ParseJson(sent[0].text);
  }

  // Members are destroyed in reverse order: the recorder first, then the folder, and this guard
  // last. Moving it down would change that order.
  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  std::unique_ptr<HostRecorder> host_;
};

TEST_F(DeletedRecordsEndToEnd, EveryTypesDeletedRecordsReachTheHostMerged) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The live document: the same backup, the search answering nothing.
    SalvageSetDeletedRecords(c.search, "[]", 0);
    // Built once for both scans. The deleted rows are already in the store while the live document
    // is made; only the search's answer differs.
    Build(c.stores(true), c.others);
    const Json::Value live = Document(c.type, c.code);
    // A null answer puts the real search back. Without this line both scans would give the same
    // document and no deleted record would arrive.
    SalvageSetDeletedRecords(c.search, nullptr, 0);

    // Taken after the first scan, so the comparison covers just the one with the real search.
    // Opening a store together with its log can make SQLite write to it, so an untouched backup
    // has to be checked.
    const auto before = kit::FolderFingerprint(backup());
    const Json::Value merged = Document(c.type, c.code);
    // A failed assertion inside the check leaves only the check, so the fingerprint is still
    // compared and the remaining cases still run.
    c.check(merged, live);
    EXPECT_EQ(before, kit::FolderFingerprint(backup())) << "the scan changed the backup";
  }
}

TEST_F(DeletedRecordsEndToEnd, NothingDeletedGivesTheDocumentOfToday) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The sample alone, without added or deleted rows, so the search has nothing of the test's to
    // find.
    Build(c.stores(false), c.others);
    SalvageSetDeletedRecords(c.search, "[]", 0);
    const Json::Value today = Document(c.type, c.code);
    SalvageSetDeletedRecords(c.search, nullptr, 0);
    // The whole document is compared, not only the list of records, so a search that finds nothing
    // may not change a count, a field or the order either.
    EXPECT_EQ(today, Document(c.type, c.code));
  }
}

}  // namespace

namespace {

// A store whose live rows were changed after its last checkpoint (the log
// holds their new versions, the main file the old ones, as a phone leaves
// them between checkpoints), with nothing deleted.
struct ChangedCase {
  const char* what;
  ScanDataType search;
  ScanType type;
  CallbackTypeExtend code;
  // Which list to compare; an empty name is tested through its first character.
  const char* list;  // the document's list of records; "" for the messages of every chat
  std::vector<Store> stores;
};

// Each log holds only updates. The main file thus keeps an old version of a row that is still
// live, and that version must be recognised and not offered as a deleted record.
std::vector<ChangedCase> ChangedCases() {
  std::vector<ChangedCase> cases;
  // The old text stands in the main file and the new one in the log, under the same ROWID and
  // guid.
  cases.push_back({"messages", kScanMessages, kScanTypeMessages, kMsgMessages,
                   "",
                   {{"HomeDomain", "Library/SMS/sms.db", kNoSecureDelete + kit::ReadSample("sms/sms.sql"),
                     "UPDATE message SET text = text || ' (read)', date_read = date + 60 WHERE ROWID = 1;"}}});
  // A note on the person and the value of one number change together, so old versions wait in two
  // tables. Taken as deleted, the old number would return as another contact or another value.
  cases.push_back({"contacts", kScanContacts, kScanTypeContacts, kMsgContacts,
                   "contacts_info",
                   {{"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                     kNoSecureDelete + kit::ReadSample("contacts/AddressBook.sql"),
                     "UPDATE ABPerson SET Note = 'Met again in Paris' WHERE ROWID = 1;"
                     "UPDATE ABMultiValue SET value = '+1 (212) 555-0999' WHERE UID = 1;"},
                    {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb",
                     kit::ReadSample("contacts/AddressBookImages.sql"), ""}}});
  // Z_OPT is the counter that Core Data raises on each save, so the two versions of the row differ
  // in it as well.
  cases.push_back({"call history", kScanCallHistory, kScanTypeCallHistory, kMsgCallHistory,
                   "callhistory_records",
                   {{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                     kNoSecureDelete + kit::ReadSample("callhistory/CallHistory.sql"),
                     "UPDATE ZCALLRECORD SET ZREAD = 1, Z_OPT = Z_OPT + 1 WHERE Z_PK = 1;"}}});
  // Only the entry row changes; the body's row has a single version.
  cases.push_back({"notes", kScanNotes, kScanTypeNotes, kMsgNotes,
                   "notes",
                   {{"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
                     kNoSecureDelete + kit::ReadSample("notes/NoteStore.sql"),
                     "UPDATE ZICCLOUDSYNCINGOBJECT SET ZSNIPPET = 'Milk Eggs Bread', ZMODIFICATIONDATE1 = 631153000 "
                     "WHERE Z_PK = 10;"}}});
  // Two events change. The one with ROWID 40 has no unique_identifier, so its old version cannot
  // be matched with the live one by that column.
  cases.push_back({"calendar", kScanCalendar, kScanTypeCalendar, kMsgCalendar,
                   "calendar_content",
                   {{"HomeDomain", "Library/Calendar/Calendar.sqlitedb",
                     kNoSecureDelete + kit::ReadSample("calendar/Calendar.sql") +
                         ";\nINSERT INTO CalendarItem (ROWID, summary, start_date, end_date, all_day, calendar_id, "
                         "entity_type, priority, location_id) VALUES (40, 'Local only', 631500000, 631503600, 0, 1, 2, "
                         "0, 0);",
                     "UPDATE CalendarItem SET summary = 'Quarterly planning (moved)' WHERE ROWID = 1;"
                     "UPDATE CalendarItem SET description = 'No identifier of its own' WHERE ROWID = 40;"}}});
  // Reminder 15 has a ZCKIDENTIFIER but not the identifier that the reminders of the other cases
  // carry, so matching on that one column would not be enough here.
  cases.push_back({"reminders", kScanReminders, kScanTypeReminders, kMsgReminders,
                   "reminder_content",
                   {{"HomeDomain",
                     "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite",
                     kNoSecureDelete + kit::ReadSample("reminders/Data.sql") +
                         ";\nINSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, Z_OPT, ZACCOUNT, ZLIST, ZCOMPLETED, ZPRIORITY, "
                         "ZTITLE1, ZCKIDENTIFIER, ZDISPLAYDATEDATE) VALUES (15, 7, 1, 1, 2, 0, 0, 'Water the plants', "
                         "'REM-15', 600500000);",
                     "UPDATE ZREMCDOBJECT SET ZCOMPLETED = 1, Z_OPT = Z_OPT + 1 WHERE Z_PK IN (10, 15);"}}});
  // Bookmark 4 changes its title. Bookmark 40 was added without a uuid and changes only its place
  // in the order.
  cases.push_back({"safari bookmarks", kScanSafari, kScanTypeSafari, kMsgSafari,
                   "safari_content",
                   {{"HomeDomain", "Library/Safari/Bookmarks.db",
                     kNoSecureDelete + kit::ReadSample("safari/Bookmarks.sql") +
                         ";\nINSERT INTO bookmarks (id, parent, type, title, url, order_index) VALUES "
                         "(40, 1, 0, 'Kept without uuid', 'https://kept.example/', 5);",
                     "UPDATE bookmarks SET title = 'Weather (daily)' WHERE id = 4;"
                     "UPDATE bookmarks SET order_index = 6 WHERE id = 40;"}}});
  // The page's counter and the title of its visit both change. The old title in the main file must
  // not come back as a deleted page.
  cases.push_back({"safari history", kScanSafariHistory, kScanTypeSafariHistory, kMsgSafariHistory,
                   "safari_content",
                   {{"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
                     kNoSecureDelete + kit::ReadSample("safari_history/History.sql"),
                     "UPDATE history_items SET visit_count = visit_count + 1 WHERE id = 1;"
                     "UPDATE history_visits SET title = 'Weather: sunny' WHERE id = 1;"}}});
  return cases;
}

}  // namespace

TEST_F(DeletedRecordsEndToEnd, LiveRecordsChangedInTheLogAreNotReportedDeleted) {
  for (const ChangedCase& c : ChangedCases()) {
    SCOPED_TRACE(c.what);
    Build(c.stores);
    SalvageSetDeletedRecords(c.search, "[]", 0);
    const Json::Value live = Document(c.type, c.code);
    SalvageSetDeletedRecords(c.search, nullptr, 0);
    const Json::Value merged = Document(c.type, c.code);
    // With an empty list name the messages of all chats are flattened into one list, and the same
    // is done to the merged document below, so like is compared with like.
    const Json::Value liveList = *c.list ? live[c.list] : AllMessages(live);
    // Deleted returns copies, so the loop stays valid although the list handed to it is a
    // temporary.
    for (const Json::Value& added : Deleted(*c.list ? merged[c.list] : AllMessages(merged), liveList)) {
      // Prints each wrongly reported record by itself, which is easier to read than the difference
      // of two whole documents.
      ADD_FAILURE() << "reported deleted: " << added.toStyledString();
    }
    // Goes further than the loop: a live record must also show its new version from the log in
    // both documents and must not be altered by the search.
    EXPECT_EQ(live, merged);
  }
}

// WeChat's search store keeps messages that its chat store lost as live
// rows: they arrive also when nothing in the store was deleted.
TEST_F(DeletedRecordsEndToEnd, WeChatMessagesOnlyTheSearchStoreKeepsArriveWithNothingDeleted) {
  // A copy of the ordinary cases, so this test shares the WeChat account and its other files with
  // them.
  std::vector<TypeCase> cases = Cases();
  auto wechat = std::find_if(cases.begin(), cases.end(), [](const TypeCase& c) { return c.search == kScanWeChat; });
  ASSERT_NE(cases.end(), wechat);
  std::vector<Store> stores = wechat->stores(false);
  // Makes sure that the row added below goes into the search store, the only one this case builds
  // with a log.
  ASSERT_EQ(1u, stores.size());
  // Added but not deleted. The number 1 puts it into the same chat as in the WeChat case, with a
  // local id that the chat store does not have.
  stores[0].sql += ";\nINSERT INTO fts_message_table_0 VALUES (3, 1, 13, 1609480000, 'Kept in the index only');";
  Build(stores, wechat->others);
  SalvageSetDeletedRecords(kScanWeChat, "[]", 0);
  const Json::Value live = Document(wechat->type, wechat->code);
  SalvageSetDeletedRecords(kScanWeChat, nullptr, 0);
  const Json::Value merged = Document(wechat->type, wechat->code);
  ASSERT_EQ(1u, merged["wechat_users"].size());
  std::vector<std::string> added;
  for (const Json::Value& session : merged["wechat_users"][0]["sessions"]) {
    // Stays null if the session has no live partner; every tagged message in it would then count
    // as added and fail the comparison at the end.
    Json::Value before;
    for (const Json::Value& was : live["wechat_users"][0]["sessions"]) {
      if (was["id"] == session["id"]) before = was["content"];
    }
    for (const Json::Value& m : Deleted(session["content"], before)) {
      added.push_back(session["id"].asString() + " " + m["msg_local_id"].asString() + " " + m["text"].asString());
    }
  }
  // Exactly one message: rows of the search store that the chat still holds must not be reported a
  // second time.
  EXPECT_EQ((std::vector<std::string>{"wxid_ann 13 Kept in the index only"}), added);
}

// A reminder without an identifier of its own (iCloud's), changed twice
// and then deleted in the log: its versions are one deleted reminder.
TEST_F(DeletedRecordsEndToEnd, ARecordChangedThenDeletedArrivesOnce) {
  // The reminder starts with Z_OPT 1 in the main file and is then given 2 and 3 in the log before
  // its row goes. The key and ZCKIDENTIFIER stay the same throughout, while the notes and the
  // completed mark differ.
  Build({{"HomeDomain", "Library/Reminders/Container_v1/Stores/Data-3B8E2F41-6A7C-4D19-B5E0-2C9F8A1D7E63.sqlite",
          kNoSecureDelete + kit::ReadSample("reminders/Data.sql") +
              ";\nINSERT INTO ZREMCDOBJECT (Z_PK, Z_ENT, Z_OPT, ZACCOUNT, ZLIST, ZCOMPLETED, ZPRIORITY, ZTITLE1, "
              "ZCKIDENTIFIER, ZDISPLAYDATEDATE) VALUES (15, 7, 1, 1, 2, 0, 0, 'Water the plants', 'REM-15', 600500000);",
          "UPDATE ZREMCDOBJECT SET ZNOTES = 'twice a week', Z_OPT = 2 WHERE Z_PK = 15;"
          "UPDATE ZREMCDOBJECT SET ZCOMPLETED = 1, Z_OPT = 3 WHERE Z_PK = 15;"
          "DELETE FROM ZREMCDOBJECT WHERE Z_PK = 15;"}});
  SalvageSetDeletedRecords(kScanReminders, "[]", 0);
  const Json::Value live = Document(kScanTypeReminders, kMsgReminders);
  SalvageSetDeletedRecords(kScanReminders, nullptr, 0);
  const Json::Value merged = Document(kScanTypeReminders, kMsgReminders);
  const std::vector<Json::Value> deleted = Deleted(merged["reminder_content"], live["reminder_content"]);
  // Each version differs in some field, so comparing whole records would let several through. One
  // result means they were recognised as the same reminder.
  ASSERT_EQ(1u, deleted.size());
  EXPECT_EQ("Water the plants", deleted[0]["title"].asString());
  // The reminder refers to list 2, whose row is still live, so the name has to be joined from
  // there.
  EXPECT_EQ("Errands", deleted[0]["list"].asString());
}

// A search that fails costs nothing of the live document: it arrives as the
// driver read it, and the failure is reported (the WeChat driver logs it
// only). The call filter's pass, which writes the unknown-place marker as
// "", does not run then.
TEST_F(DeletedRecordsEndToEnd, AFailingSearchLeavesTheLiveRecords) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The stores with deletions are used, so the real search would have had something to add;
    // equality at the end is then not due to an empty backup.
    Build(c.stores(true), c.others);
    SalvageSetDeletedRecords(c.search, "[]", 0);
    const Json::Value live = Document(c.type, c.code);
    // The answer text is the same "[]" as above and only the third argument differs, so the two
    // scans differ in nothing but the failure.
    SalvageSetDeletedRecords(c.search, "[]", 6);
    // The third argument tells Scan to expect exactly one error. It is false for WeChat, where not
    // even one may reach the host.
    Json::Value failed = Document(c.type, c.code, c.search != kScanWeChat);
    // Restores the real search before the next case, as the replacement outlives a single scan.
    SalvageSetDeletedRecords(c.search, nullptr, 0);
    if (c.search == kScanCallHistory) {
      for (Json::Value& call : failed["callhistory_records"]) {
        // The live document went through the filter's pass and already holds "", so the marker is
        // replaced in the other one to make them comparable. The remaining fields are left as they
        // came.
        if (call["location"].asString() == "<<RecentsNumberLocationNotFound>>") call["location"] = "";
      }
    }
    // Apart from that one field the documents must be equal, so a failed search may neither drop a
    // live record nor leave a half-merged one behind.
    EXPECT_EQ(live, failed);
  }
}
