// Reader of one Kik account's chat store (ZKIKCHAT, ZKIKUSER, ZKIKMESSAGE,
// ZKIKATTACHMENT and two Core Data link tables): every chat with its group
// members and messages, then the messages linked to no chat, gathered into
// one pseudo-chat per sender and tagged "deleted".
//
// All values are text (GetSqliteColumnText: NULL reads as ""), so every
// selected column is present as a key; a column a table lacks (another app
// version) reads as NULL, so "" too. A name filed twice keeps its first
// value.
//
// The link tables are named by Core Data's entity numbers, which differ
// between app versions (Z_4MESSAGES with Z_4CHAT and Z_6MESSAGES in one,
// Z_3MESSAGES with Z_3CHAT and Z_5MESSAGES in another; Z_9MEMBERS or
// Z_6MEMBERS), so they and their columns are found in the schema.
//
// Files of an account lie under "cores/private/<account>" in the domain
// "AppDomainGroup-group.com.kik.chat". Nothing here throws; statements are
// finalised on every path; the handle is only borrowed.
#ifndef BRINDLE_EXTRACT_CHAT_KIK_READER_H
#define BRINDLE_EXTRACT_CHAT_KIK_READER_H

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

using KikRecord = std::map<std::string, std::string>;

// One chat: the chat record ("chat_pk", "session_name", "session_id",
// "ZUSER", "is_group", "thumb_path", "thumb_file"; a pseudo-chat only
// "session_name"), its members ({"member_name"}; groups only) and its
// messages in query order.
struct KikChatSessionInfo {
  KikRecord session;
  std::vector<KikRecord> members;
  std::vector<KikRecord> messages;
};

// One account as the Kik driver collects it.
struct KikAccountInfo {
  std::string account_id;
  std::vector<KikChatSessionInfo> sessions;
};

// The two link tables and their columns as found in the schema; a name is
// "" when the store has no such table.
struct KikLinkTables {
  std::string messages;        // e.g. Z_4MESSAGES
  std::string messageChat;     // e.g. Z_4CHAT: the chat's Z_PK
  std::string messageMessage;  // e.g. Z_6MESSAGES: the message's Z_PK
  std::string members;         // e.g. Z_9MEMBERS
  std::string memberUser;      // e.g. Z_9MEMBERS: the member's ZKIKUSER key
  std::string memberGroup;     // e.g. Z_9MEMBERSINVERSE: the group's ZKIKUSER key
};

// Finds the link tables: the first table (by name) called Z_<n>MESSAGES
// with a Z_<n>CHAT... and a Z_<m>MESSAGES column, and the first called
// Z_<n>MEMBERS with Z_<n>MEMBERS and Z_<n>MEMBERSINVERSE columns. Returns 0
// (names of tables not found stay ""), 3 when the schema cannot be read,
// 6 when a step fails.
int FindKikLinkTables(sqlite3* db, KikLinkTables& links);

// Appends the chats, then the pseudo-chats, to `sessions`. A chat whose
// member or message read fails (logged at level 3) keeps what was read and
// is appended, and the loop goes on; a stop (stop word 2) ends the chat
// loop. The messages linked to no chat are read in every case. Returns the
// first non-zero code met: 3 when the chat query (or the schema look-up)
// does not prepare (nothing appended), 6 for a failed step, 1 when
// stopped, else the code of a chat's member or message read (3 also for a
// store without the link table) or of the unlinked pass; 0 when all was
// read. Whatever was read stays in `sessions`. `otherDb` is not read.
int SearchKikChatSessionDataExtend(sqlite3* db, sqlite3* otherDb, const std::string& accountId,
                                   const std::string& backupRoot, std::vector<KikChatSessionInfo>& sessions);

// Appends {"member_name"} for every member of the group whose ZKIKUSER key
// is `groupUserKey` (bound). 0; 3 when the query does not prepare or the
// store has no member link table; 6 when a step fails (members read stay).
int SearchGroupMember(sqlite3* db, const std::string& groupUserKey, std::vector<KikRecord>& members);

// Appends the messages of the chat whose Z_PK is `chatKey` (bound),
// normalised: "is_from_me" "0" for ZTYPE 1, else "1"; "type" the
// attachment kind for ZTYPE 1 and 2 ("" to "0", "6" to "1", "7" to "3",
// others as they are), "13" otherwise; "send_state" "1" for ZSTATE 2, else
// "0"; "media_backup" the attachment's backup path when ZCONTENT is set.
// A message with two attachment rows comes twice. 0; 3 when the query does
// not prepare or the store has no message link table; 6 when a step fails.
// `otherDb` is not read.
int SearchKikMessageDataExtend(sqlite3* db, sqlite3* otherDb, const std::string& accountId,
                               const std::string& chatKey, const std::string& backupRoot,
                               std::vector<KikRecord>& messages);

// Appends one pseudo-chat per sender of the messages that belong to no
// chat in ZKIKCHAT (no link row, a link row without a chat, or only links
// to chats that are gone), in the order of each sender's first message:
// {"session_name": that message's "from_id"} with its messages, each
// normalised, with its sender's "ZUSER" and "tag" "deleted". 0; 3 when the
// query does not prepare or the store has no message link table; 6 when a
// step fails (the pseudo-chats read so far are appended).
int SearchKikDeleteMessageDataExtend(sqlite3* db, const std::string& accountId, const std::string& backupRoot,
                                     std::vector<KikChatSessionInfo>& sessions);

#endif  // BRINDLE_EXTRACT_CHAT_KIK_READER_H
