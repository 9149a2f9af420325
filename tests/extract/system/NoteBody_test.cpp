/*
 * Checks how a note body becomes rows of text, images and tables: the blob is inflated, the
 * protobuf document inside is walked down to the note text, and the text is split at its
 * attachment markers. Inputs are put together byte by byte with short wrappers around the kit's
 * builders. DecodeData enters after the inflating step and can hand back the result code, while
 * DecodeBlob takes the compressed form. Other tests call the field, varint and header parsers
 * directly to fix their exact counts and limits.
 */
#include "extract/system/NoteBody.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/NoteBodyKit.h"

namespace {

using kit::GzipCompress;
using kit::NoteAttachmentRecord;
using kit::NoteDocument;

std::string Varint(uint64_t v) { return kit::PbVarint(v); }
std::string Tag(int field, int wire) { return kit::PbTag(field, wire); }
// Writes a tag of wire type 2, the payload's length, then the payload. Len(20, "abc") is 6 bytes:
// two for the tag, one for the length and three of payload.
std::string Len(int field, const std::string& payload) { return kit::PbLen(field, payload); }
std::string Attachment(const std::string& id, const std::string& uti) { return NoteAttachmentRecord(id, uti); }
// The level matters to the tests because it shows in the second header byte: 9C by default, DA for
// level 9 and 01 for level 1.
std::string Zlib(const std::string& doc, int level = Z_DEFAULT_COMPRESSION) { return kit::ZlibCompress(doc, level); }
std::string Gzip(const std::string& doc) { return GzipCompress(doc); }

const std::string kMarker = kit::kNoteMarker;
// Each identifier is 36 characters long. A type text that starts 38 bytes after the start of an
// identifier thus leaves two bytes between them, room for a tag and a length.
const std::string kId1 = "11111111-AAAA-4BBB-8CCC-000000000001";
const std::string kId2 = "22222222-AAAA-4BBB-8CCC-000000000002";
const std::string kTableId = "33333333-AAAA-4BBB-8CCC-000000000003";

// Builds an expected row. The comparison covers the order of the pairs as well, so "type" must
// come before "content_data".
NoteContentRow Text(const std::string& t) { return {{"type", "1"}, {"content_data", t}}; }
NoteContentRow Image(const std::string& id) { return {{"type", "2"}, {"content_data", id}}; }
NoteContentRow Table(const std::string& id) { return {{"type", "3"}, {"content_data", id}}; }

NoteContentRows DecodeData(const std::string& doc, int* rc = nullptr) {
  NoteContentRows rows;
  const int r = GetNoteContentFromNoteData(reinterpret_cast<const unsigned char*>(doc.data()),
                                           static_cast<int>(doc.size()), rows);
  if (rc) *rc = r;
  return rows;
}

// Expects result 0 even for blobs the decoder refuses, so a refusal shows only as an empty list.
NoteContentRows DecodeBlob(const std::string& blob) {
  NoteContentRows rows;
  EXPECT_EQ(0, GetNoteContentFromNoteBlob(reinterpret_cast<const unsigned char*>(blob.data()),
                                          static_cast<int>(blob.size()), rows));
  return rows;
}

// --- The split of the note text ------------------------------------------

TEST(NoteBodySplit, PairsMarkersWithIdentifiersInOrder) {
  const std::string images = Attachment(kId1, "public.jpeg") + Attachment(kId2, "public.png");
  struct Case {
    const char* what;
    std::string text;
    // Bytes placed in the document after the note text, where the attachment records stand.
    std::string after;
    NoteContentRows rows;
  };
  // Identifiers are found by scanning the document, so one typed into the text comes first and
  // takes the first marker; the real kId1 is then left over and ignored. Empty runs appear between
  // two markers but not at either end. The zero-byte case passes a length of 5, as the literal
  // would otherwise end at "ab". In the control-character case the literal is split after \x01
  // because the following "b" would be read as part of the hex escape.
  const Case cases[] = {
      {"plain text is one run", "Hello notes", "", {Text("Hello notes")}},
      {"adjacent markers leave an empty run between them", "A" + kMarker + kMarker + "B", images,
       {Text("A"), Image(kId1), Text(""), Image(kId2), Text("B")}},
      {"leading marker has no run before it; trailing one none after", kMarker + "mid" + kMarker, images,
       {Image(kId1), Text("mid"), Image(kId2)}},
      {"markers past the identifiers get no attachment row",
       "a" + kMarker + "b" + kMarker + "c" + kMarker, Attachment(kId1, "public.jpeg"),
       {Text("a"), Image(kId1), Text("b"), Text("c")}},
      {"identifiers past the markers are ignored", "x" + kMarker, images, {Text("x"), Image(kId1)}},
      {"the table type 38 bytes after an identifier makes a table row", "t" + kMarker,
       Attachment(kTableId, "com.apple.notes.table"), {Text("t"), Table(kTableId)}},
      {"a UUID typed into the text shifts the pairing", kId2 + " " + kMarker,
       Attachment(kId1, "public.jpeg"), {Text(kId2 + " "), Image(kId2)}},
      {"a run ends at a zero byte", std::string("ab\0cd", 5) + kMarker + "ef", "",
       {Text("ab"), Text("ef")}},
      {"control characters and broken UTF-8 are removed, tabs and newlines stay",
       "a\x01" "b\tc\nd\xC3" + kMarker + "\xE2\x82\xACok", "", {Text("ab\tc\nd"), Text("\xE2\x82\xACok")}},
      {"an empty note text gives no rows", "", images, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value the decoder is not expected to give, so a 0 afterwards must have been
    // returned by the call.
    int rc = -1;
    EXPECT_EQ(c.rows, DecodeData(NoteDocument(c.text, c.after), &rc));
    EXPECT_EQ(0, rc);
  }
}

TEST(NoteBodySplit, RowsAreAppendedToWhatIsThere) {
  NoteContentRows rows = {Text("earlier")};
  const std::string doc = NoteDocument("later");
  GetNoteContentFromNoteData(reinterpret_cast<const unsigned char*>(doc.data()), static_cast<int>(doc.size()),
                             rows);
  EXPECT_EQ((NoteContentRows{Text("earlier"), Text("later")}), rows);
}

// --- The descent over untrusted bytes ------------------------------------

TEST(NoteBodyDescent, MalformedDocumentsGiveNoRows) {
  const std::string twoFields = Len(2, Tag(1, 0) + Varint(1) + Len(3, ""));
  struct Case {
    const char* what;
    std::string doc;
    int rc;
  };
  // The note text is the third length-delimited field met on the way down, with nested ones
  // counted. Result 1 marks a third field whose length exceeds the data; the other malformed
  // inputs give 0. Lengths of 2^63 and near 2^64 would turn negative as signed numbers or wrap
  // when added to a position. Where a complete document follows the bad field, the empty result
  // shows that the walk stops there instead of skipping ahead.
  const Case cases[] = {
      {"third length-delimited field runs past the data",
       Len(1, Len(2, Tag(3, 2) + Varint(50) + "short")), 1},
      {"third field's length is near 2^64", Len(1, Len(2, Tag(3, 2) + Varint(~0ULL) + "x")), 1},
      {"third field's length is 2^63", Len(1, Len(2, Tag(3, 2) + Varint(1ULL << 63) + "x")), 1},
      {"no third length-delimited field", twoFields, 0},
      {"a tag varint that reaches the end", std::string("\x08\x01\x88\x80", 4), 0},
      {"a length prefix that reaches the end", Tag(1, 2) + std::string("\x80\x80", 2), 0},
      {"a fixed64 payload that runs past the end", Tag(1, 1) + "1234", 0},
      {"a fixed32 payload that runs past the end", Tag(1, 5) + "12", 0},
      {"an unsupported wire type (group start)", Tag(1, 3) + NoteDocument("hidden"), 0},
      {"a varint of eleven bytes", Tag(1, 0) + std::string(10, '\x80') + "\x01" + NoteDocument("hidden"), 0},
      {"a tag of eleven bytes", std::string(10, '\xFF') + "\x01" + NoteDocument("hidden"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = -1;
    EXPECT_TRUE(DecodeData(c.doc, &rc).empty());
    EXPECT_EQ(c.rc, rc);
  }
}

TEST(NoteBodyDescent, EveryCutAndByteChangeStaysWithinTheData) {
  // Run under the address sanitizer, this reads past no buffer: every
  // prefix of a document, and the document with each byte replaced.
  const std::string doc =
      NoteDocument("ab" + kMarker + "cd" + kMarker,
                   Attachment(kId1, "public.jpeg") + Attachment(kTableId, "com.apple.notes.table"));
  // Runs from the empty prefix, whose data pointer may be null, up to the whole document.
  for (size_t cut = 0; cut <= doc.size(); ++cut) {
    // Copied so that the end of the data is the end of an allocation.
    std::vector<unsigned char> prefix(doc.begin(), doc.begin() + cut);
    NoteContentRows rows;
    GetNoteContentFromNoteData(prefix.data(), static_cast<int>(prefix.size()), rows);
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    // As a tag, 0x0A means field 1 with a length, and 0x07 has a wire type that does not exist.
    // 0x80 and 0xFF announce a further byte, so they merge with whatever follows; 0x7F is the
    // largest number that fits one byte.
    for (unsigned char b : {0x00, 0x07, 0x0A, 0x7F, 0x80, 0xFF}) {
      std::vector<unsigned char> changed(doc.begin(), doc.end());
      changed[i] = b;
      NoteContentRows rows;
      GetNoteContentFromNoteData(changed.data(), static_cast<int>(changed.size()), rows);
      for (const NoteContentRow& row : rows) {
        ASSERT_EQ(2u, row.size());
        // The text of a row is taken from the document, so it cannot be longer than the document.
        ASSERT_LE(row[1].second.size(), doc.size());
      }
    }
  }
}

TEST(NoteBodyDescent, TenByteVarintIsRead) {
  const std::string maxVarint = Tag(7, 0) + Varint(~0ULL);
  // One tag byte plus ten value bytes, the longest varint that is accepted. The walk must step
  // over all 11 to find the document behind it.
  ASSERT_EQ(11u, maxVarint.size());
  EXPECT_EQ(NoteContentRows{Text("after a long varint")}, DecodeData(maxVarint + NoteDocument("after a long varint")));
}

TEST(NoteBodyDescent, FieldsDecodeByWireType) {
  struct Case {
    const char* what;
    std::string bytes;
    int wireType;
    uint64_t fieldNumber;
    uint64_t totalBytes;
    uint64_t valueLength;
    double value;
    bool truncated;
  };
  // totalBytes counts tag and value together: a one-byte tag plus the two bytes of 300 make 3. A
  // declared length is not compared with the data, so 1000 gives 1 + 2 + 1000 = 1003 and the
  // caller has to check it. A total of 0 means that there is no next field to move to, either
  // because the type is unsupported or, with truncated set, because the data ended.
  const Case cases[] = {
      {"varint", Tag(3, 0) + Varint(300), 0, 3, 3, 2, 300, false},
      {"fixed64 as a double's bits", Tag(1, 1) + std::string("\0\0\0\0\0\0\xF0\x3F", 8), 1, 1, 9, 8, 1.0, false},
      {"fixed32 float", Tag(2, 5) + std::string("\x00\x00\x20\x40", 4), 5, 2, 5, 4, 2.5, false},
      {"length-delimited with a two-byte tag", Len(20, "abc"), 2, 20, 6, 3, 0, false},
      {"length-delimited longer than the data keeps its length", Tag(2, 2) + Varint(1000), 2, 2, 1003, 1000, 0,
       false},
      {"end group is unsupported", Tag(1, 4), 4, 1, 0, 0, 0, false},
      {"cut-short varint value", Tag(1, 0) + "\x80", 0, 1, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const ProtobufField f = parseProtobufField(p, p + c.bytes.size());
    EXPECT_EQ(c.wireType, f.wireType);
    EXPECT_EQ(c.fieldNumber, f.fieldNumber);
    EXPECT_EQ(c.totalBytes, f.totalBytes);
    EXPECT_EQ(c.valueLength, f.valueLength);
    EXPECT_DOUBLE_EQ(c.value, f.value);
    EXPECT_EQ(c.truncated, f.truncated);
  }
}

TEST(NoteBodyDescent, VarintsStopAtTheEndAndAtTenBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t value;
    int count;
  };
  // AC 02 is 0x2C + (2 << 7) = 44 + 256 = 300. A refused varint gives value 0 as well as count 0,
  // so the count is what tells it from a real zero.
  const Case cases[] = {
      {"one byte", "\x05", 5, 1},
      {"two bytes, low group first", "\xAC\x02", 300, 2},
      {"ten bytes reach 2^64-1", Varint(~0ULL), ~0ULL, 10},
      {"eleven bytes are refused", std::string(10, '\x80') + "\x01", 0, 0},
      {"runs into the end", "\x80\x80", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    int n = -1;
    EXPECT_EQ(c.value, VarToInt_little_endian(p, p + c.bytes.size(), n));
    EXPECT_EQ(c.count, n);
  }
  int n = -1;
  EXPECT_EQ(0u, VarToInt_little_endian(nullptr, nullptr, n));
  EXPECT_EQ(0, n);
}

TEST(NoteBodyDescent, HighGroupFirstNumbers) {
  struct Case {
    std::string bytes;
    uint64_t value;
    int count;
  };
  // Here the first byte holds the highest group: 82 01 is (2 << 7) | 1 = 257. Nine FF and a 7F
  // carry 70 one bits, of which the low 64 remain. VarToInt is given no end pointer, so the number
  // ends at the first byte below 0x80 or is refused as too long.
  const Case cases[] = {
      {"\x05", 5, 1},
      {"\x82\x01", (2u << 7) | 1, 2},
      {std::string(9, '\xFF') + "\x7F", ~0ULL, 10},
      {std::string(11, '\x81'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    int n = -1;
    EXPECT_EQ(c.value, VarToInt(reinterpret_cast<const unsigned char*>(c.bytes.data()), n));
    EXPECT_EQ(c.count, n);
  }
}

// --- Inflating ------------------------------------------------------------

TEST(NoteBodyInflate, AcceptsGzipAndZlibOnly) {
  const std::string doc = NoteDocument("Hi " + kMarker, Attachment(kId1, "public.jpeg"));
  const NoteContentRows expected = {Text("Hi "), Image(kId1)};
  const std::string zlib = Zlib(doc);
  // Makes sure that the default level really yields the one zlib header that is accepted; the
  // cases below rest on it.
  ASSERT_EQ("\x78\x9C", zlib.substr(0, 2));
  const std::string gzip = Gzip(doc);
  struct Case {
    const char* what;
    std::string blob;
    NoteContentRows rows;
  };
  // Levels 9 and 1 give valid zlib streams that are turned away for their header alone. The
  // corrupt case keeps the 10-byte gzip header and goes on with FF, whose low bits name a reserved
  // deflate block type. Output from a stream cut short is dropped, not returned in part.
  const Case cases[] = {
      {"gzip", gzip, expected},
      {"zlib 78 9C", zlib, expected},
      {"bytes after the stream are ignored", gzip + "trailing garbage", expected},
      {"zlib 78 DA is not accepted", Zlib(doc, 9), {}},
      {"zlib 78 01 is not accepted", Zlib(doc, 1), {}},
      {"gzip cut short", gzip.substr(0, gzip.size() / 2), {}},
      {"corrupt deflate data", gzip.substr(0, 10) + std::string(40, '\xFF'), {}},
      {"uncompressed document", doc, {}},
      {"one byte", "\x1F", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.rows, DecodeBlob(c.blob));
  }
  NoteContentRows rows;
  EXPECT_EQ(0, GetNoteContentFromNoteBlob(nullptr, 10, rows));
  EXPECT_TRUE(rows.empty());
}

TEST(NoteBodyInflate, BodyThatInflatesManyTimesItsSizeStillDecodes) {
  // Grows the output buffer many times over.
  const std::string text(3 << 20, 'z');
  EXPECT_EQ(NoteContentRows{Text(text)}, DecodeBlob(Gzip(NoteDocument(text))));
}

TEST(NoteBodyInflate, BodyPastTheCapGivesNoRows) {
  // A note document whose text is larger than the cap, deflated in chunks.
  const size_t textSize = kMaxInflatedNoteBytes + (1 << 20);
  // Two empty fields come first so that the text is the third length-delimited one. Only its tag
  // and length are written here; the text itself is fed in afterwards.
  const std::string head = Tag(1, 0) + Varint(0) + Len(2, "") + Len(3, "") + Tag(2, 2) + Varint(textSize);
  z_stream s{};
  // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper.
  ASSERT_EQ(Z_OK, deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  auto pump = [&](const char* data, size_t size, int flush) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.avail_in = static_cast<uInt>(size);
    // A full output buffer means that deflate may hold more, so it is called again until it leaves
    // room. Only then is the input used up and its pointer free to go.
    do {
      s.next_out = buf.data();
      s.avail_out = static_cast<uInt>(buf.size());
      deflate(&s, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - s.avail_out);
    } while (s.avail_out == 0);
  };
  pump(head.data(), head.size(), Z_NO_FLUSH);
  const std::string chunk(1 << 20, 'a');
  for (size_t done = 0; done < textSize; done += chunk.size()) pump(chunk.data(), chunk.size(), Z_NO_FLUSH);
  // Without new input, Z_FINISH writes what is still pending and the gzip trailer, so the stream
  // is complete and its size is the only reason left to refuse it.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&s);
  // The compressed blob stays small, so the limit must act on the inflated size.
  ASSERT_LT(out.size(), size_t{4} << 20);
  EXPECT_TRUE(DecodeBlob(out).empty());
}

TEST(NoteBodyInflate, CompressTypeFromTheFirstTwoBytes) {
  struct Case {
    std::string bytes;
    int type;
  };
  // 1 stands for gzip and 0 for zlib with the header 78 9C, so 0 is a valid type and not a
  // failure. Anything else gives -1, as does input too short to hold two bytes.
  const Case cases[] = {{"\x1F\x8B", 1}, {"\x78\x9C", 0}, {"\x78\xDA", -1}, {"\x1F", -1}, {"PK", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.type, GetCompressType(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                      static_cast<int>(c.bytes.size())));
  }
  EXPECT_EQ(-1, GetCompressType(nullptr, 2));
}

}  // namespace
