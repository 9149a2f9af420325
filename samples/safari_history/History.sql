-- History.db as the phone keeps it. visit_time counts seconds from
-- 2001-01-01 UTC.
CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,
  domain_expansion TEXT NULL, visit_count INTEGER NOT NULL, daily_visit_counts BLOB NOT NULL,
  weekly_visit_counts BLOB NULL, autocomplete_triggers BLOB NULL,
  should_recompute_derived_visit_counts INTEGER NOT NULL, visit_count_score INTEGER NOT NULL,
  status_code INTEGER NOT NULL DEFAULT 0);
CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,
  history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE,
  visit_time REAL NOT NULL, title TEXT NULL, load_successful BOOLEAN NOT NULL DEFAULT 1,
  http_non_get BOOLEAN NOT NULL DEFAULT 0, synthesized BOOLEAN NOT NULL DEFAULT 0,
  redirect_source INTEGER NULL UNIQUE, redirect_destination INTEGER NULL UNIQUE,
  origin INTEGER NOT NULL DEFAULT 0, generation INTEGER NOT NULL DEFAULT 0,
  attributes INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0);
CREATE INDEX history_visits__history_item ON history_visits (history_item);
CREATE INDEX history_visits__visit_time ON history_visits (visit_time);

INSERT INTO history_items (id, url, domain_expansion, visit_count, daily_visit_counts,
  should_recompute_derived_visit_counts, visit_count_score) VALUES
  (1, 'https://weather.example.org/today', 'weather', 3, X'03', 0, 300),
  (2, 'https://maps.example.com/route?from=home&to=work', 'maps', 1, X'01', 0, 100),
  (3, 'https://shop.example.net/basket', 'shop', 0, X'00', 0, 0);

-- The weather page was visited three times, its title changing; the shop
-- page never loaded, so it has no visit.
INSERT INTO history_visits (id, history_item, visit_time, title) VALUES
  (1, 1, 640000000.5, 'Weather: sunny spells'),
  (2, 2, 640000100.0, 'Route planner'),
  (3, 1, 640086400.0, 'Weather: rain later'),
  (4, 1, 640172800.0, NULL);
