// What the shared store statement costs on an intact store, against the
// bare SQLite calls it wraps: preparing the Messages chat query, walking a
// million rows, and a bound look-up run again per row (reset, bind, step).
//   store_query_bench [ROWS]   (default 1000000)
// Each measure alternates the two forms five times and prints the fastest
// run of each, so a loaded machine shows in both alike.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/StoreQuery.h"
#include "kit/TestKit.h"

namespace {

// Takes the chat as its one parameter, ?1. The LEFT JOINs keep a message that has no handle or
// attachment row, and a message with several attachments would come back once for each, so the row
// count equals the message count only while no message has more than one.
constexpr char kMessageQuery[] =
    "SELECT M.ROWID, M.handle_id, M.other_handle, M.date, M.service, M.text, "
    "strftime('%m-%d-%Y %H:%M:%S',substr(M.date,1,9) + 0978307200,'unixepoch','localtime') AS send_date, "
    "M.is_from_me, M.error AS send_status, M.guid, M.attributedBody, H.id, H.service, MA.attachment_id "
    "FROM chat_message_join AS CM JOIN message AS M ON CM.message_id = M.ROWID LEFT JOIN handle AS H ON "
    "H.ROWID = M.handle_id LEFT JOIN message_attachment_join AS MA ON MA.message_id = M.ROWID WHERE CM.chat_id = ?1";

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the lowest time of each form; 1e9 seconds is just a start value that the first run
// replaces. The percentage is relative to the bare form: 0.200 s bare against 0.210 s shared
// prints +5.0%, and a negative figure means StoreQuery was faster.
void Compare(const char* what, const std::function<void()>& bare, const std::function<void()>& shared) {
  double bareBest = 1e9;
  double sharedBest = 1e9;
  for (int i = 0; i < 5; ++i) {
    bareBest = std::min(bareBest, Seconds(bare));
    sharedBest = std::min(sharedBest, Seconds(shared));
  }
  std::printf("%-40s bare %.3f s, StoreQuery %.3f s (%+.1f%%)\n", what, bareBest, sharedBest,
              100.0 * (sharedBest - bareBest) / bareBest);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  // Every message goes into chat 1 with handle 1, so binding 1 walks the whole table and each
  // handle join finds its row. The attachment join table stays empty, which gives one result row
  // per message. The recursion emits 1 before it tests the limit, so ROWS of 0 still makes one
  // message.
  const std::string sql =
      "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);"
      "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, handle_id INTEGER, other_handle "
      "INTEGER, service TEXT, error INTEGER, date INTEGER, is_from_me INTEGER, attributedBody BLOB);"
      "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));"
      "CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER);"
      "CREATE INDEX message_attachment_join_idx ON message_attachment_join(message_id);"
      "INSERT INTO handle VALUES (1, '+12125550123', 'SMS');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO message SELECT i, printf('G%d', i), printf('text %d', i), 1, 0, 'SMS', 0, i, 0, NULL FROM n;"
      "INSERT INTO chat_message_join SELECT 1, ROWID FROM message;";
  kit::TempStore store(sql, "sms.db");
  if (!store.error().empty()) {
    std::fprintf(stderr, "cannot build the store: %s\n", store.error().c_str());
    return 1;
  }
  // The connection is borrowed from store, which has to stay in scope until the last measure has
  // run.
  sqlite3* db = store.db();

  Compare("prepare the chat query x20000",
          [db] {
            for (int i = 0; i < 20000; ++i) {
              sqlite3_stmt* s = nullptr;
              sqlite3_prepare_v2(db, kMessageQuery, -1, &s, nullptr);
              sqlite3_finalize(s);
            }
          },
          [db] {
            // q leaves scope on each pass, so its construction and destruction are timed against
            // the prepare and finalize above.
            for (int i = 0; i < 20000; ++i) StoreQuery q(db, kMessageQuery, "bench");
          });

  // Collects a value from each row read, across both forms and all repeats, so the reads have a
  // result that is used.
  long sink = 0;
  Compare("walk every message of the chat",
          [db, &sink] {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, kMessageQuery, -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, 1);
            while (sqlite3_step(s) == SQLITE_ROW) sink += sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
          },
          [db, &sink] {
            StoreQuery q(db, kMessageQuery, "bench");
            q.BindInt(1, 1);
            while (q.Next()) sink += sqlite3_column_int64(q.get(), 0);
          });

  Compare("a bound look-up per message (x200000)",
          [db, &sink] {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT id, service FROM handle WHERE ROWID = ?1", -1, &s, nullptr);
            for (int i = 0; i < 200000; ++i) {
              // The reset comes before the bind because SQLite rejects a bind on a statement that
              // has been stepped and not reset. On the first pass it does nothing.
              sqlite3_reset(s);
              sqlite3_bind_text(s, 1, "1", 1, SQLITE_TRANSIENT);
              // One step is enough, as ROWID matches at most one row; the text '1' is converted to
              // an integer for the comparison. Each hit adds 12, the length of the stored id.
              if (sqlite3_step(s) == SQLITE_ROW) sink += sqlite3_column_bytes(s, 0);
            }
            sqlite3_finalize(s);
          },
          [db, &sink] {
            StoreQuery q(db, "SELECT id, service FROM handle WHERE ROWID = ?1", "bench");
            for (int i = 0; i < 200000; ++i) {
              q.Reset();
              q.BindText(1, "1");
              if (q.Next()) sink += sqlite3_column_bytes(q.get(), 0);
            }
          });
  // Makes the exit code depend on sink, so the summing can't be optimized away. The look-ups alone
  // add 10 x 200000 x 12 = 24,000,000, so a normal run returns 0.
  return sink == 42 ? 1 : 0;
}
