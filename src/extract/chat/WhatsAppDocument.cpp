#include "extract/chat/WhatsAppDocument.h"

#include <exception>
#include <utility>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/JsonText.h"
#include "common/RecordJson.h"
#include "common/ResultCodes.h"
#include "extract/chat/WhatsAppLookups.h"
#include "common/StoreQuery.h"

namespace {

constexpr char kGroupChangeQuery[] =
    "SELECT Z_ENT AS group_change_ent, Z_OPT AS group_change_opt, ZCHANGETYPE, ZCHANGEDATE, "
    "ZGROUPJID, ZMEMBERJIDS, ZPHASHBEFORECHANGE FROM ZWAGROUPMEMBERSCHANGE";
constexpr char kProfileQuery[] =
    "SELECT Z_ENT AS profile_ent, Z_OPT AS profile_opt, ZREQUESTDATE, ZJID, ZPATH, ZPICTUREID "
    "FROM ZWAPROFILEPICTUREITEM";
constexpr char kPushNameQuery[] =
    "SELECT Z_ENT AS push_ent, Z_OPT AS push_opt, ZJID, ZPUSHNAME FROM ZWAPROFILEPUSHNAME";
constexpr char kContactQuery[] =
    "SELECT Z_ENT AS contact_ent, Z_OPT AS contact_opt, ZABRECORDID, ZPHONESTATUS, ZSECTIONSORT, "
    "ZSORT AS contact_sort, ZSPOTLIGHTSTATUS AS contact_spotlightstatus, ZABOUTTIMESTAMP, "
    "ZABOUTTEXT, ZFULLNAME, ZGIVENNAME, ZHIGHLIGHTEDNAME, ZIDENTIFIER, ZLOCALIZEDPHONENUMBER, "
    "ZPHONENUMBER, ZPHONENUMBERLABEL, ZSEARCHTOKENLIST, ZSECTIONTITLE, ZWHATSAPPID "
    "FROM ZWAADDRESSBOOKCONTACT";

// What of a record the document carries.
struct Parts {
  bool reals;
  bool blobs;
};

void WriteRecord(const TableBasic& record, Parts parts, Json::Value& out) {
  for (const auto& kv : record.texts) out[kv.first] = kv.second;
  for (const auto& kv : record.integers) out[kv.first] = static_cast<Json::Int64>(kv.second);
  if (parts.reals) {
    for (const auto& kv : record.reals) out[kv.first] = kv.second;
  }
  if (parts.blobs) {
    for (const auto& kv : record.blobs) {
      out[kv.first] = base64_encode(kv.second.data(), static_cast<unsigned int>(kv.second.size()));
    }
  }
}

// One session's object. Lists start null, so a list without items is
// written as null. `members` and `messages` make the items' objects.
Json::Value SessionObject(const ChatSessionInfoExtend& record, bool full, RecordJsonMaker& members,
                          RecordJsonMaker& messages) {
  Json::Value session(Json::objectValue);
  WriteRecord(record.session, Parts{full, false}, session);
  if (full) TableColumnInfoToJson(record.groupInfo, session);
  Json::Value memberList;
  for (const TableBasic& member : record.members) memberList.append(members.Make(member));
  session["group_members"] = std::move(memberList);
  Json::Value messageList;
  for (const TableBasic& message : record.messages) messageList.append(messages.Make(message));
  session["messages"] = std::move(messageList);
  return session;
}

RecordParts MemberParts() { return RecordParts{true, true, false, false}; }
RecordParts MessageParts(bool full) { return RecordParts{true, true, full, full}; }

Json::Value Head(size_t sessions, int flag) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(sessions);
  root["is_exist"] = flag == 0;
  return root;
}

Json::Value SessionsDocument(const std::vector<ChatSessionInfoExtend>& sessions, int flag, bool full) {
  Json::Value root = Head(sessions.size(), flag);
  RecordJsonMaker members(MemberParts(), nullptr);
  RecordJsonMaker messages(MessageParts(full), nullptr);
  Json::Value list;
  for (const ChatSessionInfoExtend& record : sessions) list.append(SessionObject(record, full, members, messages));
  root["whatsapp_chatsessions"] = std::move(list);
  return root;
}

Json::Value RowsToJson(const std::vector<TableColumnInfo>& rows) {
  Json::Value list;
  for (const TableColumnInfo& row : rows) {
    Json::Value item;
    TableColumnInfoToJson(row, item);
    list.append(std::move(item));
  }
  return list;
}

int ReadTable(sqlite3* db, const char* sql, std::vector<TableColumnInfo>& rows) {
  StoreQuery query(db, sql, "whatsapp extra table");
  return WalkRows(query, [&] {
    TableColumnInfo row;
    const int columns = sqlite3_column_count(query.get());
    for (int i = 0; i < columns; ++i) GetSqliteColumnValue(query.get(), i, row);
    rows.push_back(std::move(row));
    return kResultOk;
  });
}

void PutExtraLists(const WhatsAppExtendInfo& extra, Json::Value& root) {
  root["contact_info"] = RowsToJson(extra.contactInfo);
  root["group_change_info"] = RowsToJson(extra.groupChangeInfo);
  root["profile_info"] = RowsToJson(extra.profileInfo);
  root["push_name_info"] = RowsToJson(extra.pushNameInfo);
}

}  // namespace

WhatsAppDocumentWriter::WhatsAppDocumentWriter(JsonTextBuffer& out, int flag)
    : list_(out, "whatsapp_chatsessions"),
      flag_(flag),
      members_(MemberParts(), &names_, nullptr),
      messages_(MessageParts(true), &names_, nullptr) {}

namespace {

// How a list member of a session object is written: null without items,
// as a tree when an item is empty (the writer's layout then depends on
// it), else from the records straight into the text.
Json::Value* PlaceList(Json::Value& object, const char* key, const std::vector<TableBasic>& records,
                       RecordJsonMaker& maker) {
  Json::Value& slot = object[key];
  if (records.empty()) return nullptr;
  for (const TableBasic& record : records) {
    if (record.texts.empty() && record.integers.empty() && record.reals.empty() && record.blobs.empty()) {
      for (const TableBasic& item : records) slot.append(maker.Make(item));
      return nullptr;
    }
  }
  slot = true;  // stands for the list until the text takes its place
  return &slot;
}

// The records as the text of a list of objects, as the writer lays out a
// list of non-empty objects that a member at `depth` holds.
void WriteList(const std::vector<TableBasic>& records, size_t depth, RecordJsonMaker& maker, JsonTextBuffer& out) {
  AppendJsonLineStart(depth, out);
  out.push_back('[');
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJsonLineStart(depth + 1, out);
    maker.Write(records[i], depth + 1, out);
  }
  AppendJsonLineStart(depth, out);
  out.push_back(']');
}

}  // namespace

void WhatsAppDocumentWriter::Add(ChatSessionInfoExtend& session) {
  Json::Value object(Json::objectValue);
  WriteRecord(session.session, Parts{true, false}, object);
  TableColumnInfoToJson(session.groupInfo, object);
  const Json::Value* members = PlaceList(object, "group_members", session.members, members_);
  const Json::Value* messages = PlaceList(object, "messages", session.messages, messages_);
  list_.Append(object, [&](const Json::Value& value, size_t depth, JsonTextBuffer& out) {
    if (&value == members) {
      WriteList(session.members, depth, members_, out);
    } else if (&value == messages) {
      WriteList(session.messages, depth, messages_, out);
    } else {
      return false;
    }
    return true;
  });
  session = ChatSessionInfoExtend();
}

void WhatsAppDocumentWriter::Finish() {
  Json::Value others = Head(list_.count(), flag_);
  PutExtraLists(WhatsAppExtendInfo(), others);
  list_.Finish(others);
}

Json::Value PackageWhatsAppStructsToJsonExtend(std::vector<ChatSessionInfoExtend>& sessions,
                                               WhatsAppExtendInfo& extra, int flag) {
  Json::Value root = SessionsDocument(sessions, flag, true);
  PutExtraLists(extra, root);
  return root;
}

void PackageWhatsAppStructsToJsonExtend(std::vector<ChatSessionInfoExtend>& sessions, char** out,
                                        int* outLen, int flag) {
  if (out) *out = nullptr;
  if (outLen) *outLen = 0;
  try {
    SerializeJsonToString(SessionsDocument(sessions, flag, false), out, outLen);
  } catch (const std::exception& e) {
    Log(3, "PackageWhatsAppStructsToJsonExtend: %s\n", e.what());
  } catch (...) {
    Log(3, "PackageWhatsAppStructsToJsonExtend: unknown exception\n");
  }
}

int SearchWhatsAppExtendInfoDataExtend(sqlite3* chatDb, sqlite3* contactDb,
                                       WhatsAppExtendInfo& extra) {
  return WhatsAppGuarded("SearchWhatsAppExtendInfoDataExtend", [&] {
    const struct {
      sqlite3* db;
      const char* sql;
      std::vector<TableColumnInfo>* rows;
    } tables[] = {{chatDb, kGroupChangeQuery, &extra.groupChangeInfo},
                  {chatDb, kProfileQuery, &extra.profileInfo},
                  {chatDb, kPushNameQuery, &extra.pushNameInfo},
                  {contactDb, kContactQuery, &extra.contactInfo}};
    // Each table is a walk of its own: one that fails costs only its rows.
    int first = kResultOk;
    for (const auto& table : tables) KeepFirstFailure(first, ReadTable(table.db, table.sql, *table.rows));
    return first;
  });
}
