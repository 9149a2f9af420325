/*
 * Passes two exported calls straight on to the shared decoder, results unchanged.
 */
#include "extract/system/NoteBody.h"

uint64_t VarToInt(const unsigned char* data, int& byteCount) { return salvage_decode::VarToInt(data, byteCount); }

int GetCompressType(const unsigned char* data, int length) {
  return salvage_decode::GetCompressType(data, length);
}
