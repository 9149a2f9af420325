// The Kik result document, built from the accounts the Kik driver read.
#ifndef BRINDLE_EXTRACT_CHAT_KIK_DOCUMENT_H
#define BRINDLE_EXTRACT_CHAT_KIK_DOCUMENT_H

#include <json/json.h>

#include <vector>

#include "extract/chat/KikReader.h"

// {"size": number of accounts, "kik_accounts": [{"account_id",
// "kik_chat_sessions": [{the chat record's keys, "members": [...],
// "messages": [...]}]}]}; every record value is a string. "kik_accounts"
// is absent without accounts; a list without elements ("kik_chat_sessions",
// "members", "messages") is null. No "is_exist". `flag` is not read; the
// accounts are only read. Never throws (on a failed allocation the document
// holds what was written).
Json::Value PackageKikStructsToJsonExtend(std::vector<KikAccountInfo>& accounts, int flag);

#endif  // BRINDLE_EXTRACT_CHAT_KIK_DOCUMENT_H
