-- Voicemail: date holds Unix seconds; the recording of row N is
-- Library/Voicemail/N.amr.
CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER,
  date INTEGER, token TEXT, sender TEXT, callback_num TEXT, duration INTEGER,
  expiration INTEGER, trashed_date INTEGER, flags INTEGER, uuid TEXT);
INSERT INTO voicemail (ROWID, remote_uid, date, token, sender, callback_num, duration,
  expiration, trashed_date, flags) VALUES
  (1, 101, 1672574400, 'Complete', '+12125550123', '+12125550123', 27, 0, 0, 3),
  (2, 102, 1672660800, 'Complete', '+16465550188', '+16465550188', 9, 0, 0, 1);
