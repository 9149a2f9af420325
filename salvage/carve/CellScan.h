// Finding records inside one page image: cells the pointer array still
// names, intact cells anywhere in a region, and freed cells whose first
// four bytes a freeblock header overwrote (their length and rowid varints,
// and often the record header's size and first serial type, are gone; the
// owning table's schema rebuilds them). Works on the page bytes only; the
// caller follows overflow chains, checks liveness and reports.
#ifndef SALVAGE_CARVE_CELL_SCAN_H
#define SALVAGE_CARVE_CELL_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "carve/Carver.h"
#include "carve/Fit.h"
#include "carve/Record.h"

namespace carve {

// One record found in a page.
struct Candidate {
  uint32_t offset = 0;      // of the cell's first byte in the page
  uint32_t end = 0;         // first byte past the cell's bytes on the page
  uint32_t bodyOffset = 0;  // where the values begin on the page
  bool rowidKnown = false;
  int64_t rowid = 0;
  std::vector<uint64_t> types;  // one serial type per value, in record order
  std::string body;         // the values' bytes (local part; the caller appends overflow)
  uint64_t bodySize = 0;    // bytes the values take in full
  uint32_t overflowPage = 0;  // first overflow page, 0 when none
  bool rebuilt = false;     // the cell's start was overwritten and rebuilt from the schema
  bool firstGuessed = false;  // the first value's type was inferred from its length
  bool cut = false;         // the record runs past the bytes that survive
  int table = -1;           // index into the scan's tables, -1 when none fits
  Fit fit;
};

struct ScanTables {
  // The tables a record may belong to (rowid tables only).
  std::vector<const Table*> tables;
  // Fewest values a record of tables[i] may hold (same order; missing: 1).
  std::vector<size_t> minColumns;
  // tables[0] owns the page: a cell there is most likely its own.
  bool ownerFirst = false;
  // Offsets of the page's freeblocks (its chain as it is now), ascending.
  // A freed cell's stale header that points at one was written on this page.
  std::vector<uint32_t> freeblocks;
  size_t MinColumns(size_t i) const { return i < minColumns.size() ? minColumns[i] : 1; }
  int encoding = 1;
  uint32_t usable = 0;
};

// The table-leaf cell at `offset` whose bytes must end by `limit` (cells
// past it are cut: allowed only when `allowCut`). Sets the record's header
// and local body; the table is not chosen. False when it does not parse
// as a cell whose payload size, record header and values agree.
bool ParseIntactCell(const uint8_t* page, uint32_t offset, uint32_t limit, uint32_t usable, bool allowCut,
                     Candidate* out);
// The same with a header buffer of the caller's, reused across calls.
bool ParseIntactCell(const uint8_t* page, uint32_t offset, uint32_t limit, uint32_t usable, bool allowCut,
                     Candidate* out, RecordHeader* scratch);

// The best fitting table for `c` among `tables` (its index, -1 when none
// fits), with its fit in c->fit. With `possibleOnly`, a table whose fit is
// only possible() will do (for cells whose place vouches for them).
void ChooseTable(const ScanTables& tables, Candidate* c, bool possibleOnly = false);

// Intact cells anywhere in [start, end), each fitting one of the tables.
// A cell found is skipped over whole.
std::vector<Candidate> ScanIntact(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables);

// Rebuilds the records of a freeblock [start, end) of a page of
// `tables.tables[0]`: one or more freed cells laid end to end, each with
// its first four bytes overwritten, or intact, the last possibly cut where
// a later cell took the freeblock's tail.
std::vector<Candidate> RebuildFreeblock(const uint8_t* page, uint32_t start, uint32_t end,
                                        const ScanTables& tables);

// The records of a region with no structure of its own, such as the
// unallocated gap [start, end) of a page of `tables.tables[0]`: intact
// cells anywhere, and freed cells whose starts were overwritten (as in a
// freeblock) where they end at the start of another record or at the
// region's end; the freed cells at a gap's top end where the cell content
// begins. With `allowCut`, the last record may run past `end` (a later
// cell took its tail).
// With `headLost`, the bytes before `start` were overwritten (a freelist
// trunk's page list, a grown cell pointer array): a cell that began up to
// three bytes before it keeps its rowid and record when only its payload
// size was lost.
std::vector<Candidate> RebuildLoose(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables,
                                    bool allowCut, bool headLost = false);

}  // namespace carve

#endif  // SALVAGE_CARVE_CELL_SCAN_H
