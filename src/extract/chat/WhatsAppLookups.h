// Look-ups of the WhatsApp readers by a text column that the stores do not
// index (a JID, a push name, an address-book identifier): each table is
// read once per walk instead of scanned once per row. The stores are not
// written while they are read, so the answers are those of a query per
// row: SQL's "=" on text compares the bytes, and of several matching rows
// the first in table order counts.
#ifndef BRINDLE_EXTRACT_CHAT_WHATSAPP_LOOKUPS_H
#define BRINDLE_EXTRACT_CHAT_WHATSAPP_LOOKUPS_H

#include <sqlite3.h>

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceSalvage.h"
#include "common/ResultCodes.h"
#include "common/StoreQuery.h"

// The first value of every key of a query whose column 0 is the key (NULL
// keys are left out) and column 1 the value (cleaned text, "" for NULL).
class FirstValueIndex {
 public:
  FirstValueIndex(const char* sql, const char* what) : sql_(sql), what_(what) {}

  // Reads the table on the first call (a column the table lacks reads as
  // NULL). Returns 0; 3 when the query does not prepare (every later call
  // too); 6 when a step failed (the rows before it are kept and later
  // calls return 0).
  int Load(sqlite3* db);
  // The value of `key`, or null. Load first.
  const std::string* Find(const std::string& key) const;

 private:
  const char* sql_;
  const char* what_;
  bool loaded_ = false;
  int loadCode_ = 0;
  std::unordered_map<std::string, std::string> values_;
};

// A profile picture row as the readers join it to a session or member:
// zero and "" stand for the NULLs of a missing row.
struct WhatsAppProfilePicture {
  long long ent = 0;
  long long opt = 0;
  long long requestDate = 0;  // whole reference-time seconds
  std::string path;
  std::string pictureId;
};

// ZWAPROFILEPICTUREITEM by ZJID, every row of a JID in table order.
class WhatsAppProfilePictures {
 public:
  // Returns 0; 3 when the table cannot be read; 6 when a step fails.
  int Load(sqlite3* chatDb);
  // The rows of `jid`; one empty row when there is none, as a LEFT JOIN
  // gives.
  const std::vector<WhatsAppProfilePicture>& Of(const std::string& jid) const;

 private:
  std::unordered_map<std::string, std::vector<WhatsAppProfilePicture>> rows_;
  std::vector<WhatsAppProfilePicture> none_{WhatsAppProfilePicture()};
};

// The raw bytes of a text column (a key as SQL compares it); "" for NULL.
std::string RawColumnText(sqlite3_stmt* statement, int column);



// The boundary of a reader that returns a code: runs `body` and turns
// anything thrown (memory running out) into a logged step failure (6).
template <typename Body>
int WhatsAppGuarded(const char* name, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  return kResultStepFailed;
}

#endif  // BRINDLE_EXTRACT_CHAT_WHATSAPP_LOOKUPS_H
