// Line message metadata: the keyed archive a message holds, read for every
// content type and chat kind.
#include <cstddef>
#include <cstdint>

#include "extract/chat/LineMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  for (const char* kind : {"0", "1", "2", "3", "6", "7", "13", "14", "18"}) {
    for (bool group : {false, true}) {
      TableColumnInfo message;
      GetMessageTypeAndMedia(nullptr, kind, "P_u0123456789abcdef0123456789abcdef", "10001", "u_ada", data,
                             static_cast<int>(size), group, false, "/backup", message);
    }
  }
  return 0;
}
