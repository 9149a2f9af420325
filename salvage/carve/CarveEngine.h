// One carve of one store: walks the live structure to learn which pages
// are in use and by whom, then looks for records in every place SQLite no
// longer reads, checks them against the live rows and hands each deleted
// record once to the sink.
//
// Two passes keep each record to one report without holding records in
// memory: the first reports records whose rowid and values all survive and
// notes the pages that hold weaker ones (rowid gone, or cut); the second
// reads only those pages again and reports what the first did not already.
#ifndef SALVAGE_CARVE_CARVE_ENGINE_H
#define SALVAGE_CARVE_CARVE_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "carve/Btree.h"
#include "carve/CellScan.h"
#include "carve/Carver.h"
#include "carve/HashSet.h"
#include "carve/PageView.h"

namespace carve {

class CarveEngine {
 public:
  CarveEngine(const PageView& view, const Schema& schema, const CarveOptions& options,
              const RecordSink& sink, CarveStats* stats);
  ~CarveEngine();
  // kCarveOk, kCarveStopped.
  int Run();

 private:
  enum PageState : uint8_t {
    kUnknown = 0,  // in no structure of the live store
    kFreeTrunk,
    kFreeLeaf,
    kTablePage,
    kIndexPage,
    kOverflowPage,
    kPtrmapPage,
    kLockBytePage,
    kSchemaPage,  // a page of sqlite_schema's own b-tree
  };
  enum Phase { kStrong, kWeak };
  struct Place {
    PageVersion version;
    Source source;
  };
  struct LiveIndex;

  bool StopRequested() const;
  void MarkStructure();
  void MarkFreelist();
  void MarkTree(uint32_t root, PageState state, int owner);
  void MarkChain(uint32_t first, uint64_t want);
  void FindDroppedTables();
  bool IsFree(uint32_t pgno) const;

  // Carves one page image. In the weak phase only weak records are
  // reported; in the strong phase weak ones mark the place for later.
  void CarvePage(const Place& place, const uint8_t* image, Phase phase);
  void CarveTablePage(const Place& place, const uint8_t* image, int owner, Phase phase);
  void CarveLoosePage(const Place& place, const uint8_t* image, Phase phase);
  void CarveRegionWithTables(const Place& place, const uint8_t* image, uint32_t start, uint32_t end,
                             Phase phase, bool headLost = false, int pageOwner = -1);
  // How the chain of a cell found at `place` is read: as it stood then for
  // a cell an older image's pointers name, else over free pages only.
  ChainRules ChainRulesFor(const Place& place, bool pointerCell) const;
  // Chooses c's table on its values with its overflow chain read (for a
  // cell whose local part fits none); leaves c unchanged when none fits.
  void ChooseWithChain(const Place& place, const ScanTables& tables, Candidate* c) const;
  // Follows a candidate's overflow chain and reports it.
  void Emit(const Place& place, Candidate& c, const Table* table, bool pointerCell, Phase phase);
  bool ReportRecord(const Place& place, const Candidate& c, const Table* table, bool partial, Phase phase);
  // True when `table` holds c's rowid with the same record bytes (with
  // `prefixOnly`, bytes that begin with c's).
  bool IsLiveRow(const Table& table, const Candidate& c, bool prefixOnly);
  // Calls fn(page image, cell) for each cell on the live leaves of table
  // `ti`, in file order.
  template <typename Fn>
  void ForEachLiveCell(int ti, Fn&& fn);
  // True when a live row of `table` holds c's whole values (c cut, its
  // rowid lost); `shortestKey` is the first key of c's prefix chain.
  bool LivePrefixHas(const Table& table, const Candidate& c, uint64_t shortestKey);
  // True when a live row of `table` has `signature` of kind 0 (all
  // values), 1 (all but the first) or 2 (all but the last).
  bool LiveHas(const Table& table, int kind, uint64_t signature);
  bool Wanted(const Table* table) const;
  ScanTables TablesFor(int owner) const;
  int TableIndex(const Table* t) const;
  std::vector<uint32_t> FreeblockOffsets(const uint8_t* image, const PageHeader& h) const;
  void LearnRecordLengths();
  void FindUnusedTables();
  void FindTwins();
  size_t MinColumns(const Table* t) const;

  const PageView& view_;
  const Schema& schema_;
  const CarveOptions& options_;
  const RecordSink& sink_;
  CarveStats* stats_;
  int encoding_;
  uint32_t limit_ = 0;  // highest page number carved
  bool ended_ = false;
  bool weakNoted_ = false;

  Table masterTable_;                   // sqlite_schema's own columns
  std::vector<Table> dropped_;          // tables whose schema rows were deleted
  std::vector<const Table*> tables_;    // rowid tables records may belong to
  std::vector<size_t> minColumns_;      // per tables_: fewest values its records hold
  std::vector<bool> unused_;            // per tables_: its root shows it never held a row
  std::vector<std::vector<int>> twins_; // per tables_: the other tables any record fits alike
  std::vector<std::vector<uint64_t>> liveCells_;  // per live table: its rows' cell hashes, as walked
  std::vector<uint8_t> state_;
  std::vector<int32_t> owner_;          // kTablePage: index into tables_
  std::unordered_map<uint32_t, uint32_t> overflowTail_;  // last page of a live chain -> first unused byte
  std::vector<Place> weakPlaces_;

  HashSet64 reported_;       // table, rowid and values of every record reported
  HashSet64 reportedFull_;   // table and values (no rowid) of every record reported
  HashSet64 reportedTail_;   // table and values past the first column
  HashSet64 reportedHead_;   // table and values before the last column
  HashSet64 completeRowids_; // table and rowid of every whole record reported
  HashSet64 reportedPrefix_; // leading values of every record reported (PrefixChain)
  std::vector<std::pair<size_t, uint64_t>> prefixScratch_;
  HashSet64 olderCells_;     // whole cells of older images already handed on
  std::unordered_map<const Table*, std::unique_ptr<LiveIndex>> live_;
  LivePageCache livePages_;  // for the live-row look-ups
  std::string livePayload_;  // scratch of IsLiveRow
  RecordHeader liveHeader_;
};

}  // namespace carve

#endif  // SALVAGE_CARVE_CARVE_ENGINE_H
