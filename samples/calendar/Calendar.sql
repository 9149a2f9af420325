-- Calendar.sqlitedb as the phone keeps it (the tables and columns the
-- library reads, with some it does not). Dates count seconds from
-- 2001-01-01 UTC; entity_type 2 is an event, 3 a reminder.
PRAGMA journal_mode = WAL;
CREATE TABLE Store (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INTEGER,
  constraint_path TEXT, disabled INTEGER, external_id TEXT, flags INTEGER);
CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER,
  title TEXT, flags INTEGER, color TEXT, type TEXT, external_id TEXT, UUID TEXT,
  display_order INTEGER);
CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT,
  latitude REAL, longitude REAL, reference_frame INTEGER, contact_label TEXT,
  map_kit_handle BLOB, radius REAL, item_owner_id INTEGER, alarm_owner_id INTEGER);
CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT,
  location_id INTEGER, description TEXT, start_date REAL, start_tz TEXT, end_date REAL,
  all_day INTEGER, calendar_id INTEGER, orig_item_id INTEGER, orig_date REAL,
  organizer_id INTEGER, self_attendee_id INTEGER, status INTEGER, availability INTEGER,
  privacy_level INTEGER, url TEXT, last_modified REAL, sequence_num INTEGER,
  birthday_id INTEGER, modified_properties INTEGER, external_tracking_status INTEGER,
  external_id TEXT, external_mod_tag TEXT, unique_identifier TEXT,
  external_schedule_id TEXT, external_rep BLOB, response_comment TEXT, hidden INTEGER,
  has_recurrences INTEGER, has_attendees INTEGER, UUID TEXT, entity_type INTEGER,
  priority INTEGER, due_date REAL, due_tz TEXT, due_all_day INTEGER,
  completion_date REAL, creation_date REAL, conference TEXT, display_order INTEGER);
CREATE TABLE Alarm (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, trigger_date REAL,
  trigger_interval INTEGER, type INTEGER, proximity INTEGER, disabled INTEGER,
  calendaritem_owner_id INTEGER, calendar_owner_id INTEGER, external_id TEXT,
  location_id INTEGER, UUID TEXT);
CREATE TABLE Participant (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, entity_type INTEGER,
  type INTEGER, status INTEGER, pending_status INTEGER, role INTEGER,
  identity_id INTEGER, owner_id INTEGER, external_id TEXT, email TEXT, phone_number TEXT,
  is_self INTEGER, UUID TEXT);
CREATE TABLE Identity (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT,
  address TEXT, first_name TEXT, last_name TEXT);
CREATE TABLE Attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, file_id INTEGER,
  owner_id INTEGER, external_id TEXT, url TEXT, flags INTEGER, UUID TEXT,
  filename TEXT, file_size INTEGER, format TEXT, local_path TEXT);

INSERT INTO Store (ROWID, name, type) VALUES (1, 'Default', 0), (2, 'iCloud', 2);
INSERT INTO Calendar (ROWID, store_id, title, color, type) VALUES
  (1, 2, 'Work', '#1BADF8', 'caldav'),
  (2, 1, 'Home', '#63DA38', 'local'),
  (3, 2, 'Reminders', '#FF9500', 'caldav'),
  (4, 2, 'Groceries', '#CC73E1', 'caldav');
INSERT INTO Location (ROWID, title, address, latitude, longitude, item_owner_id,
    alarm_owner_id) VALUES
  (1, 'Head office', '12 Harbour Road, Leith', 55.975, -3.17, 1, NULL),
  (2, 'Climbing wall', '', 55.94, -3.21, 2, NULL),
  (3, 'Dentist', '4 Bridge Street', 55.95, -3.19, NULL, 1);
INSERT INTO CalendarItem (ROWID, summary, location_id, description, start_date, start_tz,
    end_date, all_day, calendar_id, url, unique_identifier, hidden, has_attendees,
    entity_type, priority, due_date, completion_date, creation_date) VALUES
  (1, 'Quarterly planning', 1, 'Budget and hiring', 600000000, 'Europe/London',
   600007200, 0, 1, 'https://meet.example.org/q1', '0F6E9A52-6C0D-4D4B-A0C1-EVENT0000001',
   0, 1, 2, 0, NULL, NULL, 599990000),
  (2, 'Bouldering', 2, NULL, 600100000, 'Europe/London', 600105400, 0, 2, NULL,
   '0F6E9A52-6C0D-4D4B-A0C1-EVENT0000002', 0, 0, 2, 0, NULL, NULL, 599990100),
  (3, 'Check-up', 0, 'Bring the form', 600200000, 'Europe/London', 600201800, 0, 2, NULL,
   '0F6E9A52-6C0D-4D4B-A0C1-EVENT0000003', 0, 0, 2, 0, NULL, NULL, 599990200),
  (4, 'Bank holiday', 0, '', 600307200, NULL, 600393600, 1, 2, NULL,
   '0F6E9A52-6C0D-4D4B-A0C1-EVENT0000004', 0, 0, 2, 0, NULL, NULL, 599990300),
  (5, 'Renew passport', 0, 'Photos first', 600000000, NULL, NULL, 0, 3, NULL,
   '7C1B5E0D-2F3A-4E8B-9D6C-REMIND000001', 0, 0, 3, 1, 600086400, 600050000, 599980000),
  (6, 'Oat milk', 0, '', NULL, NULL, NULL, 0, 4, NULL,
   '7C1B5E0D-2F3A-4E8B-9D6C-REMIND000002', 0, 0, 3, 0, NULL, NULL, 599980100),
  (7, 'Call the plumber', 0, 'Leaking tap', 600150000, NULL, NULL, 0, 3, NULL,
   '7C1B5E0D-2F3A-4E8B-9D6C-REMIND000003', 0, 0, 3, 5, 600150000, NULL, 599980200);
INSERT INTO Alarm (ROWID, trigger_interval, type, calendaritem_owner_id, location_id) VALUES
  (1, -3600, 0, 3, 3),
  (2, -900, 0, 1, 0);
INSERT INTO Identity (ROWID, display_name, address, first_name, last_name) VALUES
  (1, 'Priya Raman', 'mailto:priya@example.org', 'Priya', 'Raman'),
  (2, 'Tom Baird', 'mailto:tom@example.org', 'Tom', 'Baird');
INSERT INTO Participant (ROWID, entity_type, type, status, role, identity_id, owner_id,
    email, is_self) VALUES
  (1, 7, 1, 1, 1, 1, 1, 'priya@example.org', 0),
  (2, 7, 1, 0, 1, 2, 1, 'tom@example.org', 0),
  (3, 7, 1, 0, 1, NULL, 1, 'guest@example.net', 0);
INSERT INTO Attachment (ROWID, owner_id, UUID, filename, file_size, format) VALUES
  (1, 1, '5A1D2C3E', 'agenda.pdf', 51, 'application/pdf');
