// WeChat message payloads: plain text or the XML of every message kind,
// decoded for each message type and direction.
#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/chat/WeChatPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const std::string payload(reinterpret_cast<const char*>(data), size);
  WeChatPayloadContext context;
  context.userMd5 = "0123456789abcdef0123456789abcdef";
  context.chatHash = "fedcba9876543210fedcba9876543210";
  context.backupDir = "/backup";
  context.mesLocalId = "7";
  // The message types the decoding tells apart, and one past them.
  for (long long type : {1LL, 3LL, 34LL, 43LL, 47LL, 48LL, 49LL, 50LL, 62LL, 10000LL, 10002LL}) {
    for (long long des : {0LL, 1LL}) {
      context.type = type;
      context.des = des;
      WeChatPairs pairs;
      DecodeWeChatPayload(payload, context, pairs);
    }
  }
  return 0;
}
