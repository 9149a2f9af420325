// Kik attachment descriptions: the property list of each attachment.
#include <json/json.h>

#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "extract/chat/KikMediaPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  static FuzzFile file;
  Json::Value item(Json::objectValue);
  ParseKikMediaPlist(file.Write(data, size).c_str(), item);
  return 0;
}
