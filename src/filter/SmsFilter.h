// Merges the companion layer's deleted messages into the Messages document:
// conversations sharing a chat identifier are folded into the first,
// messages already present (deleted "uuid" = existing "guid"; an empty one
// matches nothing) are dropped,
// the others join the existing conversation of their room, or new
// conversations tagged "deleted": one per new room, one per sender handle
// for messages without a room.
#ifndef BRINDLE_FILTER_SMS_FILTER_H
#define BRINDLE_FILTER_SMS_FILTER_H

#include <json/json.h>

#include <string>
#include <unordered_set>
#include <vector>

// `existing` is the document of PackageSMSDataToJsonExtend, changed in
// place; `deleted` (only read) is the list of deleted messages, whose
// members are read as text whatever their JSON type (elements that are not
// objects are skipped). Every conversation appended raises "size" by one.
// Returns 0; 1 when the host stopped the scan (the document then partly
// merged, no End line); 6 when memory ran out. Never throws.
int FilterSMSData(Json::Value& existing, Json::Value& deleted);

// Appends the message object of one deleted message to
// conversation["content"] (null becomes a list): "belong_number",
// "send_date", "is_from_me", "text", "send_status", "guid" as texts,
// "media_path" null, "tag" "deleted".
void InsertIntoExistMessage(Json::Value& conversation, const Json::Value& deletedMessage);

// Appends every message of from["content"] to to["content"], in order.
void CombineExistChat(const Json::Value& from, Json::Value& to);

// A new conversation of `room` tagged "deleted" with "is_group" 0, one
// member per distinct "utf_PhoneNumber" ("service" "deleted_number") and
// every message of `group` (a list of deleted messages).
Json::Value CombineToChat(const Json::Value& group, const std::string& room);

// The same of only the messages whose "uuid" is not in `knownGuids`,
// recording the uuids it takes; null when it takes none.
Json::Value CombineToChat(const Json::Value& group, const std::string& room,
                          std::unordered_set<std::string>& knownGuids);

// Conversations for messages without a room, one per integer "handle_id"
// (chat_identifier ""); messages whose uuid is known, or whose handle_id is
// not a whole number, are left out. Records the uuids it takes.
std::vector<Json::Value> CombineUnChatIdToChat(const Json::Value& group, std::unordered_set<std::string>& knownGuids);

// Appends to `list` a conversation of the one deleted message (no "tag").
void InsertIntoExistNumber(Json::Value& list, const Json::Value& deletedMessage);

#endif  // BRINDLE_FILTER_SMS_FILTER_H
