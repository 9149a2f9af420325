// Decoding of a Notes body: the compressed protocol-buffers document kept in
// ZICNOTEDATA.ZDATA, turned into ordered content rows (text runs,
// attachment references, table references). Touches no database or file.
// The notes reader and the companion layer's deleted-note search both
// decode through it.
//
// Note bodies come out of a backup and are untrusted: every length read from
// them is checked against the bytes that remain, varints are read into 64
// bits with at most 10 bytes, and inflating stops at kMaxInflatedNoteBytes.
//
// Part of the ground-level library that both the SDK and the companion
// layer link (target salvage_backup, folder decode/); it depends on nothing
// of either.
#ifndef SALVAGE_DECODE_NOTE_BODY_DECODE_H
#define SALVAGE_DECODE_NOTE_BODY_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace salvage_decode {

// One content row: ("type", kind) then ("content_data", value). Kinds: "1" a
// run of text, "2" an attachment identifier, "3" a table identifier.
using NoteContentRow = std::vector<std::pair<std::string, std::string>>;
using NoteContentRows = std::vector<NoteContentRow>;

// A body that inflates to this many bytes or more decodes to no rows.
constexpr size_t kMaxInflatedNoteBytes = size_t{256} << 20;

// One protocol-buffers field as parseProtobufField decodes it.
struct ProtobufField {
  uint64_t fieldNumber = 0;
  int wireType = -1;
  int tagBytes = 0;          // bytes of the tag varint; 0 when it is cut short
  uint64_t totalBytes = 0;   // tag + length prefix + payload; 0 when unsupported or cut short
  double value = 0;          // varint value, fixed64 bits as a double, fixed32 float; 0 for wire type 2
  uint64_t valueLength = 0;  // varint bytes, 8, 4, or the payload length of wire type 2
  int lengthBytes = 0;       // bytes of the length prefix (wire type 2 only)
  // True when the tag, a varint value, a length prefix or a fixed-size
  // payload does not fit before `end`. A wire type 2 payload longer than
  // the data is not flagged here: the caller checks it when it reads it.
  bool truncated = false;
};

// Decodes the field starting at `pos`; reads nothing at or after `end`.
// Wire types other than 0, 1, 2 and 5 give totalBytes 0. Never throws.
ProtobufField parseProtobufField(const unsigned char* pos, const unsigned char* end);

// Decodes a base-128 varint, least significant group first, into 64 bits.
// byteCount receives the bytes used (1 to 10), or 0 when the varint reaches
// `end` or runs past 10 bytes; the result is then 0. Never throws.
uint64_t VarToInt_little_endian(const unsigned char* pos, const unsigned char* end, int& byteCount);

// Decodes a base-128 number, most significant group first, reading at most
// 10 bytes (the caller makes them readable, or ends the number sooner).
// byteCount receives the bytes used, or 0 for a null pointer or a number
// longer than 10 bytes (result 0). Not used by the library itself.
uint64_t VarToInt(const unsigned char* data, int& byteCount);

// 1 for a gzip start (1F 8B), 0 for a zlib start (78 9C), -1 otherwise or
// for a null pointer or a length below 2.
int GetCompressType(const unsigned char* data, int length);

// Inflates a body (gzip 1F 8B or zlib 78 9C only) and appends its rows to
// `rows` through GetNoteContentFromNoteData. Always returns 0: a body that
// does not start right, does not inflate to its end, or inflates to the cap
// or more adds no rows. Rows already in `rows` stay. Never throws.
int GetNoteContentFromNoteBlob(const unsigned char* blob, int length, NoteContentRows& rows);

// Splits an inflated document: collects every 36-byte UUID-shaped string
// (kind 3 when "com.apple.notes.table" stands 38 bytes after its start, else
// kind 2), descends to the third length-delimited field (the note text) and
// cuts it at every U+FFFC, pairing the n-th marker with the n-th identifier.
// Returns 0, or 1 when the note text runs past the data (no rows then).
// Never throws.
int GetNoteContentFromNoteData(const unsigned char* data, int length, NoteContentRows& rows);

}  // namespace salvage_decode

#endif  // SALVAGE_DECODE_NOTE_BODY_DECODE_H
