// WeChat stores for the reader, filter and driver tests: the tables of the
// session store (session/session.db), the chat store (DB/MM.sqlite) and the
// contact store (DB/WCDB_Contact.sqlite) as the app creates them, and SQL
// literals of the remark and member-list records of the Friend table.
#ifndef BRINDLE_TESTS_EXTRACT_CHAT_WECHAT_STORE_FIXTURE_H
#define BRINDLE_TESTS_EXTRACT_CHAT_WECHAT_STORE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace wechatfixture {

inline constexpr char kSessionSchema[] = R"sql(
  CREATE TABLE SessionAbstract (UsrName TEXT, Status INTEGER, ConIntRes1 INTEGER, ConIntRes2 INTEGER,
    ConIntRes3 INTEGER, ConStrRes1 TEXT, ConStrRes2 TEXT, ConStrRes3 TEXT, CreateTime INTEGER,
    UnreadCount INTEGER);
)sql";

inline constexpr char kContactSchema[] = R"sql(
  CREATE TABLE Friend (userName TEXT PRIMARY KEY, type INTEGER DEFAULT 0, certificationFlag INTEGER DEFAULT 0,
    imgStatus INTEGER DEFAULT 0, encodeUserName TEXT, dbContactLocal BLOB, dbContactOther BLOB,
    dbContactRemark BLOB, dbContactHeadImage BLOB, dbContactProfile BLOB, dbContactSocial BLOB,
    dbContactChatRoom BLOB, dbContactBrand BLOB, dbContactEncryptSecret BLOB);
)sql";

// One chat table of the chat store.
inline std::string ChatTable(const std::string& chatHash) {
  return "CREATE TABLE Chat_" + chatHash +
         " (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT,"
         " MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0,"
         " ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);\n";
}

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A base-128 varint, least significant group first.
inline std::string Varint(uint64_t value) {
  std::string out;
  do {
    unsigned char b = value & 0x7F;
    value >>= 7;
    out += static_cast<char>(value ? b | 0x80 : b);
  } while (value);
  return out;
}

// A record whose first field (tag 0x0A) is `text`, followed by `rest`.
inline std::string FieldRecord(const std::string& text, const std::string& rest = "") {
  return "\x0A" + Varint(text.size()) + text + rest;
}

inline std::string BlobLiteral(const std::string& bytes) { return "X'" + Hex(bytes) + "'"; }

// The remark record of a contact named `name` (empty: no name of its own),
// with a second field as the app writes the alias.
inline std::string Remark(const std::string& name) { return BlobLiteral(FieldRecord(name, "\x12\x03" "ali")); }

// The member-list record of a group.
inline std::string ChatRoom(const std::vector<std::string>& members) {
  std::string list;
  for (size_t i = 0; i < members.size(); ++i) list += (i ? ";" : "") + members[i];
  return BlobLiteral(FieldRecord(list));
}

}  // namespace wechatfixture

#endif  // BRINDLE_TESTS_EXTRACT_CHAT_WECHAT_STORE_FIXTURE_H
