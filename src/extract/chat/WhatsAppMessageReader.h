// Reads the messages of one WhatsApp chat session: columns, message kind,
// media paths, contact-card mention, sender address and receipts.
#ifndef BRINDLE_EXTRACT_CHAT_WHATSAPP_MESSAGE_READER_H
#define BRINDLE_EXTRACT_CHAT_WHATSAPP_MESSAGE_READER_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/SqliteRows.h"
#include "extract/chat/WhatsAppLookups.h"

// The "type" of a message without a media item, from its ZGROUPEVENTTYPE
// and ZMESSAGETYPE (0 for anything not a known group event).
int WhatsAppGroupEventType(int64_t groupEventType, int64_t messageType);

// The "type" of a message with a media item, from its ZMESSAGETYPE: 0 text,
// 1 image, 2 video, 3 audio, 4 document, 7 location, 8 contact card, -1
// anything else.
int WhatsAppMediaType(int64_t messageType);

// The "media_type" of a document named `fileName`: the media kind (1 to 4)
// the configuration database gives its suffix (from the last "."), else -1.
int WhatsAppDocumentMediaType(const std::string& fileName);

// Appends one record per message of session `sessionPk` of `chatDb`, in the
// store's order. Texts, integers (64-bit), reals and the blobs ZMEDIAKEY and
// ZMETADATA under their column names; for a media item the six media path
// texts ("Message/" + ZMEDIALOCALPATH and ZXMPPTHUMBPATH hashed into
// `backupDir`; "" without it) and for a document "media_type"; then "type";
// the contact-card mention ("is_vcard" ...), "name_id" and the receipt
// ("has_msg_info" ...) when the store has them. The first handle is not
// read; `chatDb` is borrowed. A column the store lacks reads as NULL (its
// field "", 0 or an empty blob). A contact-card, push-name, member-address
// or receipt look-up that fails costs only its own fields: the message is
// kept and the walk goes on. Returns 0; 3 when the message query cannot
// be prepared (nothing read); otherwise the first failure: 3 when a
// look-up query cannot be prepared, 4 when a member-address parameter
// cannot be bound, 6 when a step fails, of the message walk (the messages
// read before it stay) or of a look-up. Never throws.
int SearchWhatsAppMessageDataExtend(sqlite3* otherDb, sqlite3* chatDb, const char* backupDir,
                                    int64_t sessionPk, std::vector<TableBasic>& messages);

// The push names of a chat store (ZPUSHNAME to the first ZJID), the index
// a walk over several sessions shares.
constexpr char kWhatsAppPushNameQuery[] = "SELECT ZPUSHNAME, ZJID FROM ZWAPROFILEPUSHNAME";

// The same walk, with `pushNames` (built on kWhatsAppPushNameQuery, read
// when a message first needs it) shared with other calls on `chatDb`.
int SearchWhatsAppMessageDataExtend(sqlite3* chatDb, const char* backupDir, int64_t sessionPk,
                                    FirstValueIndex& pushNames, std::vector<TableBasic>& messages);

#endif  // BRINDLE_EXTRACT_CHAT_WHATSAPP_MESSAGE_READER_H
