/*
 * Feeds backup files to a KoDealFile and checks where each is filed, which scans then start and
 * what is logged. The fixture holds the shared state: deal_ keeps its containers from one Deal
 * call to the next, while drivers_, host_ and log_ record the effects. Want chooses the scans, and
 * with an empty list the files stay in their containers where a test can look at them. Store
 * places a file in the layout with subfolders and Plain places it directly in the backup folder,
 * which matters wherever the layout flag or a second copy is tested.
 */
#include "pipeline/KoDealFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DealFixture.h"

namespace {

using DealFile = DealFixture;

const std::string kAccount = "0123456789abcdef0123456789abcdef";

// The key each store is filed under, found through its container.
struct Filed {
  const char* what;
  const char* domain;
  std::string rel;
  // A function and not a member pointer, because some stores sit in one map and others in a map
  // for each account.
  std::function<const std::map<std::string, FileItem>&(KoDealFile&)> container;
  const char* key;
};

TEST_F(DealFile, FilesEachStoreUnderItsRole) {
  Want({});  // nothing is scanned: the files stay where they were filed
  auto db = [](MultiThreadDBFilesType KoDealFile::*member) {
    // The return type must be spelled out. Otherwise the lambda would return a copy of the map,
    // and the reference handed on by the std::function would dangle.
    return [member](KoDealFile& d) -> const std::map<std::string, FileItem>& {
      return (d.*member).files;
    };
  };
  auto account = [](MultiAccountType KoDealFile::*member, std::string key) {
    return [member, key](KoDealFile& d) -> const std::map<std::string, FileItem>& {
      // Indexing creates an empty account when none was filed, so a miss is reported as a missing
      // key and does not throw.
      return (d.*member).accounts[key];
    };
  };
  const Filed cases[] = {
      {"messages", real::kHome, real::kSms, db(&KoDealFile::sms_files), "sms_db"},
      {"contacts", real::kHome, real::kContacts, db(&KoDealFile::contact_files), "contact_db"},
      {"contact images", real::kHome, real::kContactImages, db(&KoDealFile::contact_files),
       "contact_img_db"},
      {"call history", real::kHome, real::kCallHistory, db(&KoDealFile::callhistory_files),
       "callhistory_db"},
      {"voicemail", real::kHome, real::kVoicemail, db(&KoDealFile::voice_mail_files),
       "voice_mail_db"},
      {"calendar", real::kHome, real::kCalendar, db(&KoDealFile::calendar_files), "calendar_db"},
      {"bookmarks", real::kHome, "Library/Safari/Bookmarks.db", db(&KoDealFile::safari_files),
       "safari_db"},
      {"history", "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
       db(&KoDealFile::safari_his_files), "safari_his_db"},
      {"notes", "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
       db(&KoDealFile::notes_files), "notes_db"},
      {"older notes", real::kHome, "Library/Notes/notes.sqlite", db(&KoDealFile::other_notes_files),
       "other_notes_db"},
      {"older notes settings", real::kHome, "Library/Preferences/com.apple.mobilenotes.plist",
       db(&KoDealFile::other_notes_files), "media_config"},
      {"whatsapp", real::kWhatsAppDomain, real::kWhatsApp, db(&KoDealFile::whatsapp_files),
       "whatsapp_db"},
      {"whatsapp contacts", real::kWhatsAppDomain, real::kWhatsAppContacts,
       db(&KoDealFile::whatsapp_files), "whatsapp_contact_db"},
      {"viber", real::kViberDomain, real::kViber, db(&KoDealFile::viber_files), "viber_db"},
      {"photos", real::kCameraRoll, real::kPhotos, db(&KoDealFile::photo_files), "photo_db"},
      {"thumbnails", real::kCameraRoll, real::kThumbnails, db(&KoDealFile::photo_files),
       "thumbnail_configuration"},
      {"recordings", "MediaDomain", "Media/Recordings/Recordings.db",
       db(&KoDealFile::voice_memos_files), "recordings_db"},
      {"cloud recordings", "AppDomainGroup-group.com.apple.VoiceMemos.shared",
       "Recordings/CloudRecordings.db", db(&KoDealFile::voice_memos_files), "cloud_recordings_db"},
      {"reminders by relative path", real::kHome, std::string(real::kReminders) + "A.sqlite",
       db(&KoDealFile::reminder_files), "Library/Reminders/Container_v1/Stores/Data-A.sqlite"},
      {"kik by account", real::kKikDomain, "cores/private/" + kAccount + "/kik.sqlite",
       account(&KoDealFile::kik_files, kAccount), "kik_contact_db"},
      {"line by account", real::kLineDomain,
       "Library/Application Support/PrivateStore/P_u" + kAccount + "/Messages/Line.sqlite",
       account(&KoDealFile::line_files, "P_u" + kAccount), "line_contact_db"},
      {"wechat by account", real::kWeChatDomain, "Documents/" + kAccount + "/DB/MM.sqlite",
       account(&KoDealFile::wechat_files, kAccount), "wechat_chat_content_db"},
  };
  // All rows go into the same deal_, where the first file of a key wins. A new row therefore needs
  // a container and key that no other row uses, or it will find the earlier row's file.
  for (const Filed& c : cases) {
    SCOPED_TRACE(c.what);
    FileItem file = Store(c.domain, c.rel);
    Deal(file);
    const auto& files = c.container(*deal_);
    auto found = files.find(c.key);
    ASSERT_NE(files.end(), found);
    EXPECT_EQ(file.src_fullpath, found->second.src_fullpath);
    EXPECT_EQ(file.relative_fullpath, found->second.relative_fullpath);
    EXPECT_EQ(file.domain, found->second.domain);
  }
  // With no scan wanted, filing alone must start no driver and send the host nothing.
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DealFile, KeepsTheFirstFileOfAKey) {
  Want({});
  FileItem first = Store(real::kHome, real::kSms);
  // The same store in the flat layout: its role is equal but its source path differs, so the
  // comparison shows which of the two was kept.
  FileItem second = Plain(DeviceFileName2BackupName(real::kHome, real::kSms), real::kSms);
  Deal({first, second});
  EXPECT_EQ(first.src_fullpath, deal_->sms_files.files.at("sms_db").src_fullpath);

  const std::string rel = "cores/private/" + kAccount + "/kik.sqlite";
  FileItem kik = Store(real::kKikDomain, rel);
  Deal(kik);
  // The same rule for stores filed by account, this time with the second file arriving in a later
  // call.
  Deal(Plain(DeviceFileName2BackupName(real::kKikDomain, rel), rel));
  ASSERT_EQ(1u, deal_->kik_files.accounts.size());
  EXPECT_EQ(kik.src_fullpath, deal_->kik_files.accounts[kAccount].at("kik_contact_db").src_fullpath);
}

TEST_F(DealFile, JoinsOneWeChatAccountsFilesAcrossItems) {
  Want({});
  const std::string base = "Documents/" + kAccount;
  Deal(Store(real::kWeChatDomain, base + "/DB/MM.sqlite"));
  Deal(Store(real::kWeChatDomain, base + "/session/session.db"));
  const auto& roles = deal_->wechat_files.accounts[kAccount];
  // Two separate calls add to one account instead of replacing it. Two of the five roles are not
  // yet a complete account.
  EXPECT_EQ(2u, roles.size());
  EXPECT_EQ(1u, roles.count("wechat_session_db"));
  EXPECT_FALSE(CheckWeChatDBFile(roles));
}

TEST_F(DealFile, FilesAWeChatFileOnlyUnderTheAppsOwnBackupName) {
  Want({});
  const std::string rel = "Documents/" + kAccount + "/DB/MM.sqlite";
  // The same path in another domain has another backup name.
  Deal(Store("AppDomainGroup-group.com.tencent.xin", rel));
  EXPECT_TRUE(deal_->wechat_files.accounts.empty());
  // The path from "Documents/" counts, whatever stands before it.
  Deal(Plain(DeviceFileName2BackupName(real::kWeChatDomain, rel), "Container/" + rel));
  EXPECT_EQ(1u, deal_->wechat_files.accounts.count(kAccount));
}

TEST_F(DealFile, ChecksWeChatAccountsByTheirFiveRoles) {
  std::map<std::string, FileItem> roles;
  // Only the presence of each role counts, so empty items will do. Four roles are still refused,
  // and the fifth completes the set.
  for (const char* role : {"wechat_session_db", "wechat_chat_content_db", "wechat_contact_db",
                           "wechat_user_plist"}) {
    roles[role] = FileItem{};
    EXPECT_FALSE(CheckWeChatDBFile(roles));
  }
  roles["wechat_deleted_data_db"] = FileItem{};
  EXPECT_TRUE(CheckWeChatDBFile(roles));
}

TEST_F(DealFile, CutsKikAccountsFromTheEndOfExactlyLongPaths) {
  Want({});
  // The account is the 32 characters before "/kik.sqlite", which has 11, so 43 is the shortest
  // path that can hold one. Here nothing stands before the account, which catches a comparison
  // that is off by one.
  Deal(Store(real::kKikDomain, kAccount + "/kik.sqlite"));  // 43 characters
  EXPECT_EQ(1u, deal_->kik_files.accounts.count(kAccount));
}

TEST_F(DealFile, SkipsFilesWithoutAnAccountAndStillDispatches) {
  // A configuration that also types a short name as a Kik attachment.
  kit::TempDir config;
  // The row is added to a copy, so the configuration that other tests read stays unchanged.
  ASSERT_TRUE(kit::WriteFile(config.Path("KoConfiger.db"),
                             kit::ReadFile(BRINDLE_CONFIG_DIR "/KoConfiger.db")));
  kit::SqliteDb db(config.Path("KoConfiger.db"));
  ASSERT_EQ("", db.Exec("INSERT INTO use_file_type (type_code, filename) VALUES (34, 'short');"));
  // Must point to the copy before the first Deal here, so that "short" is typed by the added row.
  s_config_folder = config.path();

  struct Case {
    const char* what;
    FileItem file;
    DriverKind kind;  // the step that still runs, with the earlier file
  };
  // One good file is filed for each of Kik, Line and Kik attachments while no scan is wanted. They
  // wait in deal_ and give the later steps something to scan.
  Want({});
  const std::string kikRel = "cores/private/" + kAccount + "/kik.sqlite";
  const std::string lineRel = "Library/Application Support/PrivateStore/P_u" + kAccount +
                              "/Messages/Line.sqlite";
  const std::string mediaRel = "cores/private/" + kAccount + "/attachments/f00d";
  Deal({Store(real::kKikDomain, kikRel), Store(real::kLineDomain, lineRel),
        Store(real::kKikDomain, mediaRel)});
  // None of these paths yields an account. The Kik store, for example, has 24 characters where at
  // least 43 are needed.
  const Case cases[] = {
      {"kik store", Store(real::kKikDomain, "cores/private/kik.sqlite"), DriverKind::kKik},
      {"line store", Store(real::kLineDomain, "Messages/Line.sqlite"), DriverKind::kLine},
      {"kik attachment", Plain("short", "attachments"), DriverKind::kKikMedia},
      {"wechat file", Store(real::kWeChatDomain, "Library/abc/session/session.db"),
       DriverKind::kWeChat},
  };
  Want({kScanTypeAll});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the single log line and the driver call below belong to this file
    // alone.
    log_.Clear();
    drivers_.Clear();
    Deal(c.file);
    EXPECT_EQ(1u, log_.Count(3, c.file.relative_fullpath));
    // No good WeChat file was filed beforehand, so there is no scan to expect for that case.
    if (c.kind != DriverKind::kWeChat) {
      EXPECT_EQ(std::vector<DriverKind>{c.kind}, drivers_.Kinds());
    }
  }
  // Empty for two reasons: the bad files were never filed, and the scans used up the good ones.
  EXPECT_TRUE(deal_->kik_files.accounts.empty());
  EXPECT_TRUE(deal_->line_files.accounts.empty());
  EXPECT_TRUE(deal_->kik_media_files.files.empty());
  EXPECT_TRUE(deal_->wechat_files.accounts.empty());
}

TEST_F(DealFile, SkipsMissingFilesSilently) {
  FileItem sms = Store(real::kHome, real::kSms);
  sms.src_fullpath += "-gone";
  // A stored file that exists would set this flag to true. That it stays false shows the missing
  // file is dropped before its layout is looked at.
  has_subdirectory = false;
  Deal(sms);
  EXPECT_TRUE(deal_->sms_files.files.empty());
  EXPECT_FALSE(has_subdirectory);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_TRUE(drivers_.Calls().empty());
}

TEST_F(DealFile, FindsAMissingBooksListBesideTheBackup) {
  const std::string name = DeviceFileName2BackupName("BooksDomain", "Books.plist");
  // Only the path is built here and no file is written, so the list counts as missing.
  const FileItem missing{dir_.Path(name.substr(0, 2) + "/" + name), "Books.plist", "BooksDomain"};
  Deal(missing);
  EXPECT_EQ(1u, log_.Count(1, "ibook plist not find!"));
  EXPECT_TRUE(deal_->ibook_files.files.empty());
  EXPECT_TRUE(drivers_.Calls().empty());

  // The substitute lies in the same two-character folder, one level down in a folder named after
  // the domain.
  const std::string substitute =
      dir_.Path(name.substr(0, 2) + "/" + "BooksDomain" + "/" + "Backup-Books.plist");
  // An empty file is enough, since filing looks only at whether it exists.
  ASSERT_TRUE(kit::WriteFile(substitute, ""));
  Want({});
  Deal(missing);
  const FileItem& filed = deal_->ibook_files.files.at("book_plist");
  EXPECT_EQ(substitute, filed.src_fullpath);
  // Only the source path moves to the substitute; the relative path and domain stay those of the
  // missing list.
  EXPECT_EQ("Books.plist", filed.relative_fullpath);
  EXPECT_EQ("BooksDomain", filed.domain);

  Want({kScanTypeBooks});
  // Removes the entry filed above, so the document sent to the driver can only come from the call
  // that follows.
  deal_->ibook_files.files.clear();
  Deal(missing);
  ASSERT_EQ(1u, drivers_.Of(DriverKind::kBooks).size());
  EXPECT_EQ(J(R"({"ibook_backup_files": [{"book_plist": ")" + substitute + R"("}]})"),
            drivers_.Of(DriverKind::kBooks)[0].document);
}

TEST_F(DealFile, DoesNotFileABooksListThatExists) {
  // The opposite of the case above: a list that is present in its usual place is neither filed nor
  // scanned.
  Deal(Store("BooksDomain", "Books.plist"));
  EXPECT_TRUE(deal_->ibook_files.files.empty());
  EXPECT_TRUE(drivers_.Calls().empty());
}

TEST_F(DealFile, LeavesCameraRollMediaToThePhotosScan) {
  Deal({Store(real::kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG"),
        Store(real::kCameraRoll, "Media/PhotoData/Mutations/DCIM/IMG_0002.MOV"),
        Store(real::kWhatsAppDomain, "Message/Media/x/y/a.jpg"),
        Store(real::kWhatsAppDomain, "Message/Media/x/y/b.mp4"),
        Store(real::kWhatsAppDomain, "Message/Media/x/y/c.opus"),
        Store(real::kViberDomain, "Documents/Attachments/d.pdf"),
        Store(real::kHome, "Library/Notes/attachments/x-coredata/p1/e.png")});
  // Three pictures went in, but the one from the camera roll and the one from Notes must not be
  // listed. Of the seven files, four end up in the lists.
  ASSERT_EQ(1u, deal_->image_files.files.size());
  EXPECT_EQ("Message/Media/x/y/a.jpg", deal_->image_files.files[0].relative_fullpath);
  ASSERT_EQ(1u, deal_->video_files.files.size());
  EXPECT_EQ("Message/Media/x/y/b.mp4", deal_->video_files.files[0].relative_fullpath);
  EXPECT_EQ(1u, deal_->media2_files.files.size());
  EXPECT_EQ(1u, deal_->media4_files.files.size());
  // Notes attachments are reported at once, without a summary; being of no
  // chat app, nothing reaches the host for them.
  EXPECT_TRUE(deal_->notes_media_files.files.empty());
  EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(DealFile, KeepsTheLastManifestAndFollowsTheLayoutOfTypedFiles) {
  FileItem first = Plain("Manifest.db", "");
  kit::TempDir other;
  const FileItem second{other.Path("Manifest.db"), "", ""};
  ASSERT_TRUE(kit::WriteFile(second.src_fullpath, ""));
  // Both manifests come in one item, and the later path wins, unlike stores, where the first file
  // of a key is kept.
  Deal({first, second});
  EXPECT_EQ(second.src_fullpath, deal_->ManifestDbPath());
  Deal(Plain("Manifest.mbdb", ""));
  EXPECT_EQ(dir_.Path("Manifest.mbdb"), deal_->ManifestMbdbPath());

  // Typed files set the layout flag; manifests and unknown files do not.
  has_subdirectory = false;
  Deal(Store(real::kHome, real::kSms));
  EXPECT_TRUE(has_subdirectory);
  // Both files lie directly in the backup folder, so either would turn the flag to false if it
  // counted.
  Deal({Plain("Manifest.db", ""), Plain("unknown", "Library/x.txt")});
  EXPECT_TRUE(has_subdirectory);
  // The calendar store has the same flat layout but a known type, so this time the flag does
  // change.
  Deal(Plain(DeviceFileName2BackupName(real::kHome, real::kCalendar), real::kCalendar));
  EXPECT_FALSE(has_subdirectory);
}

TEST_F(DealFile, AnEmptyItemDoesNothing) {
  // No files is a success: the result is 0, and neither a scan nor a log line follows.
  EXPECT_EQ(0, deal_->Deal(PackageFileItem{}));
  EXPECT_TRUE(drivers_.Calls().empty());
  EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
