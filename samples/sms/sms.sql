-- sms.db as iOS 14 writes it (the tables and columns the reader uses).
-- Dates count nanoseconds since 2001-01-01 UTC.
BEGIN;
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
  service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
  state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT,
  account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT,
  group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
  replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT,
  attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT,
  account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER,
  is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0,
  is_read INTEGER DEFAULT 0, cache_roomnames TEXT, other_handle INTEGER DEFAULT 0,
  destination_caller_id TEXT);
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
  PRIMARY KEY (chat_id, message_id));
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
  created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT,
  transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT,
  total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB,
  attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0,
  ck_server_change_token_blob BLOB, ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL,
  sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_server_change_token_blob BLOB, sr_ck_record_id TEXT);
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
  attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);

INSERT INTO handle (ROWID, id, country, service) VALUES
  (1, '+12125550123', 'us', 'SMS'),
  (2, '+447700900123', 'gb', 'iMessage'),
  (3, 'grace@example.com', 'us', 'iMessage'),
  (4, '+14155550142', 'us', 'SMS');

INSERT INTO chat (ROWID, guid, style, chat_identifier, service_name, room_name, display_name) VALUES
  (1, 'SMS;-;+12125550123', 45, '+12125550123', 'SMS', NULL, ''),
  (2, 'iMessage;+;chat640213587', 43, 'chat640213587', 'iMessage', 'chat640213587', 'Bletchley'),
  (3, 'iMessage;-;ada@example.com', 45, 'ada@example.com', 'iMessage', NULL, '');

-- Chat 3 has no member row: its messages are read all the same.
INSERT INTO chat_handle_join VALUES (1, 1), (2, 1), (2, 2), (2, 3);

INSERT INTO message (ROWID, guid, text, handle_id, other_handle, service, error, date, is_from_me,
  is_read, attributedBody, destination_caller_id, cache_roomnames) VALUES
  (1, '6A1B2C3D-0001-4E5F-8A9B-0C1D2E3F4A01', 'Are we still on for Thursday?', 1, 0, 'SMS', 0,
   631152000000000000, 0, 1, NULL, '+15550100', NULL),
  (2, '6A1B2C3D-0002-4E5F-8A9B-0C1D2E3F4A02', 'Yes, here is how to get there', 0, 1, 'SMS', 0,
   631152060000000000, 1, 1, X'040B73747265616D747970656481E803', '+15550100', NULL),
  (3, '6A1B2C3D-0003-4E5F-8A9B-0C1D2E3F4A03', 'Welcome to the group', 2, 0, 'iMessage', 0,
   631238400000000000, 0, 1, NULL, '+15550100', 'chat640213587'),
  (4, '6A1B2C3D-0004-4E5F-8A9B-0C1D2E3F4A04', 'Photos from the weekend', 0, 3, '', 0,
   631238460000000000, 1, 1, NULL, '+15550100', 'chat640213587'),
  (5, '6A1B2C3D-0005-4E5F-8A9B-0C1D2E3F4A05', 'Reminder to self: bring the notes', 0, 0, 'iMessage', 0,
   631324800000000000, 1, 1, NULL, 'ada@example.com', NULL),
  (6, '6A1B2C3D-0006-4E5F-8A9B-0C1D2E3F4A06', 'Your parcel has been delivered', 4, 0, 'SMS', 0,
   631411200000000000, 0, 0, NULL, '+15550100', NULL);

INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES
  (1, 1, 631152000000000000), (1, 2, 631152060000000000), (2, 3, 631238400000000000),
  (2, 4, 631238460000000000), (3, 5, 631324800000000000);

INSERT INTO attachment (ROWID, guid, created_date, start_date, filename, uti, mime_type, transfer_state,
  is_outgoing, transfer_name, total_bytes, original_guid) VALUES
  (1, '8E1A52C0-6B0D-4D7A-9B7F-2A41C3D5E6F7', 631152059, 0,
   '~/Library/SMS/Attachments/4f/15/8E1A52C0-6B0D-4D7A-9B7F-2A41C3D5E6F7/directions.txt', 'public.plain-text',
   'text/plain', 5, 1, 'directions.txt', 65, '8E1A52C0-6B0D-4D7A-9B7F-2A41C3D5E6F7'),
  (2, 'B7C8D9E0-1111-4A2B-8C3D-4E5F60718293', 631238455, 0,
   '/var/mobile/Library/SMS/Attachments/0a/10/B7C8D9E0-1111-4A2B-8C3D-4E5F60718293/IMG_0412.HEIC', 'public.heic',
   'image/heic', 5, 1, 'IMG_0412.HEIC', 2415919104, 'B7C8D9E0-1111-4A2B-8C3D-4E5F60718293'),
  (3, 'C1D2E3F4-2222-4B3C-9D4E-5F6071829304', 631238456, 0,
   '~/Library/SMS/Attachments/2c/12/C1D2E3F4-2222-4B3C-9D4E-5F6071829304/IMG_0413.MOV', 'com.apple.quicktime-movie',
   'video/quicktime', 5, 1, 'IMG_0413.MOV', 1048576, 'C1D2E3F4-2222-4B3C-9D4E-5F6071829304');

INSERT INTO message_attachment_join VALUES (2, 1), (4, 2), (4, 3);
COMMIT;
