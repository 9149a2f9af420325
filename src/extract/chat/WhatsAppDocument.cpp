#include "extract/chat/WhatsAppDocument.h"

#include <exception>
#include <utility>

#include "DeviceSalvage.h"
#include "common/Base64.h"
#include "common/JsonText.h"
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

// Lists start null, so a list without items is written as null.
Json::Value SessionsDocument(const std::vector<ChatSessionInfoExtend>& sessions, int flag,
                             bool full) {
  Json::Value root;
  root["size"] = static_cast<Json::Int>(sessions.size());
  root["is_exist"] = flag == 0;
  Json::Value list;
  for (const ChatSessionInfoExtend& record : sessions) {
    Json::Value session(Json::objectValue);
    WriteRecord(record.session, Parts{full, false}, session);
    if (full) TableColumnInfoToJson(record.groupInfo, session);
    Json::Value members;
    for (const TableBasic& member : record.members) {
      Json::Value item(Json::objectValue);
      WriteRecord(member, Parts{false, false}, item);
      members.append(std::move(item));
    }
    session["group_members"] = std::move(members);
    Json::Value messages;
    for (const TableBasic& message : record.messages) {
      Json::Value item(Json::objectValue);
      WriteRecord(message, Parts{full, full}, item);
      messages.append(std::move(item));
    }
    session["messages"] = std::move(messages);
    list.append(std::move(session));
  }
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

}  // namespace

Json::Value PackageWhatsAppStructsToJsonExtend(std::vector<ChatSessionInfoExtend>& sessions,
                                               WhatsAppExtendInfo& extra, int flag) {
  Json::Value root = SessionsDocument(sessions, flag, true);
  root["contact_info"] = RowsToJson(extra.contactInfo);
  root["group_change_info"] = RowsToJson(extra.groupChangeInfo);
  root["profile_info"] = RowsToJson(extra.profileInfo);
  root["push_name_info"] = RowsToJson(extra.pushNameInfo);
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
