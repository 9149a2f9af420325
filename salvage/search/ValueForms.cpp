/*
 * Gives a value the text, date or number that SQLite makes of it. The constructor opens an
 * in-memory connection and prepares one single-parameter statement per form; Run binds a value to
 * one, steps it once and cleans the text. Common kinds take a shorter way in C++ and never reach
 * SQLite. The statements are shared by all calls on an object, so each call must leave its
 * statement reset for the next.
 */
#include "search/ValueForms.h"

#include <time.h>

#include <cstdio>

#include "decode/TextClean.h"

namespace salvage_search {

// Finalizing a null statement does nothing, so an empty Statement can stand in wherever preparing
// failed.
struct ValueForms::Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

namespace {

// The readers' own expressions, with the value as the one parameter.
constexpr char kTextSql[] = "SELECT ?1";
// SQL numbers have no octal form, so the leading zero changes nothing: 978307200 is added to move
// the count from 2001 to 1970.
constexpr char kReferenceSql[] =
    "SELECT strftime('%m-%d-%Y %H:%M:%S', ?1 + 0978307200, 'unixepoch', 'localtime')";
// substr works on the number's text, so a minus sign takes up one of the nine characters.
constexpr char kMessageSql[] =
    "SELECT strftime('%m-%d-%Y %H:%M:%S', substr(?1, 1, 9) + 0978307200, 'unixepoch', 'localtime')";
constexpr char kUnixSql[] = "SELECT strftime('%m-%d-%Y %H:%M:%S', ?1, 'unixepoch', 'localtime')";
constexpr char kAddressSql[] =
    "SELECT replace(replace(replace(replace(?1, ' ', ''), '-', ''), '(', ''), ')', '')";

// SQLite's 'localtime' is the C library's localtime_r for instants from
// 1970-01-01 to 2038-01-18 (outside them it maps the year first).
constexpr int64_t kLocaltimeEnd = 2147385600;

// Unix seconds `t` in [0, kLocaltimeEnd) as local "%m-%d-%Y %H:%M:%S", as
// SQLite's strftime gives them; false when the C library cannot (SQLite
// then gives NULL).
bool LocalDate(int64_t t, std::string& out) {
  const time_t at = static_cast<time_t>(t);
  struct tm local;
  if (localtime_r(&at, &local) == nullptr) return false;
  char text[64];
  // The C library counts months from 0 and years from 1900. In a UTC zone 978307200 gives
  // "01-01-2001 00:00:00".
  const int n = std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                              local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  // snprintf returns the length it needed, so a value of at least the buffer's size means that the
  // text was cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return false;
  out.assign(text, static_cast<size_t>(n));
  return true;
}

}  // namespace

// Returns SQLite's result code; `index` counts from 1. SQLITE_TRANSIENT makes SQLite copy the
// bytes, so `value` need not outlive the call.
int BindValue(sqlite3_stmt* statement, int index, const Value& value) {
  switch (value.kind) {
    case Value::kInteger: return sqlite3_bind_int64(statement, index, value.integer);
    case Value::kReal: return sqlite3_bind_double(statement, index, value.real);
    case Value::kText:
      return sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    case Value::kBlob:
      return sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
    default: return sqlite3_bind_null(statement, index);
  }
}

ValueForms::ValueForms()
    : text_(new Statement), reference_(new Statement), message_(new Statement), unix_(new Statement),
      address_(new Statement) {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 usually gives a handle even when it fails, and that handle must be closed
    // too.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  const std::pair<Statement*, const char*> statements[] = {
      {text_.get(), kTextSql},       {reference_.get(), kReferenceSql}, {message_.get(), kMessageSql},
      {unix_.get(), kUnixSql},       {address_.get(), kAddressSql}};
  for (const auto& s : statements) {
    // Either all statements are ready or none is. Replacing them finalizes those already prepared,
    // which must happen before the connection can close.
    if (sqlite3_prepare_v2(db_, s.second, -1, &s.first->stmt, nullptr) != SQLITE_OK) {
      text_.reset(new Statement);
      reference_.reset(new Statement);
      message_.reset(new Statement);
      unix_.reset(new Statement);
      address_.reset(new Statement);
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
  }
}

// Members are destroyed only after this body has run, too late for sqlite3_close, so the
// statements are finalized by hand first.
ValueForms::~ValueForms() {
  text_.reset();
  reference_.reset();
  message_.reset();
  unix_.reset();
  address_.reset();
  if (db_ != nullptr) sqlite3_close(db_);
}

std::string ValueForms::Run(Statement& statement, const Value& value) {
  sqlite3_stmt* stmt = statement.stmt;
  if (stmt == nullptr) return std::string();
  sqlite3_reset(stmt);
  if (BindValue(stmt, 1, value) != SQLITE_OK || sqlite3_step(stmt) != SQLITE_ROW) {
    sqlite3_reset(stmt);
    return std::string();
  }
  const unsigned char* text = sqlite3_column_text(stmt, 0);
  const int size = sqlite3_column_bytes(stmt, 0);
  // CleanText's result is a string of its own, made before the reset below invalidates `text`. A
  // NULL result, such as a date SQLite cannot make, gives "".
  std::string out =
      text != nullptr ? salvage_decode::CleanText(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                      : std::string();
  sqlite3_reset(stmt);
  // A reset keeps the bindings; clearing them frees SQLite's copy of the value.
  sqlite3_clear_bindings(stmt);
  return out;
}

std::string ValueForms::Text(const Value& value) {
  // Texts need no round trip through SQLite.
  if (value.kind == Value::kText || value.kind == Value::kBlob) {
    return salvage_decode::CleanText(value.bytes.data(), value.bytes.size());
  }
  if (value.kind == Value::kNull) return std::string();
  if (value.kind == Value::kInteger) return std::to_string(value.integer);
  // Reals go through SQLite because std::to_string would write them with other digits.
  return Run(*text_, value);
}

std::string ValueForms::ReferenceDate(const Value& value) {
  return IsNull(value) ? std::string() : Run(*reference_, value);
}

std::string ValueForms::MessageDate(const Value& value) {
  if (IsNull(value)) return std::string();
  // For example 700000000123456789 is divided down to 700000000. The largest sum possible,
  // 999999999 + 978307200 = 1978307199, stays below kLocaltimeEnd. Negative integers are left to
  // SQLite because of their sign.
  if (value.kind == Value::kInteger && value.integer >= 0) {
    // The integer's first nine digits, as substr takes them: a time within
    // the C library's range, without a round trip through SQLite.
    int64_t seconds = value.integer;
    while (seconds > 999999999) seconds /= 10;
    std::string out;
    return LocalDate(seconds + 978307200, out) ? out : std::string();
  }
  return Run(*message_, value);
}

std::string ValueForms::UnixDate(const Value& value) {
  if (IsNull(value)) return std::string();
  // Integers outside the range go to SQLite, which maps their year before asking the C library.
  if (value.kind == Value::kInteger && value.integer >= 0 && value.integer < kLocaltimeEnd) {
    std::string out;
    return LocalDate(value.integer, out) ? out : std::string();
  }
  return Run(*unix_, value);
}

std::string ValueForms::CallAddress(const Value& value) {
  if (IsNull(value)) return std::string();
  if (value.kind == Value::kText || value.kind == Value::kBlob) {
    // replace() takes the bytes out one by one, whatever they stand in.
    std::string kept;
    // "(555) 123-4567" becomes "5551234567".
    kept.reserve(value.bytes.size());
    for (char c : value.bytes) {
      if (c != ' ' && c != '-' && c != '(' && c != ')') kept.push_back(c);
    }
    return salvage_decode::CleanText(kept.data(), kept.size());
  }
  // Numbers are turned into text by replace() itself, so -5 gives "5".
  return Run(*address_, value);
}

// Keeps the low 32 bits, as SQLite does: 4294967297 reads as 1.
int ValueForms::Int32(const Value& value) { return static_cast<int>(static_cast<int32_t>(Int64(value))); }

int64_t ValueForms::Int64(const Value& value) {
  switch (value.kind) {
    case Value::kInteger: return value.integer;
    case Value::kNull: return 0;
    default: break;
  }
  // The text statement hands its parameter back unchanged, so sqlite3_column_int64 does the
  // conversion: text "12abc" reads as 12 and real 3.9 as 3.
  sqlite3_stmt* stmt = text_->stmt;
  if (stmt == nullptr) return 0;
  sqlite3_reset(stmt);
  int64_t out = 0;
  if (BindValue(stmt, 1, value) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    out = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return out;
}

}  // namespace salvage_search
