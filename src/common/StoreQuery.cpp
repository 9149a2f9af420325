/*
 * Prepares one SQLite statement, hands out its rows, and after a corruption error goes on with a
 * rewritten form of it. The constructor prepares the text, putting NULL for confirmed missing
 * columns; Record binds to that statement and keeps each value, so that BindAll can give it to the
 * other forms. Next calls Begin at the start of a run, then steps current_; a corrupt step goes
 * through Recover, which has PrepareRecovery build the new statement, replays the failed run to
 * learn what was delivered, and switches Next to one of the two skipping walks. Reset goes back to
 * the first statement and keeps the prepared forms.
 */
#include "common/StoreQuery.h"

#include <cstring>

#include "DeviceSalvage.h"
#include "common/DamageLedger.h"
#include "common/SqlText.h"

namespace {

// The start of SQLite's own error message; what follows its 16 characters is the reference, so "no
// such column: m.text" gives "m.text". sizeof also counts the closing NUL, hence the "- 1" at each
// use.
constexpr char kNoSuchColumn[] = "no such column: ";
// More missing columns than any statement names: a guard against a loop.
constexpr int kMaxMissingColumns = 64;
// Failure lines one query writes (a look-up run per record on a damaged
// store would otherwise write one per record); the rest are counted.
constexpr int kMaxLoggedFailures = 4;

// Gives null on a failure, and also for text that holds no statement. The reason stays on the
// handle, so a caller that wants sqlite3_errmsg must read it before it runs anything else on `db`.
sqlite3_stmt* PrepareRaw(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return raw;
}

// The byte offset of the token that the last error points at, or -1 when SQLite names none or its
// header is older than 3.38, which lacks the call.
int ErrorOffset(sqlite3* db) {
#if SQLITE_VERSION_NUMBER >= 3038000
  return sqlite3_error_offset(db);
#else
  (void)db;
  return -1;
#endif
}

// Ignores the case of ASCII letters, as SQLite does when it matches table and column names.
bool SameName(const std::string& a, const std::string& b) { return sqlite3_stricmp(a.c_str(), b.c_str()) == 0; }

// Whether `table` (of `schema`, "" for any) exists and whether it has
// `column`, from PRAGMA table_info. The names are bound, never spliced.
void TableColumn(sqlite3* db, const std::string& schema, const std::string& table, const std::string& column,
                 bool& exists, bool& has) {
  exists = false;
  has = false;
  sqlite3_stmt* raw = PrepareRaw(db, schema.empty() ? "SELECT name FROM pragma_table_info(?1)"
                                                    : "SELECT name FROM pragma_table_info(?1, ?2)");
  if (!raw) return;
  sqlite3_bind_text(raw, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (!schema.empty()) sqlite3_bind_text(raw, 2, schema.c_str(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    exists = true;
    const unsigned char* name = sqlite3_column_text(raw, 0);
    if (name && SameName(reinterpret_cast<const char*>(name), column)) has = true;
  }
  sqlite3_finalize(raw);
}

// True when every table that `reference` (col, q.col or schema.table.col)
// can name in `sql` exists and lacks the column.
bool ConfirmedMissing(sqlite3* db, const std::string& sql, const std::string& reference) {
  // "main.m.text" splits into "main", "m" and "text", the column always last. More than three
  // parts, or an empty last one, confirms nothing and the statement is left to fail.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = reference.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(reference.substr(start, dot - start));
  }
  parts.push_back(reference.substr(start));
  if (parts.size() > 3 || parts.back().empty()) return false;

  std::vector<SqlTableReference> candidates;
  for (const SqlTableReference& table : SqlTableReferences(sql)) {
    bool named = false;
    if (parts.size() == 1) {
      named = true;
    } else if (parts.size() == 2) {
      // An alias hides the table's own name: with "message AS m", "m.text" matches and
      // "message.text" does not.
      named = table.alias.empty() ? SameName(table.table, parts[0]) : SameName(table.alias, parts[0]);
    } else {
      named = SameName(table.table, parts[1]) && (table.schema.empty() || SameName(table.schema, parts[0]));
    }
    if (named) candidates.push_back(table);
  }
  if (candidates.empty()) return false;
  // One candidate that is absent or does have the column is enough to refuse: the error may then
  // have another cause, which a NULL would hide.
  for (const SqlTableReference& table : candidates) {
    bool exists = false;
    bool has = false;
    TableColumn(db, parts.size() == 3 ? parts[0] : table.schema, table.table, parts.back(), exists, has);
    if (!exists || has) return false;
  }
  return true;
}

// The indexes of the store that the plan of `sql` reads (automatic ones
// are SQLite's own); `any` tells whether it reads any index at all.
std::vector<std::string> IndexesInPlan(sqlite3* db, const std::string& sql, bool& any) {
  any = false;
  std::vector<std::string> names;
  sqlite3_stmt* plan = PrepareRaw(db, "EXPLAIN QUERY PLAN " + sql);
  if (!plan) return names;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(plan, sqlite3_column_count(plan) - 1);
    if (!text) continue;
    const std::string detail = reinterpret_cast<const char*>(text);
    if (detail.find("INDEX") == std::string::npos) continue;
    any = true;
    // An automatic index counts in `any` but has no name that could be looked up in the store.
    if (detail.find("AUTOMATIC") != std::string::npos) continue;
    for (const char* using_ : {"USING INDEX ", "USING COVERING INDEX "}) {
      const size_t at = detail.find(using_);
      if (at == std::string::npos) continue;
      const size_t begin = at + std::strlen(using_);
      // "SEARCH m USING INDEX m_date (date>?)" gives "m_date"; a plain scan of an index has no "
      // (" after the name, which then runs to the end of the text.
      const size_t end = detail.find(" (", begin);
      names.push_back(detail.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
  }
  sqlite3_finalize(plan);
  return names;
}

// The values of columns [from, to) of the current row as one key: equal
// rows give equal keys.
std::string RowKey(sqlite3_stmt* s, int from, int to) {
  std::string key;
  for (int i = from; i < to; ++i) {
    const int type = sqlite3_column_type(s, i);
    // The type byte, and the length put before texts and blobs, keep neighbouring values apart:
    // "ab", "c" and "a", "bc" give different keys, and so do the integer 1 and the text "1".
    key.push_back(static_cast<char>(type));
    if (type == SQLITE_INTEGER) {
      const long long v = sqlite3_column_int64(s, i);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else if (type == SQLITE_FLOAT) {
      const double v = sqlite3_column_double(s, i);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else if (type != SQLITE_NULL) {
      // The value is fetched before its length, since sqlite3_column_text may convert it and
      // sqlite3_column_bytes then counts the converted form.
      const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, i))
                                              : sqlite3_column_blob(s, i);
      const int length = sqlite3_column_bytes(s, i);
      key.append(reinterpret_cast<const char*>(&length), sizeof length);
      if (bytes && length > 0) key.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
    }
  }
  return key;
}

// Prepares `text`, reading as NULL the columns that came from the tables it
// no longer joins (named without their table, so the rewrite could not see
// them). `text` ends as prepared.
sqlite3_stmt* PrepareReadingNull(sqlite3* db, std::string& text) {
  sqlite3_stmt* s = PrepareRaw(db, text);
  // SQLite reports one missing column at a time, so each round replaces one reference. Another
  // kind of error, or a text that the rewrite leaves unchanged, ends the loop with null. Unlike
  // the constructor, this does not ask the tables whether the column is really missing.
  for (int n = 0; !s && n < kMaxMissingColumns; ++n) {
    const std::string message = sqlite3_errmsg(db);
    if (message.compare(0, sizeof kNoSuchColumn - 1, kNoSuchColumn) != 0) break;
    std::string next = SqlWithNullColumn(text, message.substr(sizeof kNoSuchColumn - 1), ErrorOffset(db));
    if (next == text) break;
    text = std::move(next);
    s = PrepareRaw(db, text);
  }
  return s;
}

bool IsTemp(const std::string& schema) { return SameName(schema, "temp"); }

// Reports no failure: the values come from bindings_, where Record puts one only after stmt_ has
// accepted it.
void Bind(sqlite3_stmt* s, int index, int type, long long integer, const std::string& text) {
  if (type == SQLITE_INTEGER) {
    sqlite3_bind_int64(s, index, integer);
  } else if (type == SQLITE_TEXT) {
    sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(s, index);
  }
}

}  // namespace

StoreQuery::StoreQuery(sqlite3* db, std::string sql, const char* what, MissingColumns missing)
    : db_(db), sql_(std::move(sql)), what_(what ? what : "") {
  if (what_.empty()) what_ = sql_;
  if (!db_) return;
  std::string text = sql_;
  stmt_ = PrepareRaw(db_, text);
  bool looked = false;  // the table look-ups ran statements of their own
  for (int n = 0; !stmt_ && missing == MissingColumns::kReadNull && n < kMaxMissingColumns; ++n) {
    // The message and the offset are read before ConfirmedMissing runs, because its own statements
    // overwrite the handle's last error.
    const std::string message = sqlite3_errmsg(db_);
    if (message.compare(0, sizeof kNoSuchColumn - 1, kNoSuchColumn) != 0) break;
    const std::string reference = message.substr(sizeof kNoSuchColumn - 1);
    const int offset = ErrorOffset(db_);
    looked = true;
    if (!ConfirmedMissing(db_, text, reference)) break;
    std::string next = SqlWithNullColumn(text, reference, offset);
    // An unchanged text means that the reference could not be read as NULL; leaving the loop keeps
    // stmt_ null, and code() then gives 3.
    if (next == text) break;
    Log(1, "%s: the store has no column %s, it reads as NULL\n", what_.c_str(), reference.c_str());
    text = std::move(next);
    stmt_ = PrepareRaw(db_, text);
  }
  if (!stmt_) {
    // The handle's message is the driver's to log: that of the text as written.
    if (looked) sqlite3_finalize(PrepareRaw(db_, sql_));
    return;
  }
  // The later forms that read around damage are made from this text, so they carry the same NULLs.
  // what_ was set earlier and still shows the text as written when no name was given.
  sql_ = std::move(text);
  current_ = stmt_;
}

StoreQuery::~StoreQuery() { Release(); }

// The counters belong to the object, not to a run, and Reset leaves them alone: ten failures over
// many look-ups give four lines, and the other six are counted for Release to report.
bool StoreQuery::ShouldLog() {
  if (logged_ < kMaxLoggedFailures) {
    ++logged_;
    return true;
  }
  ++unlogged_;
  return false;
}

// The default member values are set first, so the Release inside the assignment finds null
// statements and no count to log.
StoreQuery::StoreQuery(StoreQuery&& other) noexcept { *this = std::move(other); }

StoreQuery& StoreQuery::operator=(StoreQuery&& other) noexcept {
  if (this == &other) return *this;
  // Has to come first: it logs the pending count under the old what_ and finalizes the statements
  // whose pointers are overwritten below.
  Release();
  db_ = other.db_;
  sql_ = std::move(other.sql_);
  what_ = std::move(other.what_);
  stmt_ = other.stmt_;
  current_ = other.current_;
  bindings_ = std::move(other.bindings_);
  delivered_ = other.delivered_;
  logged_ = other.logged_;
  unlogged_ = other.unlogged_;
  // The count moves with the query; left behind, it would be logged a second time when `other` is
  // destroyed.
  other.unlogged_ = 0;
  begun_ = other.begun_;
  ended_ = other.ended_;
  failed_ = other.failed_;
  retried_ = other.retried_;
  ledger_ = other.ledger_;
  start_ = other.start_;
  startSql_ = std::move(other.startSql_);
  startGeneration_ = other.startGeneration_;
  startKnown_ = other.startKnown_;
  skip_ = other.skip_;
  recoverySkip_ = other.recoverySkip_;
  recoveryBase_ = std::move(other.recoveryBase_);
  recoveryGeneration_ = other.recoveryGeneration_;
  recoveryNote_ = std::move(other.recoveryNote_);
  recovery_ = other.recovery_;
  recoveryKeyed_ = other.recoveryKeyed_;
  baseKeyed_ = other.baseKeyed_;
  columns_ = other.columns_;
  keyColumns_ = other.keyColumns_;
  seen_ = std::move(other.seen_);
  seenKeys_ = std::move(other.seenKeys_);
  // Each statement has one owner, so `other` lets go of its pointers or both objects would
  // finalize them. With current_ null, its Next returns false.
  other.stmt_ = other.current_ = other.start_ = other.recovery_ = other.recoveryKeyed_ = other.baseKeyed_ = nullptr;
  return *this;
}

// The three pointers own their statements, so this runs before new ones are stored. A null
// recovery_ also makes PrepareRecovery build the statements afresh.
void StoreQuery::ReleaseRecovery() {
  sqlite3_finalize(recovery_);
  sqlite3_finalize(recoveryKeyed_);
  sqlite3_finalize(baseKeyed_);
  recovery_ = recoveryKeyed_ = baseKeyed_ = nullptr;
  recoveryBase_.clear();
}

void StoreQuery::Release() {
  if (unlogged_ > 0) {
    Log(3, "ERROR CODE : %d, %lld more failed steps of %s\n", kResultStepFailed, unlogged_, what_.c_str());
    unlogged_ = 0;
  }
  sqlite3_finalize(stmt_);
  sqlite3_finalize(start_);
  ReleaseRecovery();
  // current_ only points at one of the statements finalized above, so it is cleared without a
  // finalize of its own.
  stmt_ = start_ = current_ = nullptr;
}

void StoreQuery::BindAll(sqlite3_stmt* s) const {
  if (!s) return;
  for (const auto& bound : bindings_) Bind(s, bound.first, bound.second.type, bound.second.integer, bound.second.text);
}

// Binds to stmt_ first and keeps the value only when SQLite accepts it; binding an index again
// replaces the earlier value. SQLite refuses a bind on a statement that was stepped and not reset,
// so call Reset before giving new values for the next run.
int StoreQuery::Record(int index, Binding binding) {
  if (!stmt_) return kResultBindFailed;
  if (binding.type == SQLITE_INTEGER) {
    if (sqlite3_bind_int64(stmt_, index, binding.integer) != SQLITE_OK) return kResultBindFailed;
  } else if (binding.type == SQLITE_TEXT) {
    if (sqlite3_bind_text(stmt_, index, binding.text.c_str(), static_cast<int>(binding.text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      return kResultBindFailed;
    }
  } else if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
    return kResultBindFailed;
  }
  // The other forms of the statement are bound when a run starts on them.
  for (auto& bound : bindings_) {
    if (bound.first == index) {
      bound.second = std::move(binding);
      return kResultOk;
    }
  }
  bindings_.emplace_back(index, std::move(binding));
  return kResultOk;
}

int StoreQuery::BindInt64(int index, long long value) {
  Binding b;
  b.type = SQLITE_INTEGER;
  b.integer = value;
  return Record(index, std::move(b));
}

int StoreQuery::BindText(int index, const std::string& text) {
  Binding b;
  b.type = SQLITE_TEXT;
  b.text = text;
  return Record(index, std::move(b));
}

int StoreQuery::BindNull(int index) { return Record(index, Binding()); }

// Goes through the tables by their position in the FROM clauses, swaps those it may for their
// copies, and gathers those without a copy whose indexes must not be used, to be handled in one
// last rewrite. Without a ledger the text comes back unchanged.
std::string StoreQuery::AroundDamage(const std::string& sql, bool damagedTables, std::string* note,
                                     std::vector<size_t>* uncopied) {
  if (!ledger_) return sql;
  const std::vector<SqlFromTable> tables = SqlFromTables(sql);
  std::string text = sql;
  std::vector<size_t> withoutIndexes;
  std::string intact;
  std::string readable;
  std::string unindexed;
  auto add = [](std::string& names, const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  for (size_t i = 0; i < tables.size(); ++i) {
    const SqlTableReference& table = tables[i].reference;
    // The copies live in "temp", so a text that already reads one is not redirected again.
    if (IsTemp(table.schema)) continue;
    const bool damaged = ledger_->KnownDamaged(table.schema, table.table);
    const bool badIndex = ledger_->IndexOfTableDamaged(table.schema, table.table);
    // A damaged table's copy lacks rows: only a run that reports the
    // damage reads it.
    if (damaged ? !damagedTables : !badIndex) continue;
    const std::string copy = ledger_->CopyOf(table.schema, table.table);
    // Without a copy, a damaged index can still be kept out of the plan, but a damaged table can
    // only be reported to the caller through `uncopied`.
    if (copy.empty()) {
      if (damaged && uncopied) uncopied->push_back(i);
      if (badIndex) {
        withoutIndexes.push_back(i);
        add(unindexed, tables[i].name);
      }
      continue;
    }
    // Positions stay: a table read from elsewhere is still one table.
    text = SqlReadingTableFrom(text, i, "temp", copy);
    add(damaged ? readable : intact, tables[i].name);
  }
  if (note) {
    // Joins the parts into one phrase, such as "with m from an intact copy, with c without its
    // indexes".
    auto part = [&](const std::string& names, const char* how) {
      if (!names.empty()) *note += (note->empty() ? "with " : ", with ") + names + how;
    };
    part(intact, " from an intact copy");
    part(readable, " from the rows of it that still read");
    part(unindexed, " without its indexes");
  }
  return SqlWithoutIndexesOn(text, withoutIndexes);
}

// Runs once per run, from the first Next, and picks the statement to step. It takes up a ledger
// only when one is already open, so a connection that has met no damage pays nothing for a
// look-up.
void StoreQuery::Begin() {
  begun_ = true;
  if (!ledger_ && DamageLedger::AnyOpen()) ledger_ = DamageLedger::Find(db_);
  if (!ledger_) return;
  // The text is worked out again only when the ledger has changed since the last run, which keeps
  // a query run once per record cheap.
  if (!startKnown_ || startGeneration_ != ledger_->generation()) {
    startKnown_ = true;
    std::string text = AroundDamage(sql_, false);
    startGeneration_ = ledger_->generation();  // a copy made just now changes nothing more
    if (text != startSql_) {
      sqlite3_finalize(start_);
      start_ = nullptr;
      startSql_ = text;
      // start_ stays null when there is nothing to read around or the new text does not prepare;
      // the run then uses stmt_.
      if (text != sql_) start_ = PrepareRaw(db_, text);
    }
  }
  if (start_) {
    sqlite3_reset(start_);
    // Record binds to stmt_ alone, so start_ gets the current values here, after its reset, on
    // every run.
    BindAll(start_);
    current_ = start_;
  }
}

bool StoreQuery::Next() {
  if (!current_ || ended_) return false;
  if (!begun_) Begin();
  if (skip_ == Skip::kValues) return NextSkippingValues();
  if (skip_ == Skip::kKeys) return NextSkippingKeys();
  const int step = sqlite3_step(current_);
  if (step == SQLITE_ROW) {
    ++delivered_;
    return true;
  }
  if (step == SQLITE_DONE) {
    ended_ = true;
    return false;
  }
  return Recover(step);
}

bool StoreQuery::PrepareRecovery(const std::string& base) {
  if (!ledger_) ledger_ = DamageLedger::Open(db_);
  // A look-up that meets damage for record after record reuses the recovery made the first time,
  // as long as the failed text is the same and the ledger has learned nothing new.
  if (recovery_ && recoveryBase_ == base && ledger_ && recoveryGeneration_ == ledger_->generation()) return true;
  ReleaseRecovery();

  // What is damaged: each table and each index of the plan, read whole
  // once per connection.
  const std::vector<SqlFromTable> tables = SqlFromTables(base);
  bool found = false;
  bool anyIndex = false;
  const std::vector<std::string> indexes = IndexesInPlan(db_, base, anyIndex);
  if (ledger_) {
    for (size_t i = 0; i < tables.size(); ++i) {
      const SqlTableReference& table = tables[i].reference;
      if (!IsTemp(table.schema) && ledger_->TableDamaged(table.schema, table.table)) found = true;
    }
    // The call stands before "|| found", so every index is examined even after damage was found.
    for (const std::string& index : indexes) found = ledger_->IndexDamaged("", index) || found;
  }

  // Damaged tables are read from the rows of them that still read; one
  // that cannot be copied and is only LEFT JOINed for fields is left out.
  std::string around;
  std::vector<size_t> uncopied;
  std::string text = AroundDamage(base, true, &around, &uncopied);
  std::string note = around.empty() ? "" : "read again " + around;
  std::vector<size_t> leftOut;
  std::string leftOutNames;
  for (size_t i : uncopied) {
    // An inner join also decides which rows come, so such a table is not dropped and stays in the
    // text.
    if (!tables[i].leftJoined) continue;
    leftOut.push_back(i);
    leftOutNames += (leftOutNames.empty() ? "" : ", ") + tables[i].name;
  }
  Skip kind = Skip::kValues;
  if (!leftOut.empty()) {
    // Fewer joins give other rows: the rows delivered are told by the
    // rowids of the tables kept, read beside them in a twin statement.
    std::string without = SqlWithoutJoins(text, leftOut);
    sqlite3_stmt* s = without.empty() ? nullptr : PrepareReadingNull(db_, without);
    std::vector<std::string> kept;
    if (s) {
      for (const SqlFromTable& table : SqlFromTables(without)) {
        if (table.outermost) kept.push_back(table.name);
      }
    }
    // `without` now holds the text as it was finally prepared, NULLs included, so the keyed twin
    // is built from the same form as `s`.
    const std::string keyed = s ? SqlWithRowidsOf(without, kept) : "";
    const std::string baseKeyed = s ? SqlWithRowidsOf(base, kept) : "";
    sqlite3_stmt* k = keyed.empty() ? nullptr : PrepareRaw(db_, keyed);
    sqlite3_stmt* b = k && !baseKeyed.empty() ? PrepareRaw(db_, baseKeyed) : nullptr;
    const int columns = sqlite3_column_count(stmt_);
    const int keys = static_cast<int>(kept.size());
    // Each twin must have exactly one more column per kept table: with 5 columns and 2 kept tables
    // it has 7, and the rowids are columns 5 and 6. If a twin is missing or a count differs, all
    // three are finalized and the recovery compares values instead, with the joins left in.
    if (b && sqlite3_column_count(s) == columns && sqlite3_column_count(k) == columns + keys &&
        sqlite3_column_count(b) == columns + keys) {
      recovery_ = s;
      recoveryKeyed_ = k;
      baseKeyed_ = b;
      columns_ = columns;
      keyColumns_ = keys;
      kind = Skip::kKeys;
      // The earlier note loses its "read again " so that the two parts read as one sentence.
      note = "read again without " + leftOutNames + " (damaged): their fields read as NULL" +
             (note.empty() ? "" : ", and " + note.substr(std::strlen("read again ")));
    } else {
      sqlite3_finalize(s);
      sqlite3_finalize(k);
      sqlite3_finalize(b);
    }
  }
  if (kind == Skip::kValues) {
    if (text == base) {
      // Nothing found to read around: an index the plan names may still be
      // what failed (one read whole without fault), so try without all.
      if (found || !anyIndex) return false;
      text = SqlWithoutIndexes(base);
      note = "read again without its indexes";
      if (text == base) return false;
    }
    recovery_ = PrepareRaw(db_, text);
    if (!recovery_) return false;
    columns_ = sqlite3_column_count(stmt_);
    keyColumns_ = 0;
  }
  recoveryBase_ = base;
  // Taken after the copies were made, since making them can change the number; an older one would
  // have the next failure prepare everything again.
  recoveryGeneration_ = ledger_ ? ledger_->generation() : 0;
  recoverySkip_ = kind;
  recoveryNote_ = std::move(note);
  return true;
}

// Called for a failed step of stmt_ or start_. It may return true: the failing call to Next then
// hands out the first row not yet delivered, and the caller sees the failure only through code().
bool StoreQuery::Recover(int step) {
  // failed_ stays set through the recovery, so code() gives 6 even when the remaining rows are
  // read. ended_ is undone only once the new run is ready, so each early return ends the walk.
  failed_ = true;
  ended_ = true;
  const bool log = ShouldLog();
  if (log) {
    Log(3, "ERROR CODE : %d, fail to step %s, error msg : %s\n", kResultStepFailed, what_.c_str(),
        sqlite3_errmsg(db_));
  }
  // The low byte is the primary result code, so the extended forms count too: 267 & 0xff is 11,
  // SQLITE_CORRUPT. retried_ allows one recovery per run, until Reset.
  if (retried_ || (step & 0xff) != SQLITE_CORRUPT) return false;
  retried_ = true;
  sqlite3_stmt* failed = current_;
  if (!PrepareRecovery(failed == start_ ? startSql_ : sql_)) return false;

  // The failed run is read again up to where it failed (the same rows in
  // the same order: the store does not change) to know what was delivered.
  seen_.clear();
  seenKeys_.clear();
  // A reset keeps the bindings, so the replay gives the same rows without binding again.
  sqlite3_reset(failed);
  if (recoverySkip_ == Skip::kValues) {
    for (long long n = 0; n < delivered_ && sqlite3_step(failed) == SQLITE_ROW; ++n) {
      ++seen_[RowKey(failed, 0, columns_)];
    }
  } else {
    sqlite3_reset(baseKeyed_);
    BindAll(baseKeyed_);
    for (long long n = 0; n < delivered_; ++n) {
      // The twin with the rowids must give the same rows in the same order.
      if (sqlite3_step(failed) != SQLITE_ROW || sqlite3_step(baseKeyed_) != SQLITE_ROW ||
          RowKey(failed, 0, columns_) != RowKey(baseKeyed_, 0, columns_)) {
        sqlite3_reset(failed);
        sqlite3_reset(baseKeyed_);
        if (log) Log(3, "%s: the rows read cannot be told apart, not read again\n", what_.c_str());
        return false;
      }
      seenKeys_.insert(RowKey(baseKeyed_, columns_, columns_ + keyColumns_));
    }
    sqlite3_reset(baseKeyed_);
  }
  sqlite3_reset(failed);
  if (log) Log(3, "%s: %s\n", what_.c_str(), recoveryNote_.c_str());
  // The statements may be left over from an earlier run, so they are reset and given the current
  // values.
  sqlite3_reset(recovery_);
  BindAll(recovery_);
  if (recoveryKeyed_) {
    sqlite3_reset(recoveryKeyed_);
    BindAll(recoveryKeyed_);
  }
  current_ = recovery_;
  skip_ = recoverySkip_;
  ended_ = false;
  return skip_ == Skip::kValues ? NextSkippingValues() : NextSkippingKeys();
}

bool StoreQuery::EndRecovery(int step) {
  ended_ = true;
  // A second failure is not recovered from: the rows read so far stay with the caller, and the
  // walk stops.
  if (step != SQLITE_DONE && ShouldLog()) {
    Log(3, "ERROR CODE : %d, fail to step %s read again, error msg : %s\n", kResultStepFailed, what_.c_str(),
        sqlite3_errmsg(db_));
  }
  return false;
}

bool StoreQuery::NextSkippingValues() {
  for (;;) {
    const int step = sqlite3_step(recovery_);
    if (step == SQLITE_ROW) {
      if (!seen_.empty()) {
        // If A, A, B were delivered before the failure, seen_ holds A twice and B once. A new run
        // giving A, B, A, C passes over the first three and delivers C; a third A would be
        // delivered as well.
        auto it = seen_.find(RowKey(recovery_, 0, columns_));
        if (it != seen_.end()) {
          if (--it->second == 0) seen_.erase(it);
          continue;
        }
      }
      ++delivered_;
      return true;
    }
    return EndRecovery(step);
  }
}

bool StoreQuery::NextSkippingKeys() {
  for (;;) {
    const int step = sqlite3_step(recovery_);
    // The twin moves only when recovery_ has given a row, so both stand on the same row when they
    // are compared. The rowids are read from the twin, while callers read recovery_, whose columns
    // are those of the original statement.
    const int twin = step == SQLITE_ROW ? sqlite3_step(recoveryKeyed_) : SQLITE_DONE;
    if (step == SQLITE_ROW && twin == SQLITE_ROW) {
      if (RowKey(recovery_, 0, columns_) != RowKey(recoveryKeyed_, 0, columns_)) {
        ended_ = true;
        if (ShouldLog()) Log(3, "%s: the rows read again cannot be told apart, the walk ends\n", what_.c_str());
        return false;
      }
      if (!seenKeys_.empty()) {
        auto it = seenKeys_.find(RowKey(recoveryKeyed_, columns_, columns_ + keyColumns_));
        if (it != seenKeys_.end()) {
          seenKeys_.erase(it);  // the kept tables' rowids name one row
          continue;
        }
      }
      ++delivered_;
      return true;
    }
    // A twin that gives no row while recovery_ does also ends here, and counts as a failure
    // because `step` is not SQLITE_DONE.
    return EndRecovery(step);
  }
}

int StoreQuery::code() const {
  if (!stmt_) return kResultPrepareFailed;
  return failed_ ? kResultStepFailed : kResultOk;
}

// Clears what belongs to one run. The bindings, the prepared forms and the failure counters stay,
// and with begun_ false the next Next goes through Begin again, which takes in any damage found
// meanwhile.
void StoreQuery::Reset() {
  for (sqlite3_stmt* s : {stmt_, start_, recovery_, recoveryKeyed_, baseKeyed_}) {
    if (s) sqlite3_reset(s);
  }
  current_ = stmt_;
  delivered_ = 0;
  begun_ = ended_ = failed_ = retried_ = false;
  skip_ = Skip::kNone;
  seen_.clear();
  seenKeys_.clear();
}
