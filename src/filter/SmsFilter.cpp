/*
 * Merges deleted messages into a Messages document in three passes over shared state. The first
 * folds conversations with one chat identifier together and fills `chats` (identifier to position)
 * and `knownGuids`; the second groups the deleted messages by room; the third places each group. A
 * group goes into an existing conversation, a new room conversation or, without a room, one
 * conversation per handle. Each of these routes checks and extends the same `knownGuids`, so a
 * uuid taken in one group is skipped in later ones. The groups hold pointers into `deleted`, which
 * must stay unchanged until the merge ends.
 */
#include "filter/SmsFilter.h"

#include <new>
#include <unordered_map>

#include "common/ResultCodes.h"
#include "filter/DeletedRecordRead.h"
#include "filter/FilterRun.h"
#include "pipeline/KoDealControl.h"

namespace {

using Messages = std::vector<const Json::Value*>;

// The text of `key` in an object of our own document ("" otherwise).
std::string OwnText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return "";
  const Json::Value& value = object[key];
  // A value that is not a string gives "" here and is not converted, unlike the members of deleted
  // messages.
  return value.isString() ? value.asString() : "";
}

// object[key] as a list to append to: null becomes a list; null pointer
// when the member holds something else.
Json::Value* ListToAppend(Json::Value& object, const char* key) {
  // Indexing a string or number by key throws in jsoncpp, so the type is tested first. The
  // returned pointer leads into `object` and holds only while that member is in place.
  if (!object.isObject()) return nullptr;
  Json::Value& list = object[key];
  if (list.isNull()) list = Json::Value(Json::arrayValue);
  return list.isArray() ? &list : nullptr;
}

Json::Value NewConversation(const std::string& room) {
  Json::Value conversation(Json::objectValue);
  conversation["chat_identifier"] = room;
  conversation["tag"] = "deleted";
  conversation["is_group"] = 0;
  return conversation;
}

// Takes `uuid` unless it is known, and records it. An empty uuid names no
// message: it is never known and never recorded.
bool TakeUuid(std::unordered_set<std::string>& knownGuids, const std::string& uuid) {
  if (uuid.empty()) return true;
  return knownGuids.insert(uuid).second;
}

Json::Value Member(const Json::Value& deletedMessage) {
  Json::Value member(Json::objectValue);
  member["phone_number"] = DeletedMemberText(deletedMessage, "utf_PhoneNumber");
  member["service"] = "deleted_number";
  return member;
}

// The conversation of `room` from `group`, skipping known uuids when
// `knownGuids` is given; null when it takes no message.
Json::Value RoomConversation(const Messages& group, const std::string& room,
                             std::unordered_set<std::string>* knownGuids) {
  Json::Value conversation = NewConversation(room);
  Json::Value members(Json::arrayValue);
  std::unordered_set<std::string> numbers;
  bool took = false;
  for (const Json::Value* message : group) {
    if (knownGuids && !TakeUuid(*knownGuids, DeletedMemberText(*message, "uuid"))) continue;
    // Members follow the first sight of each number, while every taken message is inserted.
    // Numbers "1", "2", "1" give two members and three messages; a missing number counts as one
    // more number, the text "".
    if (numbers.insert(DeletedMemberText(*message, "utf_PhoneNumber")).second) members.append(Member(*message));
    InsertIntoExistMessage(conversation, *message);
    took = true;
  }
  // The result is null only when uuids are checked; without `knownGuids` an empty group still
  // gives a conversation, with an empty member list.
  if (knownGuids && !took) return Json::Value();
  conversation["members"] = members;
  return conversation;
}

std::vector<Json::Value> HandleConversations(const Messages& group, std::unordered_set<std::string>& knownGuids) {
  std::vector<Json::Value> conversations;
  // Maps each handle to an index in the vector and not to a pointer, since push_back may move the
  // conversations.
  std::unordered_map<Json::Int64, size_t> position;
  for (const Json::Value* message : group) {
    std::string uuid = DeletedMemberText(*message, "uuid");
    // The uuid is only tested here and recorded after the handle check. Recorded earlier, a
    // message dropped for its handle would also shut out a later copy with the same uuid and a
    // usable handle.
    if (!uuid.empty() && knownGuids.count(uuid)) continue;
    const Json::Value& handle = DeletedMember(*message, "handle_id");
    if (!handle.isInt64()) continue;  // absent, a string or a fraction
    auto found = position.find(handle.asInt64());
    if (found == position.end()) {
      Json::Value conversation = NewConversation("");
      // The member comes from the first message of a handle; later ones add a message but no
      // member.
      conversation["members"].append(Member(*message));
      InsertIntoExistMessage(conversation, *message);
      position.emplace(handle.asInt64(), conversations.size());
      conversations.push_back(std::move(conversation));
    } else {
      InsertIntoExistMessage(conversations[found->second], *message);
    }
    if (!uuid.empty()) knownGuids.insert(std::move(uuid));
  }
  return conversations;
}

// Keeps pointers to the elements, so `group` must outlive the list; anything but an array gives an
// empty list.
Messages ObjectsOf(const Json::Value& group) {
  Messages messages;
  if (!group.isArray()) return messages;
  for (const Json::Value& message : group) {
    if (message.isObject()) messages.push_back(&message);
  }
  return messages;
}

Json::Int64 SizeOf(const Json::Value& document) {
  const Json::Value& size = document["size"];
  return size.isInt64() ? size.asInt64() : 0;
}

void AppendConversation(Json::Value& existing, Json::Value conversation) {
  existing["SMS_content"].append(std::move(conversation));
  existing["size"] = SizeOf(existing) + 1;
}

int Filter(Json::Value& existing, const Json::Value& deleted) {
  if (existing.isNull()) existing = Json::Value(Json::objectValue);
  // Not a Messages document: nothing to merge into.
  if (!existing.isObject() || (!existing["SMS_content"].isArray() && !existing["SMS_content"].isNull())) {
    return kResultOk;
  }

  // Known guids matter only when there is a deleted message to compare.
  bool anyDeleted = false;
  if (deleted.isArray()) {
    for (const Json::Value& message : deleted) anyDeleted = anyDeleted || message.isObject();
  }

  // Pass 1: fold repeated chat identifiers into their first conversation.
  std::unordered_map<std::string, Json::ArrayIndex> chats;
  std::unordered_set<std::string> knownGuids;
  Json::Value& content = existing["SMS_content"];
  for (Json::ArrayIndex i = 0; content.isArray() && i < content.size(); ++i) {
    if (StopRequested()) return kResultStopped;
    Json::Value& conversation = content[i];
    if (!conversation.isObject()) continue;
    const Json::Value& messages = conversation["content"];
    if (anyDeleted && messages.isArray()) {
      // A message without a guid is known by nothing.
      for (const Json::Value& message : messages) {
        std::string guid = OwnText(message, "guid");
        if (!guid.empty()) knownGuids.insert(std::move(guid));
      }
    }
    std::string identifier = OwnText(conversation, "chat_identifier");
    auto first = chats.find(identifier);
    if (first == chats.end()) {
      chats.emplace(std::move(identifier), i);
    } else {
      // The messages must be copied before the slot is cleared. The slot becomes null and is not
      // removed, because removal would shift the positions held in `chats`. With identifiers A, B,
      // A the third conversation's messages go to the end of the first, slot 2 becomes null and B
      // stays at 1.
      CombineExistChat(conversation, content[first->second]);
      content[i] = Json::Value();
    }
  }

  // Pass 2: deleted messages grouped by room, rooms in order of first sight.
  std::vector<std::pair<std::string, Messages>> groups;
  std::unordered_map<std::string, size_t> groupOfRoom;
  if (deleted.isArray()) {
    for (const Json::Value& message : deleted) {
      if (StopRequested()) return kResultStopped;
      if (!message.isObject()) continue;
      std::string room = DeletedMemberText(message, "cache_roomnames");
      auto found = groupOfRoom.find(room);
      if (found == groupOfRoom.end()) {
        // The map takes a copy of the room first, since the next line moves the string away.
        groupOfRoom.emplace(room, groups.size());
        groups.emplace_back(std::move(room), Messages{&message});
      } else {
        groups[found->second].second.push_back(&message);
      }
    }
  }

  // Pass 3: each room into its existing conversation or a new one.
  for (const auto& group : groups) {
    if (StopRequested()) return kResultStopped;
    const std::string& room = group.first;
    // Must come before the look-up in `chats`, where conversations without an identifier are filed
    // under "": messages without a room would otherwise join one of them.
    if (room.empty()) {
      for (Json::Value& conversation : HandleConversations(group.second, knownGuids)) {
        AppendConversation(existing, std::move(conversation));
      }
      continue;
    }
    auto chat = chats.find(room);
    if (chat == chats.end()) {
      // Takes only the messages not yet known and records them.
      Json::Value conversation = RoomConversation(group.second, room, &knownGuids);
      if (!conversation.isNull()) AppendConversation(existing, std::move(conversation));
      continue;
    }
    for (const Json::Value* message : group.second) {
      // With guid "a" already present, deleted uuids "a", "b", "b" add one message. Joining an
      // existing conversation leaves "size" and the member list as they are.
      if (!TakeUuid(knownGuids, DeletedMemberText(*message, "uuid"))) continue;
      InsertIntoExistMessage(existing["SMS_content"][chat->second], *message);
    }
  }

  return kResultOk;
}

}  // namespace

int FilterSMSData(Json::Value& existing, Json::Value& deleted) {
  return RunMergeFilter("FilterSMSData", [&] { return Filter(existing, deleted); });
}

void InsertIntoExistMessage(Json::Value& conversation, const Json::Value& deletedMessage) {
  Json::Value* content = ListToAppend(conversation, "content");
  if (!content) return;
  Json::Value message(Json::objectValue);
  message["belong_number"] = DeletedMemberText(deletedMessage, "destination_caller");
  message["send_date"] = DeletedMemberText(deletedMessage, "utf_Time");
  message["is_from_me"] = DeletedMemberText(deletedMessage, "is_fromMe");
  message["text"] = DeletedMemberText(deletedMessage, "utf_conTent");
  message["media_path"] = Json::Value();
  message["send_status"] = DeletedMemberText(deletedMessage, "error");
  message["guid"] = DeletedMemberText(deletedMessage, "uuid");
  message["tag"] = "deleted";
  content->append(std::move(message));
}

void CombineExistChat(const Json::Value& from, Json::Value& to) {
  if (!from.isObject()) return;
  const Json::Value& messages = from["content"];
  if (!messages.isArray() || messages.empty()) return;
  Json::Value* target = ListToAppend(to, "content");
  if (!target) return;
  // `from` and `to` must be different conversations, or the loop would grow the list it walks.
  for (const Json::Value& message : messages) target->append(message);
}

Json::Value CombineToChat(const Json::Value& group, const std::string& room) {
  // The null set turns the uuid check off, so messages with repeated uuids are all kept.
  return RoomConversation(ObjectsOf(group), room, nullptr);
}

Json::Value CombineToChat(const Json::Value& group, const std::string& room,
                          std::unordered_set<std::string>& knownGuids) {
  return RoomConversation(ObjectsOf(group), room, &knownGuids);
}

std::vector<Json::Value> CombineUnChatIdToChat(const Json::Value& group, std::unordered_set<std::string>& knownGuids) {
  return HandleConversations(ObjectsOf(group), knownGuids);
}

void InsertIntoExistNumber(Json::Value& list, const Json::Value& deletedMessage) {
  // append() on a value of another type throws in jsoncpp, so the type is tested first.
  if (!list.isNull() && !list.isArray()) return;
  Json::Value conversation(Json::objectValue);
  conversation["chat_identifier"] = DeletedMemberText(deletedMessage, "cache_roomnames");
  conversation["is_group"] = 0;
  conversation["members"].append(Member(deletedMessage));
  InsertIntoExistMessage(conversation, deletedMessage);
  list.append(std::move(conversation));
}
