// The WhatsApp result document, in its current form (with the four extra
// lists) and its older text form, and the reader of those extra lists.
#ifndef BRINDLE_EXTRACT_CHAT_WHATSAPP_DOCUMENT_H
#define BRINDLE_EXTRACT_CHAT_WHATSAPP_DOCUMENT_H

#include <json/json.h>
#include <sqlite3.h>

#include <vector>

#include "common/JsonStrings.h"
#include "common/JsonTextWriter.h"
#include "common/RecordJson.h"
#include "common/SqliteRows.h"
#include "extract/chat/WhatsAppReader.h"

// Four tables of extra rows, each row typed as stored.
struct WhatsAppExtendInfo {
  std::vector<TableColumnInfo> contactInfo;      // ZWAADDRESSBOOKCONTACT
  std::vector<TableColumnInfo> groupChangeInfo;  // ZWAGROUPMEMBERSCHANGE
  std::vector<TableColumnInfo> profileInfo;      // ZWAPROFILEPICTUREITEM
  std::vector<TableColumnInfo> pushNameInfo;     // ZWAPROFILEPUSHNAME
};

// {"size", "is_exist": flag == 0, "whatsapp_chatsessions": one object per
// session (its fields, its group info typed as stored, "group_members",
// "messages"), "contact_info", "group_change_info", "profile_info",
// "push_name_info"}. Every list without items is null, never []. Blobs are
// Base64 text ("" for an empty one); "type" and "media_type" stay text.
// `extra` is only read. Throws only when memory runs out.
Json::Value PackageWhatsAppStructsToJsonExtend(std::vector<ChatSessionInfoExtend>& sessions,
                                               WhatsAppExtendInfo& extra, int flag);

// The same document written as the sessions are read: each session's
// object is written and freed at once, so no more than one session's
// records and tree exist at a time. Once Finish has run, `out` holds the
// text JsonToString gives of PackageWhatsAppStructsToJsonExtend(the
// sessions added, empty extras, flag). Throws only std::bad_alloc.
class WhatsAppDocumentWriter {
 public:
  // `out` must be empty and outlive the writer.
  WhatsAppDocumentWriter(JsonTextBuffer& out, int flag);
  WhatsAppDocumentWriter(const WhatsAppDocumentWriter&) = delete;
  WhatsAppDocumentWriter& operator=(const WhatsAppDocumentWriter&) = delete;

  // Writes the session; `session` is left empty.
  void Add(ChatSessionInfoExtend& session);
  size_t count() const { return list_.count(); }
  // Writes the rest of the document. Call once.
  void Finish();

 private:
  JsonStringStore names_;  // the member names, kept once for the run
  JsonStreamedList list_;
  int flag_;
  RecordJsonMaker members_;
  RecordJsonMaker messages_;
};

// The older form: {"size", "is_exist", "whatsapp_chatsessions"} where
// sessions, members and messages carry only their texts and integers (no
// dates, no group info, no blobs) and no extra list is written. The text
// goes into a malloc'ed buffer of exactly its length, WITHOUT a
// terminating NUL (*out, *outLen); the caller frees it with free(). On a
// failure *out is null and *outLen 0. Never throws.
void PackageWhatsAppStructsToJsonExtend(std::vector<ChatSessionInfoExtend>& sessions, char** out,
                                        int* outLen, int flag);

// Fills the four tables from `chatDb` (group changes, profile pictures,
// push names) and `contactDb` (address book), in that order, each to the
// end of its rows (a column a table lacks reads as NULL: its key absent).
// A table that fails costs only its own rows: the later ones are still
// read. Returns 0, or the first failure: 3 when a query cannot be
// prepared, 6 when a step fails (rows read before stay). Nothing in the
// package calls it. Never throws.
int SearchWhatsAppExtendInfoDataExtend(sqlite3* chatDb, sqlite3* contactDb,
                                       WhatsAppExtendInfo& extra);

#endif  // BRINDLE_EXTRACT_CHAT_WHATSAPP_DOCUMENT_H
