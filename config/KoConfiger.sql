-- The configuration database shipped beside the library (KoConfiger.db).
-- The build turns this text into the database with the sqlite3 shell.
--
-- use_file_type gives a file its type (the file-type numbering of the
-- library, 1 to 37) by one of three texts; each row sets exactly one:
--   filename       the file's name on disk: in an iTunes-style backup the
--                  backup name, SHA-1 of domain + "-" + relative path.
--                  Used for the stores whose last path element says
--                  nothing (sms.db, History.db, Contacts.data ...).
--   file_suffix    either a suffix with its dot (.jpg) or the last element
--                  of a relative path (kik.sqlite). Never a suffix that
--                  stores carry (.db, .sqlite, .sqlitedb, .storedata,
--                  .plist, .data, .archive): a typed suffix wins over the
--                  last-element rules, so those stores would be lost.
--   relative_path  matched whole; the classification does not use it.
-- A look-up takes the first matching row, so every text appears once.
--
-- Media kinds (types 1 to 4) as this database defines them:
--   1 image, 2 audio, 3 video, 4 document.

PRAGMA user_version = 1;

CREATE TABLE use_file_type (
  id INTEGER PRIMARY KEY,
  type_code INTEGER NOT NULL,
  file_suffix TEXT UNIQUE,
  relative_path TEXT UNIQUE,
  filename TEXT UNIQUE,
  note TEXT,
  CHECK ((file_suffix IS NOT NULL) + (relative_path IS NOT NULL) + (filename IS NOT NULL) = 1)
);

-- Backup domains of the chat apps: the per-file media message of each.
-- 63 WhatsApp, 64 Line, 65 Kik, 66 Viber, 67 WeChat.
CREATE TABLE domain_type (
  id INTEGER PRIMARY KEY,
  type INTEGER NOT NULL,
  domain_text TEXT NOT NULL UNIQUE
);

-- Database file names (backup names) and table names per data type, read
-- by the older per-type calls. Rows come back in insertion order.
CREATE TABLE use_database_filename (
  id INTEGER PRIMARY KEY,
  system_type TEXT NOT NULL,
  data_type TEXT NOT NULL,
  filename TEXT NOT NULL
);

-- Where each store lies on the phone: the companion layer finds a type's
-- stores in a backup (through its manifest or their backup names) or in a
-- folder of copied files by these. A "*" in relative_path stands for any
-- text (one store per account).
CREATE TABLE store_location (
  id INTEGER PRIMARY KEY,
  type_code INTEGER NOT NULL,
  domain TEXT NOT NULL,
  relative_path TEXT NOT NULL
);

CREATE TABLE scan_table_info (
  id INTEGER PRIMARY KEY,
  system_type TEXT NOT NULL,
  data_type TEXT NOT NULL,
  table_name TEXT NOT NULL
);

BEGIN;

-- The backup's own manifests, handed over under their plain names.
INSERT INTO use_file_type (type_code, filename, note) VALUES
  (32, 'Manifest.db', 'backup manifest, iOS 10 and later'),
  (33, 'Manifest.mbdb', 'backup manifest, iOS 9 and older');

-- Stores recognised by the last element of their relative path.
INSERT INTO use_file_type (type_code, file_suffix, note) VALUES
  (5, 'Recordings.db', 'MediaDomain-Media/Recordings/Recordings.db'),
  (6, 'CloudRecordings.db', 'AppDomainGroup-group.com.apple.VoiceMemos.shared-Recordings/CloudRecordings.db'),
  (8, 'kik.sqlite', 'AppDomainGroup-group.com.kik.chat-cores/private/<account>/kik.sqlite'),
  (12, 'Line.sqlite', 'AppDomainGroup-group.com.linecorp.line-Library/Application Support/PrivateStore/P_<mid>/Messages/Line.sqlite'),
  (22, 'session.db', 'AppDomain-com.tencent.xin-Documents/<account>/session/session.db'),
  (23, 'MM.sqlite', 'AppDomain-com.tencent.xin-Documents/<account>/DB/MM.sqlite'),
  (24, 'WCDB_Contact.sqlite', 'AppDomain-com.tencent.xin-Documents/<account>/DB/WCDB_Contact.sqlite'),
  (25, 'mmsetting.archive', 'AppDomain-com.tencent.xin-Documents/<account>/mmsetting.archive'),
  (26, 'fts_message.db', 'AppDomain-com.tencent.xin-Documents/<account>/fts/fts_message.db'),
  (28, 'Photos.sqlite', 'CameraRollDomain-Media/PhotoData/Photos.sqlite'),
  (29, 'thumbnailConfiguration', 'CameraRollDomain-Media/PhotoData/Thumbnails/thumbnailConfiguration');

-- Media suffixes, in the two cases files carry them.
INSERT INTO use_file_type (type_code, file_suffix, note) VALUES
  (1, '.jpg', 'image'), (1, '.JPG', 'image'),
  (1, '.jpeg', 'image'), (1, '.JPEG', 'image'),
  (1, '.png', 'image'), (1, '.PNG', 'image'),
  (1, '.heic', 'image'), (1, '.HEIC', 'image'),
  (1, '.gif', 'image'), (1, '.GIF', 'image'),
  (1, '.webp', 'image'), (1, '.WEBP', 'image'),
  (1, '.bmp', 'image'), (1, '.BMP', 'image'),
  (1, '.tiff', 'image'), (1, '.TIFF', 'image'),
  -- unsure: WeChat's stored pictures (Img/<chat>/<n>.pic)
  (1, '.pic', 'image'), (1, '.PIC', 'image'),
  (2, '.m4a', 'audio'), (2, '.M4A', 'audio'),
  (2, '.amr', 'audio'), (2, '.AMR', 'audio'),
  (2, '.caf', 'audio'), (2, '.CAF', 'audio'),
  (2, '.mp3', 'audio'), (2, '.MP3', 'audio'),
  (2, '.aac', 'audio'), (2, '.AAC', 'audio'),
  (2, '.wav', 'audio'), (2, '.WAV', 'audio'),
  (2, '.opus', 'audio'), (2, '.OPUS', 'audio'),
  -- unsure: WeChat's voice messages (Audio/<chat>/<n>.aud)
  (2, '.aud', 'audio'), (2, '.AUD', 'audio'),
  (3, '.mov', 'video'), (3, '.MOV', 'video'),
  (3, '.mp4', 'video'), (3, '.MP4', 'video'),
  (3, '.m4v', 'video'), (3, '.M4V', 'video'),
  (3, '.3gp', 'video'), (3, '.3GP', 'video'),
  (3, '.avi', 'video'), (3, '.AVI', 'video'),
  (4, '.pdf', 'document'), (4, '.PDF', 'document'),
  (4, '.doc', 'document'), (4, '.DOC', 'document'),
  (4, '.docx', 'document'), (4, '.DOCX', 'document'),
  (4, '.xls', 'document'), (4, '.XLS', 'document'),
  (4, '.xlsx', 'document'), (4, '.XLSX', 'document'),
  (4, '.ppt', 'document'), (4, '.PPT', 'document'),
  (4, '.pptx', 'document'), (4, '.PPTX', 'document');

INSERT INTO domain_type (type, domain_text) VALUES
  (63, 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared'),
  (63, 'AppDomain-net.whatsapp.WhatsApp'),
  (64, 'AppDomainGroup-group.com.linecorp.line'),
  (64, 'AppDomain-jp.naver.line'),
  (65, 'AppDomainGroup-group.com.kik.chat'),
  (65, 'AppDomain-com.kik.chat'),
  (66, 'AppDomainGroup-group.viber.share.container'),
  (66, 'AppDomain-com.viber'),
  (67, 'AppDomain-com.tencent.xin'),
  -- unsure: WeChat's shared group container
  (67, 'AppDomainGroup-group.com.tencent.xin');

-- Main tables of each store, for the older per-type calls.
INSERT INTO scan_table_info (system_type, data_type, table_name) VALUES
  ('ios', 'contact', 'ABPerson'),
  ('ios', 'contact', 'ABMultiValue'),
  ('ios', 'contact_img', 'ABFullSizeImage'),
  ('ios', 'contact_img', 'ABThumbnailImage'),
  ('ios', 'sms', 'message'),
  ('ios', 'sms', 'handle'),
  ('ios', 'sms', 'chat'),
  ('ios', 'sms', 'chat_message_join'),
  ('ios', 'sms', 'chat_handle_join'),
  ('ios', 'sms', 'attachment'),
  ('ios', 'sms', 'message_attachment_join'),
  ('ios', 'note', 'ZICCLOUDSYNCINGOBJECT'),
  ('ios', 'note', 'ZICNOTEDATA'),
  ('ios', 'note', 'ZNOTE'),
  ('ios', 'note', 'ZNOTEBODY'),
  ('ios', 'callhistory', 'ZCALLRECORD'),
  ('ios', 'reminder', 'CalendarItem'),
  ('ios', 'calendar', 'CalendarItem'),
  ('ios', 'calendar', 'Calendar'),
  ('ios', 'safari', 'bookmarks'),
  ('ios', 'safari_history', 'history_items'),
  ('ios', 'safari_history', 'history_visits'),
  ('ios', 'whatsapp', 'ZWACHATSESSION'),
  ('ios', 'whatsapp', 'ZWAMESSAGE'),
  ('ios', 'whatsapp', 'ZWAGROUPMEMBER'),
  ('ios', 'whatsapp', 'ZWAMEDIAITEM'),
  ('ios', 'viber', 'ZABCONTACT'),
  ('ios', 'viber', 'ZVIBERMESSAGE'),
  ('ios', 'viber', 'ZCONVERSATION');

-- Stores typed by backup name, and the older calls' database names.
-- BEGIN generated from config/stores.txt by scripts/make-config-sql
INSERT INTO use_file_type (type_code, filename, note) VALUES
  (16, '3d0d7e5fb2ce288813306e4d4636395e047a3d28', 'HomeDomain-Library/SMS/sms.db'),
  (14, '31bb7ba8914766d4ba40d6dfb6113c8b614be442', 'HomeDomain-Library/AddressBook/AddressBook.sqlitedb'),
  (15, 'cd6702cea29fe89cf280a76794405adb17f9a0ee', 'HomeDomain-Library/AddressBook/AddressBookImages.sqlitedb'),
  (10, '5a4935c78a5255723f707230a451d79c540d2741', 'HomeDomain-Library/CallHistoryDB/CallHistory.storedata'),
  (10, '2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca', 'WirelessDomain-Library/CallHistory/call_history.db (iOS 7 and older)'),
  (7, '992df473bbb9e132f4b3b6e4d33f72171e97bc7a', 'HomeDomain-Library/Voicemail/voicemail.db'),
  (11, 'd1f062e2da26192a6625d968274bfda8d07821e4', 'HomeDomain-Library/Safari/Bookmarks.db'),
  (19, 'e74113c185fd8297e140cfcf9c99436c5cc06b57', 'AppDomain-com.apple.mobilesafari-Library/Safari/History.db (iOS 11 and later)'),
  (19, '1a0e7afc19d307da602ccdcece51af33afe92c53', 'HomeDomain-Library/Safari/History.db (before iOS 11)'),
  (18, '2041457d5fe04d39d0ab481178355df6781e6858', 'HomeDomain-Library/Calendar/Calendar.sqlitedb'),
  (17, '4f98687d8ab0d6d1a371110e6b7300f6e465bef2', 'AppDomainGroup-group.com.apple.notes-NoteStore.sqlite'),
  (30, 'ca3bc056d4da0bbf88b5fb3be254f3b7147e639c', 'HomeDomain-Library/Notes/notes.sqlite'),
  (31, '52c03edfc4da9eba398684afb69ba503a2709667', 'HomeDomain-Library/Preferences/com.apple.mobilenotes.plist (unsure: the older Notes app''s preferences, holding ArchivedInfo)'),  -- UNSURE
  (20, '7c7fba66680ef796b916b067077cc246adacf01d', 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite'),
  (21, 'b8548dc30aa1030df0ce18ef08b882cf7ab5212f', 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ContactsV2.sqlite'),
  (20, '1b6b187a1b60b9ae8b720c79e2c67f472bab09c0', 'AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite (before the shared container)'),
  (21, '171b11a9861861624f4681d61751ca7d6c7a2bf7', 'AppDomain-net.whatsapp.WhatsApp-Documents/Contacts.sqlite (unsure: contacts store of versions before the shared container)'),  -- UNSURE
  (9, 'b39bac0d347adfaf172527f97c3a5fa3df726a3a', 'AppDomain-com.viber-Documents/Contacts.data'),
  (9, '83b9310399a905c7781f95580174f321cd18fd97', 'AppDomainGroup-group.viber.share.container-com.viber/database/Contacts.data'),
  (27, 'af7ce955ba64410703c8db66d43adcc53639d187', 'BooksDomain-Books.plist (unsure: the Books list as iTunes backs it up)'),  -- UNSURE
  (13, 'bbb229f61b7d6b98cc8d44104492f22688cf8921', 'AppDomain-com.sgiggle.Tango-Library/Application Support/tc.db (unsure: no confirmed location)');  -- UNSURE
INSERT INTO use_database_filename (system_type, data_type, filename) VALUES
  ('ios', 'sms', '3d0d7e5fb2ce288813306e4d4636395e047a3d28'),
  ('ios', 'contact', '31bb7ba8914766d4ba40d6dfb6113c8b614be442'),
  ('ios', 'contact_img', 'cd6702cea29fe89cf280a76794405adb17f9a0ee'),
  ('ios', 'callhistory', '5a4935c78a5255723f707230a451d79c540d2741'),
  ('ios', 'safari', 'd1f062e2da26192a6625d968274bfda8d07821e4'),
  ('ios', 'safari_history', 'e74113c185fd8297e140cfcf9c99436c5cc06b57'),
  ('ios', 'calendar', '2041457d5fe04d39d0ab481178355df6781e6858'),
  ('ios', 'reminder', '2041457d5fe04d39d0ab481178355df6781e6858'),
  ('ios', 'note', '4f98687d8ab0d6d1a371110e6b7300f6e465bef2'),
  ('ios', 'note', 'ca3bc056d4da0bbf88b5fb3be254f3b7147e639c'),
  ('ios', 'whatsapp', '7c7fba66680ef796b916b067077cc246adacf01d'),
  ('ios', 'viber', 'b39bac0d347adfaf172527f97c3a5fa3df726a3a');
INSERT INTO store_location (type_code, domain, relative_path) VALUES
  (16, 'HomeDomain', 'Library/SMS/sms.db'),
  (14, 'HomeDomain', 'Library/AddressBook/AddressBook.sqlitedb'),
  (15, 'HomeDomain', 'Library/AddressBook/AddressBookImages.sqlitedb'),
  (10, 'HomeDomain', 'Library/CallHistoryDB/CallHistory.storedata'),
  (10, 'WirelessDomain', 'Library/CallHistory/call_history.db'),
  (7, 'HomeDomain', 'Library/Voicemail/voicemail.db'),
  (11, 'HomeDomain', 'Library/Safari/Bookmarks.db'),
  (19, 'AppDomain-com.apple.mobilesafari', 'Library/Safari/History.db'),
  (19, 'HomeDomain', 'Library/Safari/History.db'),
  (18, 'HomeDomain', 'Library/Calendar/Calendar.sqlitedb'),
  (36, 'HomeDomain', 'Library/Reminders/Container_v1/Stores/Data-*.sqlite'),
  (17, 'AppDomainGroup-group.com.apple.notes', 'NoteStore.sqlite'),
  (30, 'HomeDomain', 'Library/Notes/notes.sqlite'),
  (31, 'HomeDomain', 'Library/Preferences/com.apple.mobilenotes.plist'),
  (20, 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared', 'ChatStorage.sqlite'),
  (21, 'AppDomainGroup-group.net.whatsapp.WhatsApp.shared', 'ContactsV2.sqlite'),
  (20, 'AppDomain-net.whatsapp.WhatsApp', 'Documents/ChatStorage.sqlite'),
  (21, 'AppDomain-net.whatsapp.WhatsApp', 'Documents/Contacts.sqlite'),
  (9, 'AppDomain-com.viber', 'Documents/Contacts.data'),
  (9, 'AppDomainGroup-group.viber.share.container', 'com.viber/database/Contacts.data'),
  (27, 'BooksDomain', 'Books.plist'),
  (13, 'AppDomain-com.sgiggle.Tango', 'Library/Application Support/tc.db');
-- END generated

COMMIT;
