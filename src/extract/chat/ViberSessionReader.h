// Reader of the Viber conversation store: one ViberChatSessionInfoEx per
// conversation (ZCONVERSATION), found through the join table that links
// conversations to members (ZMEMBER). The join table's name and columns
// vary between versions: it is the first table whose name contains
// "PHONENUMINDEXES", its first column the conversation, its second the
// member.
//
// Session record (TableColumnInfo): "is_group" integer (1 with two or more
// join rows), "session_name" text (member's or group's name, ""), and when
// their sources are stored as text: "member_name" (one-to-one), the icon's
// "media_path", "media_backup" and "other_media_backup" (its "spotlight"
// file). Member records (groups): "member_name" and the member icon's three
// keys, as present. Icons lie in "AppDomainGroup-group.viber.share.container":
// "com.viber/ViberIcons/<icon>.jpg" for members,
// "com.viber/Groups/<group>/Icons/<icon>.jpg" for groups.
// Nothing here throws; statements are finalised on every path.
#ifndef BRINDLE_EXTRACT_CHAT_VIBER_SESSION_READER_H
#define BRINDLE_EXTRACT_CHAT_VIBER_SESSION_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/SqliteRows.h"
#include "extract/system/PhotoPathMap.h"

// One conversation: its record, its members (groups only) and messages.
struct ViberChatSessionInfoEx {
  TableColumnInfo session;
  std::vector<TableColumnInfo> members;
  std::vector<TableColumnInfo> messages;
};

// Appends the conversations in ascending order of their number, each with
// its messages (photo-library attachments through `photoPaths`, only
// read). A conversation without join rows does not appear. A column a
// table lacks (another app version) reads as NULL: what it gives is left
// out. A failure
// costs only what it leaves unread: join rows read before a failed step
// still make their conversations; a conversation whose group name or
// messages fail keeps what was read and is appended, and the walk goes on
// with the next one. Returns 0; 1 when stopped (stop word 2 before a
// conversation; those appended so far stay); 3 when the join table cannot
// be found or queried (also for a store without it; nothing read);
// otherwise the first failure: 6 when a step fails, or the code of the
// group-name or message read. `otherDb` is not read.
int SearchViberChatSessionDataExtend(sqlite3* db, sqlite3* otherDb, const std::string& backupRoot,
                                     const PhotoPathMap& photoPaths, std::vector<ViberChatSessionInfoEx>& sessions);

// The join table's name ("" when no table name contains
// "PHONENUMINDEXES"). 0; 3 when the look-up does not prepare; 6 when its
// step fails.
int SearchConversationPhoneTableName(sqlite3* db, std::string& tableName);

// The names of the table's first and second columns ("" for a column it
// lacks). 0; 3 when the table cannot be queried; 6 when the step fails.
int SearchConversationPhoneFieldName(sqlite3* db, const std::string& tableName, std::string& conversationColumn,
                                     std::string& memberColumn);

// ZNAME of the ZCONVERSATION row whose Z_PK is `conversationId` (decimal,
// bound); "" without the row or the name. 0; 3 when the query does not
// prepare; 6 when the step fails.
int SearchGroupName(sqlite3* db, const std::string& conversationId, std::string& groupName);

#endif  // BRINDLE_EXTRACT_CHAT_VIBER_SESSION_READER_H
