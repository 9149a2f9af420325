// Reads the current WhatsApp chat store (ChatStorage.sqlite) with its
// address book (ContactsV2.sqlite) into one record per chat session: the
// session's columns, its profile picture, for a group its details and
// active members, and its messages (WhatsAppMessageReader.h).
#ifndef BRINDLE_EXTRACT_CHAT_WHATSAPP_READER_H
#define BRINDLE_EXTRACT_CHAT_WHATSAPP_READER_H

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/SqliteRows.h"

// The app's shared container: media files and profile pictures lie in the
// backup under this domain.
constexpr char kWhatsAppSharedDomain[] = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";

// The default ending of a group chat's address ("...-1400000000@g.us").
constexpr char kDefaultWhatsAppGroupSuffix[] = "@g.us";

// The group-chat address suffix in force: kDefaultWhatsAppGroupSuffix until
// SetWhatsAppGroupSuffix changes it. Thread-safe.
std::string WhatsAppGroupSuffix();
// Replaces the suffix. Refused (false, unchanged) unless it starts with "@"
// and has at least one character after it. Thread-safe.
bool SetWhatsAppGroupSuffix(const std::string& suffix);

// True when the part of `contactId` from its first "@" to the end equals
// the group suffix (case-sensitive); false without an "@".
bool IsWhatsAppGroupAddress(const std::string& contactId);

// Where the phone file `relativePath` of the shared container lies in
// `backupDir`: the path is only hashed into a backup name, never opened.
std::string WhatsAppBackupPath(const std::string& backupDir, const std::string& relativePath);

// One chat session.
struct ChatSessionInfoExtend {
  // Integers "Z_PK", "Z_ENT", "Z_OPT", ZARCHIVED ... "profile_ent",
  // "profile_opt"; reals ZREQUESTDATE, ZLASTMESSAGEDATE,
  // ZLOCATIONSHARINGENDDATE (whole reference-time seconds); texts ZPATH,
  // "contact_id", "name", "contact_identifier", ZETAG, ZLASTMESSAGETEXT,
  // ZSAVEDINPUT, ZPICTUREID, "is_group" and the six media path texts.
  TableBasic session;
  // The ZWAGROUPINFO row of a group chat, typed as stored; empty otherwise.
  TableColumnInfo groupInfo;
  // Active members of a group chat; empty for a one-to-one chat.
  std::vector<TableBasic> members;
  // Every message of the session, in the store's order.
  std::vector<TableBasic> messages;
};

// Appends the six media path texts to `record`'s texts, in argument order:
// "media_path", "media_path_thumb", "media_backup", "media_thumb_backup",
// "media_restore", "media_thumb_restore".
void SetMediaPath(const std::string& path, const std::string& thumbPath,
                  const std::string& backupPath, const std::string& thumbBackupPath,
                  const std::string& restorePath, const std::string& thumbRestorePath,
                  TableBasic& record);

// Appends one record per row of ZWACHATSESSION of `chatDb`, in the store's
// order. Member names come from `contactDb`; without it (null: the backup
// holds no address book) every "member_name" is "". An address book that
// cannot be read, or only in part, costs only the names it would give:
// logged at level 3, not a failure. With a null `backupDir` the path texts
// that need it are "". The first handle is not read.
// Handles are borrowed. Profile pictures (by JID), push names and
// address-book names are each read once per call. A session or member
// whose JID has several picture rows is read once per row. Reads the stop
// word per session.
// A column a table of the store lacks (another app version) reads as
// NULL: its field comes "" or 0. A walk that fails (a statement that does
// not prepare, a step that fails, logged at level 3) costs only its own
// remaining rows; a damaged index is read around (the table read again
// without it): the session in hand keeps what its
// group info, member and message walks read and is appended, and the walk
// goes on with the next session.
// Returns 0 when everything was read; 1 when the host stopped the scan
// (sessions appended so far stay); 3 when the session query cannot be
// prepared (nothing read); otherwise the first failure met: 3 when the
// picture, group-info, member or a message query cannot be prepared, 6
// when a step fails, or a message walk's code. Never throws.
int SearchWhatsAppChatSessionDataExtend(sqlite3* otherDb, sqlite3* chatDb, sqlite3* contactDb,
                                        const char* backupDir,
                                        std::vector<ChatSessionInfoExtend>& sessions);

// Takes one whole session; it may move the records out.
using WhatsAppSessionSink = std::function<void(ChatSessionInfoExtend& session)>;

// The reader above, handing each session to `take` as soon as it is read
// instead of keeping them all, in the same order and with the same result.
// Sessions handed over before a stop stay handed over. Never throws: an
// exception (also from `take`) is logged and ends the read with 6.
int ReadWhatsAppChatSessions(sqlite3* chatDb, sqlite3* contactDb, const char* backupDir,
                             const WhatsAppSessionSink& take);

// Appends the active members (ZISACTIVE = 1) of session `sessionPk`, each
// with its profile picture paths and "member_name" (an unreadable address
// book gives "", as above). The first handle is not read. Returns 0; 3
// when the member or picture query cannot be prepared; 6 when a step fails
// (the members read before stay). Never throws.
int SearchWhatsAppMemberDataExtend(sqlite3* otherDb, sqlite3* chatDb, sqlite3* contactDb,
                                   const char* backupDir, int64_t sessionPk,
                                   std::vector<TableBasic>& members);

// Appends "member_name": ZHIGHLIGHTEDNAME of the address-book contact whose
// ZIDENTIFIER is `identifier`, "" without one (also when `contactDb` is
// null). Returns 0; 3 when the query cannot be prepared; 6 when the step
// fails (nothing appended). Never throws.
int SearchMemberNameDataExtend(sqlite3* contactDb, const std::string& identifier,
                               TableBasic& member);

// Appends to `out` the fileID of the Manifest.db row (table Files) whose
// relativePath is `relativePath` (nothing when it is no backup name), then
// makes `out` its path in `backupDir`.
// Returns 0 when the step gave a row or none; 6 when it failed; 4 when the
// query cannot be prepared. Nothing in the package calls it. Never throws.
int GetMediaFilePathExtend(sqlite3* manifestDb, const std::string& relativePath,
                           const std::string& backupDir, std::string& out);

#endif  // BRINDLE_EXTRACT_CHAT_WHATSAPP_READER_H
