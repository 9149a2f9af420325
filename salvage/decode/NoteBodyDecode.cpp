/*
 * Unpacks a gzip or zlib note body and splits its text into rows of plain runs and embedded
 * objects. The blob is inflated under a size cap, the result is scanned for identifiers, and a
 * protobuf walk then goes down through nested fields until it reaches the text. Object markers in
 * the text are paired with the identifiers purely by order, the first marker with the first
 * identifier. Rows are appended to the caller's list; input that fails to inflate or parse adds
 * none.
 */
#include "decode/NoteBodyDecode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "decode/TextClean.h"

namespace salvage_decode {

namespace {

constexpr int kMaxVarintBytes = 10;
constexpr size_t kIdentifierLength = 36;
// A table's identifier is followed, 38 bytes after its start, by its type.
constexpr size_t kTableMarkOffset = 38;
constexpr char kTableMark[] = "com.apple.notes.table";
constexpr size_t kTableMarkLength = sizeof(kTableMark) - 1;
// The note text is the payload of the third length-delimited field met
// while descending into every length-delimited field.
constexpr int kNoteTextField = 3;

// Keeps a huge declared payload length from wrapping round to a small total.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

size_t Remaining(const unsigned char* pos, const unsigned char* end) {
  return pos < end ? static_cast<size_t>(end - pos) : 0;
}

struct Identifier {
  std::string text;
  int kind;
};

// Matches on dashes alone, at offsets 8, 13, 18 and 23 of a 36-byte window; the other bytes are
// not checked. The length test comes first because length - 36 would wrap for shorter data. A
// table also needs room for its mark, 38 + 21 = 59 bytes from the start.
std::vector<Identifier> ScanIdentifiers(const unsigned char* data, size_t length) {
  std::vector<Identifier> ids;
  for (size_t i = 0; length >= kIdentifierLength && i <= length - kIdentifierLength; ++i) {
    if (data[i + 8] != '-' || data[i + 13] != '-' || data[i + 18] != '-' || data[i + 23] != '-') continue;
    const bool isTable = i + kTableMarkOffset + kTableMarkLength <= length &&
                         std::memcmp(data + i + kTableMarkOffset, kTableMark, kTableMarkLength) == 0;
    ids.push_back({std::string(reinterpret_cast<const char*>(data + i), kIdentifierLength), isTable ? 3 : 2});
  }
  return ids;
}

// The text of one run: up to its first zero byte, without malformed UTF-8
// and control characters.
std::string RunText(const unsigned char* begin, size_t length) {
  return CleanText(reinterpret_cast<const char*>(begin), length);
}

void AppendRow(NoteContentRows& rows, const char* type, std::string value) {
  rows.push_back({{"type", type}, {"content_data", std::move(value)}});
}

// When the identifiers run out, a marker still splits the text but adds no row of its own. For
// "ab", marker, "cd" (7 bytes) the marker is found at 2, so the run [0, 2) and the object are
// added, segmentStart becomes 5 and "cd" follows as the tail. Two adjacent markers have a text row
// of zero bytes put between them.
void SplitNoteText(const unsigned char* text, size_t length, const std::vector<Identifier>& ids,
                   NoteContentRows& rows) {
  size_t segmentStart = 0;
  size_t marker = 0;
  for (size_t i = 0; length >= 3 && i <= length - 3; ++i) {
    // U+FFFC, the object replacement character, stands where an object is.
    if (text[i] != 0xEF || text[i + 1] != 0xBF || text[i + 2] != 0xBC) continue;
    if (i > 0) AppendRow(rows, "1", RunText(text + segmentStart, i - segmentStart));
    if (marker < ids.size()) AppendRow(rows, ids[marker].kind == 3 ? "3" : "2", ids[marker].text);
    ++marker;
    segmentStart = i + 3;
    i += 2;
  }
  if (segmentStart < length) AppendRow(rows, "1", RunText(text + segmentStart, length - segmentStart));
}

// Inflates `blob` into `out`; false unless the stream ends within the cap.
bool Inflate(const unsigned char* blob, size_t length, int type, std::vector<unsigned char>& out) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  // 47 = 15 + 32: zlib detects the gzip header itself.
  const int init = type == 1 ? inflateInit2(&stream, 47) : inflateInit(&stream);
  if (init != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(blob);
  stream.avail_in = static_cast<uInt>(length);

  size_t capacity = length * 2;
  if (capacity < 64) capacity = 64;
  if (capacity > kMaxInflatedNoteBytes) capacity = kMaxInflatedNoteBytes;
  int rc = Z_OK;
  // bad_alloc is caught in here so that inflateEnd below still runs and frees zlib's state. The
  // loop goes on while inflate returns Z_OK; a truncated stream ends it with Z_BUF_ERROR once no
  // progress can be made.
  try {
    out.resize(capacity);
    while (rc == Z_OK) {
      if (stream.total_out >= out.size()) {
        if (out.size() >= kMaxInflatedNoteBytes) {
          rc = Z_MEM_ERROR;  // a body this large is not a note
          break;
        }
        out.resize(std::min(out.size() * 2, kMaxInflatedNoteBytes));
      }
      const size_t room = out.size() - stream.total_out;
      stream.next_out = out.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(std::min<size_t>(room, std::numeric_limits<uInt>::max()));
      rc = inflate(&stream, Z_SYNC_FLUSH);
    }
  } catch (const std::bad_alloc&) {
    rc = Z_MEM_ERROR;
  }
  const size_t produced = stream.total_out;
  const int endRc = inflateEnd(&stream);
  if (rc != Z_STREAM_END || endRc != Z_OK) return false;
  out.resize(produced);
  return true;
}

}  // namespace

// byteCount is the success signal, since 0 is also a legal value: it stays 0 when the data ends
// early or ten bytes pass without a final one. AC 02 gives 0x2C + (2 << 7) = 300 with byteCount 2.
uint64_t VarToInt_little_endian(const unsigned char* pos, const unsigned char* end, int& byteCount) {
  byteCount = 0;
  uint64_t value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (!pos || static_cast<size_t>(i) >= Remaining(pos, end)) return 0;
    const unsigned char b = pos[i];
    value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      byteCount = i + 1;
      return value;
    }
  }
  return 0;
}

// The most significant group comes first, so 82 2C is 300 here. There is no end pointer: the
// caller must have a byte below 0x80, or ten readable bytes, at data.
uint64_t VarToInt(const unsigned char* data, int& byteCount) {
  byteCount = 0;
  if (!data) return 0;
  uint64_t value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    value = (value << 7) | (data[i] & 0x7F);
    if (data[i] < 0x80) {
      byteCount = i + 1;
      return value;
    }
  }
  return 0;
}

int GetCompressType(const unsigned char* data, int length) {
  if (!data || length < 2) return -1;
  if (data[0] == 0x1F && data[1] == 0x8B) return 1;
  if (data[0] == 0x78 && data[1] == 0x9C) return 0;
  return -1;
}

ProtobufField parseProtobufField(const unsigned char* pos, const unsigned char* end) {
  ProtobufField field;
  int tagBytes = 0;
  const uint64_t tag = VarToInt_little_endian(pos, end, tagBytes);
  if (tagBytes == 0) {
    field.truncated = true;
    return field;
  }
  field.tagBytes = tagBytes;
  // The low three bits are the wire type: a tag of 0x1A is field 3, type 2.
  field.fieldNumber = tag >> 3;
  field.wireType = static_cast<int>(tag & 7);
  const unsigned char* body = pos + tagBytes;
  const size_t left = Remaining(body, end);
  switch (field.wireType) {
    case 0: {
      int n = 0;
      const uint64_t v = VarToInt_little_endian(body, end, n);
      if (n == 0) {
        field.truncated = true;
        break;
      }
      field.value = static_cast<double>(v);
      field.valueLength = static_cast<uint64_t>(n);
      field.totalBytes = static_cast<uint64_t>(tagBytes) + n;
      break;
    }
    case 1: {
      if (left < 8) {
        field.truncated = true;
        break;
      }
      std::memcpy(&field.value, body, 8);
      field.valueLength = 8;
      field.totalBytes = static_cast<uint64_t>(tagBytes) + 8;
      break;
    }
    case 5: {
      if (left < 4) {
        field.truncated = true;
        break;
      }
      float f;
      std::memcpy(&f, body, 4);
      field.value = f;
      field.valueLength = 4;
      field.totalBytes = static_cast<uint64_t>(tagBytes) + 4;
      break;
    }
    case 2: {
      int n = 0;
      const uint64_t payload = VarToInt_little_endian(body, end, n);
      if (n == 0) {
        field.truncated = true;
        break;
      }
      field.lengthBytes = n;
      // The declared length is passed on without being compared with end, so a caller must check
      // valueLength before touching the payload.
      field.valueLength = payload;
      field.totalBytes = SaturatingAdd(static_cast<uint64_t>(tagBytes) + n, payload);
      break;
    }
    default:
      break;  // groups and reserved wire types are not supported
  }
  return field;
}

// Returns 1 when the text field claims more bytes than remain and 0 otherwise, even when no text
// was found.
int GetNoteContentFromNoteData(const unsigned char* data, int length, NoteContentRows& rows) {
  if (!data || length <= 0) return 0;
  try {
    const size_t size = static_cast<size_t>(length);
    const unsigned char* end = data + size;
    const std::vector<Identifier> ids = ScanIdentifiers(data, size);

    const unsigned char* pos = data;
    int delimited = 0;
    while (pos < end) {
      const ProtobufField f = parseProtobufField(pos, end);
      if (f.truncated || f.totalBytes == 0) return 0;
      if (f.wireType != 2) {
        // Also keeps pos inside the data, as the step is compared with what is left before it is
        // added.
        if (f.totalBytes >= Remaining(pos, end)) return 0;  // nothing after it
        pos += f.totalBytes;
        continue;
      }
      // Descend into the payload rather than skip it.
      pos += f.tagBytes + f.lengthBytes;
      // In 12 06 1A 04 12 02 68 69 the headers 12 06, 1A 04 and 12 02 count as 1, 2 and 3, and the
      // two bytes left are the text "hi". Field numbers play no part.
      if (++delimited == kNoteTextField) {
        if (f.valueLength > Remaining(pos, end)) return 1;
        SplitNoteText(pos, static_cast<size_t>(f.valueLength), ids, rows);
        return 0;
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Returns 0 on each path, so whether text was found shows in rows alone.
int GetNoteContentFromNoteBlob(const unsigned char* blob, int length, NoteContentRows& rows) {
  const int type = GetCompressType(blob, length);
  if (type < 0) return 0;
  std::vector<unsigned char> inflated;
  // GetCompressType has already turned away null and lengths under 2, so the cast is of a positive
  // number.
  if (!Inflate(blob, static_cast<size_t>(length), type, inflated)) return 0;
  if (inflated.empty() || inflated.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  GetNoteContentFromNoteData(inflated.data(), static_cast<int>(inflated.size()), rows);
  return 0;
}

}  // namespace salvage_decode
