// What one connection has found out about its store's damage, so that every
// statement on it reads around the damage without finding it out again.
//
// A statement that meets SQLITE_CORRUPT asks the ledger which of its tables
// and indexes are damaged. The ledger answers each question once per
// connection with a full read (a table NOT INDEXED, an index through
// INDEXED BY), and for a table whose index is damaged keeps an intact copy
// in the connection's temp schema, with the table's rowids, columns
// (affinity and collation) and ordinary indexes, read once without the bad
// index. Statements then read such a table from the copy: a look-up per
// chat or per person stays a look-up instead of a scan of the whole table,
// and the bad index is never trusted again. Nothing of the store is
// written; the temp schema is the connection's own.
//
// A ledger lives as long as its connection (it goes when the connection
// closes) and is used by the connection's one thread. Connections that
// never meet damage have none and pay nothing.
#ifndef BRINDLE_COMMON_DAMAGE_LEDGER_H
#define BRINDLE_COMMON_DAMAGE_LEDGER_H

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

class DamageLedger {
 public:
  // The ledger of `db`, or null when it has met no damage yet.
  static DamageLedger* Find(sqlite3* db);
  // The ledger of `db`, opened when it has none. Null only when SQLite
  // cannot tie one to the connection (out of memory).
  static DamageLedger* Open(sqlite3* db);
  // True while some connection has a ledger (a cheap test before Find).
  static bool AnyOpen();

  // Whether reading every row of the table fails with damage. `schema` ""
  // is the main one. Views are read as their rows; what cannot be read
  // this way (a virtual table) counts as intact.
  bool TableDamaged(const std::string& schema, const std::string& table);
  // Whether reading the whole index fails with damage (or it cannot be
  // read whole: a partial index that a failing statement used); such an
  // index marks its table (IndexOfTableDamaged).
  bool IndexDamaged(const std::string& schema, const std::string& index);
  // Whether the table was already found damaged (nothing is read).
  bool KnownDamaged(const std::string& schema, const std::string& table) const;
  // Whether some index of the table was found damaged.
  bool IndexOfTableDamaged(const std::string& schema, const std::string& table) const;
  // The name in the temp schema of a copy of the table, made on the first
  // call: the whole table when only an index of it is damaged, else the
  // rows that can still be read, the damaged pages passed over by rowid.
  // "" when none can be made (a WITHOUT ROWID or virtual table, a
  // collation of its own, a connection inside a transaction that met the
  // damage: SQLite then refuses every write, also to temp).
  std::string CopyOf(const std::string& schema, const std::string& table);
  // Changes whenever something new is found damaged.
  unsigned generation() const { return generation_; }

  DamageLedger(const DamageLedger&) = delete;
  DamageLedger& operator=(const DamageLedger&) = delete;

 private:
  explicit DamageLedger(sqlite3* db) : db_(db) {}
  ~DamageLedger() = default;
  static void Destroy(void* ledger);
  std::string MakeCopy(const std::string& schema, const std::string& table, bool damaged, long long& rows);
  bool FillReadable(const std::string& from, const std::string& into, const std::string& rowid,
                    const std::string& columns, long long& rows);

  sqlite3* db_;
  bool registered_ = false;
  unsigned generation_ = 0;
  int copies_ = 0;
  // By "schema.table" (ASCII lower case): damaged or not.
  std::unordered_map<std::string, bool> tables_;
  std::unordered_map<std::string, bool> indexes_;
  std::unordered_set<std::string> badIndexTables_;
  std::unordered_map<std::string, std::string> copyNames_;
};

#endif  // BRINDLE_COMMON_DAMAGE_LEDGER_H
