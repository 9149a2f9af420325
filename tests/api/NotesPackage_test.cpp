// Notes, older-store notes and voice memos of a backup as the host receives
// them: the sample stores handed over through the entry points.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "api/BackupFolder.h"
#include "api/PackageApi.h"
#include "common/Common.h"
#include "kit/BackupBuilder.h"
#include "kit/HostRecorder.h"
#include "kit/PackageInput.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"
#include "pipeline/InputFiles.h"

namespace {

const char kNotesDomain[] = "AppDomainGroup-group.com.apple.notes";
const char kImage[] = "6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2";

// Five files feed three kinds of document: one note store, an older store with its preferences
// file, and two recordings stores in different domains. The pictures and recordings that the
// stores name are not among them, so the tests compare computed paths and open no media.
std::vector<kit::BackupFile> SampleFiles() {
  return {
      kit::BackupFile::Sql(kNotesDomain, "NoteStore.sqlite", kit::ReadSample("notes/NoteStore.sql")),
      kit::BackupFile::Sql("HomeDomain", "Library/Notes/notes.sqlite", kit::ReadSample("other_notes/notes.sql")),
      kit::BackupFile::Bytes("HomeDomain", "Library/Preferences/com.apple.mobilenotes.plist",
                             kit::ReadSample("other_notes/com.apple.mobilenotes.plist")),
      kit::BackupFile::Sql("MediaDomain", "Media/Recordings/Recordings.db",
                           kit::ReadSample("voice_memos/Recordings.sql")),
      kit::BackupFile::Sql("AppDomainGroup-group.com.apple.VoiceMemos.shared", "Recordings/CloudRecordings.db",
                           kit::ReadSample("voice_memos/CloudRecordings.sql")),
  };
}

// The recorder is not a member here: each test creates its own, and the test that loops over types
// needs a fresh one for every round. Records given to SalvageSetDeletedRecords are reset at both
// ends, so a deleted note set by one test cannot turn up in the next.
class NotesPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    SalvageSetDeletedRecords(kScanNotes, nullptr, 0);
  }
  void TearDown() override {
    UninitPackageData();
    SalvageSetDeletedRecords(kScanNotes, nullptr, 0);
  }

  std::string backup() const { return dir_.Path("backup"); }
  std::string PathOf(const std::string& domain, const std::string& relativePath) const {
    return kit::BackupFilePath(backup(), domain, relativePath, kit::BackupLayout::kSubfolders);
  }

  // Hands every sample file to a package that wants `types`, then tears
  // the package down; the test's HostRecorder receives what is sent.
  void Run(const std::vector<ScanType>& types) {
    const std::vector<kit::BackupFile> files = SampleFiles();
    ASSERT_EQ("", kit::BuildBackup(backup(), files, kit::BackupLayout::kSubfolders));
    kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), types);
    kit::AddFileList(kit::BackupFileList(backup(), files, false));
    AddPackageFileFinish();
    // Returns only when the queued lists have been worked off, so the caller can read its recorder
    // at once without waiting for the package end.
    UninitPackageData();
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  kit::TempDir temp_;
};

TEST_F(NotesPackage, SampleBackupSendsNotesOtherNotesAndVoiceMemos) {
  // Gives the salvage library one deleted note to report. The test expects four notes in all and
  // finds a deleted one in the last place, after the three others.
  SalvageSetDeletedRecords(kScanNotes,
                           R"([{"row_id": "40", "utf_Title": "Gift ideas", "utf_Snippet": "Books",
                                "time": "01-01-2020 00:00:00", "NoteContents": []}])",
                           0);
  HostRecorder host;
  Run({kScanTypeAll});
  EXPECT_TRUE(host.OfCode(kMsgError).empty());

  const auto notesSent = host.OfCode(kMsgNotes);
  ASSERT_EQ(1u, notesSent.size());
  const Json::Value notes = kit::ParseJson(notesSent[0].text);
  EXPECT_EQ(4, notes["size"].asInt());
  const Json::Value& groceries = notes["notes"][0];
  EXPECT_EQ("Groceries", groceries["title"].asString());
  EXPECT_EQ("01-01-2021 00:00:00", groceries["datetime"].asString());
  EXPECT_EQ("iCloud", groceries["account"].asString());
  const Json::Value& content = groceries["content"];
  // Text and table rows in note order, the image after them.
  ASSERT_EQ(4u, content.size());
  EXPECT_EQ("Groceries\nMilk\nEggs\n", content[0]["content_data"].asString());
  EXPECT_EQ("\nPrices:\n", content[1]["content_data"].asString());
  EXPECT_EQ("Milk 1.20 Eggs 2.50", content[2]["table_summary"].asString());
  EXPECT_EQ("2", content[3]["type"].asString());
  EXPECT_EQ(kImage, content[3]["content_data"].asString());
  ASSERT_EQ(6u, content[3]["media_items"].size()) << "its own row and two previews, twice";
  // The preview's file name begins with the image's identifier, and its path is built in the note
  // store's own domain. Index 1 is used because the image's own row comes first.
  EXPECT_EQ(PathOf(kNotesDomain, std::string("Previews/") + kImage + "-1-192x144-0.png"),
            content[3]["media_items"][1]["backup_add_media_png"].asString());
  EXPECT_EQ("deleted", notes["notes"][1]["tag"].asString()) << "in Recently Deleted";
  EXPECT_EQ("Old idea\nRemember to call the plumber", notes["notes"][1]["content"][0]["content_data"].asString());
  EXPECT_EQ("1", notes["notes"][2]["is_lock"].asString());
  EXPECT_EQ("deleted", notes["notes"][3]["tag"].asString());
  ASSERT_EQ(2u, notes["notes_media"].size());
  EXPECT_EQ(PathOf(kNotesDomain, "Media/0C1D2E3F-4A5B-4C6D-8E7F-809A1B2C3D4E/IMG_0001.jpeg"),
            notes["notes_media"][0]["backup_media"].asString());

  char word[16], root[1024];
  // Shows what the search for deleted notes was called with: the root folder of the whole backup,
  // not the path of the note store.
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanNotes, word, sizeof word, root, sizeof root));
  EXPECT_STREQ("12", word);
  EXPECT_EQ(backup(), root);

  const auto otherSent = host.OfCode(kMsgOtherNotes);
  ASSERT_EQ(1u, otherSent.size());
  const Json::Value other = kit::ParseJson(otherSent[0].text);
  // This document has no is_exist member at all, unlike the voice memo documents checked further
  // down.
  EXPECT_FALSE(other.isMember("is_exist"));
  ASSERT_EQ(2, other["size"].asInt());
  EXPECT_EQ("Packing list", other["notes"][0]["title"].asString());
  EXPECT_EQ(2, other["notes"][0]["type"].asInt());
  // Each %2F is an encoded slash, so the whole identifier from x-coredata to p7 is the name of a
  // single folder. Decoding it would split it into several folders and lead to another path.
  EXPECT_EQ(PathOf("HomeDomain",
                   "Library/Notes/attachments/x-coredata:%2F%2F5DB1F3A2C4E64B7A9E1D2C3B4A596877%2FNoteAttachment%2Fp7/"
                   "boarding-pass.png"),
            other["notes"][0]["content"][0]["backup_media_path"].asString());
  // A note without a title lacks the member altogether; an empty string in its place would fail
  // here.
  EXPECT_FALSE(other["notes"][1].isMember("title"));
  EXPECT_EQ(1, other["notes"][1]["type"].asInt());

  // Each recordings store arrives as its own run.
  std::set<std::string> labels;
  for (const HostMessage& m : host.OfCode(kMsgVoiceMemos)) {
    const Json::Value memos = kit::ParseJson(m.text);
    EXPECT_TRUE(memos["is_exist"].asBool());
    for (const Json::Value& item : memos["voice_memos_items"]) labels.insert(item["label"].asString());
    for (const Json::Value& item : memos["voice_memos_items"]) {
      // Nothing is checked in here if no item has this label, but the comparison of the label set
      // after the loop then fails.
      if (item["label"].asString() == "Lecture notes") {
        EXPECT_EQ(PathOf("MediaDomain", "Media/Recordings/20190310 101320.m4a"), item["media_backup"].asString());
        // A memo's time is compared as a bare number in text form, while the notes above carry a
        // formatted date.
        EXPECT_EQ("1538307200", item["datetime"].asString());
      }
    }
  }
  EXPECT_EQ((std::set<std::string>{"Lecture notes", "", "Band practice"}), labels);
}

TEST_F(NotesPackage, OnlyTheWantedTypesAreSent) {
  // A true column demands a message and a false one forbids it. The row for kScanTypeOtherNotes
  // therefore fails both when the older notes are missing and when notes or memos come along with
  // them.
  struct Case {
    ScanType wanted;
    bool notes;
    bool other;
    bool memos;
  };
  const Case cases[] = {
      {kScanTypeNotes, true, false, false},
      {kScanTypeOtherNotes, false, true, false},
      {kScanTypeVoiceMemos, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    HostRecorder host;
    // Run builds at the same path in every round, so the backup of the round before has to go
    // first.
    kit::RemoveTree(backup());
    Run({c.wanted});
    EXPECT_EQ(c.notes, !host.OfCode(kMsgNotes).empty());
    EXPECT_EQ(c.other, !host.OfCode(kMsgOtherNotes).empty());
    EXPECT_EQ(c.memos, !host.OfCode(kMsgVoiceMemos).empty());
    EXPECT_TRUE(host.OfCode(kMsgError).empty());
  }
}

// Run is not used, because there is no backup here: both stores lie directly in one folder,
// without domains or hashed names. The media paths must then lead into that folder.
TEST_F(NotesPackage, BareVoiceMemoFolderPointsIntoTheFolder) {
  kit::TempDir folder;
  ASSERT_EQ("", kit::MakeSqliteFromSql(folder.Path("Recordings.db"), kit::ReadSample("voice_memos/Recordings.sql")));
  ASSERT_EQ("", kit::MakeSqliteFromSql(folder.Path("CloudRecordings.db"),
                                       kit::ReadSample("voice_memos/CloudRecordings.sql")));
  HostRecorder host;
  // No type is named as wanted, and the memo documents are still expected. The folder is handed
  // over between start and finish, in the place where a file list would go.
  kit::StartTestPackage(BRINDLE_CONFIG_DIR, temp_.path(), {});
  ASSERT_EQ(0, AddVoiceMemosBackupFolder(folder.path().c_str()));
  AddPackageFileFinish();
  UninitPackageData();
  EXPECT_TRUE(host.OfCode(kMsgError).empty());
  std::set<std::string> locations;
  for (const HostMessage& m : host.OfCode(kMsgVoiceMemos)) {
    const Json::Value memos = kit::ParseJson(m.text);
    for (const Json::Value& item : memos["voice_memos_items"]) locations.insert(item["media_backup"].asString());
  }
  // The part of the stored path from the '/' after "Recordings".
  EXPECT_EQ((std::set<std::string>{folder.path() + "//20190310 101320.m4a", folder.path() + "//20190311 110000.m4a",
                                   folder.path() + "//20200101 120000.m4a"}),
            locations);
}

}  // namespace
