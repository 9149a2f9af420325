// A look-up statement that a walk runs once per row (a message's
// attachment, a session's group row): prepared when first needed, then
// reused, so a store of another app version is examined once per walk and
// not once per row.
#ifndef BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H
#define BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H

#include <sqlite3.h>

#include <string>

#include "common/ResultCodes.h"
#include "common/StoreQuery.h"

class ChatLookup {
 public:
  // `db` is borrowed; `sql` and `what` must outlive the object.
  ChatLookup(sqlite3* db, const char* sql, const char* what) : db_(db), sql_(sql), what_(what) {}
  // The query back before its first row, to be bound again; null when it
  // cannot be prepared (tried once). Never throws except std::bad_alloc.
  StoreQuery* Get() {
    if (!tried_) {
      tried_ = true;
      query_ = StoreQuery(db_, sql_, what_);
    }
    if (!query_) return nullptr;
    query_.Reset();
    return &query_;
  }

  // Binds `key` to parameter 1 and steps once: the statement standing on
  // the first row, or null without one. `rc` becomes 0, 3 (not prepared),
  // 4 (not bound) or 6 (the step failed, logged).
  template <typename Key>
  sqlite3_stmt* First(const Key& key, int& rc) {
    StoreQuery* query = Get();
    if (query == nullptr) {
      rc = kResultPrepareFailed;
      return nullptr;
    }
    rc = Bind(*query, key);
    if (rc != kResultOk) return nullptr;
    const bool row = query->Next();
    rc = query->code();
    return row ? query->get() : nullptr;
  }

 private:
  sqlite3* db_;
  const char* sql_;
  const char* what_;
  static int Bind(StoreQuery& query, const std::string& key) { return query.BindText(1, key); }
  static int Bind(StoreQuery& query, long long key) { return query.BindInt(1, key); }

  bool tried_ = false;
  StoreQuery query_;
};

#endif  // BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H
