// The messages of one Line chat: each row of ZMESSAGE (with its sender from
// ZUSER) as a record, given its kind, its send date as text and the backup
// paths of its media.
//
// Keys of a message: "type" (the kind below), "send_date" (text,
// "%m-%d-%Y %H:%M:%S" local time), "ZTIMESTAMP", "is_from_me" (1 when
// ZSENDER is NULL, else 0), "ZSENDER", "ZID", "text", "send_status" (1 when
// the store says 2, else 0), "contact_name", "from_id", "ZCONTENTMETADATA"
// (bytes), "ZREADCOUNT", "ZLATITUDE", "ZLONGITUDE", "ZMESSAGETYPE",
// "ZTHUMBNAIL", "ZMID", "msg_ent"; always "media_path", "backup_media",
// "thumb_path", "backup_thumb" (texts, "" when the kind has none); for some
// kinds "duration" (text) and "media_type" (integer). A NULL column adds no
// key.
//
// Kinds by the store's content type: 0 -> 0 with a ZID, else 13; 1, 96 ->
// 1 image; 2 -> 3 video; 3 -> 2 audio; 4 -> 0; 6 -> 9 voice call or 10
// video call; 7 -> 17; 13 -> 8 contact card; 14 -> 4 file; 100 -> 7; any
// other -> -1. The metadata of videos, calls, cards and files is a keyed
// archive (binary or XML property list) read from memory: no file is
// written.
#ifndef BRINDLE_EXTRACT_CHAT_LINE_MESSAGE_READER_H
#define BRINDLE_EXTRACT_CHAT_LINE_MESSAGE_READER_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/SqliteRows.h"

// Appends the messages whose ZCHAT is `chatId` (bound) to `out` in query
// order. `accountId` and `mid` (the chat's) name the media folders; `group`
// is true for groups and rooms; `backupRoot` is the backup folder. `otherDb`
// is not read; the stop word is not read. A column a table lacks reads as
// NULL (its key absent). Returns 0; 3 when the query does
// not prepare; 4 when the id cannot be bound; 6 when a step fails (the
// messages read so far stay).
int SearchLineMessageDataExtend(sqlite3* db, sqlite3* otherDb, const std::string& chatId,
                                const std::string& accountId, const std::string& mid, bool group,
                                const std::string& backupRoot, std::vector<TableColumnInfo>& out);

// Sets the message's kind ("type") from `contentType` (decimal text; ""
// counts as 0) and adds the keys of that kind; `metadata` (may be null)
// holds `metadataLength` bytes of the message's ZCONTENTMETADATA, read only
// during the call. `db` and `flag` are not read. Returns 0.
int GetMessageTypeAndMedia(sqlite3* db, const std::string& contentType, const std::string& accountId,
                           const std::string& zid, const std::string& mid, const void* metadata,
                           int metadataLength, bool group, bool flag, const std::string& backupRoot,
                           TableColumnInfo& message);

// The text of a ZTIMESTAMP value: a 19-digit value is read from its digits
// 7 to 16, less 3009213694 seconds; any other from its first ten digits
// taken as seconds (milliseconds lose their last three). `stamp` is ""
// when the column was not an integer (second 0).
std::string LineSendDate(const std::string& stamp);

#endif  // BRINDLE_EXTRACT_CHAT_LINE_MESSAGE_READER_H
