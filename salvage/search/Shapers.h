// Shaping: each type's deleted records, taken from the carved records of
// one store, joined to their related records (live rows first, then other
// carved records) and written as the objects the SDK's merge filter of the
// type reads. Texts and dates take the forms the SDK's readers give the same
// columns (ValueForms), so identity keys match the live documents.
//
// Every shaper appends its objects to `out` (a JSON array; null becomes
// one), leaves out the carved records that are live (the same identity, or
// the same rowid and values), and keeps one of several carved copies of a
// record. A store without the type's tables adds nothing. Each returns
// kShapeOk, or kShapeStopped when `stopped` turned true (objects appended
// so far stay). They throw only std::bad_alloc.
#ifndef SALVAGE_SEARCH_SHAPERS_H
#define SALVAGE_SEARCH_SHAPERS_H

#include <json/json.h>

#include <atomic>
#include <string>
#include <vector>

#include "search/DocumentText.h"
#include "search/StoreContent.h"
#include "search/ValueForms.h"

namespace salvage_search {

constexpr int kShapeOk = 0;
constexpr int kShapeStopped = 1;

struct ShapeContext {
  ValueForms& forms;
  const std::atomic<bool>& stopped;
};

// The tables and columns each shaper reads, to ask the carver for.
const std::vector<TableSpec>& MessageTables();
const std::vector<TableSpec>& ContactTables();
const std::vector<TableSpec>& CallTables();
const std::vector<TableSpec>& NoteTables();
const std::vector<TableSpec>& CalendarTables();       // events and older reminders
const std::vector<TableSpec>& ReminderStoreTables();  // iOS 13 reminder stores
const std::vector<TableSpec>& BookmarkTables();
const std::vector<TableSpec>& HistoryTables();
// WeChat's search store names its message tables by number: of the store's
// `tables`, those IsWeChatMessageTable names and the user-name table, with
// every column.
bool IsWeChatMessageTable(const std::string& name);
std::vector<TableSpec> WeChatTables(const std::vector<std::string>& tables);

// sms.db: {"uuid", "cache_roomnames", "handle_id" (integer), "utf_PhoneNumber",
// "destination_caller", "utf_Time", "is_fromMe", "utf_conTent", "error"}.
// Written as text straight away: a large search's messages are many.
int ShapeMessages(const StoreContent& store, ShapeContext& context, DocumentItems& out);

// AddressBook.sqlitedb: {"pName_first", "pName_middle", "pName_last",
// "pNote", "pOrganization", "pBirthday", "pPhoneNumber", "pEmail",
// "pWebsite", "pIm", "pSocialProfile", "pRelatedNames", "pDate" (arrays of
// {"<label>": value}), "pAddress" ([{"address", "label_defalut"}])}.
int ShapeContacts(const StoreContent& store, ShapeContext& context, Json::Value& out);

// CallHistory.storedata: {"unique_id", "time", "type", "location",
// "service_provider", "local_phone", "PhoneNumber", "Duration"}.
int ShapeCalls(const StoreContent& store, ShapeContext& context, Json::Value& out);

// NoteStore.sqlite: {"row_id", "utf_Title", "utf_Snippet", "time",
// "NoteContents": [{"row_id", "type", "utf_Contents"}]}.
int ShapeNotes(const StoreContent& store, ShapeContext& context, Json::Value& out);

// Calendar.sqlitedb, events (`reminders` false) or the older reminders:
// {"unique_identifier", "utf_Title", "utf_Description", "utf_Address",
// "utf_Url", "start_date", "end_date", "all_day", "status", "utf_Time",
// "priority", "utf_List"}.
int ShapeCalendarItems(const StoreContent& store, bool reminders, ShapeContext& context, Json::Value& out);

// An iOS 13 reminder store, in the same form as ShapeCalendarItems.
int ShapeReminderStore(const StoreContent& store, ShapeContext& context, Json::Value& out);

// Bookmarks.db and History.db: {"Url", "utf_Title", "type"}.
int ShapeBookmarks(const StoreContent& store, ShapeContext& context, Json::Value& out);
int ShapeHistory(const StoreContent& store, ShapeContext& context, Json::Value& out);

// A WeChat account's fts_message.db: {"utf_usr_name", "utf_message",
// "utf_time", "mesLocalId" (integer)}. The store's live messages count too:
// it is where WeChat keeps messages that its chat store no longer has (the
// merge filter leaves out those the chats still hold).
int ShapeWeChat(const StoreContent& store, ShapeContext& context, Json::Value& out);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_SHAPERS_H
