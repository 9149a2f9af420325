#include "extract/system/SmsReader.h"

#include <cstdlib>
#include <unordered_map>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"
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

// A join row whose message row is gone (deleted, its join row left behind)
// is no message: the inner join skips it rather than make an empty one.
std::string ChatMessageQuery(bool newSchema) {
  return std::string(kMessageColumns) + (newSchema ? kBelongNumber : "") +
         ", M.attributedBody, H.id, H.service, MA.attachment_id FROM chat_message_join AS CM "
         "JOIN message AS M ON CM.message_id = M.ROWID" +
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

// Sets `newSchema` when the message table's CREATE statement names
// destination_caller_id.
int ProbeSchema(sqlite3* db, bool& newSchema) {
  StoreQuery probe(db, kSchemaProbe, "sms schema probe");
  if (!probe) return kResultPrepareFailed;
  const bool row = probe.Next();
  if (probe.code() != kResultOk) return probe.code();
  std::string sql = row ? GetSqliteColumnText(probe.get(), 0) : "";
  newSchema = sql.find("destination_caller_id") != std::string::npos;
  return kResultOk;
}

// A chat's messages lie scattered over the message table; SQLite's default
// 2 MB page cache would read the store's inner pages again for every chat.
// The system keeps the file's pages anyway, so a modest cache serves as
// well as a large one, which would only add to the memory the document
// needs. The setting stays with the connection (the driver's, closed right
// after); restoring it here would run a statement after a failure and wipe
// the SQLite message the driver logs.
void EnlargePageCache(sqlite3* db) {
  if (db) sqlite3_exec(db, "PRAGMA cache_size=-4096", nullptr, nullptr, nullptr);  // up to 4 MiB
}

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
// and hands each whole message to `take`, under the one failure rule: a
// failed step ends the walk (the message in hand is kept), `take`'s
// failures are kept when first and the walk goes on, 1 ends it.
class MessageWalk {
 public:
  MessageWalk(StoreQuery& query, bool newSchema, bool withAttributedBody)
      : query_(query), lastText_(newSchema ? 10 : 9), withBody_(withAttributedBody) {
    int next = lastText_ + 1;
    bodyColumn_ = withBody_ ? next++ : -1;
    idColumn_ = next++;
    serviceColumn_ = next++;
    attachmentColumn_ = next;
    for (int i = 4; i <= lastText_; ++i) names_.push_back(GetSqliteColumnName(query.get(), i));
  }

  // `stopEachMessage`: read the stop word before each message (returns 1).
  template <typename Take>
  int Run(bool stopEachMessage, Take take) {
    PendingMessage pending;
    bool open = false;
    int first = kResultOk;
    while (query_.Next()) {
      sqlite3_stmt* st = query_.get();
      bool rowIdNull = sqlite3_column_type(st, 0) == SQLITE_NULL;
      long long rowId = sqlite3_column_int64(st, 0);
      bool attachment = sqlite3_column_type(st, attachmentColumn_) != SQLITE_NULL;
      if (open && attachment && !pending.attachments.empty() && !rowIdNull && pending.hasRowId &&
          pending.rowId == rowId) {
        pending.attachments.push_back(sqlite3_column_int64(st, attachmentColumn_));
        continue;
      }
      if (open) {
        int rc = take(pending);
        if (rc == kResultStopped) return rc;
        KeepFirstFailure(first, rc);
      }
      if (stopEachMessage && StopRequested()) return kResultStopped;
      pending = Start(st, rowIdNull, rowId, attachment);
      open = true;
    }
    // The message before a failed step is whole: keep it.
    if (open) {
      int rc = take(pending);
      if (rc == kResultStopped) return rc;
      KeepFirstFailure(first, rc);
    }
    KeepFirstFailure(first, query_.code());
    return first;
  }

 private:
  PendingMessage Start(sqlite3_stmt* st, bool rowIdNull, long long rowId, bool attachment) {
    PendingMessage m;
    m.hasRowId = !rowIdNull;
    m.rowId = rowId;
    std::string handleId = GetSqliteColumnText(st, 1);
    if (handleId == "0") handleId = GetSqliteColumnText(st, 2);
    std::string service = GetSqliteColumnText(st, 4);
    m.record.texts.reserve(lastText_ + 2);
    for (int i = 4; i <= lastText_; ++i) m.record.texts.emplace_back(names_[i - 4], GetSqliteColumnText(st, i));
    if (withBody_ && sqlite3_column_type(st, bodyColumn_) != SQLITE_NULL) {
      const void* bytes = sqlite3_column_blob(st, bodyColumn_);
      int count = sqlite3_column_bytes(st, bodyColumn_);
      m.record.texts.emplace_back("attributedBody", bytes && count > 0 ? base64_encode(static_cast<const unsigned char*>(bytes),
                                                                                        static_cast<unsigned int>(count))
                                                                       : "");
    }
    m.senderId = GetSqliteColumnText(st, idColumn_);
    m.senderService = GetSqliteColumnText(st, serviceColumn_);
    m.record.integers.emplace_back("date", sqlite3_column_int64(st, 3));
    m.record.texts.emplace_back("handle_id", std::move(handleId));
    m.record.texts.emplace_back("from_id", m.senderId);
    if (service.empty()) m.record.texts.emplace_back("service", m.senderService);
    if (attachment) m.attachments.push_back(sqlite3_column_int64(st, attachmentColumn_));
    return m;
  }

  StoreQuery& query_;
  int lastText_;
  bool withBody_;
  int bodyColumn_;
  int idColumn_;
  int serviceColumn_;
  int attachmentColumn_;
  std::vector<std::string> names_;
};

// Appends the records of `m` to `out`, one per attachment that reads. An
// attachment that cannot be read costs only its fields: it is left out and
// the message kept (once, without attachment fields, when none read).
// Returns 0, or the first attachment failure's code.
int AppendRecords(PendingMessage& m, SmsAttachmentReader& attachments, std::vector<TableBasic>& out) {
  if (m.attachments.empty()) {
    out.push_back(std::move(m.record));
    return kResultOk;
  }
  size_t before = out.size();
  int first = kResultOk;
  for (long long id : m.attachments) {
    TableBasic copy = m.record;
    int rc = attachments.Read(id, copy);
    if (rc == kResultOk) {
      out.push_back(std::move(copy));
    } else {
      KeepFirstFailure(first, rc);
    }
  }
  if (out.size() == before) out.push_back(std::move(m.record));
  return first;
}

// The message records of one chat into `messages`. Returns 0, or the code
// of the first failure (a failed step ends the walk, an attachment that
// cannot be read does not); the records read stay.
int ReadChatMessages(StoreQuery& query, bool newSchema, SmsAttachmentReader& attachments,
                     std::vector<TableBasic>& messages) {
  MessageWalk walk(query, newSchema, true);
  int rc = walk.Run(false, [&](PendingMessage& m) { return AppendRecords(m, attachments, messages); });
  query.Reset();
  return rc;
}

int ReadChatlessMessages(sqlite3* db, const std::string& backupDir, bool newSchema, const SmsConversationSink& take) {
  StoreQuery query(db, ChatlessMessageQuery(newSchema), "sms message in no chat");
  if (!query) return kResultPrepareFailed;
  SmsAttachmentReader attachments(db, backupDir, newSchema);
  MessageWalk walk(query, newSchema, false);
  return walk.Run(true, [&](PendingMessage& m) {
    SmsInfoExtend conversation;
    conversation.chat.texts.emplace_back("chat_identifier", m.senderId);
    conversation.chat.integers.emplace_back("is_group", 0);
    TableBasic member;
    member.texts.emplace_back("phone_number", m.senderId);
    member.texts.emplace_back("service", m.senderService);
    conversation.members.push_back(std::move(member));
    int rc = AppendRecords(m, attachments, conversation.messages);
    take(conversation);
    return rc;
  });
}

// Reads the messages of chat `chatRowId` into `conversation`, logging a
// chat whose walk fails. Returns the walk's code.
int ReadMessagesOfChat(StoreQuery& query, bool newSchema, SmsAttachmentReader& attachments, long long chatRowId,
                       SmsInfoExtend& conversation) {
  query.BindInt(1, chatRowId);
  int rc = ReadChatMessages(query, newSchema, attachments, conversation.messages);
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search sms chat message, chat rowid : %lld\n", rc, chatRowId);
  }
  return rc;
}

// A chat as the member join and the chats without members give it,
// before its messages are read.
struct PendingChat {
  long long rowId = 0;
  bool readMessages = true;  // false for a join row without its chat row
  SmsInfoExtend conversation;
};

PendingChat& NewChat(std::vector<PendingChat>& chats, std::unordered_map<long long, size_t>& position,
                     long long chatRowId) {
  position.emplace(chatRowId, chats.size());
  chats.emplace_back();
  chats.back().rowId = chatRowId;
  return chats.back();
}

// What the walks over the chats left to say once their messages are read:
// the failure codes keep the order in which reading each chat's messages
// as the walks meet them would give them.
struct ChatWalks {
  std::vector<PendingChat> chats;  // those the join meets, then those without members
  size_t joined = 0;               // chats the join met
  int joinFailure = kResultOk;
  int lonelyFailure = kResultOk;
};

// The chats with their members, in the order the join first meets them,
// then the chats without members. Returns 0, or 1 when stopped.
int CollectChats(sqlite3* db, StoreQuery& join, ChatWalks& walks) {
  std::unordered_map<long long, size_t> position;
  int rc = WalkRows(join, [&] {
    if (StopRequested()) return kResultStopped;
    sqlite3_stmt* st = join.get();
    // A join row without its chat row reads as chat 0 with empty texts.
    bool chatMissing = sqlite3_column_type(st, 0) == SQLITE_NULL;
    long long chatRowId = sqlite3_column_int64(st, 0);
    TableBasic member;
    member.texts.emplace_back(GetSqliteColumnName(st, 2), GetSqliteColumnText(st, 2));
    member.texts.emplace_back(GetSqliteColumnName(st, 3), GetSqliteColumnText(st, 3));
    auto found = position.find(chatRowId);
    if (found != position.end()) {
      walks.chats[found->second].conversation.members.push_back(std::move(member));
      return kResultOk;
    }
    PendingChat& chat = NewChat(walks.chats, position, chatRowId);
    chat.readMessages = !chatMissing;
    TableBasic& record = chat.conversation.chat;
    record.texts.emplace_back(GetSqliteColumnName(st, 4), GetSqliteColumnText(st, 4));
    record.texts.emplace_back(GetSqliteColumnName(st, 5), GetSqliteColumnText(st, 5));
    record.integers.emplace_back("is_group", GetSqliteColumnText(st, 6).empty() ? 0 : 1);
    chat.conversation.members.push_back(std::move(member));
    return kResultOk;
  });
  if (rc == kResultStopped) return rc;
  walks.joinFailure = rc;
  walks.joined = walks.chats.size();

  StoreQuery lonely(db, kChatsWithoutMembers, "sms chat without member");
  if (!lonely) {
    Log(3, "ERROR CODE : %d, fail to search sms chat without member, error msg : %s\n", kResultPrepareFailed,
        sqlite3_errmsg(db));
  }
  rc = WalkRows(lonely, [&] {
    if (StopRequested()) return kResultStopped;
    sqlite3_stmt* ls = lonely.get();
    long long chatRowId = sqlite3_column_int64(ls, 0);
    if (position.count(chatRowId)) return kResultOk;
    TableBasic& record = NewChat(walks.chats, position, chatRowId).conversation.chat;
    record.texts.emplace_back("display_name", GetSqliteColumnText(ls, 1));
    record.texts.emplace_back("chat_identifier", GetSqliteColumnText(ls, 2));
    record.integers.emplace_back("is_group", GetSqliteColumnText(ls, 3).empty() ? 0 : 1);
    return kResultOk;
  });
  if (rc == kResultStopped) return rc;
  walks.lonelyFailure = rc;
  return kResultOk;
}

// Every chat, whole with its messages, handed to `take` in order: the
// members first (the join scatters them), then one chat's messages at a
// time, so that only one chat's rows are held at once. Returns 0, 1 when
// stopped, 3 when the join does not prepare (nothing read); any other
// failure (a walk that breaks part way, a chat whose messages fail) is
// kept in `failure` when first, and every chat read is handed over.
int ReadChats(sqlite3* db, const std::string& backupDir, const SmsConversationSink& take, int& failure) {
  StoreQuery join(db, kChatJoin, "sms chat handle join");
  if (!join) return kResultPrepareFailed;
  bool newSchema = false;
  int rc = ProbeSchema(db, newSchema);
  StoreQuery messageQuery;
  if (rc == kResultOk) {
    messageQuery = StoreQuery(db, ChatMessageQuery(newSchema), "sms chat message");
    rc = messageQuery.PrepareCode();
  }
  if (rc != kResultOk) {
    Log(3, "ERROR CODE : %d, fail to search sms chat message\n", rc);
    KeepFirstFailure(failure, rc);
  }
  SmsAttachmentReader attachments(db, backupDir, newSchema);

  ChatWalks walks;
  rc = CollectChats(db, join, walks);
  if (rc != kResultOk) return rc;
  for (size_t i = 0; i < walks.chats.size(); ++i) {
    if (i == walks.joined) KeepFirstFailure(failure, walks.joinFailure);
    if (StopRequested()) return kResultStopped;
    PendingChat& chat = walks.chats[i];
    if (messageQuery && chat.readMessages) {
      KeepFirstFailure(failure, ReadMessagesOfChat(messageQuery, newSchema, attachments, chat.rowId, chat.conversation));
    }
    take(chat.conversation);
    chat.conversation = SmsInfoExtend();
  }
  if (walks.joined == walks.chats.size()) KeepFirstFailure(failure, walks.joinFailure);
  KeepFirstFailure(failure, walks.lonelyFailure);
  return kResultOk;
}

// The chats, then the messages in no chat, as SearchSMSHandleAndChatDataExtend.
int ReadConversations(sqlite3* smsDb, const std::string& backupDir, const SmsConversationSink& take,
                      const std::function<int()>& beforeChatless) {
  EnlargePageCache(smsDb);
  int failure = kResultOk;
  int rc = ReadChats(smsDb, backupDir, take, failure);
  if (rc != kResultOk) return rc;
  rc = beforeChatless ? beforeChatless() : kResultOk;
  if (rc != kResultOk) return rc;
  bool newSchema = false;
  rc = ProbeSchema(smsDb, newSchema);
  if (rc == kResultOk) rc = ReadChatlessMessages(smsDb, backupDir, newSchema, take);
  if (rc == kResultStopped) return rc;
  KeepFirstFailure(failure, rc);
  return failure;
}

}  // namespace

int SearchSMSHandleAndChatDataExtend(sqlite3* smsDb, sqlite3*, const std::string& backupDir,
                                     std::vector<SmsInfoExtend>& conversations) {
  try {
    // The chats are all read before any of them joins `conversations`.
    std::vector<SmsInfoExtend> chats;
    bool chatsDone = false;
    auto take = [&](SmsInfoExtend& conversation) {
      (chatsDone ? conversations : chats).push_back(std::move(conversation));
    };
    return ReadConversations(smsDb, backupDir, take, [&] {
      for (SmsInfoExtend& chat : chats) {
        if (StopRequested()) return kResultStopped;
        conversations.push_back(std::move(chat));
      }
      chatsDone = true;
      return kResultOk;
    });
  } catch (...) {
    return kResultStepFailed;
  }
}

int ReadSmsConversations(sqlite3* smsDb, const std::string& backupDir, const SmsConversationSink& take) {
  try {
    return ReadConversations(smsDb, backupDir, take, nullptr);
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
    StoreQuery query(smsDb, ChatMessageQuery(newSchema), "sms chat message");
    if (!query) return kResultPrepareFailed;
    query.BindText(1, chatRowId);
    SmsAttachmentReader attachments(smsDb, backupDir, newSchema);
    return ReadChatMessages(query, newSchema, attachments, messages);
  } catch (...) {
    return kResultStepFailed;
  }
}

int SearchPhoneNumberDataExtend(sqlite3* smsDb, const std::string& handleRowId, std::string& id,
                                std::string& service) {
  StoreQuery st(smsDb, "SELECT id, service FROM handle WHERE ROWID = ?1", "sms handle");
  if (!st) return kResultPrepareFailed;
  st.BindText(1, handleRowId);
  const bool row = st.Next();
  if (st.code() != kResultOk) return st.code();
  id = row ? GetSqliteColumnText(st.get(), 0) : "";
  service = row ? GetSqliteColumnText(st.get(), 1) : "";
  return kResultOk;
}

int SearchMessageAttachmentID(sqlite3* smsDb, const std::string& messageRowId, std::vector<long long>& attachmentIds) {
  StoreQuery st(smsDb, "SELECT attachment_id FROM message_attachment_join WHERE message_id = ?1",
                "sms message attachment join");
  st.BindText(1, messageRowId);
  return WalkRows(st, [&] {
    attachmentIds.push_back(sqlite3_column_int64(st.get(), 0));
    return kResultOk;
  });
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
