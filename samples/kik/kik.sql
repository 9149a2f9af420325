-- One Kik account's chat store: a one-to-one chat, a group with two
-- members, attachments (image, video, other), a system line, and messages
-- left outside any chat (no link row, a link row to a chat that is gone;
-- the link table also holds a row without a message).
-- Link tables carry this app version's entity numbers.
CREATE TABLE ZKIKUSER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZDISPLAYNAME VARCHAR, ZJID VARCHAR, ZUSERNAME VARCHAR);
CREATE TABLE ZKIKCHAT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZUSER INTEGER, ZLASTMESSAGE INTEGER, ZDATEUPDATED TIMESTAMP);
CREATE TABLE ZKIKMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZTYPE INTEGER, ZSTATE INTEGER, ZUSER INTEGER, ZTIMESTAMP TIMESTAMP, ZBODY VARCHAR, ZUID VARCHAR);
CREATE TABLE ZKIKATTACHMENT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,
  ZMESSAGE INTEGER, ZTYPE INTEGER, ZCONTENT VARCHAR);
CREATE TABLE Z_3MESSAGES (Z_3CHAT INTEGER, Z_5MESSAGES INTEGER, Z_FOK_5MESSAGES INTEGER,
  PRIMARY KEY (Z_3CHAT, Z_5MESSAGES));
CREATE TABLE Z_6MEMBERS (Z_6MEMBERS INTEGER, Z_6MEMBERSINVERSE INTEGER,
  PRIMARY KEY (Z_6MEMBERS, Z_6MEMBERSINVERSE));

INSERT INTO ZKIKUSER VALUES
  (1, 6, 1, 'Ada Lovelace', 'ada_l@talk.kik.com', 'ada_l'),
  (2, 6, 1, 'Alan Turing', 'alan_t@talk.kik.com', 'alan_t'),
  (3, 6, 1, 'Bletchley Crew', '1100234567890_g@groups.kik.com', NULL),
  (4, 6, 1, 'Grace Hopper', 'grace_h@talk.kik.com', 'grace_h'),
  (5, 6, 1, 'Charles Babbage', 'charles_b@talk.kik.com', 'charles_b');

INSERT INTO ZKIKCHAT VALUES
  (1, 3, 1, 1, 4, 631152600.5),
  (2, 3, 1, 3, 7, 631153200.0);

INSERT INTO Z_6MEMBERS VALUES (2, 3), (4, 3);

-- ZTYPE 1 received, 2 sent, 3 a system line; ZSTATE 2 delivered.
-- ZTIMESTAMP counts seconds from 2001-01-01.
INSERT INTO ZKIKMESSAGE VALUES
  (1, 5, 1, 1, 1, 1, 631152000.25, 'Hi there', 'u-1'),
  (2, 5, 1, 2, 2, 1, 631152060.0, 'Hello Ada', 'u-2'),
  (3, 5, 1, 1, 1, 1, 631152120.0, NULL, 'u-3'),
  (4, 5, 1, 2, 2, 1, 631152180.0, NULL, 'u-4'),
  (5, 5, 1, 1, 1, 2, 631153000.0, 'Welcome to the crew', 'u-5'),
  (6, 5, 1, 1, 1, 4, 631153060.0, NULL, 'u-6'),
  (7, 5, 1, 3, NULL, 4, 631153120.0, 'Grace joined', 'u-7'),
  (8, 5, 1, 1, 1, 5, 631154000.0, 'Are you there?', 'u-8'),
  (9, 5, 1, 1, 1, 5, 631154060.0, 'Hello?', 'u-9'),
  (10, 5, 1, 1, 1, 4, 631154120.0, 'From a chat that is gone', 'u-10');

-- ZTYPE 6 an image, 7 a video; 9 another card.
INSERT INTO ZKIKATTACHMENT VALUES
  (1, 4, 1, 3, 6, 'a1f0c3e2-1111-4b5c-9d8e-7f6a5b4c3d21'),
  (2, 4, 1, 6, 7, 'b2e1d4f3-2222-4c6d-8e9f-0a1b2c3d4e52'),
  (3, 4, 1, 4, 9, 'c3d2e5f4-3333-4d7e-9fa0-1b2c3d4e5f63');

INSERT INTO Z_3MESSAGES VALUES
  (1, 1, 1), (1, 2, 2), (1, 3, 3), (1, 4, 4),
  (2, 5, 1), (2, 6, 2), (2, 7, 3),
  (2, NULL, 4),
  (9, 10, 1);
