// The older exported package calls: each merges the host's documents of one
// data type into one (see drivers/OlderCallsMerge.h for the merge and the
// rules on untrusted documents) and returns it through out-parameters: a
// malloc'ed buffer of exactly the JSON text (no NUL), freed with
// FreeSearchData, and its byte count. The `callback` argument is never
// called; none throws or reads the stop word; any thread may call them.
//
// Results: 0 with the merged document written; 10 when a text is null or
// shorter than its length; 8 when a text is not JSON or not a JSON object;
// 9 when no document has "is_exist" true (also for a count of 0); 6 when
// memory runs out. Nothing is written on a failure.
//
// Records are merged by "contact_id" (WhatsApp), by "chat_identifier"
// (Messages; conversations without one by "is_group" and their members'
// numbers and services), by "id" within "account" (Notes), "wx_id"
// (WeChat), by the identity the contacts merge filter uses (Contacts: names,
// organisation, the values of their lists) and by their whole value (the
// rest). A chat, note or account met in several documents, or twice in one,
// becomes one record with the union of its nested lists: the WhatsApp
// "messages" by "content", "send_date", then "ZSTANZAID", the Messages
// "content" by "guid", the Notes "content" by whole value, the WeChat
// "sessions" by "id" with each session's "content" by whole value. Inside a
// nested list, and among one document's contacts, records of one key all
// stay (a message listed once per attachment keeps every copy); the n-th of
// a key in one document pairs with the n-th in another. No count inside a
// record (such as "session_size") changes.
#ifndef BRINDLE_DRIVERS_OLDER_CALLS_PACKAGE_H
#define BRINDLE_DRIVERS_OLDER_CALLS_PACKAGE_H

#include <json/json.h>

#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "drivers/OlderCallsMerge.h"

BRINDLE_API int PackageWhatsappData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageSMSData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageNoteData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageContactData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageCallHistoryData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageSafariData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageSafariHisData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageCalendarData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageReminderData(PackageParam texts, char** out, int* outLength, HostCallback callback);
BRINDLE_API int PackageWeChatData(PackageParam texts, char** out, int* outLength, HostCallback callback);

// The call-history and Safari merges on parsed documents, the text in
// `out` (untouched on a failure). 8 when a document is not an object, 9
// without a base document.
BRINDLE_API int PackageCallHistoryDataExtend(const std::vector<Json::Value>& documents, std::string& out,
                                             HostCallback callback);
BRINDLE_API int PackageSafariDataExtend(const std::vector<Json::Value>& documents, std::string& out,
                                        HostCallback callback);

#endif  // BRINDLE_DRIVERS_OLDER_CALLS_PACKAGE_H
