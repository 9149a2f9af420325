-- The account's contacts. dbContactRemark and dbContactChatRoom hold
-- records whose byte 0 is a field tag and byte 1 the first field's length:
-- the display name, or for a group without one (length 0) the member list.
CREATE TABLE Friend (userName TEXT PRIMARY KEY, type INTEGER DEFAULT 0, certificationFlag INTEGER DEFAULT 0,
  imgStatus INTEGER DEFAULT 0, encodeUserName TEXT, dbContactLocal BLOB, dbContactOther BLOB,
  dbContactRemark BLOB, dbContactHeadImage BLOB, dbContactProfile BLOB, dbContactSocial BLOB,
  dbContactChatRoom BLOB, dbContactBrand BLOB, dbContactEncryptSecret BLOB);
INSERT INTO Friend (userName, type, dbContactRemark, dbContactChatRoom) VALUES
  ('wxid_ann', 3, X'0A03416E6E1203616E6E', NULL),
  ('wxid_bob', 3, X'0A03426F62', NULL),
  ('wxid_owner_sample', 3, X'0A0953616D204F776E6572', NULL),
  ('20210101@chatroom', 2, X'0A00',
   X'0A23777869645F616E6E3B777869645F626F623B777869645F6F776E65725F73616D706C65'),
  ('gh_weixinteam', 24, X'0A045465616D', NULL);
