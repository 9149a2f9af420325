-- The account's messages: one table Chat_<chat hash> per session.
-- CreateTime is in Unix seconds; Des is 0 for a message the owner sent and
-- 1 for one received; a received group message starts "<sender>:\n".
CREATE TABLE Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 (TableVer INTEGER DEFAULT 1,
  MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0,
  Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);
CREATE TABLE Chat_c0ffee00112233445566778899aabbcc (TableVer INTEGER DEFAULT 1,
  MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0,
  Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);
CREATE TABLE Chat_e1e2e3e4e5e6e7e8e9eaebecedeeeff0 (TableVer INTEGER DEFAULT 1,
  MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0,
  Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);
CREATE TABLE Chat_d1d2d3d4d5d6d7d8d9dadbdcdddedfe0 (TableVer INTEGER DEFAULT 1,
  MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0,
  Message TEXT, Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER);

INSERT INTO Chat_a1b2c3d4e5f60718293a4b5c6d7e8f90 (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) VALUES
  (1, 9001, 1609459200, 'Happy new year!', 5, 1, 0),
  (2, 9002, 1609459260, 'Happy new year, Sam! See you at 10:30', 4, 1, 1),
  (3, 9003, 1609459320, '<msg><img aeskey="6b1c" cdnthumblength="2048" length="20480" hdlength="81920"/></msg>', 4, 3, 1),
  (4, 9004, 1609459380, '<msg><voicemsg endflag="1" length="4096" voicelength="3600" forwardflag="0"/></msg>', 5, 34, 0),
  (5, 9005, 1609459440, '<msg><location x="31.2304" y="121.4737" scale="16" label="People''s Square, Shanghai" poiname="People''s Square"/></msg>', 4, 48, 1),
  (6, 9006, 1609459500, '<msg><appmsg appid="" sdkver="0"><title>Lunar new year menu</title><des>Dumplings and more</des><type>5</type><url>https://example.com/menu</url></appmsg></msg>', 4, 49, 1),
  (7, 9007, 1609459560, '<msg><appmsg appid="" sdkver="0"><title>agenda.txt</title><des>33 B</des><type>6</type><appattach><totallen>33</totallen><fileext>txt</fileext></appattach></appmsg></msg>', 4, 49, 1),
  (8, 9008, 1609459620, '<msg><appmsg appid="" sdkver=""><title><![CDATA[Transfer]]></title><type>2000</type><wcpayinfo><paysubtype>1</paysubtype><feedesc><![CDATA[¥20.00]]></feedesc><pay_memo><![CDATA[lunch]]></pay_memo></wcpayinfo></appmsg></msg>', 5, 49, 0),
  (9, 9009, 1609459680, '<voipinvitemsg><roomid>4711</roomid><key>1</key><status>2</status><invitetype>0</invitetype></voipinvitemsg><voipextinfo><recvtime>1609459680</recvtime></voipextinfo><voiplocalinfo><wordingtype>4</wordingtype><duration>95</duration></voiplocalinfo>', 5, 50, 0),
  (10, 9010, 1609459740, '<msg><emoji fromusername="wxid_ann" tousername="wxid_owner_sample" type="2" md5="5d41402abc4b2a76" len="1024"/></msg>', 4, 47, 1),
  (11, 9011, 1609459800, 'look at <b>this</b>', 4, 1, 1),
  (12, 9012, 1609470000, 'Did you get the agenda?', 5, 1, 0);

INSERT INTO Chat_c0ffee00112233445566778899aabbcc (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) VALUES
  (1, 9101, 1609462800, 'wxid_ann:' || char(10) || 'see you at 10:30', 4, 1, 1),
  (2, 9102, 1609462860, 'wxid_bob:' || char(10) || '<msg><img length="1024" hdlength="4096"/></msg>', 4, 3, 1),
  (3, 9103, 1609462920, 'On my way: 5 min', 5, 1, 0),
  (4, 9104, 1609462980, '<sysmsg type="sysmsgtemplate"><sysmsgtemplate><content_template type="tmpl_type_profile"><plain><![CDATA[]]></plain><template><![CDATA["$username$" recalled a message]]></template><link_list><link name="username" type="link_profile"><memberlist><member><username><![CDATA[wxid_bob]]></username><nickname><![CDATA[Bob]]></nickname></member></memberlist></link></link_list></content_template></sysmsgtemplate></sysmsg>', 4, 10002, 1),
  (5, 9105, 1609463040, 'wxid_bob:' || char(10) || 'Thanks!', 4, 1, 1);

INSERT INTO Chat_e1e2e3e4e5e6e7e8e9eaebecedeeeff0 (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) VALUES
  (1, 9201, 1609470000, 'Note to self: buy milk', 5, 1, 0);

INSERT INTO Chat_d1d2d3d4d5d6d7d8d9dadbdcdddedfe0 (MesLocalID, MesSvrID, CreateTime, Message, Status, Type, Des) VALUES
  (1, 9301, 1609400000, 'Welcome to WeChat', 4, 1, 1);
