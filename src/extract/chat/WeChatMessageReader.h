// Reads the messages of one WeChat chat session from the account's chat
// store (table "Chat_" + chat hash), one list of text pairs per message:
//   "msg_local_id", "data_time" (CreateTime, Unix seconds, as
//   "%m-%d-%Y %H:%M:%S" local time), "is_from_other" (Des), the payload's
//   pairs (extract/chat/WeChatPayload.h), "MesLocalID", "send_state" ("1"
//   for Status 5) and, for a received group message that names its sender,
//   "from_id" (the sender's display name, or the user name without one).
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_MESSAGE_READER_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_MESSAGE_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "extract/chat/WeChatRecords.h"

// A received group message starts with its sender's user name and ":\n".
// Splits `raw` into `sender` and `payload` when the prefix before the first
// ":\n" is a non-empty token without white space or "<"; otherwise
// `sender` is "" and `payload` the whole text.
void SplitWeChatSender(const std::string& raw, std::string& sender, std::string& payload);

// Appends one list per row of the session's table, in table order. Only
// received messages (Des not 0) of a group session are split for their
// sender; each sender is looked up once per call. A column the chat table
// lacks (another app version) reads as NULL: its pair comes "". A sender
// look-up that
// fails, or a null `contactDb` (no readable contact store), gives the
// sender's user name as "from_id"; a failure is logged once at level 3 and
// is not one of the call. `notRead` is not used; `chatDb` and `contactDb`
// are borrowed. Returns 0 (also when the session has no table); 3 when a
// statement does not prepare; 4 when the table name cannot be bound; 6
// when a step fails or memory runs out. Messages appended before a
// failure stay. Never throws.
int SearchWeChatContentInfo(sqlite3* notRead, sqlite3* chatDb, sqlite3* contactDb, const std::string& backupDir,
                            const std::string& userMd5, const std::string& chatHash, bool isGroup,
                            std::vector<WeChatPairs>& messages);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_MESSAGE_READER_H
