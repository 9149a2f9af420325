// Decoding of one WeChat message payload (Chat_*.Message after any sender
// prefix): plain text, or an XML document whose elements tell the kind of
// message. Kinds, written as decimal text under "content_type":
//   0 text, 13 system text (Type above 9999) or system message (sysmsg),
//   1 image, 3 video, 2 voice, 7 location, 12 payment with a sub-type,
//   11 payment without, 16 card item, 4 file, 19 link, 17 emoji,
//   8 contact card, 9 call invitation, 10 other call record;
// an app message of any other type gets no "content_type" at all.
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_PAYLOAD_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_PAYLOAD_H

#include <string>

#include "extract/chat/WeChatRecords.h"

// What the decoding needs of the message row and its session.
struct WeChatPayloadContext {
  std::string userMd5;     // the account, for media paths
  std::string chatHash;    // the session, for media paths
  std::string backupDir;
  std::string mesLocalId;  // MesLocalID as text: media files are named by it
  long long type = 0;      // Chat_*.Type
  long long des = 0;       // Chat_*.Des: 0 sent by the account, else received
};

// Appends the payload's pairs to `pairs`: for text ("text", payload) and
// ("content_type", "0" or "13"); for XML the kind's pairs (durations,
// location label, payment texts, titles, media backup and relative paths,
// the filled-in template of a system message). Well-formed text that is no
// message, system message or call record (a top-level voipinvitemsg or
// voiplocalinfo) stays text. Returns 0; 6 when memory runs out (pairs
// then partly appended). Never throws.
int DecodeWeChatPayload(const std::string& payload, const WeChatPayloadContext& context, WeChatPairs& pairs);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_PAYLOAD_H
