/*
 * Small SQLite stores are built from SQL text in a temporary folder and handed to the note,
 * older-note and voice-memo search calls, whose JSON documents are then checked as the host
 * receives them. The fixture puts a store at its hashed backup name, a test wraps the path in an
 * input document, and a static recorder callback collects the messages by code. The calls read
 * process-wide settings such as need_scan_set, so SetUp gives them known values before a test body
 * runs. The recorder keeps its messages for a whole test, so loops compare counts taken before and
 * after a call.
 */
#include "drivers/NoteDrivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSalvage.h"
#include "common/Common.h"
#include "kit/HostRecorder.h"
#include "kit/NoteBodyKit.h"
#include "kit/ParseJson.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

// This must equal the ZIDENTIFIER of row 20 in kNoteStoreSql, which spells the value out again.
// NoteStore puts it into the note body, and that is how the body's image finds its attachment row.
const std::string kImage = "AAAAAAAA-1111-4111-8111-00000000000A";

// Accounts, folders, notes, attachments and media share one table and are linked by Z_PK: note 10
// points to folder 2 and account 1, attachment 20 to note 10, and media 21 to attachment 20.
// ZICNOTEDATA is left empty here because NoteStore adds the body row.
constexpr char kNoteStoreSql[] = R"sql(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZACCOUNT3 INTEGER, ZATTACHMENT1 INTEGER,
  ZFOLDER INTEGER, ZISPASSWORDPROTECTED INTEGER, ZNOTE INTEGER, ZHEIGHT FLOAT, ZCREATIONDATE TIMESTAMP,
  ZMODIFICATIONDATE1 TIMESTAMP, ZIDENTIFIER VARCHAR, ZNAME VARCHAR, ZSNIPPET VARCHAR, ZSUMMARY VARCHAR,
  ZTITLE1 VARCHAR, ZTITLE2 VARCHAR, ZTYPEUTI VARCHAR, ZFILENAME VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZDATA BLOB);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZNAME) VALUES (1, 'ACC', 'iCloud');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE2) VALUES (2, 'Notes');
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZSNIPPET, ZMODIFICATIONDATE1, ZISPASSWORDPROTECTED,
  ZFOLDER, ZACCOUNT3) VALUES (10, 'Groceries', 'Milk', 0, 0, 2, 1);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZTYPEUTI, ZNOTE) VALUES
  (20, 'AAAAAAAA-1111-4111-8111-00000000000A', 'public.jpeg', 10);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZFILENAME, ZATTACHMENT1, ZCREATIONDATE) VALUES
  (21, 'MEDIA-1', 'IMG.jpeg', 20, 0);
)sql";

// The older layout has a table per kind: note 1 takes its text from body 1 and reaches the account
// 'Gmail' through store 1. The attachment has key 7, not 1, so that the "p7" in the expected
// attachment path can come from no other row.
constexpr char kOlderStoreSql[] = R"sql(
CREATE TABLE ZACCOUNT (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR);
CREATE TABLE ZSTORE (Z_PK INTEGER PRIMARY KEY, ZACCOUNT INTEGER);
CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, ZCONTENT VARCHAR);
CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZBODY INTEGER, ZSTORE INTEGER, ZTITLE VARCHAR,
  ZMODIFICATIONDATE TIMESTAMP);
CREATE TABLE ZNOTEATTACHMENT (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZFILENAME VARCHAR);
INSERT INTO ZACCOUNT VALUES (1, 'Gmail');
INSERT INTO ZSTORE VALUES (1, 1);
INSERT INTO ZNOTEBODY VALUES (1, 'Packing list');
INSERT INTO ZNOTE VALUES (1, 1, 1, 'Trip', 0);
INSERT INTO ZNOTEATTACHMENT VALUES (7, 1, 'pass.png');
)sql";

// The id sits two dictionaries deep, under ArchivedInfo. It is pasted in without XML escaping, so
// a caller must not pass characters such as & or <.
std::string CollectionPlist(const std::string& collectionId) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>ArchivedInfo</key><dict>
<key>NotesArchiveDisplayedCollectionID</key><string>)" +
         collectionId + "</string></dict></dict></plist>\n";
}

// The input document of one element.
std::string Input(const char* rootKey, const Json::Value& element) {
  // Appending to a null JsonCpp value turns it into an array, so the result has the shape
  // {"rootKey": [element]}.
  Json::Value root;
  root[rootKey].append(element);
  return JsonToString(root);
}

// Members are destroyed in reverse order, so the recorder, the log capture and the temporary
// folder are gone before globals_ is. Keep globals_ first when adding members.
class NoteDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::PinTimeZoneUtc();
    {
      // need_scan_set is shared under need_scan_lock. The inner block releases the lock at once,
      // so it is not held when a test later calls into the drivers.
      std::lock_guard<std::mutex> lock(need_scan_lock);
      need_scan_set = {kScanTypeAll};
    }
    has_subdirectory = false;
    is_voice_memo_folder = false;
    // The second argument is the text the deleted-record search will give and the third is its
    // result code. Null and 0 clear what an earlier test may have left.
    SalvageSetDeletedRecords(kScanNotes, nullptr, 0);
  }
  // Clearing again here keeps the records of this fixture away from later tests in the same
  // process that do not use it.
  void TearDown() override { SalvageSetDeletedRecords(kScanNotes, nullptr, 0); }

  // A store at its hashed name in a flat backup folder.
  std::string Store(const std::string& domain, const std::string& relative, const std::string& sql) {
    // Both the domain and the relative path go into the file name, so a store given other values
    // lands in another file. The checks are EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    const std::string path = dir_.Path("backup/" + DeviceFileName2BackupName(domain, relative));
    EXPECT_EQ("", kit::MakeSqliteFromSql(path, sql));
    return path;
  }
  // Adds the body of note 10 as a gzip-compressed document in a hex blob: the text "Milk", then a
  // marker standing for the image kImage. The given SQL must already have created ZICNOTEDATA and
  // must end with a semicolon, since the INSERT is glued on behind it.
  std::string NoteStore(const std::string& sql) {
    return Store("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
                 sql + "INSERT INTO ZICNOTEDATA VALUES (1, 10, X'" +
                     kit::Hex(kit::GzipCompress(kit::NoteDocumentWith(
                         "Milk" + std::string(kit::kNoteMarker), {{kImage, "public.jpeg"}}))) +
                     "');");
  }
  std::string Backup() const { return dir_.Path("backup"); }

  // Returns the driver's own result code. The document goes to the callback instead, so a test has
  // to look at both: the two are independent, and a non-zero code can come with a document.
  int RunNotes(const std::string& path) {
    Json::Value element;
    element["notes_db"] = path;
    const std::string in = Input("notes_backup_dbs", element);
    return SearchNoteDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback);
  }

  kit::GlobalsGuard globals_;
  kit::TempDir dir_;
  HostRecorder host_;
  kit::LogCapture log_;
};

TEST_F(NoteDriversTest, NotesAreMergedWithDeletedNotesAndReported) {
  // The deleted note uses other key names than the finished document: utf_Contents here is
  // expected back as content_data below.
  SalvageSetDeletedRecords(kScanNotes,
                           R"([{"row_id": "3", "utf_Title": "Gone", "utf_Snippet": "was", "time": "t",
                                "NoteContents": [{"row_id": "3", "type": "1", "utf_Contents": "old text"}]}])",
                           0);
  ASSERT_EQ(0, RunNotes(NoteStore(kNoteStoreSql)));
  char version[8] = {0};
  char root[1024] = {0};
  // Returns 1 when a deleted-record search took place and copies out the version and root it was
  // given. The root has to be worked out from the store's path, since the input names nothing but
  // notes_db.
  ASSERT_EQ(1, SalvageLastSearchArgs(kScanNotes, version, sizeof(version), root, sizeof(root)));
  EXPECT_STREQ("12", version) << "the notes search is asked with 12 in a flat backup too";
  EXPECT_EQ(Backup(), root);

  const auto messages = host_.OfCode(kMsgNotes);
  // Fatal, because the next statement indexes messages[0].
  ASSERT_EQ(1u, messages.size());
  const Json::Value doc = kit::ParseJson(messages[0].text);
  // One live note, 'Groceries', plus one deleted note, appended after it.
  EXPECT_EQ(2, doc["size"].asInt());
  EXPECT_TRUE(doc["is_exist"].asBool());
  EXPECT_EQ("Groceries", doc["notes"][0]["title"].asString());
  EXPECT_EQ("Milk", doc["notes"][0]["content"][0]["content_data"].asString());
  // The body gives two content entries: the text before the marker, then the attachment's
  // identifier in the marker's place.
  EXPECT_EQ(kImage, doc["notes"][0]["content"][1]["content_data"].asString());
  EXPECT_EQ("deleted", doc["notes"][1]["tag"].asString());
  EXPECT_EQ("old text", doc["notes"][1]["content"][0]["content_data"].asString());
  // The single media row 21 gives two entries, because the file may lie in two places: under Media
  // and under Accounts/ACC/Media, where ACC is the account's ZIDENTIFIER.
  ASSERT_EQ(2u, doc["notes_media"].size());
  EXPECT_EQ("Accounts/ACC/Media/MEDIA-1/IMG.jpeg", doc["notes_media"][1]["media_path"].asString());
  EXPECT_TRUE(log_.Contains("SearchNoteDataExtend End.", 1));
}

// In both looped cases the call returns 6 and still sends a document, so a failure part of the way
// through must not hold back the notes already read. The last part covers the opposite, a failure
// that sends nothing.
TEST_F(NoteDriversTest, NotesFailures) {
  struct Case {
    const char* what;
    std::string sql;
    int searchResult;  // of the deleted-record search
    int result;
    bool reported;
    const char* logged;
  };
  // A second media object whose row is damaged: the listing breaks after
  // the first (the attachment's look-up goes through an index and does not
  // meet it).
  const std::string damagedMedia =
      std::string(kNoteStoreSql) +
      "CREATE INDEX ZICCLOUDSYNCINGOBJECT_ZIDENTIFIER ON ZICCLOUDSYNCINGOBJECT (ZIDENTIFIER);"
      "UPDATE ZICCLOUDSYNCINGOBJECT SET ZTYPEUTI = 'public.data' WHERE Z_PK = 20;"
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZFILENAME, ZATTACHMENT1, ZCREATIONDATE) VALUES"
      " (22, 'MEDIA-2', 'late.jpeg', 20, 0);" +
      kit::FailingRowSql("ZICCLOUDSYNCINGOBJECT", "Z_PK", 22);
  // The first case breaks inside the media listing while the deleted-record search works. The
  // second has an undamaged store and a search that returns 1.
  const Case cases[] = {
      {"the media listing breaks: the notes with the media listed before it", damagedMedia, 0, 6, true,
       "fail to search note, at line : 2376"},
      {"the deleted-record search fails: the unmerged document", kNoteStoreSql, 1, 6, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    SalvageSetDeletedRecords(kScanNotes, "[]", c.searchResult);
    // Messages of the earlier case are still in the recorder, so the new one is found by count: 0
    // becomes 1 in the first case, 1 becomes 2 in the second.
    const size_t before = host_.OfCode(kMsgNotes).size();
    EXPECT_EQ(c.result, RunNotes(NoteStore(c.sql)));
    const auto messages = host_.OfCode(kMsgNotes);
    ASSERT_EQ(before + (c.reported ? 1 : 0), messages.size());
    if (c.reported) {
      const Json::Value doc = kit::ParseJson(messages.back().text);
      // Just the live note. The deleted list is "[]", so neither case can add a second one.
      EXPECT_EQ(1, doc["size"].asInt());
    }
    if (c.logged) {
      EXPECT_TRUE(log_.Contains(c.logged, 3));
    }
  }
  // Index 0 is the first case's document. Row 21 was listed before the damaged row 22, so its two
  // places are there and MEDIA-2 adds none.
  const Json::Value partMedia = kit::ParseJson(host_.OfCode(kMsgNotes)[0].text);
  ASSERT_EQ(2u, partMedia["notes_media"].size()) << "the two places of the first media file";
  EXPECT_EQ("Media/MEDIA-1/IMG.jpeg", partMedia["notes_media"][0]["media_path"].asString());

  // No note table: the reader's code, nothing reported.
  log_.Clear();
  // Counts messages of all codes, since here nothing whatever may be sent.
  const size_t before = host_.Messages().size();
  // The relative name "x" hashes to another file than NoteStore.sqlite. The store has the object
  // table but no ZICNOTEDATA, which gives code 3.
  EXPECT_EQ(3, RunNotes(Store("AppDomainGroup-group.com.apple.notes", "x", "CREATE TABLE ZICCLOUDSYNCINGOBJECT (a);")));
  EXPECT_EQ(before, host_.Messages().size());
  EXPECT_TRUE(log_.Contains("ERROR CODE : 3, fail to search note, at line : 2366", 3));
  EXPECT_TRUE(log_.Contains("notes db : no such table: ZICNOTEDATA", 3));
}

TEST_F(NoteDriversTest, NotesNotWantedAreNotReported) {
  {
    std::lock_guard<std::mutex> lock(need_scan_lock);
    // Replaces the whole set, so notes are no longer among the wanted kinds. The call still
    // returns 0, as being unwanted is not an error.
    need_scan_set = {kScanTypeMessages};
  }
  EXPECT_EQ(0, RunNotes(NoteStore(kNoteStoreSql)));
  EXPECT_TRUE(host_.Messages().empty());
}

TEST(OtherNotesStoreId, FromTheCollectionId) {
  kit::TempDir dir;
  const std::string fifty = "x-coredata://0123456789ABCDEF0123456789ABCDEF/ICFo";
  ASSERT_EQ(50u, fifty.size());
  struct Case {
    const char* what;
    std::string file;  // "" : no file
    std::string id;
  };
  const Case cases[] = {
      {"a 50-character id gives characters 13 to 44", CollectionPlist(fifty), "0123456789ABCDEF0123456789ABCDEF"},
      {"a short id gives what follows index 13", CollectionPlist("x-coredata://AB"), "AB"},
      {"13 characters give nothing", CollectionPlist("x-coredata://"), ""},
      {"no file", "", ""},
      {"not a property list", "garbage", ""},
      {"no ArchivedInfo", R"(<plist version="1.0"><dict><key>Other</key><string>x</string></dict></plist>)", ""},
      {"id of another type",
       R"(<plist version="1.0"><dict><key>ArchivedInfo</key><dict><key>NotesArchiveDisplayedCollectionID</key>)"
       R"(<integer>5</integer></dict></dict></plist>)",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name per case, so the "no file" case cannot find the file an earlier case wrote.
    const std::string path = dir.Path("list" + std::to_string(n++) + ".plist");
    if (!c.file.empty()) {
      ASSERT_TRUE(kit::WriteFile(path, c.file));
    }
    EXPECT_EQ(c.id, ReadOtherNotesStoreId(path));
  }
  EXPECT_EQ("", ReadOtherNotesStoreId(""));
}

TEST_F(NoteDriversTest, OtherNotesWithAndWithoutAPropertyList) {
  const std::string db = Store("HomeDomain", "Library/Notes/notes.sqlite", kOlderStoreSql);
  const std::string plist = dir_.Path("backup/" + DeviceFileName2BackupName("HomeDomain", "prefs.plist"));
  // This id has 33 characters, fewer than the 45 needed to reach index 44. Everything from index
  // 13 is therefore kept, and the store id becomes "STORE-ID/ICFolder/p1", slashes included.
  ASSERT_TRUE(kit::WriteFile(plist, CollectionPlist("x-coredata://STORE-ID/ICFolder/p1")));
  struct Case {
    const char* what;
    std::string config;
    int type;
  };
  // Both cases read the same store. Without a store id no attachment path can be built, so the
  // note comes back as type 1 instead of 2, and the call still succeeds.
  const Case cases[] = {
      {"with the store id: attachments", plist, 2},
      {"no media_config file", dir_.Path("backup/missing.plist"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value element;
    element["other_notes_db"] = db;
    element["media_config"] = c.config;
    const std::string in = Input("other_notes_backup_dbs", element);
    const size_t before = host_.OfCode(kMsgOtherNotes).size();
    ASSERT_EQ(0, SearchOtherNoteData(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback));
    const auto messages = host_.OfCode(kMsgOtherNotes);
    ASSERT_EQ(before + 1, messages.size());
    const Json::Value doc = kit::ParseJson(messages.back().text);
    EXPECT_FALSE(doc.isMember("is_exist"));
    EXPECT_EQ(1, doc["size"].asInt());
    EXPECT_EQ(c.type, doc["notes"][0]["type"].asInt());
    if (c.type == 2) {
      // The attachment's device path is composed from the store id, row key 7 and the file name,
      // then hashed with its domain. No such file is created in this test, so the path comes from
      // names alone.
      EXPECT_EQ(Backup() + "/" +
                    DeviceFileName2BackupName("HomeDomain",
                                              "Library/Notes/attachments/x-coredata:%2F%2FSTORE-ID/ICFolder/p1"
                                              "%2FNoteAttachment%2Fp7/pass.png"),
                doc["notes"][0]["content"][0]["backup_media_path"].asString())
          << "characters 13 to 44 of the collection id";
    }
  }
  EXPECT_EQ(0, SalvageLastSearchArgs(kScanNotes, nullptr, 0, nullptr, 0)) << "no deleted-record search";
}

TEST_F(NoteDriversTest, VoiceMemosFromOneOrBothStores) {
  const std::string recordings = Store("MediaDomain", "Media/Recordings/Recordings.db", R"sql(
    CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, ZDATE TIMESTAMP, ZDURATION FLOAT, ZCUSTOMLABEL VARCHAR,
      ZPATH VARCHAR);
    INSERT INTO ZRECORDING VALUES (1, 0, 1, 'local', '/var/mobile/Media/Recordings/a.m4a');
  )sql");
  // A separate folder with plain, unhashed names makes the cloud root differ from Backup(), so the
  // test can tell which store supplied the root.
  kit::TempDir cloudDir;
  const std::string cloud = cloudDir.Path("cloud/Recordings/CloudRecordings.db");
  ASSERT_EQ("", kit::MakeSqliteFromSql(cloud, R"sql(
    CREATE TABLE ZCLOUDRECORDING (Z_PK INTEGER PRIMARY KEY, ZDATE TIMESTAMP, ZDURATION FLOAT,
      ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR);
    INSERT INTO ZCLOUDRECORDING VALUES (1, 0, 2, 'cloud', '/var/mobile/Media/Recordings/b.m4a');
  )sql"));
  struct Case {
    const char* what;
    std::string recordings;
    std::string cloud;
    int result;
    std::vector<std::string> labels;
    std::string root;  // of the first item's media_backup
    bool reported;
  };
  // In the last case none.db does not exist, so the call returns 2, yet the recordings read before
  // it are reported.
  const Case cases[] = {
      {"both stores: recordings first", recordings, cloud, 0, {"local", "cloud"}, Backup(), true},
      {"only the cloud store: its folder is the root", "", cloud, 0, {"cloud"}, cloudDir.Path("cloud"), true},
      {"neither: an empty document", "", "", 0, {}, "", true},
      {"the cloud store cannot be opened: the recordings still go out", recordings, cloudDir.Path("none.db"), 2,
       {"local"}, Backup(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value element;
    // An empty path leaves the key out of the input altogether instead of sending an empty string.
    if (!c.recordings.empty()) element["recordings_db"] = c.recordings;
    if (!c.cloud.empty()) element["cloud_recordings_db"] = c.cloud;
    const std::string in = Input("voice_memos_backup_dbs", element);
    const size_t before = host_.OfCode(kMsgVoiceMemos).size();
    log_.Clear();
    EXPECT_EQ(c.result, SearchVoiceMemosDataExtend(in.c_str(), static_cast<int>(in.size()), &HostRecorder::Callback));
    const auto messages = host_.OfCode(kMsgVoiceMemos);
    ASSERT_EQ(before + (c.reported ? 1 : 0), messages.size());
    if (c.result == 2) {
      EXPECT_TRUE(log_.Contains("at line : 3113", 3));
    }
    if (!c.reported) continue;
    const Json::Value doc = kit::ParseJson(messages.back().text);
    ASSERT_EQ(static_cast<int>(c.labels.size()), doc["size"].asInt());
    for (Json::ArrayIndex i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(c.labels[i], doc["voice_memos_items"][i]["label"].asString());
    }
    if (!c.labels.empty()) {
      // A find result of 0 means the path starts with the root. The added slash keeps a sibling
      // folder whose name merely begins the same from matching.
      EXPECT_EQ(0u, doc["voice_memos_items"][0]["media_backup"].asString().find(c.root + "/"));
    }
  }
}

}  // namespace
