// Writes the seed corpus of every fuzz target, made from the readable
// samples and fixtures (nothing binary is kept in the tree):
//   brindle-fuzz-seeds OUT_DIR
// OUT_DIR/<target>/seed-<n> for each target named after its source file
// (fuzz_plist.cpp -> plist).
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/NestingLimit.h"
#include "extract/chat/LineStoreFixture.h"
#include "kit/BackupBuilder.h"
#include "kit/NoteBodyKit.h"
#include "kit/PListFiles.h"
#include "kit/PoolProbe.h"
#include "kit/TestKit.h"

namespace {

// Turns samples and fixtures into seed files, one Corpus for each fuzz target. A Corpus numbers
// its own files from seed-0, so each target needs a single Corpus: a second one would begin at
// seed-0 again. The helpers build throwaway stores in a scratch folder and return bytes, which
// main adds to the corpus of the target that reads that format. A helper that cannot build its
// store returns nothing and the corpus just gets fewer seeds, whereas a seed that cannot be
// written ends the program.
class Corpus {
 public:
  Corpus(std::string root, const char* target) : folder_(std::move(root) + "/" + target) {}
  void Add(const std::string& bytes) {
    if (!kit::WriteFile(folder_ + "/seed-" + std::to_string(count_++), bytes)) {
      std::fprintf(stderr, "cannot write into %s\n", folder_.c_str());
      std::exit(1);
    }
  }
  // The XML text and its binary form.
  void AddPlist(const std::string& xml) {
    Add(xml);
    const std::string binary = kit::XmlPlistToBinary(xml);
    // A text that does not convert still leaves its XML seed, so each call adds one or two files.
    if (!binary.empty()) Add(binary);
  }

 private:
  std::string folder_;
  int count_ = 0;
};

// The counter is shared by all callers, so a sample used twice, as line/Line.sql is for its blobs
// and again for the carver, gets a new file each time and its CREATE statements do not meet
// existing tables.
std::string ScratchPath(const std::string& scratch) {
  static int next = 0;
  return scratch + "/store-" + std::to_string(next++) + ".db";
}

// Column 0 of every row of `sql` on the store built from the sample `sample`,
// as bytes (NULLs left out).
std::vector<std::string> Blobs(const std::string& scratch, const std::string& sample, const std::string& sql) {
  // Stays empty when the store cannot be built or opened or the query does not compile; callers
  // then add no seeds.
  std::vector<std::string> out;
  const std::string path = ScratchPath(scratch);
  if (!kit::MakeSqliteFromSql(path, kit::ReadSample(sample)).empty()) return out;
  kit::SqliteDb db(path);
  if (!db.ok()) return out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The pointer is valid only until the next step, so the bytes are copied at once. SQLite also
    // gives a null pointer for a zero-length blob, so those are left out like NULLs.
    const void* bytes = sqlite3_column_blob(stmt, 0);
    const int size = sqlite3_column_bytes(stmt, 0);
    if (bytes != nullptr && size > 0) out.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(size));
  }
  // Must come before db goes out of scope, as a connection cannot close properly with a live
  // statement.
  sqlite3_finalize(stmt);
  return out;
}

// The three Kik lists are used twice: here among the general property lists, and again in main for
// the target that reads attachments.
const char* const kPlistSamples[] = {"books/Backup-Books.plist", "kik/image.plist", "kik/video.plist",
                                     "kik/card.plist", "photos/thumbnailConfiguration.plist",
                                     "other_notes/com.apple.mobilenotes.plist"};

const char* const kStoreSamples[] = {"sms/sms.sql",         "notes/NoteStore.sql",        "calendar/Calendar.sql",
                                     "callhistory/CallHistory.sql", "contacts/AddressBook.sql", "safari/Bookmarks.sql",
                                     "safari_history/History.sql",  "wechat/MM.sql",            "line/Line.sql",
                                     "kik/kik.sql"};

// Used for two targets, since these archives are property lists as well as message metadata.
std::vector<std::string> LineArchives() {
  using namespace linefixture;
  return {VideoArchive("file:///var/mobile/Media/DCIM/100APPLE/IMG_0001.MOV"), CallArchive("VIDEO", "65", false),
          CallArchive("AUDIO", "12", true), CardArchive("Grace Hopper"), FileArchive("minutes.txt", "5000000000")};
}

// The sample store with deleted rows left in its free space: every other
// row of every table deleted without zeroing.
std::string StoreWithDeletedRows(const std::string& scratch, const std::string& sample) {
  const std::string path = ScratchPath(scratch);
  if (!kit::MakeSqliteFromSql(path, "PRAGMA secure_delete=0;" + kit::ReadSample(sample)).empty()) return "";
  {
    // The block closes the database before its file is read, so the image holds the finished
    // deletions.
    kit::SqliteDb db(path);
    // Tables named sqlite_ are SQLite's own and are left alone.
    const std::vector<std::string> tables =
        db.Column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    // Rows 1, 3 and 5 stay while 2 and 4 go, which leaves live and deleted rows side by side in a
    // table. The quotes allow names that are not plain identifiers.
    for (const std::string& table : tables) db.Exec("DELETE FROM \"" + table + "\" WHERE rowid % 2 = 0");
  }
  const std::string image = kit::ReadFile(path);
  std::string out;
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The little-endian size the carver target expects in front: an image of 8192 bytes (0x2000)
  // starts with 00 20 00 00. As the size covers the whole image, the write-ahead log part is
  // empty.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  return out + image;
}

}  // namespace

// Returns 2 for a wrong argument count and otherwise 0, even if some samples gave no seeds.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  kit::TempDir scratch;

  Corpus mbdb(out, "manifest_mbdb");
  const std::string older = scratch.Path("older");
  // An empty result means success; on failure only the hand-made manifest below is added.
  if (kit::BuildSampleBackup(older, kit::BackupLayout::kFlat, kit::ManifestKind::kManifestMbdb).empty()) {
    mbdb.Add(kit::ReadFile(older + "/Manifest.mbdb"));
  }
  kit::MbdbRecord record;
  record.domain = "HomeDomain";
  record.relativePath = "Library/SMS/sms.db";
  record.properties = {{"com.apple.assetsd.UUID", "0123"}, {"name", ""}};
  // The same record twice, so the reader has to find where the first ends to read the second. One
  // property has an empty value.
  mbdb.Add(kit::MbdbFile({record, record}));

  Corpus plist(out, "plist");
  for (const char* sample : kPlistSamples) plist.AddPlist(kit::ReadSample(sample));
  for (const std::string& archive : LineArchives()) plist.Add(archive);
  // A moderate depth next to the limit seeds below, which gives nested lists in both formats at a
  // small size.
  plist.Add(kit::DeepBinaryArrays(64));
  plist.Add(kit::DeepXmlArrays(64));
  // At the limit: one mutation from a list the check must refuse (and a
  // seed this long lets the fuzzer make inputs as long).
  plist.Add(kit::DeepBinaryArrays(kMaxNestingDepth));
  plist.Add(kit::DeepXmlArrays(kMaxNestingDepth));

  Corpus kik(out, "kik_media");
  for (const char* sample : {"kik/image.plist", "kik/video.plist", "kik/card.plist"}) kik.AddPlist(kit::ReadSample(sample));

  Corpus line(out, "line_metadata");
  for (const std::string& archive : LineArchives()) line.Add(archive);
  for (const std::string& blob :
       Blobs(scratch.path(), "line/Line.sql", "SELECT ZCONTENTMETADATA FROM ZMESSAGE WHERE ZCONTENTMETADATA IS NOT NULL")) {
    line.Add(blob);
  }

  Corpus notes(out, "note_body");
  // Needs no filter for NULL, because Blobs drops such rows.
  for (const std::string& blob : Blobs(scratch.path(), "notes/NoteStore.sql", "SELECT ZDATA FROM ZICNOTEDATA")) {
    notes.Add(blob);
  }
  const std::string document = kit::NoteDocumentWith(
      std::string("Shopping ") + kit::kNoteMarker + " list",
      {{"1B2C3D4E-5F60-4718-8293-A4B5C6D7E8F9", "com.apple.notes.table"}});
  // One document in three forms: bare for the reader of inflated data, and wrapped in zlib and in
  // gzip for the reader that decompresses first.
  notes.Add(document);
  notes.Add(kit::ZlibCompress(document));
  notes.Add(kit::GzipCompress(document));

  Corpus wechat(out, "wechat_xml");
  {
    const std::string path = scratch.Path("mm.db");
    if (kit::MakeSqliteFromSql(path, kit::ReadSample("wechat/MM.sql")).empty()) {
      kit::SqliteDb db(path);
      // The underscore is escaped because LIKE takes a bare one as any character: Chat_ab matches,
      // ChatRoom does not.
      for (const std::string& table :
           db.Column("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Chat\\_%' ESCAPE '\\'")) {
        for (const std::string& message : db.Column("SELECT Message FROM \"" + table + "\" WHERE Message IS NOT NULL")) {
          wechat.Add(message);
        }
      }
    }
  }

  Corpus carver(out, "carver");
  for (const char* sample : kStoreSamples) {
    const std::string bytes = StoreWithDeletedRows(scratch.path(), sample);
    // Empty means the sample's store could not be built.
    if (!bytes.empty()) carver.Add(bytes);
  }

  Corpus typed(out, "typed_stream");
  for (const std::string& blob :
       Blobs(scratch.path(), "sms/sms.sql", "SELECT attributedBody FROM message WHERE attributedBody IS NOT NULL")) {
    typed.Add(blob);
  }
  // Lengths are given because some pieces contain NUL bytes, where a string made from the pointer
  // alone would end. A changed literal needs its count changed too.
  const std::string head = std::string("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12", 23) +
                           "NSAttributedString" + std::string("\x00\x84\x84\x08", 4) + "NSObject" +
                           std::string("\x00\x85\x92\x84\x84\x84\x08", 7);
  typed.Add(head + "NSString" + std::string("\x01\x94\x84\x01\x2b\x05", 6) + "Hello" + "\x86");
  typed.Add(head + "NSMutableString" + std::string("\x01\x94\x84\x01\x2b\x81\x2c\x01", 8) +
            std::string(300, 'a'));

  Corpus json(out, "json");
  // The three texts have different shapes, and the target gives each of them to both of its JSON
  // readers.
  json.Add(kit::FileListJson("/backup/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
  json.Add(R"({"sms_backup_dbs": [{"sms_db": "/backup/3d/3d0d", "manifest_db": "/backup/Manifest.db"}]})");
  json.Add(R"([{"utf_Title": "Weather", "Url": "https://example.org/", "type": 0, "tag": "deleted"}])");
  return 0;
}
