// The public face of the finder: opening a store, its schema, its live rows
// and the carve.
#include <new>

#include "carve/Btree.h"
#include "carve/CarveEngine.h"
#include "carve/Carver.h"
#include "carve/PageView.h"
#include "carve/Record.h"
#include "carve/SchemaReader.h"

namespace carve {

// What an open Store holds. OpenSources fills both members before a Store is made from them, which
// is why the accessors and readers use view without a null check.
struct Store::Impl {
  std::unique_ptr<PageView> view;
  Schema schema;
};

namespace {

// Takes ownership of the sources; a null wal or journal stands for one that was not given. The
// Impl stays local until view and schema are both built, so a failed Build or an exception leaves
// *out as it was.
int OpenSources(std::unique_ptr<ByteSource> main, std::unique_ptr<ByteSource> wal,
                std::unique_ptr<ByteSource> journal, std::unique_ptr<Store::Impl>* out) {
  std::unique_ptr<Store::Impl> impl(new Store::Impl());
  int rc = PageView::Build(std::move(main), std::move(wal), std::move(journal), &impl->view);
  if (rc != kCarveOk) return rc;
  impl->schema = BuildSchema(ReadSchemaRows(*impl->view));
  *out = std::move(impl);
  return kCarveOk;
}

}  // namespace

const char* SourceName(Source source) {
  switch (source) {
    case Source::kFreelist:
      return "freelist";
    case Source::kFreeblock:
      return "freeblock";
    case Source::kUnallocated:
      return "unallocated";
    case Source::kWal:
      return "wal";
    case Source::kJournal:
      return "journal";
    case Source::kOverflow:
      return "overflow";
  }
  return "unallocated";
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying impl_ needs the complete Impl, which is defined in this file.
Store::~Store() = default;

// Clears *out first and sets it last, so an error code leaves the caller with a null pointer.
// Exceptions end here as kCarveFailed, since one escaping a noexcept function would terminate the
// process.
int Store::Open(const StoreFiles& files, std::unique_ptr<Store>* out) noexcept {
  if (out == nullptr) return kCarveFailed;
  out->reset();
  try {
    std::unique_ptr<ByteSource> main = OpenFileSource(files.main);
    if (!main) return kCarveUnreadable;
    std::unique_ptr<ByteSource> wal, journal;
    // An empty path means no log was given. A path that was given but does not open fails the
    // whole call instead of showing the store without its log.
    if (!files.wal.empty()) {
      wal = OpenFileSource(files.wal);
      if (!wal) return kCarveUnreadable;
    }
    if (!files.journal.empty()) {
      journal = OpenFileSource(files.journal);
      if (!journal) return kCarveUnreadable;
    }
    std::unique_ptr<Impl> impl;
    int rc = OpenSources(std::move(main), std::move(wal), std::move(journal), &impl);
    if (rc != kCarveOk) return rc;
    out->reset(new Store(std::move(impl)));
    return kCarveOk;
  } catch (const std::bad_alloc&) {
    return kCarveFailed;
  } catch (...) {
    return kCarveFailed;
  }
}

int Store::OpenBytes(const StoreBytes& bytes, std::unique_ptr<Store>* out) noexcept {
  if (out == nullptr) return kCarveFailed;
  out->reset();
  try {
    std::unique_ptr<ByteSource> main = MemorySource(bytes.main, bytes.mainSize);
    std::unique_ptr<ByteSource> wal, journal;
    // Null, not a size of 0, marks an absent log: a non-null pointer with size 0 still becomes a
    // source.
    if (bytes.wal != nullptr) wal = MemorySource(bytes.wal, bytes.walSize);
    if (bytes.journal != nullptr) journal = MemorySource(bytes.journal, bytes.journalSize);
    std::unique_ptr<Impl> impl;
    int rc = OpenSources(std::move(main), std::move(wal), std::move(journal), &impl);
    if (rc != kCarveOk) return rc;
    out->reset(new Store(std::move(impl)));
    return kCarveOk;
  } catch (...) {
    return kCarveFailed;
  }
}

const Schema& Store::schema() const { return impl_->schema; }
uint32_t Store::pageSize() const { return impl_->view->pageSize(); }
int Store::textEncoding() const { return static_cast<int>(impl_->view->header().encoding); }
bool Store::walApplied() const { return impl_->view->walApplied(); }
bool Store::journalRolledBack() const { return impl_->view->journalRolledBack(); }

int Store::ReadLiveRows(const std::string& tableName, const RowSink& sink,
                        const std::atomic<bool>* stop) noexcept {
  return ReadRows(tableName, sink, stop, nullptr);
}

int Store::ReadLiveRows(const std::string& tableName, const RowSink& sink, const std::atomic<bool>* stop,
                        const std::vector<bool>& wanted) noexcept {
  return ReadRows(tableName, sink, stop, &wanted);
}

int Store::ReadRows(const std::string& tableName, const RowSink& sink, const std::atomic<bool>* stop,
                    const std::vector<bool>* wanted) noexcept {
  try {
    const Table* table = impl_->schema.FindTable(tableName);
    // The walk needs a rowid b-tree with a known root. A WITHOUT ROWID table is kept as an index
    // b-tree and a virtual table has no b-tree of its own, so these get the same answer as an
    // unknown name.
    if (table == nullptr || table->isVirtual || table->withoutRowid || table->rootPage == 0) {
      return kCarveNoTable;
    }
    const int encoding = textEncoding();
    const size_t maxColumns = 2000;  // SQLite's most columns
    // The wanted columns by their place in the record (generated VIRTUAL
    // columns have none).
    std::vector<bool> inRecord;
    // Positions past the end of a short list count as not wanted. This dereferences wanted, so
    // call it only where wanted is known to be non-null.
    const auto isWanted = [wanted](size_t c) { return c < wanted->size() && (*wanted)[c]; };
    if (wanted != nullptr) {
      // For columns a, b, c with b VIRTUAL and wanted {false, true, true}, b is skipped and
      // inRecord becomes {false, true}: place 1 in the record is c.
      for (size_t c = 0; c < table->columns.size(); ++c) {
        if (table->columns[c].inRecord) inRecord.push_back(isWanted(c));
      }
    }
    // One row is refilled for each record, so a sink must copy what it wants to keep after it
    // returns.
    LiveRow row;
    return WalkTable(*impl_->view, table->rootPage, stop,
                     [&](int64_t rowid, const std::string& payload, bool) {
                       bool cut = false;
                       row.rowid = rowid;
                       if (!DecodeRecord(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                                         encoding, maxColumns, &row.values, &cut,
                                         wanted != nullptr ? &inRecord : nullptr)) {
                         // A record that does not decode still goes to the sink with its rowid;
                         // clearing drops half-read values before ShapeRow sees them.
                         row.values.clear();
                       }
                       ShapeRow(*table, rowid, true, &row.values);
                       if (wanted != nullptr) {
                         // Columns past an old record's end took their default.
                         for (size_t c = 0; c < row.values.size(); ++c) {
                           if (!isWanted(c)) row.values[c] = Value::Null();
                         }
                       }
                       return sink(row);
                     });
  } catch (...) {
    return kCarveFailed;
  }
}

int Store::Carve(const CarveOptions& options, const RecordSink& sink, CarveStats* stats) noexcept {
  CarveStats local;
  CarveStats& s = stats ? *stats : local;
  // Resets a struct the caller may be reusing, so counts of an earlier carve do not linger.
  s = CarveStats();
  try {
    CarveEngine engine(*impl_->view, impl_->schema, options, sink, &s);
    return engine.Run();
  } catch (...) {
    return kCarveFailed;
  }
}

// The store lives for this one call; if it does not open, its code is returned and the sink is not
// called.
int CarveBytes(const StoreBytes& bytes, const CarveOptions& options, const RecordSink& sink) noexcept {
  std::unique_ptr<Store> store;
  int rc = Store::OpenBytes(bytes, &store);
  if (rc != kCarveOk) return rc;
  return store->Carve(options, sink);
}

}  // namespace carve
