// Decoding of a Notes body into ordered content rows. The decoding lives in
// the ground library the companion layer shares (decode/NoteBodyDecode.h,
// where the contracts are), so deleted notes decode exactly like live ones;
// these are the library's names for it.
#ifndef BRINDLE_EXTRACT_SYSTEM_NOTE_BODY_H
#define BRINDLE_EXTRACT_SYSTEM_NOTE_BODY_H

#include <cstdint>

#include "api/PackageTypes.h"
#include "decode/NoteBodyDecode.h"

using NoteContentRow = salvage_decode::NoteContentRow;
using NoteContentRows = salvage_decode::NoteContentRows;
using salvage_decode::GetNoteContentFromNoteBlob;
using salvage_decode::GetNoteContentFromNoteData;
using salvage_decode::kMaxInflatedNoteBytes;
using salvage_decode::parseProtobufField;
using salvage_decode::ProtobufField;
using salvage_decode::VarToInt_little_endian;

// Exported by the library: salvage_decode::VarToInt and
// salvage_decode::GetCompressType under the library's names.
BRINDLE_API uint64_t VarToInt(const unsigned char* data, int& byteCount);
BRINDLE_API int GetCompressType(const unsigned char* data, int length);

#endif  // BRINDLE_EXTRACT_SYSTEM_NOTE_BODY_H
