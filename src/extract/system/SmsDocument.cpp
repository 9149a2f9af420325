#include "extract/system/SmsDocument.h"

#include "common/JsonText.h"

namespace {

void PutTexts(const TableBasic& record, Json::Value& object) {
  for (const auto& pair : record.texts) object[pair.first] = pair.second;
}

void PutIntegers(const TableBasic& record, Json::Value& object) {
  for (const auto& pair : record.integers) object[pair.first] = Json::Int64(pair.second);
}

// A list of objects built in place; null while nothing was appended.
Json::Value RecordList(const std::vector<TableBasic>& records, bool withIntegers) {
  Json::Value list;
  for (const TableBasic& record : records) {
    Json::Value& object = list.append(Json::Value(Json::objectValue));
    PutTexts(record, object);
    if (withIntegers) PutIntegers(record, object);
  }
  return list;
}

void PutConversation(const SmsInfoExtend& conversation, bool full, Json::Value& list) {
  Json::Value& object = list.append(Json::Value(Json::objectValue));
  PutTexts(conversation.chat, object);
  if (full) {
    PutIntegers(conversation.chat, object);
    object["members"] = RecordList(conversation.members, true);
  }
  object["content"] = RecordList(conversation.messages, full);
}

Json::Value Header(size_t count, int flag) {
  Json::Value document;
  document["size"] = Json::Int64(count);
  document["is_exist"] = flag == 0;
  document["SMS_content"] = Json::Value();
  return document;
}

Json::Value Document(const std::vector<SmsInfoExtend>& conversations, int flag, bool full) {
  Json::Value document = Header(conversations.size(), flag);
  Json::Value& list = document["SMS_content"];
  for (const SmsInfoExtend& conversation : conversations) PutConversation(conversation, full, list);
  return document;
}

}  // namespace

Json::Value PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, int flag) {
  return Document(conversations, flag, true);
}

Json::Value PackageSMSDataToJsonReleasing(std::vector<SmsInfoExtend>& conversations, int flag) {
  Json::Value document = Header(conversations.size(), flag);
  Json::Value& list = document["SMS_content"];
  for (SmsInfoExtend& conversation : conversations) {
    PutConversation(conversation, true, list);
    conversation = SmsInfoExtend();
  }
  conversations.clear();
  return document;
}

void PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, char** out, int* outLen, int flag) {
  if (!out || !outLen) return;
  *out = nullptr;
  *outLen = 0;
  try {
    SerializeJsonToString(Document(conversations, flag, false), out, outLen);
  } catch (...) {
    *out = nullptr;
    *outLen = 0;
  }
}
