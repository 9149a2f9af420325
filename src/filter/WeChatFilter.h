// Merges the companion layer's deleted WeChat messages into the WeChat
// document (extract/chat/WeChatDocument.h): each joins its session in its
// account unless the session already holds a message of the same local id
// and time. Deleted messages of accounts or sessions the document lacks are
// dropped; no account or session is created.
#ifndef BRINDLE_FILTER_WECHAT_FILTER_H
#define BRINDLE_FILTER_WECHAT_FILTER_H

#include <json/json.h>

// `existing` is changed in place ("size" and "session_size" stay).
// `deleted` (only read) is a list of {"user_md5": account id,
// "deleted_msg": [{"utf_usr_name": session id, "utf_message", "utf_time",
// "mesLocalId": integer}]}; members are read as text whatever their JSON
// type, a message whose "mesLocalId" is no integer or that has neither
// text nor time is dropped, and so are entries and messages that are not
// objects. Null or empty: nothing changes. Returns 0; 1 when the host
// stopped the scan (the document then partly merged, no End line); 6 when
// memory ran out. Never throws.
int FilterWeChatData(Json::Value& existing, Json::Value& deleted);

// Appends to session["content"] (null becomes a list) the message built
// from `deletedMessage`: "content_type" "0", "data_time" its "utf_time",
// "is_from_other" "1", "text" and "raw_text" its "utf_message",
// "msg_local_id" its "mesLocalId" in decimal ("" when that is no integer)
// and "tag" "deleted". A session whose "content" is neither null nor a
// list is left alone. Never throws on outside input.
void InsertIntoExistMsgArray(const Json::Value& deletedMessage, Json::Value& session);

#endif  // BRINDLE_FILTER_WECHAT_FILTER_H
