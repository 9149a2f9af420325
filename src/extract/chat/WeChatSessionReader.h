// Reads the chat sessions of one WeChat account: the session store's
// SessionAbstract rows, each with its contact's name and head image (the
// contact store) and its messages (the chat store).
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_SESSION_READER_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_SESSION_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "extract/chat/WeChatRecords.h"

// The chat hash of a session from SessionAbstract.ConStrRes1, a path whose
// last two components split the hash after its second character
// (".../ab/cdef0123" gives "abcdef0123"). False when the path has no "/"
// or fewer than two characters before its last one.
bool WeChatChatHash(const std::string& conStrRes1, std::string& chatHash);

// Appends one record per session kept, in table order: ("id", UsrName),
// ("is_group", "1" when the user name starts with an ASCII digit, else
// "0"), the contact's "name", "head_backup" and "head_img", then for the
// account's own session (id == ownId) ("name", ownName) again; and the
// session's messages. Sessions of official and system accounts, and those
// whose ConStrRes1 gives no chat hash, are left out. `notRead` is not used;
// the handles are borrowed and stay open. Polls the stop word before each
// row. A column a store's table lacks (another app version) reads as NULL:
// its field comes empty. A contact store that cannot be read (or a row of it) costs only the
// names: logged once at level 3, not a failure; one that does not prepare
// at all is not asked again; a null `contactDb` (no store) gives no names. A session whose message read fails keeps the
// messages read before the failure and is appended, and the walk goes on
// with the next session. Returns 0; 1 when stopped (sessions appended so
// far stay); 3 when the session statement does not prepare (nothing
// read); otherwise the first failure: 6 when a step fails, or a message
// read's code. Never throws.
int SearchWeChatSessionInfo(sqlite3* sessionDb, sqlite3* chatDb, sqlite3* contactDb, sqlite3* notRead,
                            const std::string& backupDir, const std::string& userMd5, const std::string& ownId,
                            const std::string& ownName, std::vector<WeChatInfoExtend>& sessions);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_SESSION_READER_H
