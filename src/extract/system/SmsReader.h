// The Messages store (sms.db) as conversations: every chat with its member
// handles and messages, then one conversation per message in no chat. A
// message with attachments is listed once per attachment.
#ifndef BRINDLE_EXTRACT_SYSTEM_SMS_READER_H
#define BRINDLE_EXTRACT_SYSTEM_SMS_READER_H

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "common/SqliteRows.h"

// One conversation. Keys are the reading statements' result names:
//   chat:     texts "display_name", "chat_identifier"; integer "is_group"
//   members:  texts "phone_number", "service"
//   messages: texts "service", "text", "send_date", "is_from_me",
//             "send_status", "guid", ["belong_number"], ["attributedBody"
//             in Base64, chats only], "handle_id", "from_id", ["service"
//             again, the handle's, when the message's own is empty], then
//             the attachment texts; integers "date", then the attachment
//             integers (SmsAttachments.h).
struct SmsInfoExtend {
  TableBasic chat;
  std::vector<TableBasic> members;
  std::vector<TableBasic> messages;
};

// Every function borrows `smsDb` (never closed here), finalises what it
// prepares, appends to its output (never clears it), does not read the
// second handle, writes no log line unless said, and never throws.
// Codes: 0 done, 1 stopped by the host, 3 a statement does not prepare,
// 6 a step gives neither a row nor done.

// The reader. Chats first (those with members in the order the join
// meets them, then chats without any member), then the messages in no
// chat. A chat whose messages cannot be read (a failed step or attachment)
// keeps the messages read before the failure and the walk goes on; the
// failure is logged at level 3. Returns 0; 1 when stopped (conversations
// appended so far stay); 3 when the join query does not prepare (nothing
// appended); otherwise the code of the pass over messages in no chat.
int SearchSMSHandleAndChatDataExtend(sqlite3* smsDb, sqlite3* unused, const std::string& backupDir,
                                     std::vector<SmsInfoExtend>& conversations);

// Takes one whole conversation; it may move the records out.
using SmsConversationSink = std::function<void(SmsInfoExtend& conversation)>;

// The reader above, handing each conversation to `take` as soon as it is
// whole instead of keeping them all (only one chat's rows are held at a
// time), in the same order. Returns as SearchSMSHandleAndChatDataExtend;
// conversations handed over before a stop or a failure stay handed over.
// Never throws: an exception (also from `take`) ends the read with 6.
int ReadSmsConversations(sqlite3* smsDb, const std::string& backupDir, const SmsConversationSink& take);

// Appends the message records of the chat whose ROWID is `chatRowId`
// (decimal text), in the order SQLite returns them. Returns 0, 3 or 6; the
// records read before a failure stay in `messages`.
int SearchSMSChatAndMessageDataExtend(sqlite3* smsDb, sqlite3* unused, const std::string& backupDir,
                                      const std::string& chatRowId, std::vector<TableBasic>& messages);

// Sets `id` and `service` of handle `handleRowId` (both "" when there is
// no such handle). Returns 0, 3 or 6 (outputs untouched on 3 and 6).
int SearchPhoneNumberDataExtend(sqlite3* smsDb, const std::string& handleRowId, std::string& id,
                                std::string& service);

// Appends the attachment ids of message `messageRowId`, in row order.
// Returns 0, 3 or 6.
int SearchMessageAttachmentID(sqlite3* smsDb, const std::string& messageRowId, std::vector<long long>& attachmentIds);

// Appends one conversation per message in no chat: chat_identifier and the
// only member are its sender handle. Returns 0, 1 when stopped, 3, 6, or
// the code of an attachment that cannot be read (the pass then ends).
int SearchSMSMessageNotJoinChat(sqlite3* smsDb, sqlite3* unused, const std::string& backupDir,
                                std::vector<SmsInfoExtend>& conversations);

#endif  // BRINDLE_EXTRACT_SYSTEM_SMS_READER_H
