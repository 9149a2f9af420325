/*
 * Checks what the dealer still scans when it is destroyed, after files were dealt that were
 * incomplete or had to wait. Each test narrows the wanted types if it needs to, deals its files,
 * often checks that no driver has run yet, and calls Finish, which destroys the dealer and so runs
 * the final pass. The recorded driver documents are then compared whole and in call order, so an
 * extra scan, a missing one or a changed order fails. Driver results and the control word have to
 * be set before Finish, and nothing can be dealt after it, as the dealer is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DealFixture.h"

namespace {

using FinalDeal = DealFixture;

// 32 characters long, like the account folders of the chat apps; it must come back unchanged as
// the account_id.
const std::string kAccount = "0123456789abcdef0123456789abcdef";

// Adds the quotes but escapes nothing, so it only yields valid JSON for paths without quotes or
// backslashes.
std::string Quoted(const FileItem& f) { return "\"" + f.src_fullpath + "\""; }

// None of the three dealt stores belongs to a wanted type. The host must hear nothing either, so a
// skipped store is not reported as an error.
TEST_F(FinalDeal, ScansNothingThatIsNotWanted) {
  Want({kScanTypeMessages, kScanTypeViber});
  Deal({Store(real::kHome, real::kCalendar),
        Store(real::kHome, std::string(real::kReminders) + "A.sqlite"),
        Store(real::kCameraRoll, real::kPhotos)});
  Finish();
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_TRUE(host_.Messages().empty());
}

// No store of a type, no scan: an empty element would reach the driver as
// "" and fail on SQLite's empty temporary database.
TEST_F(FinalDeal, ScansNoCalendarOrRemindersTheBackupLacks) {
  Deal(Plain("Manifest.db", ""));
  Finish();
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(FinalDeal, GathersEveryReminderStoreWithTheCalendarStore) {
  Want({kScanTypeReminders});
  // B is dealt before A, yet the document lists A first: the order of the stores must not follow
  // the order of dealing.
  FileItem b = Store(real::kHome, std::string(real::kReminders) + "B.sqlite");
  FileItem a = Store(real::kHome, std::string(real::kReminders) + "A.sqlite");
  FileItem c = Store(real::kHome, real::kCalendar);
  Deal({b, a, c});
  // Reminders have to wait for the end, since a further store could still arrive with any later
  // file.
  EXPECT_TRUE(drivers_.Calls().empty());
  Finish();
  // Both kinds of store go out in one call, as two elements of one inner array: the "Data-" stores
  // as a list with is_ios13 true, the calendar store alone with is_ios13 false.
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"reminder_backup_dbs": [[{"is_ios13": true, "reminder_dbs": [)" +
                                        Quoted(a) + ", " + Quoted(b) +
                                        R"(]}, {"is_ios13": false, "reminder_db": )" + Quoted(c) +
                                        "}]]}")}),
            Documents());
}

// One store feeds two scans, so the calendar scan must not use it up. The manifest goes to the
// calendar driver only.
TEST_F(FinalDeal, ScansTheCalendarFirstAndStillGivesItsStoreToReminders) {
  Want({kScanTypeCalendar, kScanTypeReminders});
  FileItem manifest = Plain("Manifest.db", "");
  FileItem c = Store(real::kHome, real::kCalendar);
  Deal({manifest, c});
  Finish();
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"calendar_backup_dbs": [{"calendar_db": )" + Quoted(c) +
                  R"(}], "manifest_db": )" + Quoted(manifest) + "}"),
                J(R"({"reminder_backup_dbs": [[{"is_ios13": false, "reminder_db": )" + Quoted(c) +
                  "}]]}"),
            }),
            Documents());
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kCalendar, DriverKind::kReminders}),
            drivers_.Kinds());
}

TEST_F(FinalDeal, ReportsFailuresWithTheFinalPassLines) {
  // Two stores lead to three failures, because the calendar store is scanned again for reminders.
  // The codes 2, 3 and 6 differ so that each error can be traced to its driver, and a failed scan
  // must not stop the next one.
  Deal({Store(real::kCameraRoll, real::kPhotos), Store(real::kHome, real::kCalendar)});
  drivers_.SetResult(DriverKind::kPhotos, 2);
  drivers_.SetResult(DriverKind::kCalendar, 3);
  drivers_.SetResult(DriverKind::kReminders, 6);
  Finish();
  std::vector<Json::Value> errors;
  for (const std::string& text : Errors()) errors.push_back(J(text));
  // The line values are part of the message the host receives, so they are fixed numbers here and
  // do not move with the source.
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"error_code": 2, "line": 1315, "search_type": "photo"})"),
                J(R"({"error_code": 3, "line": 1343, "search_type": "calendar"})"),
                J(R"({"error_code": 6, "line": 1407, "search_type": "reminder"})"),
            }),
            errors);
}

TEST_F(FinalDeal, ScansPhotosWithoutTheirThumbnailConfiguration) {
  Want({kScanTypePhotos});
  FileItem photos = Store(real::kCameraRoll, real::kPhotos);
  Deal(photos);
  // During dealing the photos store is held back for its thumbnail configuration; only the final
  // pass sends it without one.
  EXPECT_TRUE(drivers_.Calls().empty());
  Finish();
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"photo_backup_dbs": [{"photo_db": )" + Quoted(photos) + "}]}")}),
            Documents());
}

TEST_F(FinalDeal, LeavesAThumbnailConfigurationAlone) {
  Deal(Store(real::kCameraRoll, real::kThumbnails));
  Finish();
  EXPECT_TRUE(drivers_.Calls().empty());
}

TEST_F(FinalDeal, ScansAViberStoreThatWaitedForPhotos) {
  // Photos are not wanted, yet their store is dealt: it must not lead to a Photos scan, nor appear
  // in the Viber document.
  Want({kScanTypeViber});
  FileItem viber = Store(real::kViberDomain, real::kViber);
  Deal({viber, Store(real::kCameraRoll, real::kPhotos)});
  EXPECT_TRUE(drivers_.Calls().empty());
  Finish();
  // Photos left over are scanned for Photos only; Viber gets its store.
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"viber_backup_dbs": [{"viber_db": )" + Quoted(viber) + "}]}")}),
            Documents());
}

TEST_F(FinalDeal, ScansViberAfterThePhotosLeftOver) {
  Want({kScanTypePhotos, kScanTypeViber});
  Deal({Store(real::kViberDomain, real::kViber), Store(real::kCameraRoll, real::kPhotos)});
  Finish();
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kPhotos, DriverKind::kViber}), drivers_.Kinds());
}

// A contacts store without its images store, and the types that wait for
// contacts, are scanned with what they have, in chain order.
TEST_F(FinalDeal, ScansTheContactsChainThatNeverCompleted) {
  FileItem contacts = Store(real::kHome, real::kContacts);
  FileItem sms = Store(real::kHome, real::kSms);
  FileItem calls = Store(real::kHome, real::kCallHistory);
  FileItem voicemail = Store(real::kHome, real::kVoicemail);
  // Contacts are dealt last but scanned first, so the expected order is that of the chain and not
  // of the dealing.
  Deal({sms, calls, voicemail, contacts});
  EXPECT_TRUE(drivers_.Calls().empty());
  // The failure of contacts must not hold back the three types that waited for them; it adds one
  // error and nothing more.
  drivers_.SetResult(DriverKind::kContacts, 2);
  Finish();
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"contact_backup_dbs": [{"contact_db": )" + Quoted(contacts) + "}]}"),
                J(R"({"sms_backup_dbs": [{"sms_db": )" + Quoted(sms) + "}]}"),
                J(R"({"callhistory_backup_dbs": [{"callhistory_db": )" + Quoted(calls) + "}]}"),
                J(R"({"size": 1, "voice_mail_backup_dbs": [{"voice_mail_db": )" +
                  Quoted(voicemail) + "}]}"),
            }),
            Documents());
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(1u, Errors().size());
  EXPECT_EQ(J(R"({"error_code": 2, "line": 782, "search_type": "contact"})"), J(Errors()[0]));
}

TEST_F(FinalDeal, ScansMessagesOfABackupWithoutContacts) {
  Want({kScanTypeMessages});
  FileItem sms = Store(real::kHome, real::kSms);
  Deal({sms, Store(real::kHome, real::kContactImages)});
  Finish();
  // The images store alone is no contacts scan.
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"sms_backup_dbs": [{"sms_db": )" + Quoted(sms) + "}]}")}),
            Documents());
}

TEST_F(FinalDeal, ScansTheChatStoresThatWaitedForTheirPair) {
  FileItem chat = Store(real::kWhatsAppDomain, real::kWhatsApp);
  FileItem notes = Store(real::kHome, "Library/Notes/notes.sqlite");
  const std::string base = "Documents/" + kAccount;
  FileItem session = Store(real::kWeChatDomain, base + "/session/session.db");
  FileItem messages = Store(real::kWeChatDomain, base + "/DB/MM.sqlite");
  FileItem contacts = Store(real::kWeChatDomain, base + "/DB/WCDB_Contact.sqlite");
  FileItem settings = Store(real::kWeChatDomain, base + "/mmsetting.archive");
  // Only two databases of a second account: nothing to read its chats with.
  const std::string other = "Documents/fedcba9876543210fedcba9876543210";
  // The first account has four of its five files; the missing fts_message.db leaves no key in the
  // document. The second has only two and must not appear at all, not even as an entry with an
  // account_id.
  Deal({chat, notes, session, messages, contacts, settings,
        Store(real::kWeChatDomain, other + "/session/session.db"),
        Store(real::kWeChatDomain, other + "/DB/MM.sqlite")});
  EXPECT_TRUE(drivers_.Calls().empty());
  Finish();
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"whatsapp_backup_dbs": [{"whatsapp_db": )" + Quoted(chat) + "}]}"),
                J(R"({"other_notes_backup_dbs": [{"other_notes_db": )" + Quoted(notes) + "}]}"),
                J(R"({"wechat_backup_dbs": [{"users_dbs": [{"account_id": ")" + kAccount +
                  R"(", "wechat_session_db": )" + Quoted(session) +
                  R"(, "wechat_chat_content_db": )" + Quoted(messages) +
                  R"(, "wechat_contact_db": )" + Quoted(contacts) + R"(, "wechat_user_plist": )" +
                  Quoted(settings) + "}]}]}"),
            }),
            Documents());
}

TEST_F(FinalDeal, LeavesLoneCompanionFilesAlone) {
  // Each of these only completes another store's scan, so without that store there is nothing to
  // send.
  Deal({Store(real::kWhatsAppDomain, real::kWhatsAppContacts),
        Store(real::kHome, "Library/Preferences/com.apple.mobilenotes.plist")});
  Finish();
  EXPECT_TRUE(drivers_.Calls().empty());
}

TEST_F(FinalDeal, RunsInChainOrderAndIgnoresTheStopWord) {
  // Dealt with the calendar first and contacts near the end, so that following the dealing order
  // would fail. Six stores give seven scans, the calendar store serving reminders as well.
  Deal({Store(real::kHome, real::kCalendar), Store(real::kCameraRoll, real::kPhotos),
        Store(real::kViberDomain, real::kViber), Store(real::kWhatsAppDomain, real::kWhatsApp),
        Store(real::kHome, real::kContacts), Store(real::kHome, real::kSms)});
  // Set after dealing and before Finish; the dealer was given a pointer to control_, so the stop
  // word is in place when the final pass runs.
  control_.word = kDealStop;
  Finish();
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kContacts, DriverKind::kSms, DriverKind::kWhatsApp,
                                     DriverKind::kPhotos, DriverKind::kViber, DriverKind::kCalendar,
                                     DriverKind::kReminders}),
            drivers_.Kinds());
}

}  // namespace
