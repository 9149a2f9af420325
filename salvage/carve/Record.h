// The record format: a header of serial types, then the values. Decoding
// of values and of text in the store's encoding, and the affinity rules.
#ifndef SALVAGE_CARVE_RECORD_H
#define SALVAGE_CARVE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "carve/Carver.h"

namespace carve {

// Affinity of a declared type: INT anywhere gives INTEGER; CHAR, CLOB or
// TEXT gives TEXT; BLOB or no type gives BLOB; REAL, FLOA or DOUB gives
// REAL; anything else NUMERIC. Checked in that order, ASCII case-insensitive.
Affinity AffinityOf(const std::string& declaredType);

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
size_t Utf8SequenceLength(const uint8_t* p, size_t n);

// `n` bytes of text in `encoding` (1 UTF-8, 2 UTF-16le, 3 UTF-16be) as
// UTF-8. `*wellFormed` (may be null) tells whether the bytes are valid in
// that encoding; ill-formed parts come out as U+FFFD.
std::string DecodeText(const uint8_t* p, size_t n, int encoding, bool* wellFormed);

// The value of serial type `type` whose content is the
// SerialTypeSize(type) bytes at `p`. Text is decoded as DecodeText does.
Value DecodeValue(uint64_t type, const uint8_t* p, int encoding, bool* wellFormed);

struct RecordHeader {
  uint64_t headerSize = 0;     // bytes, the size varint included
  std::vector<uint64_t> types;  // one serial type per value
  uint64_t bodySize = 0;       // sum of the values' content sizes
};

// Parses the record header at `p`. The header must lie wholly before `end`,
// hold 1..maxColumns serial types (none of them 10 or 11) and end exactly
// where its size says. False otherwise.
// With `maxBody`, a header whose values would take more bytes fails early.
bool ParseRecordHeader(const uint8_t* p, const uint8_t* end, size_t maxColumns, RecordHeader* out,
                       uint64_t maxBody = UINT64_MAX);

// Decodes a whole record (header and body) held in `n` bytes at `p`.
// Values past the bytes given come out null and set *cut. False when the
// header does not parse. With `wanted`, only the values whose record
// position it marks true are decoded; the others come out null.
bool DecodeRecord(const uint8_t* p, size_t n, int encoding, size_t maxColumns,
                  std::vector<Value>* values, bool* cut, const std::vector<bool>* wanted = nullptr);

// Decodes values of serial types `types` from the `n` body bytes at `p`.
// A value the bytes end inside is cut (*cut set): a text keeps the part
// that survives (whole characters, up to any control character), a blob
// or a number becomes null; values after it are null.
void DecodeBody(const std::vector<uint64_t>& types, const uint8_t* p, size_t n, int encoding,
                std::vector<Value>* values, bool* cut);

// Turns a record's values into a table's row: REAL columns read integers
// as reals, columns past the record's end take their default, the rowid
// alias takes the rowid.
void ShapeRow(const Table& table, int64_t rowid, bool rowidKnown, std::vector<Value>* values);

}  // namespace carve

#endif  // SALVAGE_CARVE_RECORD_H
