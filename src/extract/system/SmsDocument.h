// The Messages document the host receives:
//   {"size": conversations, "is_exist": flag == 0,
//    "SMS_content": [{chat texts and integers..., "members": [...],
//                     "content": [{message texts and integers...}]}]}
// Empty lists are JSON null. A key a record holds twice keeps its later
// value (a message's empty "service" gives way to the handle's).
#ifndef BRINDLE_EXTRACT_SYSTEM_SMS_DOCUMENT_H
#define BRINDLE_EXTRACT_SYSTEM_SMS_DOCUMENT_H

#include <json/json.h>

#include <cstdint>
#include <vector>

#include "common/JsonStrings.h"
#include "common/RecordJson.h"
#include "extract/system/SmsReader.h"

// The document of `conversations` (only read). Texts become strings,
// integers 64-bit integers; reals and blobs are not written. Never fails.
Json::Value PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, int flag);

// The same document, releasing each conversation's records as soon as it is
// written, so that records and document are never both whole in memory;
// `conversations` is left empty.
Json::Value PackageSMSDataToJsonReleasing(std::vector<SmsInfoExtend>& conversations, int flag);

// The document built one conversation at a time, as the reader hands
// them over (ReadSmsConversations): each conversation's records are taken
// and freed at once, so records and document are never both whole.
class SmsDocumentBuilder {
 public:
  // With `strings` (may be null), names and texts are borrowed from it:
  // the store must outlive the document and every copy of its parts.
  SmsDocumentBuilder(int flag, JsonStringStore* strings);
  SmsDocumentBuilder(const SmsDocumentBuilder&) = delete;
  SmsDocumentBuilder& operator=(const SmsDocumentBuilder&) = delete;
  // Appends the conversation; `conversation` is left empty. Throws only
  // std::bad_alloc.
  void Add(SmsInfoExtend& conversation);
  // The conversations added so far.
  size_t count() const { return static_cast<size_t>(count_); }
  // The document of the conversations added; the builder starts over.
  Json::Value Take();

 private:
  Json::Value document_;
  JsonStringStore* strings_;
  RecordJsonMaker members_;
  RecordJsonMaker messages_;
  int64_t count_ = 0;
};

// The older form: "size", "is_exist" and per conversation only the chat's
// texts and "content" with only each message's texts (no integers, no
// "members"). Writes the text into a new malloc'ed buffer WITHOUT a
// terminating NUL (*out, freed by the caller with free()) and its length
// into *outLen; both null/0 when an argument is null or memory runs out.
void PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, char** out, int* outLen, int flag);

#endif  // BRINDLE_EXTRACT_SYSTEM_SMS_DOCUMENT_H
