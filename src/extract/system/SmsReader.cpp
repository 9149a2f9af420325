#include "extract/system/SmsReader.h"

#include <cstdlib>
#include <unordered_map>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/PreparedStatement.h"
#include "common/ResultCodes.h"
#include "extract/system/SmsAttachments.h"
#include "pipeline/KoDealControl.h"

namespace {

constexpr char kSchemaProbe[] = "SELECT sql FROM sqlite_master WHERE type = 'table' AND tbl_name= 'message'";

constexpr char kChatJoin[] =
    "SELECT C.ROWID, H.ROWID, H.id AS phone_number, H.service AS service, C.display_name, "
    "C.chat_identifier AS chat_identifier, C.room_name AS is_group FROM chat_handle_join AS CH "
    "LEFT JOIN handle AS H ON CH.handle_id = H.ROWID LEFT JOIN chat AS C ON C.ROWID = CH.chat_id";

// Chats that chat_handle_join does not name (notes to self, chats whose
// members were removed): the join above never meets them.
constexpr char kChatsWithoutMembers[] =
    "SELECT C.ROWID, C.display_name, C.chat_identifier, C.room_name FROM chat AS C WHERE NOT EXISTS "
    "(SELECT 1 FROM chat_handle_join AS CH WHERE CH.chat_id = C.ROWID) ORDER BY C.ROWID";

// message.date counts from 2001-01-01; newer stores count nanoseconds, so
// only its first nine digits are taken as seconds.
constexpr char kMessageColumns[] =
    "SELECT M.ROWID, M.handle_id, M.other_handle, M.date, M.service, M.text, "
    "strftime('%m-%d-%Y %H:%M:%S',substr(M.date,1,9) + 0978307200,'unixepoch','localtime') AS send_date, "
    "M.is_from_me, M.error AS send_status, M.guid";
constexpr char kBelongNumber[] = ", M.destination_caller_id AS belong_number";

// The sender handle joined in (handle_id, or other_handle when handle_id
// is 0) and one row per attachment, so a chat costs one query instead of
// two look-ups per message. Rows of one message come out together.
constexpr char kSenderAndAttachments[] =
    " LEFT JOIN handle AS H ON H.ROWID = (CASE WHEN CAST(M.handle_id AS TEXT) = '0' THEN M.other_handle "
    "ELSE M.handle_id END) LEFT JOIN message_attachment_join AS MA ON MA.message_id = M.ROWID";

std::string ChatMessageQuery(bool newSchema) {
  return std::string(kMessageColumns) + (newSchema ? kBelongNumber : "") +
         ", M.attributedBody, H.id, H.service, MA.attachment_id FROM chat_message_join AS CM "
         "LEFT JOIN message AS M ON CM.message_id = M.ROWID" +
         kSenderAndAttachments + " WHERE CM.chat_id = ?1";
}

// NOT IN yields no row at all once the subquery holds a NULL, so a join row
// without its message must not hide every message that is in no chat.
std::string ChatlessMessageQuery(bool newSchema) {
  return std::string(kMessageColumns) + (newSchema ? kBelongNumber : "") +
         ", H.id, H.service, MA.attachment_id FROM message AS M" + kSenderAndAttachments +
         " WHERE M.ROWID NOT IN (SELECT chat_message_join.message_id FROM chat_message_join"
         " WHERE chat_message_join.message_id IS NOT NULL)";
}

PreparedStatement Prepare(sqlite3* db, const std::string& sql) { return PrepareStatement(db, sql.c_str()); }

// Sets `newSchema` when the message table's CREATE statement names
// destination_caller_id.
int ProbeSchema(sqlite3* db, bool& newSchema) {
  PreparedStatement probe = PrepareStatement(db, kSchemaProbe);
  if (!probe) return kResultPrepareFailed;
  int step = sqlite3_step(probe.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) return kResultStepFailed;
  std::string sql = step == SQLITE_ROW ? GetSqliteColumnText(probe.get(), 0) : "";
  newSchema = sql.find("destination_caller_id") != std::string::npos;
  return kResultOk;
}

// A chat's messages lie scattered over the message table; with SQLite's
// default 2 MB page cache a large store is read from the file again for
// every chat. The setting stays with the connection (the driver's, closed
// right after); restoring it here would run a statement after a failure
// and wipe the SQLite message the driver logs.
void EnlargePageCache(sqlite3* db) {
  if (db) sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);  // up to 16 MiB
}

std::string TextOr(sqlite3_stmt* st, int column, bool row) { return row ? GetSqliteColumnText(st, column) : ""; }

// One message as its rows arrive: the record of its first row and the
// attachment ids of all its rows.
struct PendingMessage {
  TableBasic record;
  std::vector<long long> attachments;
  std::string senderId;
  std::string senderService;
  bool hasRowId = false;
  long long rowId = 0;
};

// Walks the rows of a prepared message query (layout of kMessageColumns,
// then optionally attributedBody, then H.id, H.service, MA.attachment_id)
// and hands each whole message to `take`. `take` returns 0 to go on.
class MessageWalk {
 public:
  MessageWalk(sqlite3_stmt* st, bool newSchema, bool withAttributedBody)
      : st_(st), lastText_(newSchema ? 10 : 9), withBody_(withAttributedBody) {
    int next = lastText_ + 1;
    bodyColumn_ = withBody_ ? next++ : -1;
    idColumn_ = next++;
    serviceColumn_ = next++;
    attachmentColumn_ = next;
    for (int i = 4; i <= lastText_; ++i) names_.push_back(GetSqliteColumnName(st, i));
  }

  // `stopEachMessage`: read the stop word before each message (returns 1).
  template <typename Take>
  int Run(bool stopEachMessage, Take take) {
    PendingMessage pending;
    bool open = false;
    int step;
    while ((step = sqlite3_step(st_)) == SQLITE_ROW) {
      bool rowIdNull = sqlite3_column_type(st_, 0) == SQLITE_NULL;
      long long rowId = sqlite3_column_int64(st_, 0);
      bool attachment = sqlite3_column_type(st_, attachmentColumn_) != SQLITE_NULL;
      if (open && attachment && !pending.attachments.empty() && !rowIdNull && pending.hasRowId &&
          pending.rowId == rowId) {
        pending.attachments.push_back(sqlite3_column_int64(st_, attachmentColumn_));
        continue;
      }
      if (open) {
        int rc = take(pending);
        if (rc != kResultOk) return rc;
      }
      if (stopEachMessage && StopRequested()) return kResultStopped;
      pending = Start(rowIdNull, rowId, attachment);
      open = true;
    }
    // The message before a failed step is whole: keep it.
    int rc = open ? take(pending) : kResultOk;
    return step != SQLITE_DONE ? kResultStepFailed : rc;
  }

 private:
  PendingMessage Start(bool rowIdNull, long long rowId, bool attachment) {
    PendingMessage m;
    m.hasRowId = !rowIdNull;
    m.rowId = rowId;
    std::string handleId = GetSqliteColumnText(st_, 1);
    if (handleId == "0") handleId = GetSqliteColumnText(st_, 2);
    std::string service = GetSqliteColumnText(st_, 4);
    m.record.texts.reserve(lastText_ + 2);
    for (int i = 4; i <= lastText_; ++i) m.record.texts.emplace_back(names_[i - 4], GetSqliteColumnText(st_, i));
    if (withBody_ && sqlite3_column_type(st_, bodyColumn_) != SQLITE_NULL) {
      const void* bytes = sqlite3_column_blob(st_, bodyColumn_);
      int count = sqlite3_column_bytes(st_, bodyColumn_);
      m.record.texts.emplace_back("attributedBody", bytes && count > 0 ? base64_encode(static_cast<const unsigned char*>(bytes),
                                                                                        static_cast<unsigned int>(count))
                                                                       : "");
    }
    m.senderId = GetSqliteColumnText(st_, idColumn_);
    m.senderService = GetSqliteColumnText(st_, serviceColumn_);
    m.record.integers.emplace_back("date", sqlite3_column_int64(st_, 3));
    m.record.texts.emplace_back("handle_id", std::move(handleId));
    m.record.texts.emplace_back("from_id", m.senderId);
    if (service.empty()) m.record.texts.emplace_back("service", m.senderService);
    if (attachment) m.attachments.push_back(sqlite3_column_int64(st_, attachmentColumn_));
    return m;
  }

  sqlite3_stmt* st_;
  int lastText_;
  bool withBody_;
  int bodyColumn_;
  int idColumn_;
  int serviceColumn_;
  int attachmentColumn_;
  std::vector<std::string> names_;
};

// Appends the records of `m` to `out`, one per attachment that reads. With
// `keepOnFailure`, an attachment that cannot be read is left out and the
// message kept (once, without attachment fields, when none read), and the
// first failure's code is remembered in `failure`; otherwise that code is
// returned at once.
int AppendRecords(PendingMessage& m, SmsAttachmentReader& attachments, bool keepOnFailure,
                  std::vector<TableBasic>& out, int& failure) {
  if (m.attachments.empty()) {
    out.push_back(std::move(m.record));
    return kResultOk;
  }
  size_t before = out.size();
  for (long long id : m.attachments) {
    TableBasic copy = m.record;
    int rc = attachments.Read(id, copy);
    if (rc == kResultOk) {
      out.push_back(std::move(copy));
    } else if (!keepOnFailure) {
      return rc;
    } else if (failure == kResultOk) {
      failure = rc;
    }
  }
  if (out.size() == before) out.push_back(std::move(m.record));
  return kResultOk;
}

// The message records of one chat into `messages`. Returns 0, or the code
// of the first failure (a failed step ends the walk, an attachment that
// cannot be read does not); the records read stay.
int ReadChatMessages(sqlite3_stmt* query, bool newSchema, SmsAttachmentReader& attachments,
                     std::vector<TableBasic>& messages) {
  MessageWalk walk(query, newSchema, true);
  int failure = kResultOk;
  int rc = walk.Run(false, [&](PendingMessage& m) { return AppendRecords(m, attachments, true, messages, failure); });
  sqlite3_reset(query);
  return rc != kResultOk ? rc : failure;
}

int ReadChatlessMessages(sqlite3* db, const std::string& backupDir, bool newSchema, const SmsConversationSink& take) {
  PreparedStatement query = Prepare(db, ChatlessMessageQuery(newSchema));
  if (!query) return kResultPrepareFailed;
  SmsAttachmentReader attachments(db, backupDir, newSchema);
  MessageWalk walk(query.get(), newSchema, false);
  return walk.Run(true, [&](PendingMessage& m) {
    SmsInfoExtend conversation;
    conversation.chat.texts.emplace_back("chat_identifier", m.senderId);
    conversation.chat.integers.emplace_back("is_group", 0);
    TableBasic member;
    member.texts.emplace_back("phone_number", m.senderId);
    member.texts.emplace_back("service", m.senderService);
    conversation.members.push_back(std::move(member));
    int unused = kResultOk;
    int rc = AppendRecords(m, attachments, false, conversation.messages, unused);
    if (rc != kResultOk) return rc;
    take(conversation);
    return kResultOk;
  });
}

// Reads the messages of chat `chatRowId` into `conversation`, logging a
// chat whose walk fails; the walk over chats goes on either way.
void ReadMessagesOfChat(sqlite3_stmt* query, bool newSchema, SmsAttachmentReader& attachments,
                        long long chatRowId, SmsInfoExtend& conversation) {
  sqlite3_bind_int64(query, 1, chatRowId);
  int rc = ReadChatMessages(query, newSchema, attachments, conversation.messages);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search sms chat message, chat rowid : %lld\n", rc, chatRowId);
  }
}

// A chat as the join and the chats without members give it, before its
// messages are read.
struct PendingChat {
  long long rowId = 0;
  bool readMessages = true;  // false for a join row without its chat row
  SmsInfoExtend conversation;
};

// The chats, each with its members, in the order the join first meets
// them, then the chats without any member. Returns 0, 1 (stopped) or 6.
int CollectChats(sqlite3* db, sqlite3_stmt* join, std::vector<PendingChat>& chats) {
  std::unordered_map<long long, size_t> position;
  int step;
  while ((step = sqlite3_step(join)) == SQLITE_ROW) {
    if (StopRequested()) return kResultStopped;
    // A join row without its chat row reads as chat 0 with empty texts.
    bool chatMissing = sqlite3_column_type(join, 0) == SQLITE_NULL;
    long long chatRowId = sqlite3_column_int64(join, 0);
    TableBasic member;
    member.texts.emplace_back(GetSqliteColumnName(join, 2), GetSqliteColumnText(join, 2));
    member.texts.emplace_back(GetSqliteColumnName(join, 3), GetSqliteColumnText(join, 3));
    auto found = position.find(chatRowId);
    if (found != position.end()) {
      chats[found->second].conversation.members.push_back(std::move(member));
      continue;
    }
    position.emplace(chatRowId, chats.size());
    chats.emplace_back();
    PendingChat& chat = chats.back();
    chat.rowId = chatRowId;
    chat.readMessages = !chatMissing;
    TableBasic& record = chat.conversation.chat;
    record.texts.emplace_back(GetSqliteColumnName(join, 4), GetSqliteColumnText(join, 4));
    record.texts.emplace_back(GetSqliteColumnName(join, 5), GetSqliteColumnText(join, 5));
    record.integers.emplace_back("is_group", GetSqliteColumnText(join, 6).empty() ? 0 : 1);
    chat.conversation.members.push_back(std::move(member));
  }
  if (step != SQLITE_DONE) return kResultStepFailed;

  PreparedStatement lonely = PrepareStatement(db, kChatsWithoutMembers);
  if (!lonely) {
    Log(3, "ERROR CODE : %d, fail to search sms chat without member, error msg : %s\n", kResultPrepareFailed,
        sqlite3_errmsg(db));
    return kResultOk;
  }
  sqlite3_stmt* ls = lonely.get();
  while ((step = sqlite3_step(ls)) == SQLITE_ROW) {
    if (StopRequested()) return kResultStopped;
    long long chatRowId = sqlite3_column_int64(ls, 0);
    if (position.count(chatRowId)) continue;
    position.emplace(chatRowId, chats.size());
    chats.emplace_back();
    PendingChat& chat = chats.back();
    chat.rowId = chatRowId;
    TableBasic& record = chat.conversation.chat;
    record.texts.emplace_back("display_name", GetSqliteColumnText(ls, 1));
    record.texts.emplace_back("chat_identifier", GetSqliteColumnText(ls, 2));
    record.integers.emplace_back("is_group", GetSqliteColumnText(ls, 3).empty() ? 0 : 1);
  }
  return step == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

// Every chat, whole with its messages, handed to `take` in order: the
// members first (they are scattered over the join), then one chat's
// messages at a time, so only one chat's rows are held at once.
int ReadChats(sqlite3* db, const std::string& backupDir, const SmsConversationSink& take) {
  PreparedStatement join = PrepareStatement(db, kChatJoin);
  if (!join) return kResultPrepareFailed;
  bool newSchema = false;
  int rc = ProbeSchema(db, newSchema);
  PreparedStatement messageQuery = rc == kResultOk ? Prepare(db, ChatMessageQuery(newSchema)) : PreparedStatement(nullptr, &sqlite3_finalize);
  if (rc == kResultOk && !messageQuery) rc = kResultPrepareFailed;
  if (rc != kResultOk) Log(3, "ERROR CODE : %d, fail to search sms chat message\n", rc);
  SmsAttachmentReader attachments(db, backupDir, newSchema);

  std::vector<PendingChat> chats;
  rc = CollectChats(db, join.get(), chats);
  if (rc != kResultOk) return rc;
  join.reset();
  for (PendingChat& chat : chats) {
    if (StopRequested()) return kResultStopped;
    if (messageQuery && chat.readMessages) {
      ReadMessagesOfChat(messageQuery.get(), newSchema, attachments, chat.rowId, chat.conversation);
    }
    take(chat.conversation);
    chat.conversation = SmsInfoExtend();
  }
  return kResultOk;
}

// The chats, then the messages in no chat.
int ReadConversations(sqlite3* smsDb, const std::string& backupDir, const SmsConversationSink& take) {
  EnlargePageCache(smsDb);
  int rc = ReadChats(smsDb, backupDir, take);
  if (rc != kResultOk) return rc;
  bool newSchema = false;
  rc = ProbeSchema(smsDb, newSchema);
  if (rc != kResultOk) return rc;
  return ReadChatlessMessages(smsDb, backupDir, newSchema, take);
}

}  // namespace

int SearchSMSHandleAndChatDataExtend(sqlite3* smsDb, sqlite3*, const std::string& backupDir,
                                     std::vector<SmsInfoExtend>& conversations) {
  try {
    EnlargePageCache(smsDb);
    // The chats are all read before any joins `conversations`.
    std::vector<SmsInfoExtend> chats;
    int rc = ReadChats(smsDb, backupDir, [&chats](SmsInfoExtend& chat) { chats.push_back(std::move(chat)); });
    if (rc != kResultOk) return rc;
    for (SmsInfoExtend& chat : chats) {
      if (StopRequested()) return kResultStopped;
      conversations.push_back(std::move(chat));
    }
    return SearchSMSMessageNotJoinChat(smsDb, nullptr, backupDir, conversations);
  } catch (...) {
    return kResultStepFailed;
  }
}

int ReadSmsConversations(sqlite3* smsDb, const std::string& backupDir, const SmsConversationSink& take) {
  try {
    return ReadConversations(smsDb, backupDir, take);
  } catch (...) {
    return kResultStepFailed;
  }
}

int SearchSMSChatAndMessageDataExtend(sqlite3* smsDb, sqlite3*, const std::string& backupDir,
                                      const std::string& chatRowId, std::vector<TableBasic>& messages) {
  try {
    bool newSchema = false;
    int rc = ProbeSchema(smsDb, newSchema);
    if (rc != kResultOk) return rc;
    PreparedStatement query = Prepare(smsDb, ChatMessageQuery(newSchema));
    if (!query) return kResultPrepareFailed;
    sqlite3_bind_text(query.get(), 1, chatRowId.c_str(), static_cast<int>(chatRowId.size()), SQLITE_TRANSIENT);
    SmsAttachmentReader attachments(smsDb, backupDir, newSchema);
    return ReadChatMessages(query.get(), newSchema, attachments, messages);
  } catch (...) {
    return kResultStepFailed;
  }
}

int SearchPhoneNumberDataExtend(sqlite3* smsDb, const std::string& handleRowId, std::string& id,
                                std::string& service) {
  PreparedStatement st = PrepareStatement(smsDb, "SELECT id, service FROM handle WHERE ROWID = ?1");
  if (!st) return kResultPrepareFailed;
  sqlite3_bind_text(st.get(), 1, handleRowId.c_str(), static_cast<int>(handleRowId.size()), SQLITE_TRANSIENT);
  int step = sqlite3_step(st.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) return kResultStepFailed;
  bool row = step == SQLITE_ROW;
  id = TextOr(st.get(), 0, row);
  service = TextOr(st.get(), 1, row);
  return kResultOk;
}

int SearchMessageAttachmentID(sqlite3* smsDb, const std::string& messageRowId, std::vector<long long>& attachmentIds) {
  PreparedStatement st =
      PrepareStatement(smsDb, "SELECT attachment_id FROM message_attachment_join WHERE message_id = ?1");
  if (!st) return kResultPrepareFailed;
  sqlite3_bind_text(st.get(), 1, messageRowId.c_str(), static_cast<int>(messageRowId.size()), SQLITE_TRANSIENT);
  int step;
  while ((step = sqlite3_step(st.get())) == SQLITE_ROW) attachmentIds.push_back(sqlite3_column_int64(st.get(), 0));
  return step == SQLITE_DONE ? kResultOk : kResultStepFailed;
}

int SearchSMSMessageNotJoinChat(sqlite3* smsDb, sqlite3*, const std::string& backupDir,
                                std::vector<SmsInfoExtend>& conversations) {
  try {
    bool newSchema = false;
    int rc = ProbeSchema(smsDb, newSchema);
    if (rc != kResultOk) return rc;
    return ReadChatlessMessages(smsDb, backupDir, newSchema,
                                [&conversations](SmsInfoExtend& c) { conversations.push_back(std::move(c)); });
  } catch (...) {
    return kResultStepFailed;
  }
}
