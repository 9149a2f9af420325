#include "common/StoreQuery.h"

#include <cstring>

#include "DeviceSalvage.h"
#include "common/SqlText.h"

namespace {

constexpr char kNoSuchColumn[] = "no such column: ";
// More missing columns than any statement names: a guard against a loop.
constexpr int kMaxMissingColumns = 64;
// Failure lines one query writes (a look-up run per record on a damaged
// store would otherwise write one per record); the rest are counted.
constexpr int kMaxLoggedFailures = 4;

sqlite3_stmt* PrepareRaw(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return raw;
}

int ErrorOffset(sqlite3* db) {
#if SQLITE_VERSION_NUMBER >= 3038000
  return sqlite3_error_offset(db);
#else
  (void)db;
  return -1;
#endif
}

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
      named = table.alias.empty() ? SameName(table.table, parts[0]) : SameName(table.alias, parts[0]);
    } else {
      named = SameName(table.table, parts[1]) && (table.schema.empty() || SameName(table.schema, parts[0]));
    }
    if (named) candidates.push_back(table);
  }
  if (candidates.empty()) return false;
  for (const SqlTableReference& table : candidates) {
    bool exists = false;
    bool has = false;
    TableColumn(db, parts.size() == 3 ? parts[0] : table.schema, table.table, parts.back(), exists, has);
    if (!exists || has) return false;
  }
  return true;
}

// True when the plan of `sql` reads an index.
bool UsesIndex(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* plan = PrepareRaw(db, "EXPLAIN QUERY PLAN " + sql);
  if (!plan) return false;
  bool uses = false;
  while (!uses && sqlite3_step(plan) == SQLITE_ROW) {
    const unsigned char* detail = sqlite3_column_text(plan, sqlite3_column_count(plan) - 1);
    uses = detail && std::strstr(reinterpret_cast<const char*>(detail), "INDEX") != nullptr;
  }
  sqlite3_finalize(plan);
  return uses;
}

// The values of the current row as one key: equal rows give equal keys.
std::string RowKey(sqlite3_stmt* s) {
  std::string key;
  const int columns = sqlite3_column_count(s);
  for (int i = 0; i < columns; ++i) {
    const int type = sqlite3_column_type(s, i);
    key.push_back(static_cast<char>(type));
    if (type == SQLITE_INTEGER) {
      const long long v = sqlite3_column_int64(s, i);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else if (type == SQLITE_FLOAT) {
      const double v = sqlite3_column_double(s, i);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else if (type != SQLITE_NULL) {
      const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, i))
                                              : sqlite3_column_blob(s, i);
      const int length = sqlite3_column_bytes(s, i);
      key.append(reinterpret_cast<const char*>(&length), sizeof length);
      if (bytes && length > 0) key.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
    }
  }
  return key;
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
    const std::string message = sqlite3_errmsg(db_);
    if (message.compare(0, sizeof kNoSuchColumn - 1, kNoSuchColumn) != 0) break;
    const std::string reference = message.substr(sizeof kNoSuchColumn - 1);
    const int offset = ErrorOffset(db_);
    looked = true;
    if (!ConfirmedMissing(db_, text, reference)) break;
    std::string next = SqlWithNullColumn(text, reference, offset);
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
  sql_ = std::move(text);
  current_ = stmt_;
}

StoreQuery::~StoreQuery() { Release(); }

bool StoreQuery::ShouldLog() {
  if (logged_ < kMaxLoggedFailures) {
    ++logged_;
    return true;
  }
  ++unlogged_;
  return false;
}

StoreQuery::StoreQuery(StoreQuery&& other) noexcept { *this = std::move(other); }

StoreQuery& StoreQuery::operator=(StoreQuery&& other) noexcept {
  if (this == &other) return *this;
  Release();
  db_ = other.db_;
  sql_ = std::move(other.sql_);
  what_ = std::move(other.what_);
  stmt_ = other.stmt_;
  plain_ = other.plain_;
  current_ = other.current_;
  bindings_ = std::move(other.bindings_);
  delivered_ = other.delivered_;
  logged_ = other.logged_;
  unlogged_ = other.unlogged_;
  other.unlogged_ = 0;
  ended_ = other.ended_;
  failed_ = other.failed_;
  retried_ = other.retried_;
  seen_ = std::move(other.seen_);
  other.stmt_ = other.plain_ = other.current_ = nullptr;
  return *this;
}

void StoreQuery::Release() {
  if (unlogged_ > 0) {
    Log(3, "ERROR CODE : %d, %lld more failed steps of %s\n", kResultStepFailed, unlogged_, what_.c_str());
    unlogged_ = 0;
  }
  sqlite3_finalize(stmt_);
  sqlite3_finalize(plain_);
  stmt_ = plain_ = current_ = nullptr;
}

int StoreQuery::Record(int index, Binding binding) {
  if (!stmt_) return kResultBindFailed;
  auto apply = [&](sqlite3_stmt* s) {
    if (binding.type == SQLITE_INTEGER) return sqlite3_bind_int64(s, index, binding.integer);
    if (binding.type == SQLITE_TEXT) {
      return sqlite3_bind_text(s, index, binding.text.c_str(), static_cast<int>(binding.text.size()),
                               SQLITE_TRANSIENT);
    }
    return sqlite3_bind_null(s, index);
  };
  if (apply(stmt_) != SQLITE_OK) return kResultBindFailed;
  if (plain_) apply(plain_);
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

bool StoreQuery::Next() {
  if (!current_ || ended_) return false;
  if (current_ == plain_) return NextWithoutIndexes();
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

bool StoreQuery::Recover(int step) {
  failed_ = true;
  ended_ = true;
  const bool log = ShouldLog();
  if (log) {
    Log(3, "ERROR CODE : %d, fail to step %s, error msg : %s\n", kResultStepFailed, what_.c_str(),
        sqlite3_errmsg(db_));
  }
  if (retried_ || (step & 0xff) != SQLITE_CORRUPT || !UsesIndex(db_, sql_)) return false;
  retried_ = true;
  if (!plain_) {
    const std::string plainSql = SqlWithoutIndexes(sql_);
    if (plainSql == sql_) return false;
    plain_ = PrepareRaw(db_, plainSql);
    if (!plain_) return false;
  }
  sqlite3_reset(plain_);
  for (const auto& bound : bindings_) {
    const Binding& b = bound.second;
    if (b.type == SQLITE_INTEGER) {
      sqlite3_bind_int64(plain_, bound.first, b.integer);
    } else if (b.type == SQLITE_TEXT) {
      sqlite3_bind_text(plain_, bound.first, b.text.c_str(), static_cast<int>(b.text.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(plain_, bound.first);
    }
  }
  // The first run is read again up to where it failed (the same rows in the
  // same order: the store does not change) to know what was delivered.
  seen_.clear();
  sqlite3_reset(stmt_);
  for (long long n = 0; n < delivered_ && sqlite3_step(stmt_) == SQLITE_ROW; ++n) ++seen_[RowKey(stmt_)];
  sqlite3_reset(stmt_);
  if (log) Log(3, "%s: read again without its indexes\n", what_.c_str());
  current_ = plain_;
  ended_ = false;
  return NextWithoutIndexes();
}

bool StoreQuery::NextWithoutIndexes() {
  for (;;) {
    const int step = sqlite3_step(plain_);
    if (step == SQLITE_ROW) {
      if (!seen_.empty()) {
        auto it = seen_.find(RowKey(plain_));
        if (it != seen_.end()) {
          if (--it->second == 0) seen_.erase(it);
          continue;
        }
      }
      ++delivered_;
      return true;
    }
    ended_ = true;
    if (step != SQLITE_DONE && ShouldLog()) {
      Log(3, "ERROR CODE : %d, fail to step %s without its indexes, error msg : %s\n", kResultStepFailed,
          what_.c_str(), sqlite3_errmsg(db_));
    }
    return false;
  }
}

int StoreQuery::code() const {
  if (!stmt_) return kResultPrepareFailed;
  return failed_ ? kResultStepFailed : kResultOk;
}

void StoreQuery::Reset() {
  if (stmt_) sqlite3_reset(stmt_);
  if (plain_) sqlite3_reset(plain_);
  current_ = stmt_;
  delivered_ = 0;
  ended_ = failed_ = retried_ = false;
  seen_.clear();
}
