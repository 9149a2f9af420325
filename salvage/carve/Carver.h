// The deleted-record finder of the companion layer. It reads a SQLite
// store's raw bytes (the main file, and its write-ahead log or rollback
// journal when given) and finds the records SQLite no longer shows: cells
// left on free pages, in freeblocks and in the unallocated gap of live
// pages, older page versions in the log or the journal, and the overflow
// chains of those cells. It also gives the store's live schema and live
// rows as the phone last wrote them, so a caller can tell deleted from live
// and join records.
//
// Nothing is ever written: the files are only read (pread), page by page,
// so memory stays bounded whatever the store's size. SQLite itself is used
// only to parse the live schema's CREATE statements, in a private in-memory
// database.
//
// A Store is used by one thread at a time; separate Stores may be used on
// separate threads at once. No function here throws.
#ifndef SALVAGE_CARVE_CARVER_H
#define SALVAGE_CARVE_CARVER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carve {

// Result codes. Values never change.
constexpr int kCarveOk = 0;
constexpr int kCarveStopped = 1;     // the stop flag was seen set; output so far stands
constexpr int kCarveNotSqlite = 3;   // the main file (and its log) hold no SQLite store
constexpr int kCarveUnreadable = 4;  // a given file cannot be opened or read
constexpr int kCarveNoTable = 5;     // no such table, or it has no rows of its own to read
constexpr int kCarveFailed = 6;      // out of memory, or a failure inside the finder

// One value of a record, in the store's terms.
struct Value {
  enum Kind : uint8_t { kNull = 0, kInteger, kReal, kText, kBlob };
  Kind kind = kNull;
  int64_t integer = 0;  // kInteger
  double real = 0;      // kReal
  std::string bytes;    // kText: UTF-8 (decoded from the store's encoding); kBlob: raw bytes

  static Value Null() { return Value(); }
  static Value Integer(int64_t v);
  static Value Real(double v);
  static Value Text(std::string utf8);
  static Value Blob(std::string raw);
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
};

// Column affinity, by SQLite's rules on the declared type.
enum class Affinity : uint8_t { kText, kNumeric, kInteger, kReal, kBlob };

struct Column {
  std::string name;
  std::string declaredType;  // as written in the CREATE TABLE ("" when none)
  Affinity affinity = Affinity::kBlob;
  bool notNull = false;
  bool inRecord = true;  // false for a VIRTUAL generated column (never stored)
  Value defaultValue;    // what a row written before ALTER TABLE ADD COLUMN reads as
};

struct Table {
  std::string name;  // as in sqlite_schema (any characters)
  std::vector<Column> columns;
  int rowidAlias = -1;        // index of the INTEGER PRIMARY KEY column, -1 when none
  bool withoutRowid = false;  // kept in an index b-tree: neither read nor carved
  bool isVirtual = false;     // no b-tree of its own
  uint32_t rootPage = 0;
  std::string sql;
};

struct Index {
  std::string name;
  std::string table;
  uint32_t rootPage = 0;
};

struct Schema {
  std::vector<Table> tables;  // in sqlite_schema order, internal sqlite_ tables included
  std::vector<Index> indexes;
  // The table named `name` (ASCII case-insensitive, as SQLite compares), or null.
  const Table* FindTable(const std::string& name) const;
};

// One live row: its rowid and its values in column order, the rowid alias
// filled with the rowid, columns missing from an old record filled with
// their default.
struct LiveRow {
  int64_t rowid = 0;
  std::vector<Value> values;
};

// Where a deleted record was found.
enum class Source : uint8_t {
  kFreelist,     // a page on the freelist (trunk or leaf), such as a dropped table's
  kFreeblock,    // a freeblock inside a live table page
  kUnallocated,  // the gap between a page's cell pointers and its cells, or a page in no structure
  kWal,          // an older page version in the write-ahead log (or one the log supersedes)
  kJournal,      // a page image in the rollback journal
  kOverflow,     // the unused tail of a live overflow page
};
// "freelist", "freeblock", "unallocated", "wal", "journal", "overflow".
const char* SourceName(Source source);

struct DeletedRecord {
  std::optional<std::string> table;  // unset when no table of the schema fits
  std::optional<int64_t> rowid;      // unset when its bytes are gone
  // In column order of `table` (when set; the rowid alias holds the rowid
  // when known, else null), else in record order. Values that did not
  // survive are null; a cut text keeps the part that survives.
  std::vector<Value> values;
  Source source = Source::kFreelist;
  bool partial = false;  // true when the record was cut: some values did not survive
  uint32_t page = 0;     // page number holding the record's start (in its version)
  uint32_t offset = 0;   // byte offset of that start inside the page
};

// The files of one store. The log and the journal are named explicitly: in
// a backup each lies under a hashed name of its own. Empty: none.
struct StoreFiles {
  std::string main;
  std::string wal;
  std::string journal;
};

// A store's files as bytes in memory (for fuzzing and tests). Borrowed: the
// bytes must outlive the Store opened on them. A null pointer means none.
struct StoreBytes {
  const uint8_t* main = nullptr;
  size_t mainSize = 0;
  const uint8_t* wal = nullptr;
  size_t walSize = 0;
  const uint8_t* journal = nullptr;
  size_t journalSize = 0;
};

// Return false to end the walk early (the call then returns kCarveStopped).
using RowSink = std::function<bool(const LiveRow&)>;
using RecordSink = std::function<bool(const DeletedRecord&)>;

struct CarveOptions {
  // Names of the tables whose records are wanted (case-insensitive); empty:
  // every table, and records no table fits. With names, only records that
  // fit one of them are reported.
  std::vector<std::string> tables;
  // Read often (at least once per page); when it reads true the carve ends
  // and returns kCarveStopped. May be null.
  const std::atomic<bool>* stop = nullptr;
};

struct CarveStats {
  uint64_t pagesExamined = 0;   // page versions looked at, in all files
  uint64_t recordsReported = 0;
  std::vector<std::string> skippedTables;  // WITHOUT ROWID tables: their records are not carved
};

class Store {
 public:
  // Opens a store on its files, read-only, and reads its header, its log
  // (every frame checked: salts, checksums, commit boundaries) or its
  // journal (a hot journal is rolled back in the view, never on disk) and
  // its live schema. Returns kCarveOk and sets *out; kCarveUnreadable when
  // a named file cannot be opened or read; kCarveNotSqlite when neither the
  // main file nor the log holds a SQLite header; kCarveFailed when out of
  // memory. A damaged schema does not fail the open: the tables that cannot
  // be read are missing from schema(). *out is null after a failure.
  static int Open(const StoreFiles& files, std::unique_ptr<Store>* out) noexcept;
  // The same on bytes in memory (borrowed, see StoreBytes).
  static int OpenBytes(const StoreBytes& bytes, std::unique_ptr<Store>* out) noexcept;

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const Schema& schema() const;
  uint32_t pageSize() const;
  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
  int textEncoding() const;
  // True when committed log frames are part of the live view.
  bool walApplied() const;
  // True when a hot journal was rolled back in the live view.
  bool journalRolledBack() const;

  // Calls `sink` once per live row of `table` (case-insensitive), in rowid
  // order, as the phone last wrote them: the main file with the log's last
  // commit applied (or a hot journal rolled back). Returns kCarveOk after
  // the last row; kCarveNoTable when there is no such table or it is
  // virtual or WITHOUT ROWID; kCarveStopped when `stop` read true or the
  // sink returned false; kCarveFailed when out of memory. A damaged b-tree
  // is walked as far as it holds: pages that loop or fall outside the
  // store are left out, and the rows read stand.
  int ReadLiveRows(const std::string& table, const RowSink& sink,
                   const std::atomic<bool>* stop = nullptr) noexcept;
  // The same rows, with only the columns that `wanted` marks true (by
  // index into Table::columns) decoded as above; the others are null, the
  // rowid alias too unless wanted. Cheaper when a caller reads a few
  // columns of a wide table.
  int ReadLiveRows(const std::string& table, const RowSink& sink, const std::atomic<bool>* stop,
                   const std::vector<bool>& wanted) noexcept;

  // Finds the deleted records and calls `sink` once per record, each
  // record once across all sources. Never reports a live row (same rowid
  // and values as a row of the live table), zeroed content, or a record
  // whose bytes do not parse fully as one. Returns kCarveOk when done;
  // kCarveStopped when `options.stop` read true or the sink returned false
  // (records reported so far stand); kCarveFailed when out of memory.
  // `stats`, when given, is filled in either case.
  int Carve(const CarveOptions& options, const RecordSink& sink,
            CarveStats* stats = nullptr) noexcept;

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  int ReadRows(const std::string& table, const RowSink& sink, const std::atomic<bool>* stop,
               const std::vector<bool>* wanted) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Opens `bytes` and carves every record into `sink`: the whole finder in
// one call, for fuzz targets. Returns Open's code or Carve's.
int CarveBytes(const StoreBytes& bytes, const CarveOptions& options, const RecordSink& sink) noexcept;

}  // namespace carve

#endif  // SALVAGE_CARVE_CARVER_H
