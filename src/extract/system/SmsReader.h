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
// second handle and never throws. Statements read a column the store
// lacks as NULL, and a failed step is logged at level 3 (common/StoreQuery.h).
// Codes: 0 done, 1 stopped by the host, 3 a statement does not prepare,
// 6 a step gives neither a row nor done.
// A join row of chat_message_join whose message row is gone is skipped: it
// is no message.

// The reader. Chats first (those with members in the order the join
// meets them, then chats without any member), then the messages in no
// chat. A failure costs only what it cannot read: a walk over chats that
// breaks part way keeps the chats read before it and the other passes
// still run; a chat whose messages fail keeps those read before the
// failure; an attachment that cannot be read costs only its fields. Every
// conversation read is appended. Returns 0; 1 when stopped (conversations
// appended so far stay); 3 when the join query does not prepare (nothing
// appended); otherwise the first failure's code.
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
// only member are its sender handle. Returns 0, 1 when stopped, 3, or the
// first failure's code: 6 when a step fails (the pass ends there), or the
// code of an attachment that cannot be read (its message is kept without
// it and the pass goes on).
int SearchSMSMessageNotJoinChat(sqlite3* smsDb, sqlite3* unused, const std::string& backupDir,
                                std::vector<SmsInfoExtend>& conversations);

#endif  // BRINDLE_EXTRACT_SYSTEM_SMS_READER_H
