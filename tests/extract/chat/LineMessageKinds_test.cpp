/*
 * Calls GetMessageTypeAndMedia with a content type, a ZID and archived metadata, and checks the
 * columns it writes into a message row: kind, media and thumbnail paths, their places in the
 * backup, duration, text and media type. The fixture's Kind fills the row with known values first,
 * so a case shows whether the call replaced them or left them alone. A table covers the content
 * types; the other tests cover the flat backup layout, parallel calls and work without a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <climits>
#include <dirent.h>
#include <thread>

#include "extract/chat/LineMessageReader.h"
#include "extract/chat/LineStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/TestKit.h"

namespace {

using namespace linefixture;

// Stands for a column that is missing. It has to differ from -1, which is a real result for both
// the kind and the media type.
constexpr int kAbsent = INT_MIN;
const char kApp[] = "AppDomain-jp.naver.line";
const char kGroup[] = "AppDomainGroup-group.com.linecorp.line";
const char kCameraRoll[] = "CameraRollDomain";
// The folder names P_uacc and u_mid, and the z of the thumbnail below, are the values that Kind
// and the cases pass in, so these constants must change together with them.
const char kAttachments[] = "Library/Application Support/PrivateStore/P_uacc/Message Attachments/u_mid/";
const char kThumb[] = "Library/Application Support/PrivateStore/P_uacc/Message Thumbnails/u_mid/z.thumb";

class LineMessageKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_config_folder = BRINDLE_CONFIG_DIR;
    // The call gets a folder of the test's own, so files left behind can be counted.
    s_temp_folder = temp_.path();
    has_subdirectory.store(true);
  }
  TableColumnInfo Kind(const std::string& contentType, const std::string& zid, const std::string& metadata,
                       bool group) {
    TableColumnInfo message;
    message.InsertNameProp("text", std::string("orig"));
    // No case expects 99, so the call must set the type each time. The text "orig" survives for
    // kinds that bring no text of their own.
    message.InsertNameProp("type", 99LL);
    // Empty metadata is passed as a null pointer with length 0, which is how the cases without
    // metadata are made.
    EXPECT_EQ(0, GetMessageTypeAndMedia(nullptr, contentType, "P_uacc", zid, "u_mid",
                                        metadata.empty() ? nullptr : metadata.data(),
                                        static_cast<int>(metadata.size()), group, false, "/backup", message));
    return message;
  }
  static std::string Backup(const char* domain, const std::string& rel) {
    // An empty path means that there is no file, so it gives "" and not the backup name of a bare
    // domain. For such cases mediaDomain has no effect.
    return rel.empty() ? "" : kit::BackupFilePath("/backup", domain, rel, kit::BackupLayout::kSubfolders);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir temp_;
};

TEST_F(LineMessageKindsTest, KindsAndTheirMedia) {
  struct Case {
    const char* what;
    const char* contentType;
    const char* zid;
    std::string metadata;
    bool group;
    int kind;
    std::string media;  // relative path, "" for none
    const char* mediaDomain;
    bool thumb;
    const char* duration;
    const char* text;
    // Set for files alone, from the suffix of the name: .pdf gives 4, .mov 3, .jpg 1 and an
    // unknown suffix -1. A name without a dot leaves the column out.
    int mediaType;
  };
  // The expected path starts at Media/DCIM, so the file URL scheme and /var/mobile/ are cut off
  // before the camera roll domain is applied.
  const std::string dcim = "file:///var/mobile/Media/DCIM/100APPLE/IMG_0042.MOV";
  // A call whose metadata cannot be used becomes kind 9 with duration "0", while a video in that
  // state has no duration column. The group flag decides how a call archive is read: the same
  // group archive gives kind 10 and "50" with the flag, but 9 and "0" without it. For a file the
  // path joins ZID and name, so z and report.pdf give z_report.pdf, and the text is the name, a
  // space and the size.
  const Case cases[] = {
      {"text with a ZID", "0", "z", "", false, 0, "", kApp, false, "<absent>", "orig", kAbsent},
      {"text without a ZID", "0", "", "", false, 13, "", kApp, false, "<absent>", "orig", kAbsent},
      {"a missing content type counts as 0", "", "z", "", false, 0, "", kApp, false, "<absent>", "orig", kAbsent},
      {"image", "1", "z", "", false, 1, std::string(kAttachments) + "z.jpg", kApp, true, "<absent>", "orig",
       kAbsent},
      {"image of content type 96", "96", "z", "", false, 1, std::string(kAttachments) + "z.jpg", kApp, true,
       "<absent>", "orig", kAbsent},
      {"video from the camera roll", "2", "z", VideoArchive(dcim, "17"), false, 3,
       "Media/DCIM/100APPLE/IMG_0042.MOV", kCameraRoll, true, "17", "orig", kAbsent},
      {"video whose URL is not in the camera roll", "2", "z", VideoArchive("assets-library://asset/a.MOV?id=1"),
       false, 3, "", kApp, true, "<absent>", "orig", kAbsent},
      {"video without metadata", "2", "z", "", false, 3, "", kApp, true, "<absent>", "orig", kAbsent},
      {"video whose metadata is no property list", "2", "z", "not a plist", false, 3, "", kApp, true, "<absent>",
       "orig", kAbsent},
      {"audio without ZLATITUDE", "3", "z", "", false, 2, "", kApp, false, "<absent>", "orig", kAbsent},
      {"content type 4", "4", "z", "", false, 0, "", kApp, false, "<absent>", "orig", kAbsent},
      {"content type 7", "7", "z", "", false, 17, "", kApp, false, "<absent>", "orig", kAbsent},
      {"content type 100", "100", "z", "", false, 7, "", kApp, false, "<absent>", "orig", kAbsent},
      {"content type 5", "5", "z", "", false, -1, "", kApp, false, "<absent>", "orig", kAbsent},
      {"content type 12", "12", "z", "", false, -1, "", kApp, false, "<absent>", "orig", kAbsent},
      {"a live call", "6", "z", CallArchive("LIVE", "35", false), false, 10, "", kApp, false, "35", "orig", kAbsent},
      {"a voice call", "6", "z", CallArchive("AUDIO", "12", false), false, 9, "", kApp, false, "12", "orig",
       kAbsent},
      {"a video call written V", "6", "z", CallArchive("V", "8", false), false, 10, "", kApp, false, "8", "orig",
       kAbsent},
      {"a group video call", "6", "z", CallArchive("VIDEO", "50", true), true, 10, "", kApp, false, "50", "orig",
       kAbsent},
      {"a group archive read as one-to-one", "6", "z", CallArchive("VIDEO", "50", true), false, 9, "", kApp, false,
       "0", "orig", kAbsent},
      {"a call of an unknown kind", "6", "z", CallArchive("WHAT", "50", false), false, 9, "", kApp, false, "0",
       "orig", kAbsent},
      {"a call without metadata", "6", "z", "", false, 9, "", kApp, false, "0", "orig", kAbsent},
      {"a contact card", "13", "z", CardArchive("Alice"), false, 8, "", kApp, false, "<absent>", "Alice", kAbsent},
      {"a card without displayName keeps the name at 14", "13", "z",
       StringArchive({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "Fallback"}), false, 8, "", kApp,
       false, "<absent>", "Fallback", kAbsent},
      {"a card without metadata", "13", "z", "", false, 8, "", kApp, false, "<absent>", "orig", kAbsent},
      {"a file", "14", "z", FileArchive("report.pdf", "2048"), false, 4, std::string(kAttachments) + "z_report.pdf",
       kApp, false, "<absent>", "report.pdf 2048", 4},
      {"a file past 4 GiB keeps its size", "14", "z", FileArchive("film.mov", "5000000000"), false, 4,
       std::string(kAttachments) + "z_film.mov", kApp, false, "<absent>", "film.mov 5000000000", 3},
      {"a file of a suffix that is no media kind", "14", "z", FileArchive("data.bin7", "1"), false, 4,
       std::string(kAttachments) + "z_data.bin7", kApp, false, "<absent>", "data.bin7 1", -1},
      {"a file without a dot has no media type", "14", "z", FileArchive("README", "10"), false, 4,
       std::string(kAttachments) + "z_README", kApp, false, "<absent>", "README 10", kAbsent},
      {"a file without FILE_NAME takes element 4", "14", "z", StringArchive({"FILE_SIZE", "k", "photo.jpg", "4096"}),
       false, 4, std::string(kAttachments) + "z_photo.jpg", kApp, false, "<absent>", "photo.jpg 4096", 1},
      {"a file without metadata", "14", "z", "", false, 4, "", kApp, false, "<absent>", "orig", kAbsent},
  };
  // The two fallback cases follow from where StringArchive puts its strings, the first being
  // element 2. The third string, photo.jpg, is then element 4, and the thirteenth, Fallback, is
  // element 14. The size 5000000000 is above 4294967296, so it would be cut if it went through 32
  // bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableColumnInfo m = Kind(c.contentType, c.zid, c.metadata, c.group);
    EXPECT_EQ(c.kind, kit::RowInteger(m, "type", kAbsent));
    // The paths are written even when there is no file: the expected value is "" and not
    // "<absent>", as it is for the duration.
    EXPECT_EQ(c.media, kit::RowText(m, "media_path"));
    EXPECT_EQ(Backup(c.mediaDomain, c.media), kit::RowText(m, "backup_media"));
    EXPECT_EQ(c.thumb ? kThumb : "", kit::RowText(m, "thumb_path"));
    // Thumbnails belong to the group domain while attachments belong to the app domain, so the two
    // backup names are built from different domains.
    EXPECT_EQ(Backup(kGroup, c.thumb ? kThumb : ""), kit::RowText(m, "backup_thumb"));
    EXPECT_EQ(c.duration, kit::RowText(m, "duration"));
    EXPECT_EQ(c.text, kit::RowText(m, "text"));
    EXPECT_EQ(c.mediaType, kit::RowInteger(m, "media_type", kAbsent));
  }
}

TEST_F(LineMessageKindsTest, ImagePathsNameTheAccountChatAndMessage) {
  has_subdirectory.store(false);
  TableColumnInfo m;
  // Account, chat and message get three different letters here, so swapped arguments would show in
  // the paths. The layout changes only where the backup holds the file, not the path itself.
  GetMessageTypeAndMedia(nullptr, "1", "a", "z", "m", nullptr, 0, false, false, "/b", m);
  EXPECT_EQ("Library/Application Support/PrivateStore/a/Message Attachments/m/z.jpg", kit::RowText(m, "media_path"));
  EXPECT_EQ("Library/Application Support/PrivateStore/a/Message Thumbnails/m/z.thumb", kit::RowText(m, "thumb_path"));
  EXPECT_EQ(kit::BackupFilePath("/b", kApp, kit::RowText(m, "media_path"), kit::BackupLayout::kFlat),
            kit::RowText(m, "backup_media"));
}

// The metadata is read from memory: nothing lands in the temporary folder,
// and two workers never see each other's metadata.
TEST_F(LineMessageKindsTest, MetadataNeedsNoScratchFiles) {
  const std::string first = FileArchive("first.pdf", "1");
  const std::string second = FileArchive("second.pdf", "2");
  // Each worker counts its mismatches in its own counter and makes no test assertions. texts[...]
  // adds an empty text if the key is missing, which then counts as a mismatch too.
  auto worker = [](const std::string* archive, const char* expected, int* wrong) {
    // The repeats give the two threads time to overlap; a single call each could finish before the
    // other starts.
    for (int i = 0; i < 200; ++i) {
      TableColumnInfo m;
      GetMessageTypeAndMedia(nullptr, "14", "a", "z", "m", archive->data(), static_cast<int>(archive->size()),
                             false, false, "/b", m);
      if (m.texts["text"] != expected) ++*wrong;
    }
  };
  int wrongFirst = 0, wrongSecond = 0;
  std::thread a(worker, &first, "first.pdf 1", &wrongFirst);
  std::thread b(worker, &second, "second.pdf 2", &wrongSecond);
  // The counters are plain integers, so they may be read only after both threads have been joined.
  a.join();
  b.join();
  EXPECT_EQ(0, wrongFirst);
  EXPECT_EQ(0, wrongSecond);

  // Each archive also goes through the kinds it was not made for, so metadata that does not fit
  // must leave no file behind either. File archives have been through the workers above.
  for (const std::string& archive : {VideoArchive("file:///Media/DCIM/1.MOV"), CallArchive("A", "1", false),
                                     CardArchive("Bo")}) {
    Kind("2", "z", archive, false);
    Kind("6", "z", archive, false);
    Kind("13", "z", archive, false);
  }
  DIR* dir = opendir(temp_.path().c_str());
  ASSERT_NE(nullptr, dir);
  // readdir also returns "." and "..", which even an empty directory has, so they are left out of
  // the count.
  int entries = 0;
  while (dirent* e = readdir(dir)) entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(dir);
  EXPECT_EQ(0, entries);

  // With no temporary folder at all the metadata still reads.
  s_temp_folder = "";
  EXPECT_EQ("Bo", kit::RowText(Kind("13", "z", CardArchive("Bo"), false), "text"));
}

}  // namespace
