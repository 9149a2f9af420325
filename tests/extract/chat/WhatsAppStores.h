// The tables of the WhatsApp chat store and address book, current (those of
// the sample stores) and older; tests add rows.
#ifndef BRINDLE_TESTS_EXTRACT_CHAT_WHATSAPP_STORES_H
#define BRINDLE_TESTS_EXTRACT_CHAT_WHATSAPP_STORES_H

#include <string>

#include "kit/TestKit.h"

namespace whatsapp_stores {

// `sql` as one transaction: a store builds with one sync, not one per
// statement.
inline std::string InOneTransaction(const std::string& sql) { return "BEGIN;" + sql + "COMMIT;"; }

// The tables of a sample store of samples/whatsapp (ChatStorage.sql,
// ContactsV2.sql): all its text before the first INSERT.
inline std::string SampleSchema(const char* file) {
  const std::string sql = kit::ReadFile(kit::SourcePath(std::string("samples/whatsapp/") + file));
  size_t rows = sql.find("\nINSERT");
  return rows == std::string::npos ? sql : sql.substr(0, rows + 1);
}

// ChatStorage.sqlite, as the phone's Core Data store declares it.
inline std::string ChatSchema() { return SampleSchema("ChatStorage.sql"); }

// ContactsV2.sqlite.
inline std::string ContactsSchema() { return SampleSchema("ContactsV2.sql"); }

// The chat store of older app versions (before the shared container).
inline constexpr char kOlderChatSchema[] = R"sql(
CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZMESSAGECOUNTER INTEGER, ZUNREADCOUNT INTEGER, ZGROUPINFO INTEGER, ZLASTMESSAGE INTEGER,
  ZLASTMESSAGEDATE TIMESTAMP, ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR);
CREATE TABLE ZWAGROUPINFO (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZCHATSESSION INTEGER, ZCREATIONDATE TIMESTAMP, ZOWNERJID VARCHAR);
CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZISACTIVE INTEGER, ZISADMIN INTEGER, ZCHATSESSION INTEGER, ZCONTACTNAME VARCHAR,
  ZMEMBERJID VARCHAR);
CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZGROUPEVENTTYPE INTEGER, ZISFROMME INTEGER, ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER,
  ZCHATSESSION INTEGER, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEDATE TIMESTAMP,
  ZFROMJID VARCHAR, ZPUSHNAME VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR);
CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZMESSAGE INTEGER, ZFILESIZE INTEGER, ZAUTHORNAME VARCHAR, ZMEDIALOCALPATH VARCHAR,
  ZVCARDNAME VARCHAR, ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR);
)sql";

}  // namespace whatsapp_stores

#endif  // BRINDLE_TESTS_EXTRACT_CHAT_WHATSAPP_STORES_H
