// Reads the WhatsApp chat store of an older backup (one described by a
// Manifest.mbdb), whose tables lack most of the columns the current reader
// selects, and writes its document. Every row is typed as stored: a NULL
// column is simply absent from its record.
#ifndef BRINDLE_EXTRACT_CHAT_WHATSAPP_LOW_READER_H
#define BRINDLE_EXTRACT_CHAT_WHATSAPP_LOW_READER_H

#include <json/json.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/SqliteRows.h"

// One chat session of the older store.
struct WhatsAppLowVersionInfo {
  // Z_PK, "contact_id", "name", ZGROUPINFO as stored, "is_group" and, for
  // an address with an "@", the four profile picture paths.
  TableColumnInfo session;
  std::vector<TableColumnInfo> members;   // active members; empty for one-to-one
  std::vector<TableColumnInfo> messages;  // in the store's order
};

// Files "media_path", "media_path_thumb", "media_backup" and
// "media_thumb_backup" into `record`'s texts (a name already there keeps
// its value).
void SetLowMediaItem(const std::string& path, const std::string& thumbPath,
                     const std::string& backupPath, const std::string& thumbBackupPath,
                     TableColumnInfo& record);

// Appends one record per row of ZWACHATSESSION of `chatDb` with its members
// and messages; media and profile pictures are hashed into backup paths
// under `backupDir` (used as given, also when empty). `chatDb` is borrowed.
// Does not read the stop word. A column the store lacks reads as NULL (its
// key absent). A member or message walk that fails costs
// only its remaining rows: the session keeps what was read and is
// appended, and the walk goes on with the next session. Returns 0; 3 when
// the session query cannot be prepared (nothing read); otherwise the first
// failure: 6 when a step fails, or the member or message walk's code.
// Never throws.
int SearchwhatsAppLowVersion(sqlite3* chatDb, const std::string& backupDir,
                             std::vector<WhatsAppLowVersionInfo>& sessions);

// Appends the active members of session `sessionPk` ("member_name",
// "member_id" and the profile picture paths). Returns 0; 3 when the query
// cannot be prepared; 6 when a step fails. Never throws.
int SearchWhatsAppLowMember(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                            std::vector<TableColumnInfo>& members);

// Appends the messages of session `sessionPk`, each with its media paths
// ("Library/" + the stored path), "media_type" for a document and "type"
// where the stored kind decides one. Returns 0; 3 when the query cannot be
// prepared; 6 when a step fails. Never throws.
int SearchWhatsAppLowMessage(sqlite3* chatDb, const std::string& backupDir, int64_t sessionPk,
                             std::vector<TableColumnInfo>& messages);

// {"size": number of sessions, "whatsapp_chatsessions": [session columns
// with "group_members" and "messages"]}; an empty list leaves its key out.
// No "is_exist". Throws only when memory runs out.
Json::Value PackageLowWhatsAppToJson(std::vector<WhatsAppLowVersionInfo>& sessions);

#endif  // BRINDLE_EXTRACT_CHAT_WHATSAPP_LOW_READER_H
