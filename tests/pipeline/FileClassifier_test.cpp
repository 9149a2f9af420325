/*
 * Checks how GetFileType turns a source path and a relative path into a type number. One
 * table-driven test runs a small made-up database through the order of the rules, a second takes
 * the database away to show which rules rest on the path alone, and the third runs real backup
 * locations against the shipped database. GetFileType takes only the two paths, so the database
 * reaches it through shared configuration, which has to be in place before the first call and stay
 * so until the last. The answer 37 is what a file gets when no rule claims it.
 */
#include "pipeline/FileClassifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "api/PackageGlobals.h"
#include "common/BackupFiles.h"
#include "kit/ConfigFolder.h"
#include "kit/TestKit.h"

namespace {

// Rows for every rule: suffixes, last elements of each kind, file names.
constexpr char kConfig[] = R"sql(
  CREATE TABLE use_file_type (type_code INTEGER, file_suffix TEXT, relative_path TEXT, filename TEXT);
  INSERT INTO use_file_type (type_code, file_suffix) VALUES
    (1, '.jpg'), (1, '.png'), (3, '.b/file'),
    (5, 'Recordings.db'), (7, 'voicemail.db'), (7, 'voicemail'), (8, 'kik.sqlite'),
    (22, 'session.db'), (23, 'MM.sqlite'), (24, 'WCDB_Contact.sqlite'), (26, 'fts_message.db'),
    (25, 'mmsetting.archive'), (28, 'Photos.sqlite'), (29, 'thumbnailConfiguration'),
    (12, 'Line.sqlite'), (6, 'CloudRecordings.db'), (40, 'odd.bin'), (40, 'odd');
  INSERT INTO use_file_type (type_code, filename) VALUES
    (16, 'aaaa'), (40, 'bbbb'), (0, 'zero'), (32, 'Manifest.db');
)sql";

// One row: `what` names it in a failure, `src` is where the file lies on disk, `rel` is its path
// on the device, and `type` is the expected number. Both paths matter, since a rule may look at
// either.
struct Case {
  const char* what;
  const char* src;
  const char* rel;
  int type;
};

// Takes a half-open range so that tables of different lengths share one loop. The trace is needed
// because a failure here would otherwise give only the line of the EXPECT, the same for each row;
// a failed row does not stop the rest.
void CheckAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(c->type, GetFileType(c->src, c->rel));
  }
}

// The rows depend on kConfig, so the two have to change together. Type 40 is there on purpose,
// being outside 1 to 37: as a file name row ("/b/bbbb") it is returned as it stands, for the
// dotted "x/odd.bin" it is refused and becomes 37, and for the undotted "x/odd" it is again
// returned unchanged.
TEST(GetFileType, FollowsTheRuleCascade) {
  // Several rows come in pairs that differ in one thing, which shows the rule that decides.
  // "voicemail.db" has a row of 7 but is refused as the last element of a dotted path, giving 37,
  // while "voicemail" without a dot gives 7. A suffix runs from the last dot to the end of the
  // path, even across a '/': "Caches/a.b/file" has the suffix ".b/file" and gets 3. Kik
  // attachments show the order: "f00d.tmp" gets 34 from its folder, but "f00d.jpg" gets 1 because
  // the typed suffix is tried first.
  const Case cases[] = {
      // Source path checks come first and need no database.
      {"empty source path", "", "DCIM/a.jpg", 37},
      {"source without '/'", "sms.db", "DCIM/a.jpg", 37},
      {"source ending in '/'", "/b/", "DCIM/a.jpg", 37},
      // File name rows win over everything, whatever their value.
      {"file name row", "/b/aa/aaaa", "DCIM/a.jpg", 16},
      {"file name row outside 1 to 37", "/b/bbbb", "x", 40},
      {"file name row of 0", "/b/zero", "x", 0},
      {"manifest by name with an empty relative path", "/b/Manifest.db", "", 32},
      // Suffixes keep their dot.
      {"typed suffix", "/b/f", "DCIM/100APPLE/IMG_0001.jpg", 1},
      {"suffix reaching past a folder's dot", "/b/f", "Caches/a.b/file", 3},
      {"typed suffix under the Notes attachments", "/b/f",
       "Library/Notes/attachments/x-coredata/x/y.png", 35},
      {"untyped suffix under the Notes attachments falls through", "/b/f",
       "Library/Notes/attachments/x-coredata/x/y.gif", 37},
      {"dotted path without '/'", "/b/f", "a.gif", 37},
      // Last elements of dotted paths.
      {"WeChat session under its mark", "/b/f", "Documents/abc/session/session.db", 22},
      {"WeChat session without its mark", "/b/f", "Documents/abc/session.db", 37},
      {"WeChat messages", "/b/f", "Documents/abc/DB/MM.sqlite", 23},
      {"WeChat messages elsewhere", "/b/f", "Documents/abc/MM.sqlite", 37},
      {"WeChat contacts", "/b/f", "Documents/abc/DB/WCDB_Contact.sqlite", 24},
      {"WeChat deleted-message store", "/b/f", "Documents/abc/fts/fts_message.db", 26},
      {"WeChat deleted-message store elsewhere", "/b/f", "Documents/abc/fts_message.db", 37},
      {"WeChat settings", "/b/f", "Documents/abc/mmsetting.archive", 25},
      {"Photos store", "/b/f", "Media/PhotoData/Photos.sqlite", 28},
      {"Photos store in a copy", "/b/f", "Media/PhotoData/BackupDatabse/Photos.sqlite", 37},
      {"Kik store", "/b/f", "cores/private/0123456789abcdef0123456789abcdef/kik.sqlite", 8},
      {"Line store", "/b/f", "Library/Application Support/PrivateStore/P_u0/Messages/Line.sqlite", 12},
      {"voice memos", "/b/f", "Media/Recordings/Recordings.db", 5},
      {"cloud voice memos", "/b/f", "Recordings/CloudRecordings.db", 6},
      {"thumbnail configuration with a dotted folder", "/b/f",
       "Media/Photo.Data/thumbnailConfiguration", 29},
      {"refused last element", "/b/f", "Library/Voicemail/voicemail.db", 37},
      {"refused value outside 1 to 37", "/b/f", "x/odd.bin", 37},
      {"untyped last element", "/b/f", "Library/Other/store.db", 37},
      {"Kik attachment with a dot", "/b/f",
       "cores/private/0123456789abcdef0123456789abcdef/attachments/f00d.tmp", 34},
      {"Kik marks in the other order", "/b/f", "x/attachments/y/cores/private/z.q", 34},
      {"Kik attachment with a typed suffix", "/b/f",
       "cores/private/0123456789abcdef0123456789abcdef/attachments/f00d.jpg", 1},
      {"refused last element on a reminders path", "/b/f",
       "Library/Reminders/Container_v1/Stores/Data/voicemail.db", 37},
      {"iOS 13 reminders store", "/b/f", "Library/Reminders/Container_v1/Stores/Data-1234.sqlite", 36},
      {"its write-ahead log is no store", "/b/f",
       "Library/Reminders/Container_v1/Stores/Data-1234.sqlite-wal", 37},
      {"its shared memory is no store", "/b/f",
       "Library/Reminders/Container_v1/Stores/Data-1234.sqlite-shm", 37},
      // Relative paths without a dot.
      {"Kik attachment", "/b/f", "cores/private/0123456789abcdef0123456789abcdef/attachments/f00d", 34},
      {"last element unchanged", "/b/f", "Library/Voicemail/voicemail", 7},
      {"value outside 1 to 37 unchanged", "/b/f", "x/odd", 40},
      {"thumbnail configuration", "/b/f", "Media/PhotoData/Thumbnails/thumbnailConfiguration", 29},
      {"no '/' and no dot", "/b/f", "voicemail", 37},
      {"empty relative path", "/b/f", "", 37},
  };
  // Not named again, but it has to stay in scope until CheckAll returns, as it supplies the tables
  // that GetFileType reads.
  kit::ConfigFolder config(kConfig);
  CheckAll(std::begin(cases), std::end(cases));
}

// Kik attachments and the reminders store keep their types 34 and 36, since folder names alone
// decide them. The others lose theirs: the Notes picture falls from 35 to 37 because ".png" can no
// longer be looked up, and "/b/aaaa" falls from 16 to 37 with its file name row gone.
TEST(GetFileType, OnlyPathRulesHoldWithoutTheDatabase) {
  const Case cases[] = {
      {"Kik attachment", "/b/f", "cores/private/0123456789abcdef0123456789abcdef/attachments/f00d", 34},
      {"iOS 13 reminders store", "/b/f", "Library/Reminders/Container_v1/Stores/Data-1.sqlite", 36},
      {"Notes attachment needs its typed suffix", "/b/f",
       "Library/Notes/attachments/x-coredata/x/y.png", 37},
      {"anything else", "/b/aaaa", "DCIM/a.jpg", 37},
  };
  // A null script stands for a configuration without the database; GetFileType has to answer from
  // the paths instead of failing.
  kit::ConfigFolder config(nullptr);
  CheckAll(std::begin(cases), std::end(cases));
}

// Real iOS locations, as an iTunes-style backup names them.
TEST(ShippedConfig, ClassifiesRealBackupFiles) {
  // The domain only goes into the backup name and the trace; GetFileType never receives it. It can
  // still affect the result, because the backup name is derived from it and ends up in the source
  // path.
  struct Store {
    const char* domain;
    const char* rel;
    int type;
  };
  // Some locations appear in two forms because iOS moved them, such as the two call history stores
  // that both give 10. The photo names mix ".JPG", ".HEIC" and ".jpeg", so a lookup that missed
  // upper-case suffixes would fail here.
  const Store stores[] = {
      {"HomeDomain", "Library/SMS/sms.db", 16},
      {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", 14},
      {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb", 15},
      {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", 10},
      {"WirelessDomain", "Library/CallHistory/call_history.db", 10},
      {"HomeDomain", "Library/Voicemail/voicemail.db", 7},
      {"HomeDomain", "Library/Safari/Bookmarks.db", 11},
      {"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", 19},
      {"HomeDomain", "Library/Safari/History.db", 19},
      {"HomeDomain", "Library/Calendar/Calendar.sqlitedb", 18},
      {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", 17},
      {"HomeDomain", "Library/Notes/notes.sqlite", 30},
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite", 20},
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ContactsV2.sqlite", 21},
      {"AppDomain-com.viber", "Documents/Contacts.data", 9},
      {"AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data", 9},
      {"CameraRollDomain", "Media/PhotoData/Photos.sqlite", 28},
      {"CameraRollDomain", "Media/PhotoData/Thumbnails/thumbnailConfiguration", 29},
      {"MediaDomain", "Media/Recordings/Recordings.db", 5},
      {"AppDomainGroup-group.com.apple.VoiceMemos.shared", "Recordings/CloudRecordings.db", 6},
      {"AppDomainGroup-group.com.kik.chat",
       "cores/private/0123456789abcdef0123456789abcdef/kik.sqlite", 8},
      {"AppDomainGroup-group.com.kik.chat",
       "cores/private/0123456789abcdef0123456789abcdef/attachments/0f1e2d3c-4b5a", 34},
      {"AppDomainGroup-group.com.linecorp.line",
       "Library/Application Support/PrivateStore/P_u0123456789abcdef0123456789abcdef/Messages/"
       "Line.sqlite",
       12},
      {"AppDomain-com.tencent.xin", "Documents/0123456789abcdef0123456789abcdef/session/session.db",
       22},
      {"AppDomain-com.tencent.xin", "Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite", 23},
      {"AppDomain-com.tencent.xin",
       "Documents/0123456789abcdef0123456789abcdef/DB/WCDB_Contact.sqlite", 24},
      {"AppDomain-com.tencent.xin", "Documents/0123456789abcdef0123456789abcdef/mmsetting.archive",
       25},
      {"AppDomain-com.tencent.xin",
       "Documents/0123456789abcdef0123456789abcdef/fts/fts_message.db", 26},
      {"HomeDomain", "Library/Reminders/Container_v1/Stores/Data-9A8B7C6D.sqlite", 36},
      {"HomeDomain", "Library/Reminders/Container_v1/Stores/Data-9A8B7C6D.sqlite-wal", 37},
      {"HomeDomain", "Library/Notes/attachments/x-coredata/p12/IMG_0003.JPG", 35},
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", 1},
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.MOV", 3},
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/a@s.whatsapp.net/1/2/x.opus", 2},
      {"AppDomain-com.viber", "Documents/Attachments/report.pdf", 4},
      {"HomeDomain", "Library/Preferences/com.apple.springboard.plist", 37},
      {"HomeDomain", "Library/Accounts/Accounts3.sqlite", 37},
      {"MediaDomain", "Library/SMS/Attachments/ab/11/IMG_5.jpeg", 1},
  };
  // Has to come before the next line, which overwrites the shared s_config_folder, so that the
  // change does not leak into other tests.
  kit::GlobalsGuard globals;
  s_config_folder = BRINDLE_CONFIG_DIR;
  // Without a readable database nearly every row would fail for the same reason, so this stops the
  // test with one clear failure. The path is joined at compile time, which needs
  // BRINDLE_CONFIG_DIR to be a string literal.
  ASSERT_EQ(0, access(BRINDLE_CONFIG_DIR "/KoConfiger.db", R_OK));
  for (const Store& s : stores) {
    SCOPED_TRACE(std::string(s.domain) + "-" + s.rel);
    // File name rows are matched against the last part of the source path, so the row must carry
    // the name a real backup would give the file, not a placeholder such as "f".
    std::string name = DeviceFileName2BackupName(s.domain, s.rel);
    // No file is written at this path: the classification works on the text of the paths only.
    EXPECT_EQ(s.type, GetFileType("/backup/" + name.substr(0, 2) + "/" + name, s.rel));
  }
  // The manifests have no relative path and lie outside the two-character folders, so the file
  // name is all there is to decide by.
  EXPECT_EQ(32, GetFileType("/backup/Manifest.db", ""));
  EXPECT_EQ(33, GetFileType("/backup/Manifest.mbdb", ""));
  // A bare photo folder hands its files over under their own names.
  EXPECT_EQ(28, GetFileType("/photos/Photos.sqlite", "Media/PhotoData/Photos.sqlite"));
}

}  // namespace
