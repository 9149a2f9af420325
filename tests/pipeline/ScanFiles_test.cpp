/*
 * Deals backup files to the scanner and checks which drivers run, in what order, and with what
 * JSON document. A dealt file is filed in the container of its type, and a step passes the
 * container's files to its driver once the files it needs are there. Some steps also wait for
 * another: messages, call history and voicemail for contacts, and Viber for photos. A scan empties
 * what it used, so a later file gets a document of its own. Want sets which types may scan, and an
 * empty set lets files gather without a run. A driver's nonzero result reaches the host as an
 * error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DealFixture.h"
#include "pipeline/DriverDocuments.h"

namespace {

// The names sort as kAccount, kAccount3, kAccount2, by their first digits 0, 8 and f. The tests
// that expect output in account order depend on this, so new values must keep it.
const std::string kAccount = "0123456789abcdef0123456789abcdef";
const std::string kAccount2 = "fedcba9876543210fedcba9876543210";
const std::string kAccount3 = "89abcdef0123456789abcdef01234567";

class ScanFiles : public DealFixture {
 protected:
  // The five WeChat files of one account, in role order.
  std::vector<FileItem> WeChatAccount(const std::string& account) {
    std::vector<FileItem> files;
    // WeChatEntry reads these files by index, and the tests leave out or add single ones by index
    // too, so the order here must not change alone.
    for (const char* rel : {"/session/session.db", "/DB/MM.sqlite", "/DB/WCDB_Contact.sqlite",
                            "/mmsetting.archive", "/fts/fts_message.db"}) {
      files.push_back(Store(real::kWeChatDomain, "Documents/" + account + rel));
    }
    return files;
  }
};

// Adds the quotes but escapes nothing, so the path must hold no quote or backslash for the result
// to be valid JSON.
std::string Quoted(const FileItem& f) { return "\"" + f.src_fullpath + "\""; }

TEST_F(ScanFiles, RunsContactsThenMessagesWhenThePairCompletes) {
  FileItem sms = Store(real::kHome, real::kSms);
  FileItem contacts = Store(real::kHome, real::kContacts);
  FileItem images = Store(real::kHome, real::kContactImages);
  Deal(sms);
  Deal(contacts);
  // Contacts need their image store as well, and messages wait for the contacts run, so two of the
  // three files start nothing.
  EXPECT_TRUE(drivers_.Calls().empty());
  Deal(images);
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kContacts, DriverKind::kSms}), drivers_.Kinds());
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"contact_backup_dbs": [{"contact_db": )" + Quoted(contacts) +
                  R"(, "contact_img_db": )" + Quoted(images) + "}]}"),
                J(R"({"sms_backup_dbs": [{"sms_db": )" + Quoted(sms) + "}]}"),
            }),
            Documents());
  // The flag stays set after the run, which is what lets the call history and voicemail stores
  // below scan without new contacts files.
  EXPECT_TRUE(deal_->contacts_done);
  EXPECT_TRUE(deal_->contact_files.files.empty());
  EXPECT_TRUE(deal_->sms_files.files.empty());
  // The document's length is its byte count and the host callback is passed.
  for (const DriverCall& call : drivers_.Calls()) {
    EXPECT_EQ(static_cast<int>(call.text.size()), call.length);
    EXPECT_EQ(&HostRecorder::Callback, call.callback);
  }

  // Later stores of the chain run at once, each with its own document.
  drivers_.Clear();
  FileItem calls = Store(real::kHome, real::kCallHistory);
  FileItem voicemail = Store(real::kHome, real::kVoicemail);
  Deal({calls, voicemail});
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"callhistory_backup_dbs": [{"callhistory_db": )" + Quoted(calls) + "}]}"),
                J(R"({"size": 1, "voice_mail_backup_dbs": [{"voice_mail_db": )" +
                  Quoted(voicemail) + "}]}"),
            }),
            Documents());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(ScanFiles, GatesEveryStepOfTheContactsChainByItsType) {
  // With messages alone wanted, the contacts driver still runs first because messages depend on
  // it. Call history and voicemail wait on the same run but are not wanted, so their files stay in
  // their containers.
  Want({kScanTypeMessages});
  Deal({Store(real::kHome, real::kCallHistory), Store(real::kHome, real::kVoicemail),
        Store(real::kHome, real::kSms), Store(real::kHome, real::kContacts)});
  EXPECT_TRUE(drivers_.Calls().empty());
  Deal(Store(real::kHome, real::kContactImages));
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kContacts, DriverKind::kSms}), drivers_.Kinds());
  EXPECT_EQ(1u, deal_->callhistory_files.files.size());
  EXPECT_EQ(1u, deal_->voice_mail_files.files.size());
}

TEST_F(ScanFiles, AFailedContactsRunStillLetsTheChainGoOn) {
  drivers_.SetResult(DriverKind::kContacts, 2);
  Deal({Store(real::kHome, real::kSms), Store(real::kHome, real::kContacts),
        Store(real::kHome, real::kContactImages)});
  // The flag means that the contacts run is over, not that it succeeded. If a failure left it
  // unset, messages would wait for ever.
  EXPECT_TRUE(deal_->contacts_done);
  EXPECT_EQ((std::vector<DriverKind>{DriverKind::kContacts, DriverKind::kSms}), drivers_.Kinds());
  ASSERT_EQ(1u, Errors().size());
  EXPECT_EQ(J(R"({"error_code": 2, "line": 782, "search_type": "contact"})"), J(Errors()[0]));
  EXPECT_EQ(static_cast<int>(host_.OfCode(kMsgError)[0].text.size()),
            host_.OfCode(kMsgError)[0].length);
}

// Each step holds its container while the driver runs, and the map its
// driver reads (shared) or fills (exclusive).
TEST_F(ScanFiles, HoldsTheContainerAndTheMapLockWhileADriverRuns) {
  // Each field tells whether the lock could be taken during the driver call. For a map, both false
  // means held exclusively, shared true with exclusive false means held shared, and both true
  // means free.
  struct Held {
    DriverKind kind;
    bool containerFree;
    bool phonesShared, phonesExclusive, photosShared, photosExclusive;
  };
  std::vector<Held> held;
  KoDealFile* d = deal_.get();
  // The probe runs inside the driver call, while the step still holds its locks, so what it
  // records is the state the driver works under.
  drivers_.SetProbe([&](DriverCall& call, DriverMaps& maps) {
    EXPECT_EQ(&d->contact_map, &maps.phones);
    EXPECT_EQ(&d->photo_map, &maps.photos);
    // The switch covers the four kinds dealt in this test. Another kind would leave the pointer
    // null, and the lambda below dereferences it.
    MultiThreadDBFilesType* container = nullptr;
    switch (call.kind) {
      case DriverKind::kContacts: container = &d->contact_files; break;
      case DriverKind::kSms: container = &d->sms_files; break;
      case DriverKind::kPhotos: container = &d->photo_files; break;
      case DriverKind::kViber: container = &d->viber_files; break;
      default: break;
    }
    // A lock that is won is given back at once, so one attempt does not spoil the next or block
    // the step that is running.
    auto tryShared = [](std::shared_mutex& m) {
      return [&m] { bool ok = m.try_lock_shared(); if (ok) m.unlock_shared(); return ok; };
    };
    auto tryExclusive = [](std::shared_mutex& m) {
      return [&m] { bool ok = m.try_lock(); if (ok) m.unlock(); return ok; };
    };
    // Calling try_lock on a std::shared_mutex that the same thread already owns is undefined
    // behaviour, so the attempts go through LockableElsewhere instead of being made directly here.
    held.push_back({call.kind,
                    LockableElsewhere([container] {
                      bool ok = container->mutex.try_lock();
                      if (ok) container->mutex.unlock();
                      return ok;
                    }),
                    LockableElsewhere(tryShared(d->contact_map_mutex)),
                    LockableElsewhere(tryExclusive(d->contact_map_mutex)),
                    LockableElsewhere(tryShared(d->photo_map_mutex)),
                    LockableElsewhere(tryExclusive(d->photo_map_mutex))});
  });
  // The files come in an order unlike that of the runs: Viber is dealt before the photo stores,
  // yet its driver must run last.
  Deal({Store(real::kHome, real::kSms), Store(real::kHome, real::kContacts),
        Store(real::kHome, real::kContactImages), Store(real::kViberDomain, real::kViber),
        Store(real::kCameraRoll, real::kPhotos), Store(real::kCameraRoll, real::kThumbnails)});
  ASSERT_EQ(4u, held.size());
  auto expect = [&](size_t i, DriverKind kind, bool phonesShared, bool phonesExclusive,
                    bool photosShared, bool photosExclusive) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kind, held[i].kind);
    EXPECT_FALSE(held[i].containerFree);
    EXPECT_EQ(phonesShared, held[i].phonesShared);
    EXPECT_EQ(phonesExclusive, held[i].phonesExclusive);
    EXPECT_EQ(photosShared, held[i].photosShared);
    EXPECT_EQ(photosExclusive, held[i].photosExclusive);
  };
  // Contacts fill the phone map, so neither kind of lock can be had on it. The photo map is not in
  // use and stays free.
  expect(0, DriverKind::kContacts, false, false, true, true);
  // Messages only read the phone map: a second reader may enter, a writer may not.
  expect(1, DriverKind::kSms, true, false, true, true);
  expect(2, DriverKind::kPhotos, true, true, false, false);
  // Viber reads the photo map that the photos step has just filled, and leaves the phone map free.
  expect(3, DriverKind::kViber, true, true, true, false);
}

TEST_F(ScanFiles, RunsViberAfterPhotos) {
  FileItem viber = Store(real::kViberDomain, real::kViber);
  FileItem photos = Store(real::kCameraRoll, real::kPhotos);
  FileItem thumbs = Store(real::kCameraRoll, real::kThumbnails);
  // The photo scan needs the thumbnail configuration too. Until that comes, neither photos nor the
  // waiting Viber store may run.
  Deal({viber, photos});
  EXPECT_TRUE(drivers_.Calls().empty());
  Deal(thumbs);
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"photo_backup_dbs": [{"photo_db": )" + Quoted(photos) +
                  R"(, "thumbnail_configuration": )" + Quoted(thumbs) + "}]}"),
                J(R"({"viber_backup_dbs": [{"viber_db": )" + Quoted(viber) + "}]}"),
            }),
            Documents());
  EXPECT_EQ(1u, log_.Count(1, "viber file " + viber.src_fullpath));
  // A Viber store that comes after the Photos run is scanned in its own call.
  drivers_.Clear();
  FileItem later = Store("AppDomainGroup-group.viber.share.container",
                         "com.viber/database/Contacts.data");
  Deal(later);
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"viber_backup_dbs": [{"viber_db": )" + Quoted(later) + "}]}")}),
            Documents());
}

TEST_F(ScanFiles, WaitsForBothWhatsAppStoresUnlessTheBackupIsOld) {
  FileItem chat = Store(real::kWhatsAppDomain, real::kWhatsApp);
  FileItem contacts = Store(real::kWhatsAppDomain, real::kWhatsAppContacts);
  Deal(chat);
  EXPECT_TRUE(drivers_.Calls().empty());
  Deal(contacts);
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"whatsapp_backup_dbs": [{"whatsapp_db": )" +
                                        Quoted(chat) + R"(, "whatsapp_contact_db": )" +
                                        Quoted(contacts) + "}]}")}),
            Documents());
  EXPECT_EQ(1u, log_.Count(1, "whatsapp file " + chat.src_fullpath));
  EXPECT_EQ(1u, log_.Count(1, "whatsapp file " + contacts.src_fullpath));

  // Older backups: the chat store alone, never the contacts store alone
  // (the same files again, as a new package would deal them).
  drivers_.Clear();
  // Forgets which files were dealt, since the same two are dealt again below and would otherwise
  // count as already seen.
  deal_->dealt_files.clear();
  is_low_ios_ver = true;
  Deal(contacts);
  EXPECT_TRUE(drivers_.Calls().empty());
  // The contacts store dealt just before is still waiting here. Left in place, it would be in the
  // container when the chat store arrives, and the document expected below names the chat store
  // alone.
  deal_->whatsapp_files.files.clear();
  Deal(chat);
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"whatsapp_backup_dbs": [{"whatsapp_db": )" + Quoted(chat) + "}]}")}),
            Documents());
}

// Ties each index of WeChatAccount's list to a role: 0 session, 1 chat content, 2 contacts, 3 user
// settings, 4 deleted data.
std::string WeChatEntry(const std::string& account, const std::vector<FileItem>& files) {
  return R"({"account_id": ")" + account + R"(", "wechat_session_db": )" + Quoted(files[0]) +
         R"(, "wechat_chat_content_db": )" + Quoted(files[1]) + R"(, "wechat_contact_db": )" +
         Quoted(files[2]) + R"(, "wechat_user_plist": )" + Quoted(files[3]) +
         R"(, "wechat_deleted_data_db": )" + Quoted(files[4]) + "}";
}

TEST_F(ScanFiles, ScansTheWeChatAccountsWhoseFiveFilesArrived) {
  std::vector<FileItem> first = WeChatAccount(kAccount);
  std::vector<FileItem> second = WeChatAccount(kAccount2);
  // The first account lacks its fifth file, so only the second one is scanned when its set is
  // complete, and the four files stay behind for later.
  Deal({first[0], first[1], first[2], first[3]});
  Deal(second);
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"wechat_backup_dbs": [{"users_dbs": [)" +
                                        WeChatEntry(kAccount2, second) + "]}]}")}),
            Documents());
  EXPECT_EQ(4u, deal_->wechat_files.accounts[kAccount].size());
  // Indexing creates a missing entry, so this holds whether the scan erased the account or merely
  // emptied its list.
  EXPECT_TRUE(deal_->wechat_files.accounts[kAccount2].empty());

  // Two accounts complete at once: one element, in account order.
  drivers_.Clear();
  // With nothing wanted, the first account's last file and the whole third account are filed
  // without a run, so both are complete before the next scan.
  Want({});
  std::vector<FileItem> third = WeChatAccount(kAccount3);
  Deal({first[4], third[0], third[1], third[2], third[3], third[4]});
  Want({kScanTypeWeChat});
  // This file was dealt before. Dealing it again, now that WeChat is wanted, starts the scan, and
  // the document must still name it once.
  Deal(first[0]);
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"wechat_backup_dbs": [{"users_dbs": [)" +
                                        WeChatEntry(kAccount, first) + ", " +
                                        WeChatEntry(kAccount3, third) + "]}]}")}),
            Documents());
}

TEST_F(ScanFiles, ScansEveryKikAndLineAccountAsItComes) {
  FileItem kik = Store(real::kKikDomain, "cores/private/" + kAccount + "/kik.sqlite");
  Deal(kik);
  FileItem kik2 = Store(real::kKikDomain, "cores/private/" + kAccount2 + "/kik.sqlite");
  Deal(kik2);
  // The Line account id is the whole folder name, with its P_u prefix, while Kik uses the bare
  // folder name under cores/private.
  FileItem line = Store(real::kLineDomain, "Library/Application Support/PrivateStore/P_u" +
                                               kAccount + "/Messages/Line.sqlite");
  Deal(line);
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"kik_backup_dbs": [{"kik_dbs": [{"account_id": ")" + kAccount +
                  R"(", "kik_contact_db": )" + Quoted(kik) + "}]}]}"),
                J(R"({"kik_backup_dbs": [{"kik_dbs": [{"account_id": ")" + kAccount2 +
                  R"(", "kik_contact_db": )" + Quoted(kik2) + "}]}]}"),
                J(R"({"line_backup_dbs": [{"line_dbs": [{"account_id": "P_u)" + kAccount +
                  R"(", "line_contact_db": )" + Quoted(line) + "}]}]}"),
            }),
            Documents());
  EXPECT_EQ(1u, log_.Count(1, "kik file " + kik.src_fullpath));
  EXPECT_EQ(1u, log_.Count(1, "line file " + line.src_fullpath));
  EXPECT_TRUE(deal_->kik_files.accounts.empty());
}

TEST_F(ScanFiles, ListsKikAttachmentsByAccount) {
  // Nothing is wanted at first, so the files a and b gather unscanned and then go out with c in
  // one document.
  Want({});
  FileItem a = Store(real::kKikDomain, "cores/private/" + kAccount2 + "/attachments/aa-1");
  FileItem b = Store(real::kKikDomain, "cores/private/" + kAccount + "/attachments/bb-2");
  FileItem c = Store(real::kKikDomain, "cores/private/" + kAccount2 + "/attachments/cc-3");
  Deal({a, b});
  Want({kScanTypeKik});
  Deal(c);
  auto entry = [](const FileItem& f, const char* id, const std::string& account) {
    return R"({"file_path": )" + Quoted(f) + R"(, "plist_id": ")" + id + R"(", "account_id": ")" +
           account + "\"}";
  };
  // Dealt as a, b, c but listed as b, a, c: the accounts are sorted, kAccount before kAccount2,
  // and a still comes before c within the second.
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"media_file_info": [)" + entry(b, "bb-2", kAccount) +
                                        ", " + entry(a, "aa-1", kAccount2) + ", " +
                                        entry(c, "cc-3", kAccount2) + "]}")}),
            Documents());
  EXPECT_TRUE(deal_->kik_media_files.files.empty());
  // The id is the part after the last slash, whatever folder comes before it.
  EXPECT_EQ("f00d", KikPlistId("cores/private/x/attachments/f00d"));
  EXPECT_EQ("f00d", KikPlistId("cores/private/x/f00d"));
}

// Types that scan whatever their one store brings, one run per file.
TEST_F(ScanFiles, HandsEachSingleStoreTypeItsDocument) {
  // The fields root and role are the JSON names of the outer list and of the file inside it;
  // withSize marks the documents that also carry the number of entries.
  struct Case {
    const char* what;
    const char* domain;
    const char* rel;
    DriverKind kind;
    const char* root;
    const char* role;
    bool withSize;
  };
  const Case cases[] = {
      {"bookmarks", real::kHome, "Library/Safari/Bookmarks.db", DriverKind::kSafari,
       "safari_backup_dbs", "safari_db", false},
      {"history", "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
       DriverKind::kSafariHistory, "safari_his_backup_dbs", "safari_his_db", false},
      {"older history", real::kHome, "Library/Safari/History.db", DriverKind::kSafariHistory,
       "safari_his_backup_dbs", "safari_his_db", false},
      {"notes", "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", DriverKind::kNotes,
       "notes_backup_dbs", "notes_db", false},
      {"recordings", "MediaDomain", "Media/Recordings/Recordings.db", DriverKind::kVoiceMemos,
       "voice_memos_backup_dbs", "recordings_db", true},
      {"cloud recordings", "AppDomainGroup-group.com.apple.VoiceMemos.shared",
       "Recordings/CloudRecordings.db", DriverKind::kVoiceMemos, "voice_memos_backup_dbs",
       "cloud_recordings_db", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drivers_.Clear();
    FileItem file = Store(c.domain, c.rel);
    Deal(file);
    // For the bookmarks row this builds {"safari_backup_dbs": [{"safari_db": "path"}]}. The
    // recordings rows put "size": 1 before the last brace.
    std::string expected = std::string(R"({")") + c.root + R"(": [{")" + c.role + R"(": )" +
                           Quoted(file) + "}]" + (c.withSize ? R"(, "size": 1})" : "}");
    ASSERT_EQ(1u, drivers_.Calls().size());
    EXPECT_EQ(c.kind, drivers_.Calls()[0].kind);
    EXPECT_EQ(J(expected), drivers_.Calls()[0].document);
  }
  FileItem older = Store(real::kHome, "Library/Notes/notes.sqlite");
  FileItem settings = Store(real::kHome, "Library/Preferences/com.apple.mobilenotes.plist");
  drivers_.Clear();
  // Unlike the rows above, the older notes need two files: the store alone must wait for its
  // settings file.
  Deal(older);
  EXPECT_TRUE(drivers_.Calls().empty());
  Deal(settings);
  EXPECT_EQ((std::vector<Json::Value>{J(R"({"other_notes_backup_dbs": [{"other_notes_db": )" +
                                        Quoted(older) + R"(, "media_config": )" +
                                        Quoted(settings) + "}]}")}),
            Documents());
}

// An empty container never reaches a driver: a type the backup lacks
// gives no scan and no error.
TEST_F(ScanFiles, ScansNothingForAnEmptyContainer) {
  for (int type : {5, 7, 8, 9, 10, 11, 12, 14, 16, 17, 19, 20, 22, 27, 28, 30, 34}) {
    deal_->ScanFiles(static_cast<CallbackTypeExtend>(type));
  }
  // In the loop the two types tried again here could have stopped at a step still waiting for
  // contacts or photos. With both flags set, the empty container is what must keep the driver from
  // running.
  deal_->contacts_done = true;
  deal_->photos_done = true;
  deal_->ScanFiles(static_cast<CallbackTypeExtend>(16));
  deal_->ScanFiles(static_cast<CallbackTypeExtend>(9));
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(ScanFiles, TypesWithoutAStepDoNothing) {
  Deal({Store(real::kHome, real::kCalendar),
        Store("AppDomain-com.sgiggle.Tango", "Library/Application Support/tc.db"),
        Plain("unknown", "Library/x.db")});
  // Type values that have no step, -1 among them, must pass through without a scan, a message or a
  // change to the filed files.
  for (int type : {0, 13, 18, 37, 40, -1}) deal_->ScanFiles(static_cast<CallbackTypeExtend>(type));
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_EQ(1u, deal_->calendar_files.files.size());
  EXPECT_EQ(1u, deal_->tango_files.files.size());
}

TEST_F(ScanFiles, SkipsATypeWithoutADriverAndKeepsItsFiles) {
  drivers_.Remove(DriverKind::kContacts);
  drivers_.Remove(DriverKind::kSafari);
  Deal({Store(real::kHome, real::kSms), Store(real::kHome, real::kContacts),
        Store(real::kHome, real::kContactImages), Store(real::kHome, "Library/Safari/Bookmarks.db")});
  // Messages does not wait for a contacts scan that cannot run.
  EXPECT_EQ(std::vector<DriverKind>{DriverKind::kSms}, drivers_.Kinds());
  // Both contacts files stay filed because no driver took them; a skipped scan must not empty its
  // container.
  EXPECT_EQ(2u, deal_->contact_files.files.size());
  EXPECT_EQ(1u, deal_->safari_files.files.size());
  EXPECT_EQ(1u, log_.Count(3, "SearchContactDataExtend"));
  EXPECT_EQ(1u, log_.Count(3, "SearchSafariDataExtend"));
  // A missing driver goes to the log, once for each type, and is not reported to the host as a
  // failed scan.
  EXPECT_TRUE(host_.OfCode(kMsgError).empty());
}

// Every step's failure reaches the host once, with its word and line.
TEST_F(ScanFiles, ReportsEachFailedScanWithItsWordAndLine) {
  // The field kind names the driver made to fail. Where that step waits for another, stores also
  // lists the contacts or photo files that let it run.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> stores;
    DriverKind kind;
    const char* word;
    int line;
  };
  const std::string wechat = "Documents/" + kAccount;
  // The word and line are compared exactly as the host receives them, so the spellings here must
  // match the messages letter for letter.
  const Case cases[] = {
      {"voice memos", {{"MediaDomain", "Media/Recordings/Recordings.db"}}, DriverKind::kVoiceMemos,
       "voice memo", 608},
      {"kik", {{real::kKikDomain, "cores/private/" + kAccount + "/kik.sqlite"}}, DriverKind::kKik,
       "kik", 648},
      {"kik media", {{real::kKikDomain, "cores/private/" + kAccount + "/attachments/a"}},
       DriverKind::kKikMedia, "kik media", 575},
      {"safari", {{real::kHome, "Library/Safari/Bookmarks.db"}}, DriverKind::kSafari, "safari", 706},
      {"line",
       {{real::kLineDomain,
         "Library/Application Support/PrivateStore/P_u" + kAccount + "/Messages/Line.sqlite"}},
       DriverKind::kLine, "line", 747},
      {"sms",
       {{real::kHome, real::kSms}, {real::kHome, real::kContacts}, {real::kHome, real::kContactImages}},
       DriverKind::kSms, "sms", 809},
      {"call history",
       {{real::kHome, real::kCallHistory}, {real::kHome, real::kContacts},
        {real::kHome, real::kContactImages}},
       DriverKind::kCallHistory, "callhistory", 836},
      {"voicemail",
       {{real::kHome, real::kVoicemail}, {real::kHome, real::kContacts},
        {real::kHome, real::kContactImages}},
       DriverKind::kVoiceMail, "voice mail", 862},
      {"notes", {{"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"}}, DriverKind::kNotes,
       "notes", 891},
      {"history", {{real::kHome, "Library/Safari/History.db"}}, DriverKind::kSafariHistory,
       "safari hisotry", 957},
      {"whatsapp", {{real::kWhatsAppDomain, real::kWhatsApp}, {real::kWhatsAppDomain, real::kWhatsAppContacts}},
       DriverKind::kWhatsApp, "whatsapp", 987},
      {"wechat",
       {{real::kWeChatDomain, wechat + "/session/session.db"},
        {real::kWeChatDomain, wechat + "/DB/MM.sqlite"},
        {real::kWeChatDomain, wechat + "/DB/WCDB_Contact.sqlite"},
        {real::kWeChatDomain, wechat + "/mmsetting.archive"},
        {real::kWeChatDomain, wechat + "/fts/fts_message.db"}},
       DriverKind::kWeChat, "wechat", 1039},
      {"photos", {{real::kCameraRoll, real::kPhotos}, {real::kCameraRoll, real::kThumbnails}},
       DriverKind::kPhotos, "photo", 1105},
      {"viber",
       {{real::kViberDomain, real::kViber}, {real::kCameraRoll, real::kPhotos},
        {real::kCameraRoll, real::kThumbnails}},
       DriverKind::kViber, "viber", 1133},
      {"older notes",
       {{real::kHome, "Library/Notes/notes.sqlite"},
        {real::kHome, "Library/Preferences/com.apple.mobilenotes.plist"}},
       DriverKind::kOtherNotes, "other_note", 1166},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case drops the done flags, filed files and list of dealt files, so no
    // case runs early on what an earlier one left.
    deal_ = std::make_unique<KoDealFile>(&control_, &record_);
    drivers_.Clear();
    drivers_.SetResult(c.kind, 3);
    // The host keeps its messages across cases, so the check is for one more error than before,
    // and the newest is the one compared.
    const size_t before = host_.OfCode(kMsgError).size();
    std::vector<FileItem> files;
    for (const auto& [domain, rel] : c.stores) files.push_back(Store(domain, rel));
    Deal(files);
    // Put back to success before the next case. Otherwise the failing photos driver of one case
    // would add a second error to the Viber case, which runs photos first.
    drivers_.SetResult(c.kind, 0);
    const std::vector<HostMessage> errors = host_.OfCode(kMsgError);
    ASSERT_EQ(before + 1, errors.size());
    EXPECT_EQ(J(R"({"error_code": 3, "line": )" + std::to_string(c.line) +
                R"(, "search_type": ")" + c.word + "\"}"),
              J(errors.back().text));
    EXPECT_EQ(static_cast<int>(errors.back().text.size()), errors.back().length);
  }
}

TEST_F(ScanFiles, ABooksListIsScannedEachTimeOneIsFiled) {
  const std::string name = DeviceFileName2BackupName("BooksDomain", "Books.plist");
  // The document must name this path, under the domain's folder with a Backup- prefix, instead of
  // the path of the dealt file.
  const std::string substitute = dir_.Path("BooksDomain/Backup-Books.plist");
  // Written before the list is dealt, so that it exists when the step runs. It is empty, so its
  // content plays no part in the expected document.
  ASSERT_TRUE(kit::WriteFile(substitute, ""));
  drivers_.SetResult(DriverKind::kBooks, 7);
  Deal(FileItem{dir_.Path(name), "Books.plist", "BooksDomain"});
  EXPECT_EQ((std::vector<Json::Value>{
                J(R"({"ibook_backup_files": [{"book_plist": ")" + substitute + "\"}]}")}),
            Documents());
  // The driver's result 7 becomes the error_code, and the document was still handed over before
  // the failure was reported.
  ASSERT_EQ(1u, Errors().size());
  EXPECT_EQ(J(R"({"error_code": 7, "line": 1070, "search_type": "ibook"})"), J(Errors()[0]));
}

}  // namespace
