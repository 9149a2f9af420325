-- The full-text index of the account's messages, where the companion
-- layer looks for deleted ones.
CREATE TABLE fts_username_id (usrName TEXT, usrid INTEGER PRIMARY KEY);
CREATE TABLE fts_message_table_0 (docid INTEGER PRIMARY KEY, usrid INTEGER, mesLocalId INTEGER,
  createTime INTEGER, content TEXT);
INSERT INTO fts_username_id VALUES ('wxid_ann', 1), ('20210101@chatroom', 2);
INSERT INTO fts_message_table_0 VALUES
  (1, 1, 1, 1609459200, 'Happy new year!'),
  (2, 1, 12, 1609470000, 'Did you get the agenda?');
