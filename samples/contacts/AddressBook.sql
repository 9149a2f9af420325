-- The address book: three people, the numbers the Messages, call-history
-- and voicemail samples use. Dates count seconds from 2001-01-01 UTC.
CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT,
  Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic TEXT, LastPhonetic TEXT, Organization TEXT,
  Department TEXT, Note TEXT, Kind INTEGER, Birthday TEXT, JobTitle TEXT, Nickname TEXT,
  Prefix TEXT, Suffix TEXT, FirstSort TEXT, LastSort TEXT, CreationDate INTEGER,
  ModificationDate INTEGER, CompositeNameFallback TEXT, ExternalIdentifier TEXT,
  ExternalModificationTag TEXT, ExternalUUID TEXT, StoreID INTEGER, DisplayName TEXT,
  ExternalRepresentation BLOB, FirstSortSection TEXT, LastSortSection TEXT,
  FirstSortLanguageIndex INTEGER DEFAULT 2147483647,
  LastSortLanguageIndex INTEGER DEFAULT 2147483647, PersonLink INTEGER DEFAULT -1,
  ImageURI TEXT, IsPreferredName INTEGER DEFAULT 1, guid TEXT, PhonemeData TEXT,
  AlternateBirthday TEXT, MapsData TEXT, FirstPronunciation TEXT, MiddlePronunciation TEXT,
  LastPronunciation TEXT, OrganizationPhonetic TEXT, OrganizationPronunciation TEXT,
  PreviousFamilyName TEXT, PreferredLikenessSource TEXT, PreferredPersonaIdentifier TEXT);
CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,
  identifier INTEGER, label INTEGER, value TEXT, guid TEXT);
CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value));
CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT,
  UNIQUE(parent_id, key));
CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value));
CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);

INSERT INTO ABMultiValueLabel (rowid, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_'),
  (3, '_$!<Work>!$_'), (4, 'iPhone'), (5, '_$!<Anniversary>!$_'), (6, '_$!<Father>!$_');
INSERT INTO ABMultiValueEntryKey (rowid, value) VALUES (1, 'Street'), (2, 'City'), (3, 'ZIP'),
  (4, 'Country'), (5, 'CountryCode'), (6, 'username'), (7, 'service'), (8, 'url');

INSERT INTO ABPerson (ROWID, First, Last, Middle, Organization, Department, Note, Birthday,
  JobTitle, Nickname, Prefix, Suffix, AlternateBirthday) VALUES
  (1, 'Ada', 'Lovelace', 'King', 'Analytical Engines', 'Mathematics', 'Met at the Royal Society',
   '-5839992000', 'Countess', 'Ada', 'Lady', NULL, NULL),
  (2, 'Alan', 'Turing', 'Mathison', 'Bletchley Park', 'Hut 8', NULL, NULL, 'Cryptanalyst',
   NULL, 'Dr', 'OBE', NULL),
  (3, 'Grace', 'Hopper', 'Brewster', 'US Navy', NULL, 'Found the first bug', NULL,
   'Rear Admiral', 'Amazing Grace', NULL, NULL,
   '{"calendarIdentifier":"chinese","era":78,"year":26,"month":12,"day":9}');

INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES
  (1, 1, 3, 0, 1, '+1 (212) 555-0123'),
  (2, 1, 4, 0, 2, 'ada@example.com'),
  (3, 1, 22, 0, 3, 'https://ada.example.com'),
  (4, 1, 5, 0, 2, NULL),
  (5, 1, 23, 0, 6, 'Lord Byron'),
  (6, 2, 3, 0, 4, '+44 7700 900123'),
  (7, 2, 3, 0, 3, '+44 20 7946 0958'),
  (8, 2, 13, 0, 3, NULL),
  (9, 3, 3, 0, 1, '(415) 555-0142'),
  (10, 3, 4, 0, 3, 'grace@example.com'),
  (11, 3, 46, 0, NULL, NULL),
  (12, 3, 12, 0, 5, '-2968401600');
INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES
  (4, 1, '12 St James''s Square'), (4, 2, 'London'), (4, 3, 'SW1Y 4LE'),
  (4, 4, 'United Kingdom'), (4, 5, 'gb'),
  (8, 6, 'aturing'), (8, 7, 'Jabber'),
  (11, 6, 'ghopper'), (11, 8, 'https://social.example.com/ghopper');
