-- The account's chat sessions; ConStrRes1 names each session's folder,
-- whose last two components are the chat hash split after two characters.
CREATE TABLE SessionAbstract (UsrName TEXT, Status INTEGER, ConIntRes1 INTEGER, ConIntRes2 INTEGER,
  ConIntRes3 INTEGER, ConStrRes1 TEXT, ConStrRes2 TEXT, ConStrRes3 TEXT, CreateTime INTEGER,
  UnreadCount INTEGER);
INSERT INTO SessionAbstract (UsrName, Status, ConStrRes1, CreateTime, UnreadCount) VALUES
  ('wxid_ann', 0, '/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/session/data/a1/b2c3d4e5f60718293a4b5c6d7e8f90', 1609462800, 0),
  ('20210101@chatroom', 0, '/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/session/data/c0/ffee00112233445566778899aabbcc', 1609466400, 2),
  ('gh_weixinteam', 0, '/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/session/data/d1/d2d3d4d5d6d7d8d9dadbdcdddedfe0', 1609400000, 1),
  ('wxid_owner_sample', 0, '/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/session/data/e1/e2e3e4e5e6e7e8e9eaebecedeeeff0', 1609470000, 0),
  ('brandsessionholder', 0, '/3c7e1f2a9b8d4e6f0a1b2c3d4e5f6a7b/session/data/f1/f2f3f4f5f6f7f8f9fafbfcfdfeff00', 1609300000, 0);
