-- One Line account's chat store (Line.sqlite): a one-to-one chat with Ada
-- holding every message kind, a room of Grace and Alan, the group
-- "Bletchley", and Eve, a user in no chat. The metadata of the video, the
-- calls, the card and the file are keyed archives, written here as XML
-- property lists (the app writes the binary form; both read alike).
-- Z_1MEMBERS is another join table; Z_3MEMBERS links chats and users.
CREATE TABLE ZCHAT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZTYPE INTEGER, ZMID VARCHAR,
  ZALERT INTEGER, ZE2EECONTENTTYPES INTEGER, ZENABLE INTEGER, ZLASTRECEIVEDMESSAGEID VARCHAR, ZLIVE INTEGER,
  ZREADUPTOMESSAGEID VARCHAR, ZREADUPTOMESSAGEIDSYNCED VARCHAR, ZSESSIONID INTEGER, ZSORTORDER INTEGER,
  ZUNREAD INTEGER, ZMETADATA BLOB, ZEXPIREINTERVAL INTEGER, ZLASTUPDATED TIMESTAMP, ZINPUTTEXT VARCHAR,
  ZINVITERMID VARCHAR, ZLASTMESSAGE VARCHAR, ZSKIN BLOB);
CREATE TABLE ZUSER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMID VARCHAR, ZNAME VARCHAR,
  ZADDRESSBOOKNAME VARCHAR, ZPICTUREURL VARCHAR, ZCREATEDTIME TIMESTAMP, ZSTATUSUPDATEDAT TIMESTAMP,
  ZBLOCKING INTEGER, ZCAPABILITIES INTEGER, ZCONTACTTYPE INTEGER, ZFAVORITEORDER INTEGER,
  ZFRIENDREQUESTSTATUS INTEGER, ZISFRIEND INTEGER, ZISHIDDEN INTEGER, ZISINADDRESSBOOK INTEGER,
  ZISRECOMMENDED INTEGER, ZISREMOVED INTEGER, ZISUNREGISTERED INTEGER, ZISVIEWED INTEGER,
  ZMYHOMECAPABLE INTEGER, ZUSERTYPE INTEGER, ZVIDEOCALLCAPABLE INTEGER, ZVOICECALLCAPABLE INTEGER,
  ZCOUNTRY VARCHAR, ZCUSTOMNAME VARCHAR, ZPICTURESTATUS VARCHAR, ZPROFILEIMAGE VARCHAR,
  ZRECOMMENDPARAMS VARCHAR, ZSORTABLENAME VARCHAR, ZSTATUSMESSAGE VARCHAR, ZE2EEPUBLICKEYCHAIN BLOB,
  ZPUBLICKEYCHAIN BLOB);
CREATE TABLE ZGROUP (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID VARCHAR, ZNAME VARCHAR,
  ZCREATEDTIME TIMESTAMP, ZFAVORITEORDER INTEGER, ZISACCEPTED INTEGER, ZISPREVENTLINKINVITATION INTEGER,
  ZISVIEWED INTEGER, ZCREATOR INTEGER, ZPICTURESTATUS VARCHAR, ZLINKINVITATION VARCHAR);
CREATE TABLE ZMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCHAT INTEGER,
  ZSENDER INTEGER, ZID VARCHAR, ZTEXT VARCHAR, ZCONTENTTYPE INTEGER, ZTIMESTAMP INTEGER,
  ZSENDSTATUS INTEGER, ZCONTENTMETADATA BLOB, ZREADCOUNT INTEGER, ZLATITUDE FLOAT, ZLONGITUDE FLOAT,
  ZMESSAGETYPE VARCHAR, ZTHUMBNAIL BLOB);
CREATE TABLE Z_1MEMBERS (CHATSX INTEGER, Z_1MEMBERS INTEGER);
CREATE TABLE Z_3MEMBERS (Z_3CHATS INTEGER, Z_11MEMBERS INTEGER, PRIMARY KEY (Z_3CHATS, Z_11MEMBERS));

INSERT INTO ZUSER (Z_PK, Z_ENT, Z_OPT, ZMID, ZNAME, ZADDRESSBOOKNAME, ZPICTUREURL, ZCREATEDTIME, ZISFRIEND) VALUES
  (1, 11, 3, 'u_ada', 'Ada', 'Ada Lovelace', '/p/u_ada', 600000000, 1),
  (2, 11, 1, 'u_grace', 'Grace', NULL, NULL, NULL, 1),
  (3, 11, 1, 'u_alan', 'Alan', NULL, NULL, NULL, 1),
  (4, 11, 1, 'u_eve', 'Eve', NULL, NULL, NULL, 0);
INSERT INTO ZCHAT (Z_PK, Z_ENT, Z_OPT, ZTYPE, ZMID, ZALERT, ZUNREAD, ZLASTMESSAGE) VALUES
  (1, 3, 9, 0, 'u_ada', 1, 0, 'minutes.txt'),
  (2, 3, 1, 1, 'r_lunch', 1, 1, 'tomorrow?'),
  (3, 3, 1, 2, 'g_bletchley', 1, 0, NULL);
INSERT INTO ZGROUP (Z_PK, Z_ENT, Z_OPT, ZID, ZNAME, ZCREATEDTIME, ZISACCEPTED) VALUES
  (1, 5, 1, 'g_bletchley', 'Bletchley', 610000000, 1);
INSERT INTO Z_1MEMBERS VALUES (1, 4);
INSERT INTO Z_3MEMBERS VALUES (1, 1), (2, 2), (2, 3), (3, 2), (3, 3);

-- ZCONTENTTYPE: 0 text, 1 image, 2 video, 3 voice (length in ZLATITUDE),
-- 6 call, 7 location, 13 contact card, 14 file, 100 sticker. ZTIMESTAMP in
-- milliseconds; message 2 has the 19-digit form.
INSERT INTO ZMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHAT, ZSENDER, ZID, ZTEXT, ZCONTENTTYPE, ZTIMESTAMP, ZSENDSTATUS,
  ZLATITUDE, ZCONTENTMETADATA) VALUES
  (1, 9, 1, 1, 1, '10001', 'Hello from Line', 0, 1609459200000, 0, NULL, NULL),
  (2, 9, 1, 1, NULL, '10002', 'Hello Ada', 0, 1234564618672894789, 2, NULL, NULL),
  (3, 9, 1, 1, 1, '10003', NULL, 1, 1609459320000, 0, NULL, NULL),
  (4, 9, 1, 1, NULL, '10004', NULL, 2, 1609459380000, 2, NULL,
   CAST('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict><key>$objects</key><array><string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict></array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>7</integer></dict></array></dict><string>UIImagePickerControllerReferenceURL</string><string>DURATION</string><dict><key>NS.base</key><dict><key>CF$UID</key><integer>0</integer></dict><key>NS.relative</key><dict><key>CF$UID</key><integer>5</integer></dict><key>$class</key><dict><key>CF$UID</key><integer>6</integer></dict></dict><string>file:///var/mobile/Media/DCIM/100APPLE/IMG_0042.MOV</string><dict><key>$classname</key><string>NSURL</string><key>$classes</key><array><string>NSURL</string><string>NSObject</string></array></dict><string>17</string></array></dict></plist>' AS BLOB)),
  (5, 9, 1, 1, 1, '10005', NULL, 3, 1609459440000, 0, 8.4, NULL),
  (6, 9, 1, 1, NULL, '10006', NULL, 6, 1609459500000, 2, NULL,
   CAST('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict><key>$objects</key><array><string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>5</integer></dict><dict><key>CF$UID</key><integer>6</integer></dict><dict><key>CF$UID</key><integer>7</integer></dict><dict><key>CF$UID</key><integer>8</integer></dict></array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>9</integer></dict><dict><key>CF$UID</key><integer>10</integer></dict><dict><key>CF$UID</key><integer>11</integer></dict><dict><key>CF$UID</key><integer>12</integer></dict><dict><key>CF$UID</key><integer>13</integer></dict><dict><key>CF$UID</key><integer>14</integer></dict><dict><key>CF$UID</key><integer>15</integer></dict></array></dict><string>TYPE</string><string>RESULT</string><string>DURATION</string><string>VERSION</string><string>CAUSE</string><string>ORGCALLID</string><string>NOTE</string><string>AUDIO</string><string>INFO</string><string>65</string><string>1</string><string>0</string><string>1001</string><string>none</string></array></dict></plist>' AS BLOB)),
  (7, 9, 1, 1, 1, '10007', NULL, 13, 1609459560000, 0, NULL,
   CAST('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict><key>$objects</key><array><string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict></array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>5</integer></dict></array></dict><string>displayName</string><string>mid</string><string>Grace Hopper</string><string>u_grace</string></array></dict></plist>' AS BLOB)),
  (8, 9, 1, 1, 1, '10008', NULL, 14, 1609459620000, 0, NULL,
   CAST('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict><key>$objects</key><array><string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict><dict><key>CF$UID</key><integer>4</integer></dict></array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>5</integer></dict><dict><key>CF$UID</key><integer>6</integer></dict><dict><key>CF$UID</key><integer>7</integer></dict></array></dict><string>FILE_NAME</string><string>FILE_SIZE</string><string>FILE_EXPIRE</string><string>minutes.txt</string><string>26</string><string>1700000000</string></array></dict></plist>' AS BLOB)),
  (9, 9, 1, 1, 1, '10009', NULL, 7, 1609459680000, 0, 51.997, NULL),
  (10, 9, 1, 1, NULL, '10010', NULL, 100, 1609459740000, 2, NULL, NULL),
  (11, 9, 1, 2, 2, '10011', 'tomorrow?', 0, 1609462800000, 0, NULL, NULL),
  (12, 9, 1, 3, 3, '10012', NULL, 6, 1609466400000, 0, NULL,
   CAST('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict><key>$objects</key><array><string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>5</integer></dict><dict><key>CF$UID</key><integer>6</integer></dict><dict><key>CF$UID</key><integer>7</integer></dict><dict><key>CF$UID</key><integer>8</integer></dict><dict><key>CF$UID</key><integer>9</integer></dict></array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>10</integer></dict><dict><key>CF$UID</key><integer>11</integer></dict><dict><key>CF$UID</key><integer>12</integer></dict><dict><key>CF$UID</key><integer>13</integer></dict><dict><key>CF$UID</key><integer>14</integer></dict><dict><key>CF$UID</key><integer>15</integer></dict><dict><key>CF$UID</key><integer>16</integer></dict><dict><key>CF$UID</key><integer>17</integer></dict></array></dict><string>GROUP_ID</string><string>A1</string><string>RESULT</string><string>VERSION</string><string>CAUSE</string><string>DURATION</string><string>TYPE</string><string>ID</string><string>g_bletchley</string><string>x</string><string>INFO</string><string>1</string><string>0</string><string>120</string><string>VIDEO</string><string>42</string></array></dict></plist>' AS BLOB));
