// Messages stores (sms.db) for the reader, document and driver tests, in
// the three shapes of the attachment table the reader knows.
#ifndef BRINDLE_TESTS_EXTRACT_SYSTEM_SMS_STORE_FIXTURE_H
#define BRINDLE_TESTS_EXTRACT_SYSTEM_SMS_STORE_FIXTURE_H

#include <string>

namespace smsfixture {

enum class Shape {
  kCurrent,           // message.destination_caller_id; every attachment column
  kCurrentOldAttach,  // destination_caller_id, but only the oldest attachment columns
  kMiddle,            // no destination_caller_id; the middle attachment columns
  kOldest,            // no destination_caller_id; only the oldest attachment columns
};

inline std::string Schema(Shape shape) {
  bool callerId = shape == Shape::kCurrent || shape == Shape::kCurrentOldAttach;
  std::string sql = R"sql(
    CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
      service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
    CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
      state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT,
      account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT,
      group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER);
    CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
      handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
    CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
      message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
      PRIMARY KEY (chat_id, message_id));
    CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
      attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
    CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
      replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT,
      attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT,
      error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER,
      is_from_me INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, cache_roomnames TEXT)sql";
  sql += callerId ? ", destination_caller_id TEXT);\n" : ");\n";
  const char* oldest =
      "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,"
      " created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT,"
      " transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT,"
      " total_bytes INTEGER DEFAULT 0";
  sql += oldest;
  if (shape == Shape::kMiddle || shape == Shape::kCurrent) {
    sql += ", is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB, attribution_info BLOB,"
           " hide_attachment INTEGER DEFAULT 0";
  }
  if (shape == Shape::kCurrent) {
    sql += ", ck_sync_state INTEGER DEFAULT 0, ck_server_change_token_blob BLOB, ck_record_id TEXT,"
           " original_guid TEXT, sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_server_change_token_blob BLOB,"
           " sr_ck_record_id TEXT";
  }
  sql += ");\n";
  return sql;
}

// Handles: 1 a phone, 2 an e-mail address, 3 a foreign phone.
// Chats: 1 one-to-one with handle 1; 2 the group "Family" with all three;
// 3 a chat without any chat_handle_join row.
// Messages: 1 (chat 1, with an attributed body), 2 (chat 1, sent through
// other_handle 2 with an empty service, two attachments), 3 (chat 2, an
// attachment without its row), 4 (chat 3), 5 (no chat, an attachment with
// a 64-bit id), 6 (no chat, a handle without its row).
inline std::string Rows(Shape shape) {
  bool callerId = shape == Shape::kCurrent || shape == Shape::kCurrentOldAttach;
  std::string sql = R"sql(
    INSERT INTO handle (ROWID, id, service) VALUES (1, '+12125550123', 'SMS'),
      (2, 'friend@example.com', 'iMessage'), (3, '+447700900123', 'iMessage');
    INSERT INTO chat (ROWID, guid, chat_identifier, display_name, room_name) VALUES
      (1, 'SMS;-;+12125550123', '+12125550123', '', NULL),
      (2, 'iMessage;+;chat123456', 'chat123456', 'Family', 'chat123456'),
      (3, 'iMessage;-;self', 'self@example.com', 'Notes', '');
    INSERT INTO chat_handle_join VALUES (1, 1), (2, 1), (2, 2), (2, 3);
    INSERT INTO message (ROWID, guid, text, handle_id, other_handle, service, error, date, is_from_me,
                         attributedBody) VALUES
      (1, 'M1', 'Hello', 1, 0, 'SMS', 0, 600000000000000000, 0, X'0102FF'),
      (2, 'M2', 'Photos', 0, 2, '', 0, 600000060, 1, NULL),
      (3, 'M3', 'group hi', 3, 0, 'iMessage', 22, 600000120, 0, NULL),
      (4, 'M4', 'note to self', 0, 0, 'iMessage', 0, 600000180, 1, NULL),
      (5, 'M5', 'lost', 2, 0, 'iMessage', 0, 600000240, 0, NULL),
      (6, 'M6', 'nobody', 99, 0, 'SMS', 0, 600000300, 0, NULL);
    INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 1), (1, 2), (2, 3), (3, 4);
    INSERT INTO attachment (ROWID, guid, created_date, start_date, filename, uti, mime_type, transfer_state,
                            is_outgoing, user_info, transfer_name, total_bytes) VALUES
      (1, 'A1', 600000061, 600000062, '~/Library/SMS/Attachments/ab/01/A1/IMG_0001.JPG', 'public.jpeg',
       'image/jpeg', 5, 1, X'AABB', 'IMG_0001.JPG', 3000000000),
      (2, 'A2', 0, 0, '/var/mobile/Library/SMS/Attachments/cd/02/A2/clip.mov', 'com.apple.quicktime-movie',
       'video/quicktime', 5, 1, NULL, 'clip.mov', 12),
      (4294967301, 'A3', 0, 0, 'nofolder', NULL, NULL, 0, 0, NULL, 'readme', 0);
    INSERT INTO message_attachment_join VALUES (2, 1), (2, 2), (3, 44), (5, 4294967301);
  )sql";
  if (callerId) sql += "UPDATE message SET destination_caller_id = '+15550000' WHERE ROWID = 1;\n";
  if (shape == Shape::kCurrent) {
    sql += "UPDATE attachment SET ck_record_id = 'CK1', original_guid = 'OA1', is_sticker = 1,"
           " ck_sync_state = 3, sticker_user_info = X'01' WHERE ROWID = 1;\n";
  }
  if (shape == Shape::kMiddle) sql += "UPDATE attachment SET hide_attachment = 1, is_sticker = 1 WHERE ROWID = 1;\n";
  return sql;
}

// One transaction: the store is built without a sync per statement.
inline std::string Store(Shape shape) { return "BEGIN;\n" + Schema(shape) + Rows(shape) + "COMMIT;\n"; }

}  // namespace smsfixture

#endif  // BRINDLE_TESTS_EXTRACT_SYSTEM_SMS_STORE_FIXTURE_H
