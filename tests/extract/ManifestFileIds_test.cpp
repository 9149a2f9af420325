// Every reader that turns a manifest's fileID into a path takes only ids
// shaped like backup names (40 hexadecimal digits): a row written to steer
// the path names no file, in the backup or out of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/BackupFiles.h"
#include "common/Manifest.h"
#include "drivers/OlderCallsSearch.h"
#include "extract/chat/WhatsAppReader.h"
#include "extract/system/NoteReader.h"
#include "extract/system/SmsAttachments.h"
#include "extract/system/VoiceMailReader.h"
#include "extract/system/VoiceMemosReader.h"
#include "kit/TestKit.h"

namespace {

// The same digits are written out in the sms.db row of kManifest, so the two must change together.
// The leading 3d becomes the folder name in the paths below.
constexpr char kGood[] = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";

// One row per reader, each with a fileID that is no backup name, and one
// good row.
constexpr char kManifest[] = R"sql(
  CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);
  INSERT INTO Files VALUES
    ('../../../../etc/passwd', 'MediaDomain', 'Library/SMS/Attachments/a.jpg', 1, NULL),
    ('/etc/passwd', 'HomeDomain', 'Library/Voicemail/1.amr', 1, NULL),
    ('../3d0d7e5fb2ce288813306e4d4636395e047a3d', 'MediaDomain', 'Media/Recordings/1.m4a', 1, NULL),
    ('3d0d7e5fb2ce288813306e4d4636395e047a3d28a', 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared',
     'Message/Media/p.jpg', 1, NULL),
    ('gggggggggggggggggggggggggggggggggggggggg', 'AppDomainGroup-group.com.apple.notes', 'Media/M1/a.jpg', 1,
     NULL),
    ('', 'AppDomain-com.tencent.xin', 'Documents/0123/DB/MM.sqlite', 1, NULL),
    ('3d0d7e5fb2ce288813306e4d4636395e047a3d28', 'HomeDomain', 'Library/SMS/sms.db', 1, NULL);
)sql";

TEST(ManifestFileIds, ReadersMakeNoPathOfAnIdThatIsNoBackupName) {
  kit::GlobalsGuard globals;
  has_subdirectory = true;
  kit::TempStore manifest(kManifest, "Manifest.db");
  ASSERT_EQ("", manifest.error());
  sqlite3* db = manifest.db();

  // Outputs start as "x" so that an empty result proves the call cleared them and did not merely
  // leave them alone.
  std::string path = "x";
  EXPECT_EQ(0, GetMediaBackupPath(db, "/b", "Library/SMS/Attachments/a.jpg", path));
  EXPECT_EQ("", path);
  // The counterpart with a proper id: it shows that the empty path above comes from the id and not
  // from a look-up that finds nothing.
  EXPECT_EQ(0, GetMediaBackupPath(db, "/b", "Library/SMS/sms.db", path));
  EXPECT_EQ(std::string("/b/3d/") + kGood, path);

  std::string id = "x";
  EXPECT_EQ(0, GetVoiceMailBackupFile(db, "Library/Voicemail/1.amr", id));
  EXPECT_EQ("", id);
  id = "x";
  EXPECT_EQ(0, GetVoiceMemosBackupFile(db, "Media/Recordings/1.m4a", id));
  EXPECT_EQ("", id);

  std::string whatsApp;
  EXPECT_EQ(0, GetMediaFilePathExtend(db, "Message/Media/p.jpg", "/b", whatsApp));
  // The separators remain when the id is refused: "/b/" plus an empty folder, "/", and an empty
  // name.
  EXPECT_EQ("/b//", whatsApp) << "as for a file the manifest does not list";

  NotePairs note;
  // The pair for the backup file is still added, with an empty value, and media_path keeps the
  // manifest's relative path.
  EXPECT_EQ(0, SearchNoteMediaPathInfo(db, "M1/a.jpg", "/b", note));
  EXPECT_EQ((NotePairs{{"backup_media", ""}, {"media_path", "Media/M1/a.jpg"}}), note);

  std::vector<std::string> ids, paths;
  // The patterns are passed with their SQL quotes included, so the caller supplies complete
  // literals.
  EXPECT_EQ(0, GetWeChatBackupFilePath(db, "'%/DB/MM.sqlite'", "'%xin%'", "/b", ids, paths));
  EXPECT_EQ((std::vector<std::string>{""}), ids);
}

TEST(ManifestFileIds, OnlyBackupNamesMakePaths) {
  kit::GlobalsGuard globals;
  has_subdirectory = true;
  EXPECT_EQ(std::string("/b/3d/") + kGood, ManifestRowPath("/b", kGood));
  // Upper-case digits are accepted too, and both folder and name keep their case.
  EXPECT_EQ("/b/3D/3D0D7E5FB2CE288813306E4D4636395E047A3D28",
            ManifestRowPath("/b", "3D0D7E5FB2CE288813306E4D4636395E047A3D28"));
  // The last two differ from kGood by a single character: one ends in g, which is no hexadecimal
  // digit, the other has a 41st digit. Both length and alphabet must therefore be checked.
  for (const char* bad : {"", "3d0d", "../../../../../../../../../../../../etc/x", "/etc/passwd",
                          "3d0d7e5fb2ce288813306e4d4636395e047a3d2g", "3d0d7e5fb2ce288813306e4d4636395e047a3d280"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ("", ManifestRowPath("/b", bad));
  }
}

TEST(ManifestFileIds, ExactLookUpAndEscapedPatterns) {
  kit::TempStore manifest(std::string(kManifest) + R"sql(
    INSERT INTO Files VALUES ('ab00000000000000000000000000000000000001', 'HomeDomain', 'Library/A_B%.txt', 1, NULL);
  )sql", "Manifest.db");
  ASSERT_EQ("", manifest.error());
  std::string id = "x";
  EXPECT_EQ(0, FindManifestFileId(manifest.db(), "Library/SMS/sms.db", id));
  EXPECT_EQ(kGood, id);
  // SQLite's LIKE ignores ASCII case and treats % as a wildcard, so the first and third would
  // match sms.db under it. Only an exact comparison refuses all four.
  for (const char* other : {"library/sms/sms.db", "Library/SMS/sms", "%sms.db", "Library/SMS/sms.db "}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(0, FindManifestFileId(manifest.db(), other, id));
    EXPECT_EQ("", id);
  }
  kit::TempStore noFiles("CREATE TABLE other (x);");
  // A missing table is an error, 3, whereas a path that is not listed returns 0 with an empty id.
  EXPECT_EQ(3, FindManifestFileId(noFiles.db(), "x", id));

  // The backslash is the escape character, so it has to be doubled itself, besides the marks put
  // before _ and %.
  EXPECT_EQ("a\\_b\\%c\\\\d", EscapeLikePattern("a_b%c\\d"));
  std::vector<std::string> ids, paths;
  EXPECT_TRUE(FindManifestFilesNamed(manifest.db(), "HomeDomain", "Library/", "A_B%.txt", ids, paths));
  EXPECT_EQ((std::vector<std::string>{"Library/A_B%.txt"}), paths);
  // Emptied so that the next check sees only what its own call adds.
  ids.clear();
  paths.clear();
  // True means that the search ran, not that it found something: no match leaves the list empty
  // and still returns true.
  EXPECT_TRUE(FindManifestFilesNamed(manifest.db(), "HomeDomain", "Library/", "AxBy.txt", ids, paths));
  EXPECT_TRUE(paths.empty());
  EXPECT_FALSE(FindManifestFilesNamed(manifest.db(), "HomeDomain", "Library/", "", ids, paths));
}

}  // namespace
