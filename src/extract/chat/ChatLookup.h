// A look-up statement that a walk runs once per row (a message's
// attachment, a session's group row): prepared when first needed, then
// reused, so a store of another app version is examined once per walk and
// not once per row.
#ifndef BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H
#define BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H

#include <sqlite3.h>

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

 private:
  sqlite3* db_;
  const char* sql_;
  const char* what_;
  bool tried_ = false;
  StoreQuery query_;
};

#endif  // BRINDLE_EXTRACT_CHAT_CHAT_LOOKUP_H
