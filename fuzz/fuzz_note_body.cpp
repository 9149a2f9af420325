// Notes bodies: gzip or zlib compressed protobuf documents, and the
// inflated documents themselves.
#include <cstddef>
#include <cstdint>

#include "extract/system/NoteBody.h"

// Gives the same bytes to the compressed-body reader, the inflated-document reader and the small
// protobuf helpers, so the inner readers are reached even when the bytes do not decompress.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const int length = static_cast<int>(size);
  NoteContentRows rows;
  GetNoteContentFromNoteBlob(data, length, rows);
  NoteContentRows plain;
  GetNoteContentFromNoteData(data, length, plain);
  GetCompressType(data, length);
  int count = 0;
  // VarToInt gets no length, and a 64-bit varint takes at most ten bytes.
  if (size >= 10) VarToInt(data, count);
  const unsigned char* pos = data;
  const unsigned char* end = data + size;
  for (int i = 0; i < 64 && pos < end; ++i) {
    const ProtobufField field = parseProtobufField(pos, end);
    // Keeps pos moving forward and never past end.
    if (field.truncated || field.totalBytes == 0 || field.totalBytes > static_cast<uint64_t>(end - pos)) break;
    pos += field.totalBytes;
  }
  return 0;
}
