// JSON texts from outside: the host's file lists and the documents the
// drivers parse (their input and the companion's deleted records).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/JsonText.h"
#include "pipeline/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  // Both readers want the NUL right after the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value value;
  ParseStringToJson(text.c_str(), static_cast<int>(size), value);
  PackageFileItem item;
  deserialization_input_files_info(text.c_str(), static_cast<int>(size), item);
  return 0;
}
