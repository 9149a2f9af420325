/*
 * Remembers per SQLite connection which tables and indexes fail to read, and builds temp-schema
 * copies that statements can use in their place. Open ties a ledger to the connection through a
 * registered function, and SQLite's destructor callback for it takes the ledger out of the shared
 * registry and frees it. The two damage checks read once and keep the answer under a lower-case
 * schema.name key. CopyOf asks TableDamaged which way to copy, and MakeCopy either copies all rows
 * in one statement or leaves the salvage to FillReadable. The mutex guards only the registry; a
 * ledger's maps have no lock.
 */
#include "common/DamageLedger.h"

#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "DeviceSalvage.h"
#include "common/ResultCodes.h"
#include "common/SqliteRows.h"

namespace {

// The function whose destructor tells that the connection closed; nothing
// ever calls it.
constexpr char kLedgerFunction[] = "brindle_damage_ledger";

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<sqlite3*, DamageLedger*>& Registry() {
  static std::unordered_map<sqlite3*, DamageLedger*> ledgers;
  return ledgers;
}

// Count of registered ledgers, kept beside the map so that Find and AnyOpen can answer for the
// undamaged case without taking the mutex.
std::atomic<int> g_ledgers{0};

// SQLite wants an implementation here: with every callback null the registration would delete the
// function instead of adding it.
void NeverCalled(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An empty schema and "main" share one key: ("", "Message") and ("MAIN", "message") both give
// main.message.
std::string Key(const std::string& schema, const std::string& name) {
  return Lower(schema.empty() ? "main" : schema) + "." + Lower(name);
}

std::string Qualified(const std::string& schema, const std::string& name) {
  return (schema.empty() ? "" : QuoteSqlIdentifier(schema) + ".") + QuoteSqlIdentifier(name);
}

const std::string& SchemaOrMain(const std::string& schema) {
  static const std::string kMain = "main";
  return schema.empty() ? kMain : schema;
}

// The low byte is the primary code, so extended codes count as well: SQLITE_CORRUPT_VTAB is 267,
// and 267 & 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// Steps `sql` to its end: SQLITE_DONE, the failing step's code, or
// SQLITE_ERROR when it does not prepare.
int RunToEnd(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return SQLITE_ERROR;
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  sqlite3_finalize(s);
  return rc;
}

// The rows of a statement on bound texts, as texts.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
                                           bool* failed = nullptr) {
  std::vector<std::vector<std::string>> rows;
  if (failed) *failed = false;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    if (failed) *failed = true;
    return rows;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    sqlite3_bind_text(s, static_cast<int>(i + 1), texts[i].c_str(), static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const unsigned char* text = sqlite3_column_text(s, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  // Rows read before the failure are still returned, so a caller that needs the full list must
  // look at *failed.
  if (rc != SQLITE_DONE && failed) *failed = true;
  sqlite3_finalize(s);
  return rows;
}

// The collations every connection has; a store's own cannot be copied.
bool BuiltInCollation(const char* name) {
  return name == nullptr || sqlite3_stricmp(name, "BINARY") == 0 || sqlite3_stricmp(name, "NOCASE") == 0 ||
         sqlite3_stricmp(name, "RTRIM") == 0;
}

}  // namespace

DamageLedger* DamageLedger::Find(sqlite3* db) {
  if (!db || g_ledgers.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(db);
  return it == Registry().end() ? nullptr : it->second;
}

bool DamageLedger::AnyOpen() { return g_ledgers.load(std::memory_order_acquire) > 0; }

DamageLedger* DamageLedger::Open(sqlite3* db) {
  if (!db) return nullptr;
  if (DamageLedger* known = Find(db)) return known;
  DamageLedger* ledger = new (std::nothrow) DamageLedger(db);
  if (!ledger) return nullptr;
  // The function goes when the connection closes, and the ledger with it.
  // On failure SQLite calls the destructor itself.
  if (sqlite3_create_function_v2(db, kLedgerFunction, 0, SQLITE_UTF8, ledger, &NeverCalled, nullptr, nullptr,
                                 &DamageLedger::Destroy) != SQLITE_OK) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[db] = ledger;
  // Set only after SQLite took the function. When registration fails, SQLite has already run
  // Destroy on the ledger, which, seeing false here, leaves the map and the count alone and just
  // frees it.
  ledger->registered_ = true;
  g_ledgers.fetch_add(1, std::memory_order_release);
  return ledger;
}

void DamageLedger::Destroy(void* p) {
  DamageLedger* ledger = static_cast<DamageLedger*>(p);
  if (ledger->registered_) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // The entry has to go before the ledger is freed: a later connection may get the same address,
    // and Find would hand it a dangling pointer.
    Registry().erase(ledger->db_);
    g_ledgers.fetch_sub(1, std::memory_order_release);
  }
  delete ledger;
}

bool DamageLedger::TableDamaged(const std::string& schema, const std::string& table) {
  const std::string key = Key(schema, table);
  auto known = tables_.find(key);
  if (known != tables_.end()) return known->second;
  // NOT INDEXED keeps the scan on the table itself, so a bad index cannot pass for a bad table. A
  // statement that does not prepare gives SQLITE_ERROR, which is not damage.
  const bool damaged = IsDamage(RunToEnd(db_, "SELECT * FROM " + Qualified(schema, table) + " NOT INDEXED"));
  tables_.emplace(key, damaged);
  if (damaged) {
    ++generation_;
    Log(3, "ERROR CODE : %d, table %s of the store is damaged: rows of it cannot be read\n", kResultStepFailed,
        table.c_str());
  }
  return damaged;
}

bool DamageLedger::IndexDamaged(const std::string& schema, const std::string& index) {
  const std::string key = Key(schema, index);
  auto known = indexes_.find(key);
  if (known != indexes_.end()) return known->second;
  bool failed = false;
  const std::vector<std::vector<std::string>> owner =
      Rows(db_,
           ("SELECT tbl_name FROM " + QuoteSqlIdentifier(SchemaOrMain(schema)) +
            ".sqlite_master WHERE type = 'index' AND name = ?1")
               .c_str(),
           {index}, &failed);
  if (owner.empty()) {
    indexes_.emplace(key, false);  // not an index of the store (an automatic one, a copy's)
    return false;
  }
  const std::string& table = owner[0][0];
  // SELECT 1 needs no column of the table, so the walk stays within the index and tests its pages
  // rather than the table's.
  const int rc =
      RunToEnd(db_, "SELECT 1 FROM " + Qualified(schema, table) + " INDEXED BY " + QuoteSqlIdentifier(index));
  // An index the failing statement read but that cannot be read whole (a
  // partial one) is not trusted either.
  const bool damaged = rc != SQLITE_DONE && (IsDamage(rc) || rc == SQLITE_ERROR);
  indexes_.emplace(key, damaged);
  if (damaged) {
    ++generation_;
    badIndexTables_.insert(Key(schema, table));
    Log(3, "ERROR CODE : %d, index %s of table %s is damaged\n", kResultStepFailed,
        index.c_str(), table.c_str());
  }
  return damaged;
}

bool DamageLedger::KnownDamaged(const std::string& schema, const std::string& table) const {
  auto known = tables_.find(Key(schema, table));
  return known != tables_.end() && known->second;
}

bool DamageLedger::IndexOfTableDamaged(const std::string& schema, const std::string& table) const {
  return !badIndexTables_.empty() && badIndexTables_.count(Key(schema, table)) != 0;
}

std::string DamageLedger::CopyOf(const std::string& schema, const std::string& table) {
  const std::string key = Key(schema, table);
  auto known = copyNames_.find(key);
  // An empty name is kept too, so a table that cannot be copied is tried just once per connection.
  if (known != copyNames_.end()) return known->second;
  const bool damaged = TableDamaged(schema, table);
  long long rows = 0;
  std::string name = MakeCopy(schema, table, damaged, rows);
  copyNames_.emplace(key, name);
  if (name.empty()) {
    Log(3, "ERROR CODE : %d, table %s cannot be copied: it is read %s\n", kResultStepFailed, table.c_str(),
        damaged ? "as far as it reads" : "without its indexes");
  } else if (damaged) {
    Log(3, "table %s is read from a copy of the %lld rows that can still be read, its damaged pages passed over\n",
        table.c_str(), rows);
  } else {
    Log(3, "table %s is read from an intact copy made without its damaged index\n", table.c_str());
  }
  return name;
}

namespace {

// Seeks the first rowid at or after `key` (the probe binds it as ?1):
// a row, the end, or a damaged page on the way.
enum class Seek { kRow, kEnd, kDamaged };
// Any result but a row or the end counts as damaged. `found` is set for kRow alone, before the
// reset ends the row. The first reset is needed because a statement still stepping refuses a new
// binding.
Seek SeekRowid(sqlite3_stmt* probe, long long key, long long& found) {
  sqlite3_reset(probe);
  sqlite3_bind_int64(probe, 1, key);
  const int rc = sqlite3_step(probe);
  if (rc == SQLITE_ROW) {
    found = sqlite3_column_int64(probe, 0);
    sqlite3_reset(probe);
    return Seek::kRow;
  }
  sqlite3_reset(probe);
  return rc == SQLITE_DONE ? Seek::kEnd : Seek::kDamaged;
}

}  // namespace

// Copies rows of `from` in rowid order and jumps over stretches that fail. Returns false only when
// a statement does not prepare or an insert fails; damage alone still gives true, with `rows`
// counting what was saved, possibly zero.
bool DamageLedger::FillReadable(const std::string& from, const std::string& into, const std::string& rowid,
                                const std::string& columns, long long& rows) {
  rows = 0;
  // The rows are read in rowid order from a start; at a damaged page the
  // reading goes on from the first key past it that a seek reaches.
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* probe = nullptr;
  sqlite3_stmt* insert = nullptr;
  const std::string range = " FROM " + from + " NOT INDEXED WHERE " + rowid + " >= ?1 ORDER BY " + rowid;
  // The rowid stands first, apart from `columns`, so `last` can be read from column 0 whatever the
  // list holds. With a list of rowid, a, b the select has four columns and count is 3.
  const std::string select = "SELECT " + rowid + ", " + columns + range;
  std::string values;
  int count = 0;
  bool ok = sqlite3_prepare_v2(db_, select.c_str(), -1, &read, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db_, ("SELECT " + rowid + range + " LIMIT 1").c_str(), -1, &probe, nullptr) == SQLITE_OK;
  if (ok) {
    count = sqlite3_column_count(read) - 1;
    for (int i = 0; i < count; ++i) values += i == 0 ? "?" : ", ?";
    ok = sqlite3_prepare_v2(db_, ("INSERT INTO " + into + " (" + columns + ") VALUES (" + values + ")").c_str(), -1,
                            &insert, nullptr) == SQLITE_OK;
  }
  long long start = std::numeric_limits<long long>::min();
  while (ok) {
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, start);
    bool any = false;
    long long last = start;
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      any = true;
      last = sqlite3_column_int64(read, 0);
      sqlite3_reset(insert);
      for (int i = 0; i < count; ++i) sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i + 1));
      if (sqlite3_step(insert) != SQLITE_DONE) {
        ok = false;
        break;
      }
      ++rows;
    }
    sqlite3_reset(read);
    if (!ok || rc == SQLITE_DONE) break;
    // Damaged past `last` (or at `start` itself): go on from the smallest
    // key after it whose seek does not fail, found by doubling a step and
    // halving back. Each round starts past the last, so the loop ends.
    const unsigned long long after = static_cast<unsigned long long>(any ? last : start);
    const unsigned long long room = static_cast<unsigned long long>(std::numeric_limits<long long>::max()) - after;
    long long found = 0;
    unsigned long long failing = 0;  // the largest step known to fail (0: `after` itself)
    unsigned long long reaching = 0;  // the smallest step known not to fail
    // Example: last is 100 and keys 101 to 105 sit on a bad page. Steps 1, 2 and 4 fail, 8 reaches
    // key 108; halving then tries 106, which reads, and 105, which fails, so start becomes 106.
    // The end of the table counts as reached too, and the next round then reads no row and stops.
    for (unsigned long long step = 1; room > 0;) {
      const unsigned long long s = step < room ? step : room;
      if (SeekRowid(probe, static_cast<long long>(after + s), found) != Seek::kDamaged) {
        reaching = s;
        break;
      }
      failing = s;
      if (s == room) break;
      step = s > room / 2 ? room : s * 2;
    }
    if (reaching == 0) break;  // damaged up to the largest key
    while (reaching - failing > 1) {
      const unsigned long long mid = failing + (reaching - failing) / 2;
      if (SeekRowid(probe, static_cast<long long>(after + mid), found) == Seek::kDamaged) {
        failing = mid;
      } else {
        reaching = mid;
      }
    }
    start = static_cast<long long>(after + reaching);
  }
  sqlite3_finalize(read);
  sqlite3_finalize(probe);
  sqlite3_finalize(insert);
  return ok;
}

// Shapes that cannot be copied are refused with "" before the table is created. After that a
// failed filling drops the table, while an index that fails merely stays out, as it costs speed
// and not rows. `rows` is set only on the damaged path.
std::string DamageLedger::MakeCopy(const std::string& schema, const std::string& table, bool damaged,
                                   long long& rows) {
  const std::string& in = SchemaOrMain(schema);
  bool failed = false;
  const std::vector<std::vector<std::string>> kind =
      Rows(db_,
           ("SELECT type, sql FROM " + QuoteSqlIdentifier(in) + ".sqlite_master WHERE name = ?1 COLLATE NOCASE")
               .c_str(),
           {table}, &failed);
  if (failed || kind.size() != 1 || kind[0][0] != "table") return "";
  const std::string definition = Lower(kind[0][1]);
  if (definition.compare(0, 14, "create virtual") == 0) return "";

  struct Column {
    std::string name;
    std::string type;
    bool key = false;
  };
  std::vector<Column> columns;
  for (const std::vector<std::string>& row :
       Rows(db_, "SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, ?2) ORDER BY cid", {table, in}, &failed)) {
    if (row[3] == "1") return "";  // a virtual table's hidden column
    columns.push_back({row[0], row[1], row[2] != "0"});
  }
  if (failed || columns.empty()) return "";

  struct Index {
    std::string name;
    bool primary = false;
  };
  std::vector<Index> indexes;
  for (const std::vector<std::string>& row :
       Rows(db_, "SELECT name, origin, partial FROM pragma_index_list(?1, ?2)", {table, in}, &failed)) {
    if (row[2] == "0") indexes.push_back({row[0], row[1] == "pk"});
  }
  if (failed) return "";
  // A single key column without an index of its own is the rowid.
  int keyColumns = 0;
  bool keyIndex = false;
  for (const Column& c : columns) keyColumns += c.key ? 1 : 0;
  for (const Index& i : indexes) keyIndex = keyIndex || i.primary;
  // An id INTEGER PRIMARY KEY has no index of origin pk, so the column is the rowid; an id TEXT
  // PRIMARY KEY has one, so its rowid must be copied separately.
  const bool rowidColumn = keyColumns == 1 && !keyIndex;
  std::string keyName;  // the rowid under its column's name
  // With a composite key this ends on the last key column, but keyName is used only when rowidName
  // is empty, which means exactly one key column.
  for (const Column& c : columns) {
    if (c.key) keyName = QuoteSqlIdentifier(c.name);
  }
  // Without one, the rowid goes in under a name no column takes.
  std::string rowidName;
  if (!rowidColumn) {
    // These are SQLite's three names for the rowid, and a real column of that name hides it. The
    // copy has the same columns, so the name chosen works on both sides.
    for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
      bool taken = false;
      for (const Column& c : columns) taken = taken || sqlite3_stricmp(c.name.c_str(), candidate) == 0;
      if (!taken) {
        rowidName = candidate;
        break;
      }
    }
    if (rowidName.empty()) return "";
    // LIMIT 0 tests only whether the rowid can be named: no row is fetched, so damaged pages do
    // not decide the answer.
    if (RunToEnd(db_, "SELECT rowid FROM " + Qualified(schema, table) + " NOT INDEXED LIMIT 0") != SQLITE_DONE) {
      return "";  // WITHOUT ROWID
    }
  }

  const std::string name = "brindle_intact_" + std::to_string(++copies_);
  std::string create = "CREATE TEMP TABLE " + QuoteSqlIdentifier(name) + " (";
  std::string list;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db_, in.c_str(), table.c_str(), c.name.c_str(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !BuiltInCollation(collation)) {
      return "";
    }
    if (i > 0) {
      create += ", ";
      list += ", ";
    }
    // INTEGER PRIMARY KEY makes the column the copy's rowid too. NOT NULL, UNIQUE, CHECK and
    // defaults are left out, so the copy does not refuse rows for breaking them.
    create += QuoteSqlIdentifier(c.name) + " " +
              (rowidColumn && c.key ? "INTEGER PRIMARY KEY" : SqlAffinityOf(c.type.c_str()));
    if (collation) create += std::string(" COLLATE ") + QuoteSqlIdentifier(collation);
    list += QuoteSqlIdentifier(c.name);
  }
  create += ")";
  if (RunToEnd(db_, create) != SQLITE_DONE) return "";
  const std::string target = rowidName.empty() ? list : rowidName + ", " + list;
  // The undamaged path is a single INSERT from a SELECT, which takes all rows or, on failure,
  // none; NOT INDEXED keeps it off the bad index.
  const bool filled =
      damaged ? FillReadable(Qualified(schema, table), "temp." + QuoteSqlIdentifier(name),
                             rowidName.empty() ? keyName : rowidName, target, rows)
              : RunToEnd(db_, "INSERT INTO temp." + QuoteSqlIdentifier(name) + " (" + target + ") SELECT " + target +
                                  " FROM " + Qualified(schema, table) + " NOT INDEXED") == SQLITE_DONE;
  if (!filled) {
    RunToEnd(db_, "DROP TABLE temp." + QuoteSqlIdentifier(name));
    return "";
  }

  // The table's own ordinary indexes, so look-ups stay look-ups; one that
  // cannot be made again (an expression) is left out.
  int made = 0;
  for (const Index& index : indexes) {
    std::string keys;
    bool usable = true;
    // key = 1 drops the rowid that SQLite appends to index entries; cid -1 is the rowid and -2 an
    // expression. Rows clears `failed` on each call, so one unreadable index does not stop the
    // next.
    for (const std::vector<std::string>& row :
         Rows(db_, "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 ORDER BY seqno",
              {index.name, in}, &failed)) {
      if (row[0] == "-1" || row[0] == "-2" || !BuiltInCollation(row[3].c_str())) usable = false;
      if (!usable) break;
      if (!keys.empty()) keys += ", ";
      keys += QuoteSqlIdentifier(row[1]) + " COLLATE " + QuoteSqlIdentifier(row[3]) + (row[2] == "1" ? " DESC" : "");
    }
    if (failed || !usable || keys.empty()) continue;
    // The result is ignored: without the index look-ups get slower but give the same rows. The
    // second index of brindle_intact_1 is called brindle_intact_1_2.
    RunToEnd(db_, "CREATE INDEX temp." + QuoteSqlIdentifier(name + "_" + std::to_string(++made)) + " ON " +
                      QuoteSqlIdentifier(name) + " (" + keys + ")");
  }
  return name;
}
