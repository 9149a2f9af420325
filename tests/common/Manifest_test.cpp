/*
 * Checks the two ways a backup's file list is read: parse_mbdb and its field readers for the
 * binary Manifest.mbdb, and GetTextsFromManifest for the SQLite Manifest.db. The mbdb tests build
 * bytes in memory, and ParseBytes puts them in a temporary file because the parser takes a path.
 * The database tests have the kit build a small backup, then query its Manifest.db. Results go
 * into vectors owned by the caller, so what a failed call leaves in them is checked along with its
 * return value.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/Manifest.h"
#include "kit/BackupBuilder.h"
#include "kit/StoreDamage.h"
#include "kit/TestKit.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Writes bytes to a fresh directory and parses them there. The pairs hold the domain first and the
// relative path second.
int ParseBytes(const std::string& bytes, Pairs& out, bool* damaged = nullptr) {
  kit::TempDir dir;
  const std::string path = dir.Path("Manifest.mbdb");
  kit::WriteFile(path, bytes);
  return parse_mbdb(path, out, damaged);
}

// Sets just the two fields that the parser hands back; the others keep their defaults, which write
// out as three empty strings and no properties.
kit::MbdbRecord Record(const std::string& domain, const std::string& path) {
  kit::MbdbRecord r;
  r.domain = domain;
  r.relativePath = path;
  return r;
}

TEST(ParseMbdb, ResultCodes) {
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  };
  // A std::string made from a plain literal stops at its first NUL, so the wrong-magic bytes are
  // five long; the header-only case passes the size 6 to keep its last zero. A signature cut short
  // gives kMbdbOk, not kMbdbNotMbdb.
  const Case cases[] = {
      {"three bytes", "mbd", kMbdbOk},
      {"wrong magic", "mbdx\x05\x00", kMbdbNotMbdb},
      {"magic and header only", std::string("mbdb\x05\x00", 6), kMbdbOk},
      {"magic and one header byte", "mbdb\x05", kMbdbOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs out;
    EXPECT_EQ(c.code, ParseBytes(c.bytes, out));
    EXPECT_TRUE(out.empty());
  }
  Pairs out;
  EXPECT_EQ(kMbdbCannotOpen, parse_mbdb("/nonexistent/Manifest.mbdb", out));
  kit::TempDir dir;
  EXPECT_EQ(kMbdbCannotOpen, parse_mbdb(dir.path(), out));  // a folder reads as nothing
}

TEST(ParseMbdb, ReadsRecordsWithPropertiesAndEmptyStrings) {
  kit::MbdbRecord withProps = Record("HomeDomain", "Library/SMS/sms.db");
  withProps.linkTarget = "";
  withProps.dataHash = std::string(20, '\x11');
  // The parser has to step over these by their lengths to find the next record: the second value
  // has a NUL in its two bytes and the third is empty. A miscount here would garble the
  // CameraRollDomain pair.
  withProps.properties = {{"a", "1"}, {"b", std::string("\xff\x00", 2)}, {"c", ""}};
  kit::MbdbRecord plain = Record("CameraRollDomain", "Media/PhotoData/Photos.sqlite");
  // A zero length written as 0x00 0x00 reads like the 0xFFFF form.
  std::string zeroLength = kit::MbdbString("AppDomain-x") + kit::MbdbString("Documents/a b.db") +
                           std::string(6, '\0') + std::string(39, '\0') + std::string(1, '\0');
  Pairs out;
  ASSERT_EQ(kMbdbOk, ParseBytes(kit::MbdbFile({withProps, plain}) + zeroLength, out));
  EXPECT_EQ((Pairs{{"HomeDomain", "Library/SMS/sms.db"},
                   {"CameraRollDomain", "Media/PhotoData/Photos.sqlite"},
                   {"AppDomain-x", "Documents/a b.db"}}),
            out);
}

TEST(ParseMbdb, RecordWithoutPropertiesHasItsExactSize) {
  const std::string record = kit::MbdbRecordBytes(Record("D", "p"));
  // Two kept strings, three empty ones (0xFFFF), 39 fixed bytes, the count.
  EXPECT_EQ(3u + 3u + 6u + 39u + 1u, record.size());
}

// Truncated and hostile files end the parse cleanly with the records read
// before the damage, and the damage is told.
TEST(ParseMbdb, TruncatedFilesFailCleanly) {
  const std::string first = kit::MbdbRecordBytes(Record("HomeDomain", "Library/SMS/sms.db"));
  const std::string second = kit::MbdbRecordBytes(Record("MediaDomain", "Library/SMS/Attachments"));
  const std::string header("mbdb\x05\x00", 6);
  struct Case {
    const char* what;
    std::string bytes;
    Pairs pairs;
    bool damaged;
  };
  // The second record is 84 bytes: 13 for the domain, 25 for the path, 46 for the rest. Sixteen
  // bytes keep one character of the path, so no pair results; half of it, 42, lies past both
  // strings, so the pair is kept. The literal with \xff\xfe is split before abc because a hex
  // escape would swallow those letters as digits. It announces 65534 bytes with three left, one
  // below the 0xFFFF that means empty.
  const Case cases[] = {
      {"whole", header + first + second,
       {{"HomeDomain", "Library/SMS/sms.db"}, {"MediaDomain", "Library/SMS/Attachments"}}, false},
      {"no record", header, {}, false},
      {"cut in the header", header.substr(0, 5), {}, true},
      {"cut right after the signature", header.substr(0, 4), {}, true},
      {"cut in the signature", header.substr(0, 2), {}, true},
      {"empty", "", {}, true},
      {"cut in the second relative path: that record names no file", header + first + second.substr(0, 16),
       {{"HomeDomain", "Library/SMS/sms.db"}}, true},
      {"cut in the fixed fields: the domain and path are whole", header + first.substr(0, first.size() - 10),
       {{"HomeDomain", "Library/SMS/sms.db"}}, true},
      {"cut after the last string", header + kit::MbdbString("D") + kit::MbdbString("path"), {{"D", "path"}},
       true},
      {"a first length past the end", header + std::string("\xff\xfe" "abc", 5), {}, true},
      {"length running far past the end", header + std::string("\x7f\xff" "abc", 5), {}, true},
      {"property count with no properties after it",
       header + first.substr(0, first.size() - 1) + std::string("\xff", 1),
       {{"HomeDomain", "Library/SMS/sms.db"}}, true},
      {"cut in a record's later fields", header + first + second + second.substr(0, second.size() / 2),
       {{"HomeDomain", "Library/SMS/sms.db"},
        {"MediaDomain", "Library/SMS/Attachments"},
        {"MediaDomain", "Library/SMS/Attachments"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs out;
    // Starts as the opposite of the expected flag, so a parser that leaves it unset fails the
    // case.
    bool damaged = !c.damaged;
    EXPECT_EQ(kMbdbOk, ParseBytes(c.bytes, out, &damaged));
    EXPECT_EQ(c.pairs, out);
    EXPECT_EQ(c.damaged, damaged);
  }
}

TEST(MbdbFields, StringAndIntegerReaders) {
  // Ten bytes: a length of 3 with its text, the 0xFFFF empty marker, then a length of 5 followed
  // by a single character. Numbers are stored high byte first.
  const std::vector<unsigned char> data = {0x00, 0x03, 'a', 'b', 'c', 0xFF, 0xFF, 0x00, 0x05, 'x'};
  unsigned long pos = 0;
  EXPECT_EQ("abc", get_mbdb_string(data, pos));
  EXPECT_EQ(5u, pos);
  EXPECT_EQ("", get_mbdb_string(data, pos));
  EXPECT_EQ(7u, pos);
  EXPECT_EQ("", get_mbdb_string(data, pos));  // 5 bytes announced, 1 left
  EXPECT_GT(pos, data.size());
  pos = 9;
  EXPECT_EQ("", get_mbdb_string(data, pos));  // a single byte left
  EXPECT_EQ(data.size(), pos);

  pos = 0;
  EXPECT_EQ(0x0003u, get_mbdb_int(data, 2, pos));
  EXPECT_EQ(0u, get_mbdb_int(data, 0, pos));
  EXPECT_EQ(2u, pos);
  // Four bytes are asked for and two remain, 0x05 and 'x' (0x78), giving 0x0578 rather than
  // 0x05780000.
  pos = 8;
  EXPECT_EQ(0x0578u, get_mbdb_int(data, 4, pos));  // stops at the end
  EXPECT_EQ(data.size(), pos);
}

TEST(ManifestDb, TextsFromManifestByPattern) {
  kit::TempDir dir;
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/Attachments/it's.pdf", "a"),
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/Calendar.sqlitedb", "b"),
      kit::BackupFile::Bytes("HomeDomain", "Library/SMS/sms.db", "c"),
  };
  ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kSubfolders));
  kit::SqliteDb db(dir.Path("Manifest.db"));
  ASSERT_TRUE(db.ok());

  struct Case {
    const char* pattern;
    size_t rows;
  };
  // The pattern matches anywhere in the path, and % and _ keep their LIKE meaning: S_S finds SMS.
  // The apostrophe in it's must reach the query as data; pasted into quoted SQL it would end the
  // literal early.
  const Case cases[] = {{"it's", 1}, {"Calendar", 2}, {"%", 3}, {"S_S", 1}, {"nothing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> ids, paths;
    EXPECT_TRUE(GetTextsFromManifest(db.get(), c.pattern, ids, paths));
    EXPECT_EQ(c.rows, ids.size());
    EXPECT_EQ(c.rows, paths.size());
  }
  std::vector<std::string> ids, paths;
  ASSERT_TRUE(GetTextsFromManifest(db.get(), "sms.db", ids, paths));
  EXPECT_EQ(std::vector<std::string>{"3d0d7e5fb2ce288813306e4d4636395e047a3d28"}, ids);
  EXPECT_EQ(std::vector<std::string>{"Library/SMS/sms.db"}, paths);

  // ids and paths still hold the sms.db row from the call above, so failures do not clear them
  // either.
  EXPECT_FALSE(GetTextsFromManifest(db.get(), nullptr, ids, paths));
  EXPECT_FALSE(GetTextsFromManifest(nullptr, "x", ids, paths));
  EXPECT_EQ(1u, ids.size());  // nothing appended by the failures
}

TEST(ManifestDb, TextsFromAManifestThatBreaksPartWay) {
  kit::TempDir dir;
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/a.pdf", "a"),
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/b.pdf", "b"),
      kit::BackupFile::Bytes("HomeDomain", "Library/Calendar/c.pdf", "c"),
  };
  ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kSubfolders));
  kit::SqliteDb db(dir.Path("Manifest.db"));
  // Makes the third row fail when it is read, after a and b have been appended. A caller must go
  // by the return value, as a non-empty list can be incomplete.
  ASSERT_EQ("", db.Exec(kit::FailingRowSql("Files", "rowid", 3)));
  kit::LogCapture log;
  std::vector<std::string> ids, paths;
  EXPECT_FALSE(GetTextsFromManifest(db.get(), "Calendar", ids, paths)) << "not every row was read";
  EXPECT_EQ((std::vector<std::string>{"Library/Calendar/a.pdf", "Library/Calendar/b.pdf"}), paths);
  EXPECT_TRUE(log.Contains("ERROR CODE : 6, fail to step manifest files like", 3));
}

TEST(ManifestDb, TextsFromManifestByLiterals) {
  kit::TempDir dir;
  const std::vector<kit::BackupFile> files = {
      kit::BackupFile::Bytes("AppDomain-com.tencent.xin", "Documents/a/DB/MM.sqlite", "a"),
      kit::BackupFile::Bytes("AppDomain-com.other", "Documents/a/DB/MM.sqlite", "b"),
  };
  ASSERT_EQ("", kit::BuildBackup(dir.path(), files, kit::BackupLayout::kFlat));
  kit::SqliteDb db(dir.Path("Manifest.db"));
  std::vector<std::string> ids, paths;
  // This overload takes the path and domain patterns as finished SQL literals, quotes included, so
  // quoting is the caller's job. Both files share a path, and the domain pattern alone separates
  // them. The missing closing quote in the next call makes broken SQL and a false return.
  EXPECT_TRUE(GetTextsFromManifest(db.get(), "'%MM.sqlite'", "'%tencent%'", ids, paths));
  EXPECT_EQ(1u, ids.size());
  EXPECT_FALSE(GetTextsFromManifest(db.get(), "'%MM.sqlite", "'x'", ids, paths));
  EXPECT_FALSE(GetTextsFromManifest(db.get(), nullptr, "'x'", ids, paths));

  kit::TempStore noFiles("CREATE TABLE other (x);");
  EXPECT_FALSE(GetTextsFromManifest(noFiles.db(), "x", ids, paths));
  EXPECT_EQ(1u, ids.size());
}

}  // namespace
