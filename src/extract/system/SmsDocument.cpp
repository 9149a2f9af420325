/*
 * Turns conversations already read from the Messages store into one JSON document, as a value tree
 * or as serialized text. Header makes the frame and PutConversation appends one object per
 * conversation, whichever entry point is used. The whole-vector forms go through Document and
 * leave their input as it was. The builder takes one conversation at a time, empties it once
 * written and fills in the final count only in Take.
 */
#include "extract/system/SmsDocument.h"

#include "common/JsonText.h"
#include "common/RecordJson.h"

namespace {

// object[name] = value, the name and a text value borrowed from `strings`
// when one is given.
Json::Value& MemberOf(Json::Value& object, const std::string& name, JsonStringStore* strings) {
  return strings ? strings->Member(object, name) : object[name];
}

void PutTexts(const TableBasic& record, Json::Value& object, JsonStringStore* strings) {
  for (const auto& pair : record.texts) {
    MemberOf(object, pair.first, strings) = strings ? strings->Text(pair.second) : Json::Value(pair.second);
  }
}

void PutIntegers(const TableBasic& record, Json::Value& object, JsonStringStore* strings) {
  // PutConversation calls this after PutTexts, so an integer replaces a text of the same name.
  for (const auto& pair : record.integers) MemberOf(object, pair.first, strings) = Json::Int64(pair.second);
}

// A list of objects; null while nothing was appended.
Json::Value RecordList(const std::vector<TableBasic>& records, RecordJsonMaker& maker) {
  Json::Value list;
  for (const TableBasic& record : records) list.append(maker.Make(record));
  return list;
}

// `members` and `messages` make the objects of those lists, shared by all
// conversations.
void PutConversation(const SmsInfoExtend& conversation, bool full, Json::Value& list, RecordJsonMaker& members,
                     RecordJsonMaker& messages, JsonStringStore* strings) {
  // append returns the element stored in the list, so the object is filled in place and never
  // copied.
  Json::Value& object = list.append(Json::Value(Json::objectValue));
  PutTexts(conversation.chat, object, strings);
  if (full) {
    PutIntegers(conversation.chat, object, strings);
    object["members"] = RecordList(conversation.members, members);
  }
  object["content"] = RecordList(conversation.messages, messages);
}

Json::Value Header(size_t count, int flag) {
  Json::Value document;
  document["size"] = Json::Int64(count);
  document["is_exist"] = flag == 0;
  // Stays null when there are no conversations; the first append turns it into an array.
  document["SMS_content"] = Json::Value();
  return document;
}

Json::Value Document(const std::vector<SmsInfoExtend>& conversations, int flag, bool full) {
  Json::Value document = Header(conversations.size(), flag);
  Json::Value& list = document["SMS_content"];
  RecordJsonMaker members(RecordParts{true, true, false, false}, nullptr);
  // With `full` false the messages keep their texts but lose their integers, and `members` goes
  // unused.
  RecordJsonMaker messages(RecordParts{true, full, false, false}, nullptr);
  for (const SmsInfoExtend& conversation : conversations) {
    PutConversation(conversation, full, list, members, messages, nullptr);
  }
  return document;
}

}  // namespace

SmsDocumentBuilder::SmsDocumentBuilder(int flag, JsonStringStore* strings)
    : document_(Header(0, flag)),
      strings_(strings),
      members_(RecordParts{true, true, false, false}, strings),
      messages_(RecordParts{true, true, false, false}, strings) {}

void SmsDocumentBuilder::Add(SmsInfoExtend& conversation) {
  PutConversation(conversation, true, document_["SMS_content"], members_, messages_, strings_);
  // Must follow PutConversation, which still reads the records.
  conversation = SmsInfoExtend();
  ++count_;
}

Json::Value SmsDocumentBuilder::Take() {
  // The constructor wrote 0 because the total was unknown; after three Adds this makes it 3.
  document_["size"] = Json::Int64(count_);
  Json::Value document;
  // Swapping hands over the whole tree without copying it.
  document.swap(document_);
  count_ = 0;
  return document;
}

Json::Value PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, int flag) {
  return Document(conversations, flag, true);
}

Json::Value PackageSMSDataToJsonReleasing(std::vector<SmsInfoExtend>& conversations, int flag) {
  SmsDocumentBuilder builder(flag, nullptr);
  for (SmsInfoExtend& conversation : conversations) builder.Add(conversation);
  // Add emptied the elements but left them in the vector; this removes the empty shells.
  conversations.clear();
  return builder.Take();
}

void PackageSMSDataToJsonExtend(std::vector<SmsInfoExtend>& conversations, char** out, int* outLen, int flag) {
  if (!out || !outLen) return;
  *out = nullptr;
  *outLen = 0;
  // Building the tree allocates as well as serializing it, so both stand inside the try.
  try {
    SerializeJsonToString(Document(conversations, flag, false), out, outLen);
  } catch (...) {
    *out = nullptr;
    *outLen = 0;
  }
}
