// Look-ups in a WeChat account's contact store (table Friend): display
// names, the names of a group's members and the head image's paths.
//
// Friend.dbContactRemark and Friend.dbContactChatRoom are records whose
// byte 0 is a field tag and whose first field's length follows as a
// base-128 varint, then that many bytes. They come out of a backup: every
// length is checked against the bytes that remain, a field running past
// the record's end is cut there.
#ifndef BRINDLE_EXTRACT_CHAT_WECHAT_CONTACTS_H
#define BRINDLE_EXTRACT_CHAT_WECHAT_CONTACTS_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/chat/WeChatRecords.h"

// The first field of a remark or member-list record of `size` bytes. False
// when the record is too short for a tag and a whole length varint (at
// most 10 bytes); else `text` holds the field's bytes, cut at the record's
// end, and `statedLength` the length the record gives.
bool ReadWeChatFirstField(const unsigned char* data, size_t size, std::string& text, uint64_t& statedLength);

// Official accounts ("gh_" and at least one more character) and the
// system accounts newsapp, qqmail, lbsapp, shakeapp, brandsessionholder.
bool IsSkippedWeChatAccount(const std::string& userName);

// Appends the contact's ("name", display name) when its row has a remark
// record (the remark's first field, or for a length of 0 the names of the
// members in dbContactChatRoom, each followed by ";"), then with
// `withHeadImage` ("head_backup", the head image's backup path) and
// ("head_img", "share/<userMd5>/session/headImg/<chatHash>.pic" of the
// group domain). A column Friend lacks reads as NULL (no remark: no name).
// A user name missing from Friend still gets the head
// image. `found` becomes true unless the user is a skipped account (then
// nothing is appended and the store is not read); the caller starts it
// false. `contactDb` is borrowed. Returns 0; 3 (prepare), 4 (bind), 6
// (step failed), or the code of a member look-up: the name lookup failed,
// but `found` and the head image are set as without it, and a group's
// member names read before the failure make its "name". Never throws.
int SearchWeChatBasicInfo(sqlite3* contactDb, const std::string& backupDir, const std::string& userMd5,
                          const std::string& chatHash, const std::string& userName, bool withHeadImage,
                          WeChatPairs& fields, bool& found);

// For the member-list record `blob` of `blobLength` bytes (user names
// separated by ";"): appends each member's display name followed by ";"
// to `names`; members without a name add nothing. A null blob or one too
// short for its length adds nothing. Returns 0 or the first non-zero code
// of SearchWeChatContactName (names keeps what was appended before).
int GetWeChatContactName(sqlite3* contactDb, const char* blob, unsigned long blobLength, std::string& names);

// `name` = the remark's first field of `userName`'s Friend row; "" when
// the user is not there, has no remark or a remark without a name.
// Returns 0; 3 (prepare), 4 (bind), 6 (step failed; name untouched).
int SearchWeChatContactName(sqlite3* contactDb, const std::string& userName, std::string& name);

#endif  // BRINDLE_EXTRACT_CHAT_WECHAT_CONTACTS_H
