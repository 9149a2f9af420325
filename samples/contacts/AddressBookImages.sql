-- Images of the address book: Ada has a picture and a thumbnail.
CREATE TABLE ABFullSizeImage (record_id INTEGER, crop_x INTEGER, crop_y INTEGER,
  crop_width INTEGER, data BLOB, UNIQUE(record_id));
CREATE TABLE ABThumbnailImage (record_id INTEGER, format INTEGER, derived_from_format INTEGER,
  data BLOB, UNIQUE(record_id, format));
INSERT INTO ABFullSizeImage VALUES (1, 0, 0, 1, X'FFD8FFE000104A46494600010100000100010000FFD9');
INSERT INTO ABThumbnailImage VALUES (1, 0, 0, X'FFD8FFE000104A46494600010101000100010000FFD9');
