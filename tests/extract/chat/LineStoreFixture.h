// Line chat stores (Line.sqlite) and message metadata (keyed archives) for
// the Line reader, document and driver tests.
#ifndef BRINDLE_TESTS_EXTRACT_CHAT_LINE_STORE_FIXTURE_H
#define BRINDLE_TESTS_EXTRACT_CHAT_LINE_STORE_FIXTURE_H

#include <string>
#include <vector>

#include "kit/PListFiles.h"
#include "kit/TestKit.h"

namespace linefixture {

// The tables the reader touches, with the columns of the app's Core Data
// model (those of the sample store). Each column the queries name
// unqualified stands in one table only. Z_1MEMBERS is a decoy join table
// (its first column begins with "CHATS"); Z_3MEMBERS joins chats (Z_3CHATS)
// and users (Z_11MEMBERS).
inline std::string Schema() { return kit::SampleSchema("line/Line.sql"); }

// Users: 1 Ada and 2 Ben share the one-to-one chat 1 (two membership rows);
// 3 Cy and 4 Dee are in the room 3; 5 Eve and 6 Fay are in no chat.
// Chats: 1 one-to-one (Ada, Ben); 2 one-to-one without membership; 3 room
// of Cy and Dee; 4 room without members; 5 the group "Team" (mid g_team).
// The membership row (5, NULL) would hide every user from a plain NOT IN.
// ZGROUP 2 ("Orphans") has no chat and is not read.
inline const char kRows[] = R"sql(
  INSERT INTO ZUSER (Z_PK, Z_ENT, Z_OPT, ZMID, ZNAME, ZADDRESSBOOKNAME, ZPICTUREURL, ZCREATEDTIME, ZISFRIEND) VALUES
    (1, 11, 3, 'u_ada', 'Ada', 'Ada Lovelace', '/pic/ada', 600000000, 1),
    (2, 11, 1, 'u_ben', 'Ben', NULL, NULL, NULL, 1),
    (3, 11, 1, 'u_cy', 'Cy', NULL, NULL, NULL, 0),
    (4, 11, 1, 'u_dee', 'Dee', NULL, NULL, NULL, 0),
    (5, 11, 1, 'u_eve', 'Eve', NULL, NULL, NULL, 0),
    (6, 11, 1, 'u_fay', 'Fay', 'Fay F.', NULL, NULL, 0);
  INSERT INTO ZCHAT (Z_PK, Z_ENT, Z_OPT, ZTYPE, ZMID, ZALERT, ZUNREAD, ZLASTMESSAGE) VALUES
    (1, 3, 7, 0, 'u_ada', 1, 2, 'see you'),
    (2, 3, 1, 0, 'u_gone', 0, 0, NULL),
    (3, 3, 1, 1, 'r_room', 0, 0, NULL),
    (4, 3, 1, 1, 'r_empty', 0, 0, NULL),
    (5, 3, 1, 2, 'g_team', 1, 0, NULL);
  INSERT INTO ZGROUP (Z_PK, Z_ENT, Z_OPT, ZID, ZNAME, ZCREATEDTIME, ZISACCEPTED) VALUES
    (1, 5, 1, 'g_team', 'Team', 610000000, 1),
    (2, 5, 1, 'g_orphan', 'Orphans', NULL, 0);
  INSERT INTO Z_1MEMBERS VALUES (1, 5), (1, 6);
  INSERT INTO Z_3MEMBERS VALUES (1, 1), (1, 2), (3, 3), (3, 4), (5, NULL);
  INSERT INTO ZMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, ZTEXT, ZCONTENTTYPE, ZTIMESTAMP, ZSENDSTATUS) VALUES
    (1, 9, 1, 1, 1, '100', 'hello', 0, 1609459200000, 3),
    (2, 9, 1, 1, NULL, '101', 'hi Ada', 0, 1609459260000, 2),
    (3, 9, 1, 2, NULL, '102', 'anyone?', 0, 1609459320000, 2),
    (4, 9, 1, 3, 3, '103', 'room talk', 0, 1609459380000, 0),
    (5, 9, 1, 5, 2, '104', 'team talk', 0, 1609459440000, 0);
)sql";

inline std::string Store() { return Schema() + kRows; }

// ZMESSAGE as a view whose ZTEXT fails to compute (integer overflow) for
// the messages of `chat`: a step that fails for that chat only.
inline std::string FailingMessagesOf(int chat) {
  return "ALTER TABLE ZMESSAGE RENAME TO ZMESSAGE_ROWS;"
         "CREATE VIEW ZMESSAGE AS SELECT Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, CASE WHEN ZCHAT = " +
         std::to_string(chat) +
         " THEN abs(-9223372036854775807 - ZCHAT / ZCHAT) ELSE ZTEXT END AS ZTEXT, ZCONTENTTYPE, ZTIMESTAMP, "
         "ZSENDSTATUS, ZCONTENTMETADATA, ZREADCOUNT, ZLATITUDE, ZLONGITUDE, ZMESSAGETYPE, ZTHUMBNAIL "
         "FROM ZMESSAGE_ROWS;";
}

// Bytes as an SQL blob literal.
inline std::string BlobLiteral(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out + "'";
}

// Keyed archives, written as XML and converted to the binary form the app
// stores.
inline std::string Uid(int index) {
  return "<dict><key>CF$UID</key><integer>" + std::to_string(index) + "</integer></dict>";
}

inline std::string String(const std::string& text) { return "<string>" + text + "</string>"; }

// An archived dictionary: "$objects" is $null, the root (keys at
// `keys`, values at `values`), then `rest` from index 2 on.
inline std::string Archive(const std::vector<int>& keys, const std::vector<int>& values,
                           const std::vector<std::string>& rest) {
  std::string root = "<dict><key>NS.keys</key><array>";
  for (int k : keys) root += Uid(k);
  root += "</array><key>NS.objects</key><array>";
  for (int v : values) root += Uid(v);
  root += "</array></dict>";
  std::string body =
      "<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer>"
      "<key>$top</key><dict><key>root</key>" + Uid(1) + "</dict><key>$objects</key><array>" +
      String("$null") + root;
  for (const std::string& o : rest) body += o;
  return kit::XmlPlistToBinary(kit::PlistXml(body + "</array></dict>"));
}

// Strings only, from index 2 on ("" fillers stand for other objects).
inline std::string StringArchive(const std::vector<std::string>& strings) {
  std::vector<std::string> rest;
  for (const std::string& s : strings) rest.push_back(String(s));
  return Archive({}, {}, rest);
}

// A video picked from the camera roll: the reference URL (an NSURL whose
// NS.relative names the text at 5) and its duration.
inline std::string VideoArchive(const std::string& url, const std::string& duration = "17") {
  return Archive({2, 3}, {4, 7},
                 {String("UIImagePickerControllerReferenceURL"), String("DURATION"),
                  "<dict><key>NS.base</key>" + Uid(0) + "<key>NS.relative</key>" + Uid(5) +
                      "<key>$class</key>" + Uid(6) + "</dict>",
                  String(url),
                  "<dict><key>$classname</key><string>NSURL</string><key>$classes</key><array>"
                  "<string>NSURL</string><string>NSObject</string></array></dict>",
                  String(duration)});
}

// A call: kind and duration at 9 and 11 (one-to-one) or 16 and 15 (group).
inline std::string CallArchive(const std::string& kind, const std::string& duration, bool group) {
  std::vector<std::string> strings(15, "x");  // indexes 2 to 16
  strings[(group ? 16 : 9) - 2] = kind;
  strings[(group ? 15 : 11) - 2] = duration;
  return StringArchive(strings);
}

// A contact card {displayName, mid}: the name two places after its key.
inline std::string CardArchive(const std::string& name) {
  return Archive({2, 3}, {4, 5}, {String("displayName"), String("mid"), String(name), String("u_card")});
}

// A file {FILE_NAME, FILE_SIZE, FILE_EXPIRE}: each value three after its key.
inline std::string FileArchive(const std::string& name, const std::string& size) {
  return Archive({2, 3, 4}, {5, 6, 7},
                 {String("FILE_NAME"), String("FILE_SIZE"), String("FILE_EXPIRE"), String(name), String(size),
                  String("1700000000")});
}

}  // namespace linefixture

#endif  // BRINDLE_TESTS_EXTRACT_CHAT_LINE_STORE_FIXTURE_H
