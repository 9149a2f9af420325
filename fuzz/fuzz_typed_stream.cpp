// The words of a message's attributedBody: a typedstream archive out of
// the Messages store.
#include <cstddef>
#include <cstdint>

#include "decode/TypedStreamText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  salvage_decode::TypedStreamText(data, size);
  return 0;
}
