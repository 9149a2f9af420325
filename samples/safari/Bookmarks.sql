-- Bookmarks.db as the phone keeps it (the columns the library reads, with
-- some it does not). type 1 is a folder, 0 a bookmark; row 0 is the root.
CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0,
  parent INTEGER, type INTEGER, title TEXT, url TEXT COLLATE NOCASE DEFAULT '',
  num_children INTEGER DEFAULT 0, editable INTEGER DEFAULT 1, deletable INTEGER DEFAULT 1,
  hidden INTEGER DEFAULT 0, hidden_ancestor_count INTEGER DEFAULT 0, order_index INTEGER NOT NULL,
  external_uuid TEXT, read INTEGER DEFAULT NULL, last_modified REAL DEFAULT NULL,
  server_id TEXT, sync_key TEXT, sync_data BLOB, added INTEGER DEFAULT 1,
  deleted INTEGER DEFAULT 0, extra_attributes BLOB, local_attributes BLOB,
  fetched_icon INTEGER DEFAULT 0, icon BLOB, dav_generation INTEGER DEFAULT 0,
  locally_added INTEGER DEFAULT 0, archive_status INTEGER DEFAULT 0, syncable INTEGER DEFAULT 1,
  web_filter_status INTEGER DEFAULT 0, modified_attributes UNSIGNED BIG INT DEFAULT 0);
CREATE TABLE folder_ancestors (id INTEGER PRIMARY KEY, folder_id INTEGER NOT NULL,
  ancestor_id INTEGER NOT NULL);
CREATE INDEX parent_index ON bookmarks (parent, order_index);

INSERT INTO bookmarks (id, special_id, parent, type, title, url, num_children, order_index,
  external_uuid, last_modified) VALUES
  (0, 0, NULL, 1, 'Root', '', 3, 0, 'Root', 600000000.0),
  (1, 1, 0, 1, 'BookmarksBar', '', 2, 0, 'BookmarksBar', 600000000.0),
  (2, 2, 0, 1, 'BookmarksMenu', '', 1, 1, 'BookmarksMenu', 600000000.0),
  (3, 0, 0, 1, 'com.apple.ReadingList', '', 1, 2, 'com.apple.ReadingList', 600000000.0),
  (4, 0, 1, 0, 'Weather forecast', 'https://weather.example.org/today', 0, 0,
   '9C1F0E2A-4B61-4D2E-8D1C-2A7F3B5C6D01', 640000000.0),
  (5, 0, 1, 1, 'Recipes', '', 1, 1, '4E2A7B90-1C3D-4F5E-9A8B-7C6D5E4F3A21', 640000100.0),
  (6, 0, 5, 0, 'Lentil soup', 'https://food.example.net/lentil-soup', 0, 0,
   'B7D3C2E1-6F5A-4B9C-8E7D-1A2B3C4D5E61', 640000200.0),
  (7, 0, 2, 0, 'Train timetable', 'https://rail.example.com/timetable', 0, 0,
   '2F8E9D7C-3B4A-4C5D-9E6F-0A1B2C3D4E71', 640000300.0),
  (8, 0, 3, 0, NULL, 'https://news.example.org/long-read', 0, 0,
   'C3D4E5F6-0A1B-4C2D-8E3F-4A5B6C7D8E81', 640000400.0),
  -- a bookmark whose folder row is gone: not listed
  (9, 0, 42, 0, 'Orphan', 'https://orphan.example.com/', 0, 0,
   'D4E5F6A7-1B2C-4D3E-9F4A-5B6C7D8E9F91', 640000500.0);
