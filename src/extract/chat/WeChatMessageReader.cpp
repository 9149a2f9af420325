/*
 * Reads one session's chat table row by row and turns each row into a list of text pairs.
 * SearchWeChatContentInfo makes a MessageReader for the call; its Read checks that the table
 * exists, runs the message query and hands each row to ReadRow. There the sender is split off
 * where one is expected, the payload goes to the decoder, and the sender's name is looked up last.
 * The reader's context and its cache of sender names are shared by the rows of one call, so both
 * end with it.
 */
#include "extract/chat/WeChatMessageReader.h"

#include <exception>
#include <unordered_map>

#include "DeviceSalvage.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"
#include "extract/chat/WeChatContacts.h"
#include "extract/chat/WeChatPayload.h"
#include "common/StoreQuery.h"

namespace {

constexpr char kTableCountSql[] = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
// Status 5: delivered.
constexpr long long kStatusSent = 5;

// Result column indexes of the message query in Read; the order must match its SELECT list, or
// values land under the wrong keys.
enum Column { kDataTime, kIsFromOther, kText, kMesLocalId, kStatus, kType };

// 0 with `exists`, or the failing code. A failed step counts as present:
// the message statement then tells.
int TableExists(sqlite3* db, const std::string& table, bool& exists) {
  StoreQuery query(db, kTableCountSql, "wechat chat table");
  if (!query) return query.PrepareCode();
  if (query.BindText(1, table) != kResultOk) return kResultBindFailed;
  // COUNT(*) yields a row even when no table matches (the count is then 0), so getting no row
  // points to a failed step.
  exists = query.Next() ? sqlite3_column_int64(query.get(), 0) != 0 : query.code() != kResultOk;
  return kResultOk;
}

// Refusing "<" and white space keeps XML or ordinary prose that happens to contain ":\n" from
// being taken for a sender's user name.
bool IsSenderToken(const std::string& prefix) {
  if (prefix.empty()) return false;
  for (unsigned char c : prefix) {
    if (c == '<' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
  }
  return true;
}

class MessageReader {
 public:
  MessageReader(sqlite3* contactDb, const std::string& backupDir, const std::string& userMd5,
                const std::string& chatHash, bool isGroup)
      : contactDb_(contactDb), isGroup_(isGroup) {
    context_.userMd5 = userMd5;
    context_.chatHash = chatHash;
    context_.backupDir = backupDir;
  }

  int Read(sqlite3* chatDb, std::vector<WeChatPairs>& messages) {
    const std::string table = "Chat_" + context_.chatHash;
    bool exists = false;
    int rc = TableExists(chatDb, table, exists);
    if (rc != kResultOk || !exists) return rc;

    // A table name cannot be a bound parameter, so it is quoted into the statement text.
    const std::string sql =
        "SELECT strftime('%m-%d-%Y %H:%M:%S', CreateTime, 'unixepoch', 'localtime') AS data_time, "
        "Des AS is_from_other, Message AS text, MesLocalID, Status, Type FROM " +
        QuoteSqlIdentifier(table);
    StoreQuery query(chatDb, sql, "wechat messages");
    if (!query) return query.PrepareCode();
    while (query.Next()) {
      WeChatPairs message;
      rc = ReadRow(query.get(), message);
      // A row that fails ends the read here, before push_back, so no half-filled message reaches
      // the caller.
      if (rc != kResultOk) return rc;
      messages.push_back(std::move(message));
    }
    return query.code();
  }

 private:
  int ReadRow(sqlite3_stmt* stmt, WeChatPairs& message) {
    const std::string localId = GetSqliteColumnText(stmt, kMesLocalId);
    // These three context fields belong to the current row and must be set before the payload is
    // decoded: the media file names are built from mesLocalId, and type and des choose between the
    // decoder's cases.
    context_.mesLocalId = localId;
    context_.type = sqlite3_column_int64(stmt, kType);
    context_.des = sqlite3_column_int64(stmt, kIsFromOther);
    message.emplace_back("msg_local_id", localId);
    message.emplace_back(GetSqliteColumnName(stmt, kDataTime), GetSqliteColumnText(stmt, kDataTime));
    message.emplace_back(GetSqliteColumnName(stmt, kIsFromOther), GetSqliteColumnText(stmt, kIsFromOther));

    const std::string raw = GetSqliteColumnText(stmt, kText);
    std::string sender;
    std::string payload;
    if (isGroup_ && context_.des != 0) {
      SplitWeChatSender(raw, sender, payload);
    } else {
      payload = raw;
    }
    int rc = DecodeWeChatPayload(payload, context_, message);
    if (rc != kResultOk) return rc;

    // The local id appears a second time, now under the column's own name; "msg_local_id" above
    // carries the same value.
    message.emplace_back(GetSqliteColumnName(stmt, kMesLocalId), localId);
    message.emplace_back("send_state", sqlite3_column_int64(stmt, kStatus) == kStatusSent ? "1" : "0");
    if (!sender.empty()) message.emplace_back("from_id", SenderName(sender));
    return kResultOk;
  }

  // The sender's display name, or the user name when the contact store has
  // none. A look-up that fails costs only the name (logged once).
  std::string SenderName(const std::string& sender) {
    auto cached = senders_.find(sender);
    if (cached != senders_.end()) return cached->second;
    // Seeding the list with the user name means back() below has an element even when the look-up
    // appends nothing, as for a skipped account or a null contact store.
    WeChatPairs found{{"id", sender}};
    if (contactDb_ != nullptr) {
      bool known = false;
      // No head image is asked for, so a name is the one pair this call can append; with the
      // image, back() would be a path.
      int rc = SearchWeChatBasicInfo(contactDb_, context_.backupDir, context_.userMd5, context_.chatHash, sender,
                                     false, found, known);
      if (rc != kResultOk && !contactFailureLogged_) {
        contactFailureLogged_ = true;
        Log(3, "ERROR CODE : %d, fail to read wechat contact db, error msg : %s\n", rc, sqlite3_errmsg(contactDb_));
      }
    }
    // The name the look-up appended, or the user name when it found none.
    const std::string from = found.back().second;
    // The result is stored after a failed look-up as well, so the same sender is not looked up
    // again in this call.
    senders_.emplace(sender, from);
    return from;
  }

  sqlite3* contactDb_;
  bool isGroup_;
  bool contactFailureLogged_ = false;
  WeChatPayloadContext context_;
  std::unordered_map<std::string, std::string> senders_;
};

}  // namespace

void SplitWeChatSender(const std::string& raw, std::string& sender, std::string& payload) {
  // "bob:\nhi" gives sender "bob" and payload "hi"; for "see this:\nhi" the prefix has a space, so
  // the whole text stays the payload.
  const size_t colon = raw.find(":\n");
  if (colon != std::string::npos && IsSenderToken(raw.substr(0, colon))) {
    sender = raw.substr(0, colon);
    payload = raw.substr(colon + 2);
    return;
  }
  sender.clear();
  payload = raw;
}

int SearchWeChatContentInfo(sqlite3*, sqlite3* chatDb, sqlite3* contactDb, const std::string& backupDir,
                            const std::string& userMd5, const std::string& chatHash, bool isGroup,
                            std::vector<WeChatPairs>& messages) {
  try {
    MessageReader reader(contactDb, backupDir, userMd5, chatHash, isGroup);
    return reader.Read(chatDb, messages);
  } catch (const std::exception&) {
    return kResultStepFailed;
  }
}
