// One statement over a store of the backup, and the one failure rule every
// reader follows.
//
// Stores come from many app versions and are often damaged. A StoreQuery
//  - reads a column that the store's table lacks as NULL (another app
//    version): when SQLite reports "no such column" for a column that
//    PRAGMA table_info confirms the named table does not have, the
//    reference is read as NULL and the statement prepared again, so the
//    record comes with that field empty. A missing table still fails
//    (3), and so does a missing column that picks the rows (a filter, an
//    inner join: SqlWithNullColumn), where NULL would keep none. Intact
//    stores prepare exactly as before: nothing is looked up.
//  - tells a row from the end from a failure (Next, code): a step that
//    gives neither a row nor done is logged at level 3 and ends the walk
//    with 6; the rows read before it stay with the caller. A query run
//    again and again (a look-up per record) logs its first few failures and
//    counts the rest in one line when it goes.
//  - when that failure is SQLITE_CORRUPT, finds out once per connection
//    (DamageLedger) which of the statement's tables and indexes are
//    damaged and goes on with the rows the first run had not delivered:
//    a table whose index is damaged is read from an intact copy (a
//    damaged index costs no rows); a damaged table is read from a copy of
//    the rows that still read, its damaged pages passed over by rowid (a
//    bad leaf costs its own rows, the rows after it still come; a damaged
//    table LEFT JOINed for fields costs only the fields of its lost rows).
//    Where no copy can be made, a damaged table that is only LEFT JOINed
//    is left out, its fields empty. The walk ends with 6 (the store is
//    damaged). Later statements on the connection read a table whose
//    index is damaged from its copy from the start, so a look-up run per
//    record stays a look-up.
//
// The walk rule (WalkRows): the innermost walk stops at a failed step,
// keeps its rows and returns the code; every enclosing walk keeps the first
// failure (KeepFirstFailure) and goes on with its next item; a stop (1)
// ends every walk at once; the top returns what it read and that first
// code.
//
// Usage:
//   StoreQuery q(db, "SELECT a, b FROM t WHERE k = ?1", "t rows");
//   if (!q) return q.PrepareCode();          // 3
//   q.BindInt(1, key);                       // bind through the query
//   int rc = WalkRows(q, [&] {
//     rows.push_back(GetSqliteColumnText(q.get(), 0));  // q.get() per row
//     return ReadChildren(...);              // 0, or a code kept as first
//   });
//
// Bind through the query (BindInt, BindText): the run around the damage
// gets the same values. Read columns through get() on each row: it names
// the statement in use, which changes when the run goes around damage.
#ifndef BRINDLE_COMMON_STORE_QUERY_H
#define BRINDLE_COMMON_STORE_QUERY_H

#include <sqlite3.h>

#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ResultCodes.h"

class DamageLedger;

// What a statement does with a column the store's table lacks.
enum class MissingColumns {
  kReadNull,  // read NULL in its place (every reader's statements)
  kFail,      // fail to prepare (3): a probe that picks among statement forms
};

class StoreQuery {
 public:
  StoreQuery() = default;
  // Prepares `sql` on `db` (borrowed; may be null: not prepared). `what`
  // names the statement in log lines ("sms chat message"); null uses the
  // statement's text. Never throws except std::bad_alloc.
  StoreQuery(sqlite3* db, std::string sql, const char* what = nullptr,
             MissingColumns missing = MissingColumns::kReadNull);
  ~StoreQuery();
  StoreQuery(StoreQuery&& other) noexcept;
  StoreQuery& operator=(StoreQuery&& other) noexcept;
  StoreQuery(const StoreQuery&) = delete;
  StoreQuery& operator=(const StoreQuery&) = delete;

  // True when prepared. When not, the handle's message is that of the
  // statement as written (not of a rewritten form).
  explicit operator bool() const { return stmt_ != nullptr; }
  // 0 when prepared, else 3.
  int PrepareCode() const { return stmt_ != nullptr ? kResultOk : kResultPrepareFailed; }
  // The statement in use, for column reads on the current row; null when
  // not prepared.
  sqlite3_stmt* get() const { return current_; }
  // The text as prepared (missing columns read as NULL).
  const std::string& sql() const { return sql_; }

  // Binds parameter `index` (from 1). 0, or 4 when SQLite refuses it (or
  // the query is not prepared).
  int BindText(int index, const std::string& text);
  int BindNull(int index);
  template <typename Int, typename = std::enable_if_t<std::is_integral<Int>::value>>
  int BindInt(int index, Int value) {
    return BindInt64(index, static_cast<long long>(value));
  }

  // Steps to the next row: true on a row. false at the end, or after a
  // failed step (logged; code() then says 6). Calling it again after false
  // keeps returning false until Reset.
  bool Next();
  // 0 while rows arrive and after the last one; 6 once a step has failed
  // (also when the rest was then read around the damage); 3 when not
  // prepared. A run that reads a damaged index's table from its copy from
  // the start, the damage already reported, and loses nothing gives 0.
  int code() const;
  // Back before the first row; bindings stay; code() is 0 again.
  void Reset();

 private:
  struct Binding {
    int type = SQLITE_NULL;
    long long integer = 0;
    std::string text;
  };
  // How the rows not yet delivered are told from those that were.
  enum class Skip {
    kNone,    // the run as prepared
    kValues,  // the same rows: skip those of equal values (a multiset)
    kKeys,    // fewer joins: skip by the rowids of the tables kept
  };

  int BindInt64(int index, long long value);
  int Record(int index, Binding binding);
  void BindAll(sqlite3_stmt* s) const;
  bool ShouldLog();
  void Begin();
  // `sql` reading the tables whose index is damaged from their intact
  // copies (with `damagedTables`, the damaged tables too from the rows of
  // them that still read); `uncopied` gets the damaged tables that cannot be.
  std::string AroundDamage(const std::string& sql, bool damagedTables, std::string* note = nullptr,
                           std::vector<size_t>* uncopied = nullptr);
  bool Recover(int step);
  bool PrepareRecovery(const std::string& base);
  bool NextSkippingValues();
  bool NextSkippingKeys();
  bool EndRecovery(int step);  // the walk read again is over: false
  void ReleaseRecovery();
  void Release();

  sqlite3* db_ = nullptr;
  std::string sql_;
  std::string what_;
  sqlite3_stmt* stmt_ = nullptr;     // the statement as prepared
  sqlite3_stmt* current_ = nullptr;  // the one rows come from
  std::vector<std::pair<int, Binding>> bindings_;
  long long delivered_ = 0;  // rows handed out since the last Reset
  int logged_ = 0;             // failure lines written
  long long unlogged_ = 0;     // failures past the lines written
  bool begun_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool retried_ = false;

  DamageLedger* ledger_ = nullptr;  // the connection's, once it met damage
  // The statement reading the tables with damaged indexes from their
  // copies, as the ledger knew them at `startGeneration_`.
  sqlite3_stmt* start_ = nullptr;
  std::string startSql_;
  unsigned startGeneration_ = 0;
  bool startKnown_ = false;
  // The run after a failure, prepared from `recoveryBase_`.
  Skip skip_ = Skip::kNone;
  Skip recoverySkip_ = Skip::kNone;
  std::string recoveryBase_;
  unsigned recoveryGeneration_ = 0;
  std::string recoveryNote_;     // what the log says it does
  sqlite3_stmt* recovery_ = nullptr;
  sqlite3_stmt* recoveryKeyed_ = nullptr;  // the same with the rowids of its tables
  sqlite3_stmt* baseKeyed_ = nullptr;      // the failed one with those rowids
  int columns_ = 0;
  int keyColumns_ = 0;
  // Rows delivered before the failure: by their values (a multiset: equal
  // rows are counted), or by the rowids of the tables kept.
  std::unordered_map<std::string, long long> seen_;
  std::unordered_set<std::string> seenKeys_;
};

// Keeps `rc` in `first` when it is the first failure (first still 0).
inline void KeepFirstFailure(int& first, int rc) {
  if (first == kResultOk) first = rc;
}

// Walks every row of `query` under the one failure rule: `row()` runs on
// each row and returns 0 to go on, 1 (stopped) to end the walk at once, or
// another code, kept when it is the first failure, after which the walk
// goes on. A failed step ends the walk (rows so far kept). Returns 1 when
// stopped; else the first failure's code (a row's, or the step's 6); else
// 0. A query that is not prepared returns 3 without calling `row`.
template <typename RowFn>
int WalkRows(StoreQuery& query, RowFn&& row) {
  if (!query) return query.PrepareCode();
  int first = kResultOk;
  while (query.Next()) {
    const int rc = row();
    if (rc == kResultStopped) return rc;
    KeepFirstFailure(first, rc);
  }
  KeepFirstFailure(first, query.code());
  return first;
}

#endif  // BRINDLE_COMMON_STORE_QUERY_H
