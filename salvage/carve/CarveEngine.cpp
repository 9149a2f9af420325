#include "carve/CarveEngine.h"

#include <algorithm>
#include <cstring>

#include "carve/Btree.h"
#include "carve/Fit.h"
#include "carve/Format.h"
#include "carve/Record.h"
#include "carve/SchemaReader.h"

namespace carve {
namespace {

constexpr size_t kMaxColumns = 2000;
// Past this many candidate tables a page no cell names is only scanned for
// whole cells; rebuilding freed ones against every table costs too much.
constexpr size_t kMaxTablesToTry = 64;

// FNV-1a over the parts that make two records the same.
struct Hasher {
  uint64_t h = 1469598103934665603ULL;
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ULL;
    }
  }
  void Int(uint64_t v) { Bytes(&v, sizeof v); }
  void Val(const Value& v) {
    Int(v.kind);
    switch (v.kind) {
      case Value::kInteger:
        Int(static_cast<uint64_t>(v.integer));
        break;
      case Value::kReal:
        Bytes(&v.real, sizeof v.real);
        break;
      case Value::kText:
      case Value::kBlob:
        Int(v.bytes.size());
        Bytes(v.bytes.data(), v.bytes.size());
        break;
      default:
        break;
    }
  }
};

bool IsInternal(const Table& t) {
  if (t.name.size() < 7) return false;
  std::string head = t.name.substr(0, 7);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "sqlite_";
}

// A record's values as a row of `table`, less what a rowid-less copy cannot
// know: the rowid alias, and with kSkipFirst the first stored column (its
// type was guessed), with kSkipLast the last one (a blob whose tail may be
// another's bytes).
enum SignatureOf { kAllValues, kSkipFirst, kSkipLast };
uint64_t Signature(int tableIndex, const Table* table, const std::vector<Value>& values, SignatureOf what) {
  Hasher h;
  h.Int(static_cast<uint64_t>(tableIndex + 1));
  int firstStored = -1, lastStored = -1;
  if (table) {
    for (size_t c = 0; c < table->columns.size(); ++c) {
      if (!table->columns[c].inRecord) continue;
      if (firstStored < 0) firstStored = static_cast<int>(c);
      lastStored = static_cast<int>(c);
    }
  } else if (!values.empty()) {
    firstStored = 0;
    lastStored = static_cast<int>(values.size()) - 1;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (table && static_cast<int>(i) == table->rowidAlias) continue;
    if (what == kSkipFirst && static_cast<int>(i) == firstStored) continue;
    if (what == kSkipLast && static_cast<int>(i) == lastStored) continue;
    h.Val(values[i]);
  }
  return h.h;
}

// The last value of a record in `table` order, or null.
const Value* LastValue(const Table* table, const std::vector<Value>& values) {
  if (values.empty()) return nullptr;
  if (table) {
    for (size_t c = table->columns.size(); c-- > 0;) {
      if (table->columns[c].inRecord && c < values.size()) return &values[c];
    }
    return nullptr;
  }
  return &values.back();
}

bool PrefixMatches(const std::vector<Value>& carved, const std::vector<Value>& live) {
  if (carved.size() != live.size()) return false;
  for (size_t i = 0; i < carved.size(); ++i) {
    const Value& c = carved[i];
    if (c.kind == Value::kNull) continue;
    if (c == live[i]) continue;
    if ((c.kind == Value::kText || c.kind == Value::kBlob) && live[i].kind == c.kind &&
        live[i].bytes.compare(0, c.bytes.size(), c.bytes) == 0) {
      continue;
    }
    return false;
  }
  return true;
}

Table MakeMasterTable() {
  Table t;
  t.name = "sqlite_master";
  const char* names[5] = {"type", "name", "tbl_name", "rootpage", "sql"};
  const char* types[5] = {"text", "text", "text", "integer", "text"};
  for (int i = 0; i < 5; ++i) {
    Column c;
    c.name = names[i];
    c.declaredType = types[i];
    c.affinity = i == 3 ? Affinity::kInteger : Affinity::kText;
    t.columns.push_back(c);
  }
  t.rootPage = 1;
  return t;
}

}  // namespace

struct CarveEngine::LiveIndex {
  std::vector<uint64_t> full;  // signatures of the live rows
  std::vector<uint64_t> tail;
  std::vector<uint64_t> head;
};

CarveEngine::CarveEngine(const PageView& view, const Schema& schema, const CarveOptions& options,
                         const RecordSink& sink, CarveStats* stats)
    : view_(view), schema_(schema), options_(options), sink_(sink), stats_(stats),
      encoding_(static_cast<int>(view.header().encoding)), masterTable_(MakeMasterTable()) {}

CarveEngine::~CarveEngine() = default;

bool CarveEngine::StopRequested() const {
  return ended_ || (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed));
}

int CarveEngine::Run() {
  for (const Table& t : schema_.tables) {
    if (t.withoutRowid) stats_->skippedTables.push_back(t.name);
    if (!t.withoutRowid && !t.isVirtual && !t.columns.empty()) tables_.push_back(&t);
  }
  limit_ = std::max(view_.pageCount(), view_.mainPages());
  MarkStructure();
  if (StopRequested()) return kCarveStopped;
  FindDroppedTables();
  LearnRecordLengths();

  std::vector<uint8_t> image(view_.pageSize());
  for (uint32_t pgno = 1; pgno <= limit_; ++pgno) {
    if (StopRequested()) return kCarveStopped;
    const uint8_t st = state_[pgno];
    if (st == kIndexPage || st == kPtrmapPage || st == kLockBytePage || st == kSchemaPage) continue;
    if (st == kOverflowPage && overflowTail_.count(pgno) == 0) continue;
    Place place;
    place.version = view_.Current(pgno);
    place.source = st == kFreeTrunk || st == kFreeLeaf ? Source::kFreelist
                   : st == kOverflowPage               ? Source::kOverflow
                                                       : Source::kUnallocated;
    if (!view_.Read(place.version, image.data())) continue;
    CarvePage(place, image.data(), kStrong);
  }
  for (const PageVersion& v : view_.OlderVersions()) {
    if (StopRequested()) return kCarveStopped;
    if (v.pgno == 1 || (v.pgno <= limit_ && state_[v.pgno] == kSchemaPage)) continue;
    Place place{v, view_.SupersededByWal(v) ? Source::kWal : Source::kJournal};
    if (!view_.Read(v, image.data())) continue;
    CarvePage(place, image.data(), kStrong);
  }
  for (const Place& place : weakPlaces_) {
    if (StopRequested()) return kCarveStopped;
    if (!view_.Read(place.version, image.data())) continue;
    CarvePage(place, image.data(), kWeak);
  }
  return StopRequested() ? kCarveStopped : kCarveOk;
}

// --- The live structure ----------------------------------------------------

void CarveEngine::MarkStructure() {
  state_.assign(static_cast<size_t>(limit_) + 1, kUnknown);
  owner_.assign(static_cast<size_t>(limit_) + 1, -1);
  const DbHeader& h = view_.header();
  // The lock-byte page holds the bytes at 2^30 in files larger than that.
  const uint64_t lockPage = (1ULL << 30) / view_.pageSize() + 1;
  if (lockPage <= limit_) state_[lockPage] = kLockBytePage;
  // Pointer-map pages: page 2, then every J+1 pages, J = usable/5 entries
  // each; one that would fall on the lock-byte page moves to the next.
  if (h.largestRoot != 0) {
    const uint64_t per = view_.usable() / 5 + 1;
    for (uint64_t p = 2; p <= limit_; p += per) {
      uint64_t at = p == lockPage ? p + 1 : p;
      if (at <= limit_) state_[at] = kPtrmapPage;
    }
  }
  MarkFreelist();
  MarkTree(1, kSchemaPage, -1);
  for (size_t i = 0; i < tables_.size(); ++i) MarkTree(tables_[i]->rootPage, kTablePage, static_cast<int>(i));
  for (const Table& t : schema_.tables) {
    if (t.withoutRowid) MarkTree(t.rootPage, kIndexPage, -1);
  }
  for (const Index& ix : schema_.indexes) MarkTree(ix.rootPage, kIndexPage, -1);
}

void CarveEngine::MarkFreelist() {
  std::vector<uint8_t> page(view_.pageSize());
  const uint32_t perTrunk = view_.usable() / 4 - 2;
  uint32_t trunk = view_.header().freelistHead;
  while (trunk >= 2 && trunk <= limit_ && state_[trunk] == kUnknown) {
    state_[trunk] = kFreeTrunk;
    if (!view_.ReadCurrent(trunk, page.data())) break;
    const uint32_t count = std::min(fmt::Get4(page.data() + 4), perTrunk);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t leaf = fmt::Get4(page.data() + 8 + 4 * i);
      if (leaf >= 2 && leaf <= limit_ && state_[leaf] == kUnknown) state_[leaf] = kFreeLeaf;
    }
    trunk = fmt::Get4(page.data());
  }
}

void CarveEngine::MarkTree(uint32_t root, PageState state, int owner) {
  if (root == 0 || root > limit_) return;
  const uint32_t usable = view_.usable();
  std::vector<uint8_t> page(view_.pageSize());
  std::vector<uint32_t> todo{root};
  while (!todo.empty()) {
    const uint32_t pgno = todo.back();
    todo.pop_back();
    if (pgno == 0 || pgno > limit_) continue;
    // A page seen before (or in another structure) is not walked again:
    // that is how loops end.
    if (state_[pgno] != kUnknown && !(pgno == root && state_[pgno] == kUnknown)) continue;
    PageHeader h;
    if (!view_.ReadCurrent(pgno, page.data()) || !ParsePageHeader(page.data(), pgno, usable, &h)) continue;
    const bool tableTree = h.type == fmt::kLeafTable || h.type == fmt::kInteriorTable;
    if (tableTree != (state != kIndexPage)) continue;
    state_[pgno] = static_cast<uint8_t>(state);
    owner_[pgno] = owner;
    if (!h.leaf()) todo.push_back(h.rightChild);
    for (uint32_t i = 0; i < h.cellCount; ++i) {
      const uint32_t off = fmt::Get2(page.data() + h.pointersOffset + 2 * i);
      if (off < h.pointersEnd || off >= usable) continue;
      const uint8_t* p = page.data() + off;
      const uint8_t* end = page.data() + usable;
      if (h.type == fmt::kInteriorTable) {
        if (off + 4 <= usable) todo.push_back(fmt::Get4(p));
        continue;
      }
      if (h.type == fmt::kLeafTable) {
        TableCell c;
        if (ParseTableCell(page.data(), usable, off, &c) && c.overflowPage != 0) {
          MarkChain(c.overflowPage, c.payloadSize - c.localSize);
        }
        continue;
      }
      // Index cells: [left child] payload size, payload, [overflow page].
      if (h.type == fmt::kInteriorIndex) {
        if (off + 4 > usable) continue;
        todo.push_back(fmt::Get4(p));
        p += 4;
      }
      uint64_t payload = 0;
      int n = fmt::GetVarint(p, end, &payload);
      if (n == 0 || payload > 0x7fffffffULL) continue;
      const uint64_t local = fmt::LocalPayload(payload, usable, false);
      if (local < payload && p + n + local + 4 <= end) {
        MarkChain(fmt::Get4(p + n + local), payload - local);
      }
    }
  }
}

void CarveEngine::MarkChain(uint32_t first, uint64_t want) {
  const uint32_t per = view_.usable() - 4;
  std::vector<uint8_t> page(view_.pageSize());
  uint32_t pgno = first;
  while (want > 0 && pgno >= 2 && pgno <= limit_ && state_[pgno] == kUnknown) {
    state_[pgno] = kOverflowPage;
    const uint64_t take = std::min<uint64_t>(want, per);
    want -= take;
    if (want == 0) {
      // The rest of the last page is not the chain's.
      if (4 + take < view_.usable()) overflowTail_[pgno] = static_cast<uint32_t>(4 + take);
      break;
    }
    if (!view_.ReadCurrent(pgno, page.data())) break;
    pgno = fmt::Get4(page.data());
  }
}

bool CarveEngine::IsFree(uint32_t pgno) const {
  if (pgno < 2 || pgno > limit_) return false;
  return state_[pgno] == kFreeLeaf || state_[pgno] == kUnknown;
}

void CarveEngine::FindDroppedTables() {
  // Deleted rows of sqlite_schema name the tables that were dropped, and
  // how they were made.
  std::vector<SchemaRow> rows;
  ScanTables master;
  master.tables = {&masterTable_};
  master.encoding = encoding_;
  master.usable = view_.usable();
  std::vector<uint8_t> image(view_.pageSize());
  auto collect = [&](const uint8_t* page, const PageVersion& version, bool older) {
    const uint32_t pgno = version.pgno;
    PageHeader h;
    if (!ParsePageHeader(page, pgno, view_.usable(), &h) || h.type != fmt::kLeafTable) return;
    std::vector<std::pair<Candidate, bool>> found;  // and whether a pointer names it
    if (older) {
      for (uint32_t i = 0; i < h.cellCount; ++i) {
        Candidate c;
        const uint32_t off = fmt::Get2(page + h.pointersOffset + 2 * i);
        if (off >= h.pointersEnd && ParseIntactCell(page, off, view_.usable(), view_.usable(), false, &c)) {
          found.emplace_back(std::move(c), true);
        }
      }
    }
    uint32_t fb = h.firstFreeblock;
    for (int guard = 0; fb != 0 && guard < 1024; ++guard) {
      if (fb < h.pointersEnd || fb + 4 > view_.usable()) break;
      const uint32_t size = fmt::Get2(page + fb + 2);
      if (size < 4 || fb + size > view_.usable()) break;
      for (Candidate& c : RebuildFreeblock(page, fb, fb + size, master)) found.emplace_back(std::move(c), false);
      const uint32_t next = fmt::Get2(page + fb);
      if (next != 0 && next < fb + size) break;
      fb = next;
    }
    if (h.contentStart <= view_.usable() && h.contentStart > h.pointersEnd) {
      for (Candidate& c : RebuildLoose(page, h.pointersEnd, h.contentStart, master, true)) {
        found.emplace_back(std::move(c), false);
      }
    }
    for (auto& entry : found) {
      Candidate& c = entry.first;
      if (c.cut) continue;
      if (c.overflowPage != 0) {
        // Long statements (small pages, UTF-16) spill over.
        ChainRules rules;
        if (entry.second) {
          rules.live = false;
          rules.when = version;
        } else {
          rules.pageAllowed = [this](uint32_t p, bool, uint32_t) { return IsFree(p); };
        }
        const uint64_t want = c.bodySize > c.body.size() ? c.bodySize - c.body.size() : 0;
        if (!ReadOverflowChain(view_, rules, c.overflowPage, want, &c.body)) continue;
      }
      std::vector<Value> values;
      bool cut = false;
      DecodeBody(c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, &values, &cut);
      SchemaRow r;
      if (!cut && SchemaRowFromValues(values, &r) && r.type == "table" && r.sql.compare(0, 6, "CREATE") == 0) {
        rows.push_back(std::move(r));
      }
    }
  };
  // The schema's pages now, the freed pages it may have had, and every
  // older image (the schema's pages move as it grows and shrinks).
  for (uint32_t pgno = 1; pgno <= limit_; ++pgno) {
    const uint8_t st = state_[pgno];
    if (st != kSchemaPage && st != kFreeLeaf) continue;
    const PageVersion v = view_.Current(pgno);
    if (view_.Read(v, image.data())) collect(image.data(), v, st == kFreeLeaf);
  }
  for (const PageVersion& v : view_.OlderVersions()) {
    if (view_.Read(v, image.data())) collect(image.data(), v, true);
  }
  if (rows.empty()) return;
  SchemaParser parser;
  dropped_.reserve(rows.size());
  for (const SchemaRow& r : rows) {
    bool known = false;
    for (const Table& t : schema_.tables) known = known || (t.sql == r.sql);
    for (const Table& t : dropped_) known = known || (t.sql == r.sql && t.name == r.name);
    if (known) continue;
    Table t;
    if (!parser.ParseTable(r.name, r.sql, 0, &t) || t.withoutRowid || t.isVirtual) continue;
    t.rootPage = 0;  // no live b-tree: none of its rows is live
    dropped_.push_back(std::move(t));
  }
  for (const Table& t : dropped_) tables_.push_back(&t);
}

// --- Carving pages ---------------------------------------------------------

std::vector<uint32_t> CarveEngine::FreeblockOffsets(const uint8_t* image, const PageHeader& h) const {
  std::vector<uint32_t> out;
  const uint32_t usable = view_.usable();
  uint32_t fb = h.firstFreeblock;
  for (uint32_t guard = 0; fb != 0 && guard < usable / 4; ++guard) {
    if (fb < h.pointersEnd || fb + 4 > usable) break;
    out.push_back(fb);
    const uint32_t next = fmt::Get2(image + fb);
    if (next != 0 && next <= fb) break;
    fb = next;
  }
  return out;
}

ScanTables CarveEngine::TablesFor(int owner) const {
  ScanTables s;
  s.encoding = encoding_;
  s.usable = view_.usable();
  s.tables.reserve(tables_.size());
  s.ownerFirst = owner >= 0;
  if (owner >= 0) s.tables.push_back(tables_[owner]);
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (static_cast<int>(i) != owner) s.tables.push_back(tables_[i]);
  }
  for (const Table* t : s.tables) s.minColumns.push_back(MinColumns(t));
  return s;
}

size_t CarveEngine::MinColumns(const Table* t) const {
  const int i = TableIndex(t);
  return i >= 0 && static_cast<size_t>(i) < minColumns_.size() ? minColumns_[i] : 1;
}

void CarveEngine::LearnRecordLengths() {
  // Rows written before an ALTER TABLE ADD COLUMN are the oldest: the
  // leftmost leaf holds them if any are left. A table without short rows
  // there takes records of full length only.
  const uint32_t usable = view_.usable();
  std::vector<uint8_t> page(view_.pageSize());
  minColumns_.assign(tables_.size(), 1);
  for (size_t i = 0; i < tables_.size(); ++i) {
    const Table* t = tables_[i];
    const size_t stored = StoredColumns(*t);
    minColumns_[i] = stored;
    if (t->rootPage == 0) continue;
    for (int side = 0; side < 2; ++side) {
      uint32_t pgno = t->rootPage;
      for (int depth = 0; depth < 40 && pgno >= 1 && pgno <= limit_; ++depth) {
        PageHeader h;
        if (!view_.ReadCurrent(pgno, page.data()) || !ParsePageHeader(page.data(), pgno, usable, &h)) break;
        if (h.type == fmt::kInteriorTable) {
          if (side == 1 || h.cellCount == 0) {
            pgno = h.rightChild;
          } else {
            const uint32_t off = fmt::Get2(page.data() + h.pointersOffset);
            if (off + 4 > usable) break;
            pgno = fmt::Get4(page.data() + off);
          }
          continue;
        }
        if (h.type != fmt::kLeafTable) break;
        for (uint32_t k = 0; k < h.cellCount; ++k) {
          const uint32_t off = fmt::Get2(page.data() + h.pointersOffset + 2 * k);
          TableCell c;
          if (off < h.pointersEnd || !ParseTableCell(page.data(), usable, off, &c)) continue;
          RecordHeader rh;
          const uint8_t* payload = page.data() + c.payloadOffset;
          if (ParseRecordHeader(payload, payload + c.localSize, kMaxColumns, &rh)) {
            minColumns_[i] = std::min(minColumns_[i], rh.types.size());
          }
        }
        break;
      }
    }
    if (minColumns_[i] == 0) minColumns_[i] = 1;
  }
}

int CarveEngine::TableIndex(const Table* t) const {
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i] == t) return static_cast<int>(i);
  }
  return -1;
}

void CarveEngine::CarvePage(const Place& place, const uint8_t* image, Phase phase) {
  ++stats_->pagesExamined;
  const uint32_t pgno = place.version.pgno;
  weakNoted_ = false;
  const bool current = place.source != Source::kWal && place.source != Source::kJournal;
  const uint8_t st = pgno <= limit_ ? state_[pgno] : static_cast<uint8_t>(kUnknown);
  if (current && st == kTablePage) {
    CarveTablePage(place, image, owner_[pgno], phase);
  } else if (current && st == kOverflowPage) {
    auto it = overflowTail_.find(pgno);
    if (it != overflowTail_.end()) CarveRegionWithTables(place, image, it->second, view_.usable(), phase);
  } else if (current && st == kFreeTrunk) {
    // A trunk's first 8 bytes and its leaf numbers overwrote what the page
    // held; the rest is as the page was before it was freed.
    const uint32_t count = std::min(fmt::Get4(image + 4), view_.usable() / 4 - 2);
    CarveRegionWithTables(place, image, 8 + 4 * count, view_.usable(), phase, true);
  } else {
    CarveLoosePage(place, image, phase);
  }
  if (phase == kStrong && weakNoted_) weakPlaces_.push_back(place);
}

void CarveEngine::CarveTablePage(const Place& place, const uint8_t* image, int owner, Phase phase) {
  const uint32_t usable = view_.usable();
  PageHeader h;
  if (!ParsePageHeader(image, place.version.pgno, usable, &h)) return;
  ScanTables tables = TablesFor(owner);
  if (h.type == fmt::kInteriorTable) {
    CarveRegionWithTables(place, image, h.pointersEnd, std::min(h.contentStart, usable), phase, true);
    return;
  }
  if (h.type != fmt::kLeafTable || tables.tables.empty()) return;
  tables.freeblocks = FreeblockOffsets(image, h);
  Place fbPlace = place;
  fbPlace.source = Source::kFreeblock;
  uint32_t fb = h.firstFreeblock;
  for (uint32_t guard = 0; fb != 0 && guard < usable / 4; ++guard) {
    if (fb < h.pointersEnd || fb + 4 > usable) break;
    const uint32_t size = fmt::Get2(image + fb + 2);
    if (size < 4 || fb + size > usable) break;
    for (Candidate& c : RebuildFreeblock(image, fb, fb + size, tables)) {
      if (StopRequested()) return;
      Emit(fbPlace, c, c.table >= 0 ? tables.tables[c.table] : nullptr, false, phase);
    }
    // Freeblocks come in increasing order; anything else loops.
    const uint32_t next = fmt::Get2(image + fb);
    if (next != 0 && next < fb + size) break;
    fb = next;
  }
  if (h.contentStart <= usable && h.contentStart > h.pointersEnd) {
    Place gapPlace = place;
    gapPlace.source = Source::kUnallocated;
    for (Candidate& c : RebuildLoose(image, h.pointersEnd, h.contentStart, tables, true, true)) {
      if (StopRequested()) return;
      Emit(gapPlace, c, c.table >= 0 ? tables.tables[c.table] : nullptr, false, phase);
    }
  }
}

void CarveEngine::CarveLoosePage(const Place& place, const uint8_t* image, Phase phase) {
  const uint32_t usable = view_.usable();
  const uint32_t pgno = place.version.pgno;
  PageHeader h;
  if (!ParsePageHeader(image, pgno, usable, &h)) {
    CarveRegionWithTables(place, image, 0, usable, phase);
    return;
  }
  if (h.type == fmt::kInteriorTable) {
    CarveRegionWithTables(place, image, h.pointersEnd, std::min(h.contentStart, usable), phase, true);
    return;
  }
  if (h.type != fmt::kLeafTable) return;  // index pages hold no table rows

  // Which table held this leaf: the one most of its cells fit; the page's
  // live owner first.
  const int preferred = pgno <= limit_ && state_[pgno] == kTablePage ? owner_[pgno] : -1;
  ScanTables all = TablesFor(preferred);
  std::vector<Candidate> cells;
  for (uint32_t i = 0; i < h.cellCount; ++i) {
    const uint32_t off = fmt::Get2(image + h.pointersOffset + 2 * i);
    Candidate c;
    if (off < h.pointersEnd || !ParseIntactCell(image, off, usable, usable, false, &c)) continue;
    ChooseTable(all, &c);
    cells.push_back(std::move(c));
  }
  std::vector<int> votes(all.tables.size(), 0);
  for (const Candidate& c : cells) {
    if (c.table >= 0) ++votes[c.table];
  }
  int owner = -1;
  for (size_t i = 0; i < votes.size(); ++i) {
    if (votes[i] > 0 && (owner < 0 || votes[i] > votes[owner])) owner = static_cast<int>(i);
  }
  for (Candidate& c : cells) {
    if (StopRequested()) return;
    if (owner >= 0 && c.table != owner) {
      Fit f = FitToTable(*all.tables[owner], c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, 0,
                         MinColumns(all.tables[owner]));
      if (f.ok()) {
        c.table = owner;
        c.fit = f;
      }
    }
    const Table* t = c.table >= 0 ? all.tables[c.table] : nullptr;
    if (t == nullptr) {
      Fit f = FitToNothing(c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_);
      if (!f.ok()) continue;
      c.fit = f;
    }
    Emit(place, c, t, true, phase);
  }

  // Freed cells of the page: rebuilt against its table, or when no cell
  // names one, against each table in turn.
  std::vector<std::pair<uint32_t, uint32_t>> regions;
  uint32_t fb = h.firstFreeblock;
  for (uint32_t guard = 0; fb != 0 && guard < usable / 4; ++guard) {
    if (fb < h.pointersEnd || fb + 4 > usable) break;
    const uint32_t size = fmt::Get2(image + fb + 2);
    if (size < 4 || fb + size > usable) break;
    regions.emplace_back(fb, fb + size);
    const uint32_t next = fmt::Get2(image + fb);
    if (next != 0 && next < fb + size) break;
    fb = next;
  }
  const bool haveGap = h.contentStart <= usable && h.contentStart > h.pointersEnd;
  if (regions.empty() && !haveGap) return;
  std::vector<int> owners;
  if (owner >= 0) {
    owners.push_back(owner);
  } else if (all.tables.size() <= kMaxTablesToTry) {
    for (size_t i = 0; i < all.tables.size(); ++i) owners.push_back(static_cast<int>(i));
  }
  std::vector<Candidate> bestFound;
  const Table* bestTable = nullptr;
  int bestScore = 0;
  const std::vector<uint32_t> freeblocks = FreeblockOffsets(image, h);
  for (int o : owners) {
    ScanTables tables = TablesFor(TableIndex(all.tables[o]));
    tables.freeblocks = freeblocks;
    std::vector<Candidate> found;
    for (const auto& r : regions) {
      for (Candidate& c : RebuildFreeblock(image, r.first, r.second, tables)) found.push_back(std::move(c));
    }
    if (haveGap) {
      for (Candidate& c : RebuildLoose(image, h.pointersEnd, h.contentStart, tables, true, true)) found.push_back(std::move(c));
    }
    int score = 0;
    for (Candidate& c : found) {
      score += c.fit.score;
      // Keep table pointers: the scan's indexes are its own.
      c.table = c.table >= 0 ? TableIndex(tables.tables[c.table]) : -1;
    }
    if (score > bestScore) {
      bestScore = score;
      bestFound = std::move(found);
      bestTable = all.tables[o];
    }
  }
  (void)bestTable;
  for (Candidate& c : bestFound) {
    if (StopRequested()) return;
    Place p = place;
    Emit(p, c, c.table >= 0 ? tables_[c.table] : nullptr, false, phase);
  }
}

void CarveEngine::CarveRegionWithTables(const Place& place, const uint8_t* image, uint32_t start, uint32_t end,
                                        Phase phase, bool headLost) {
  if (start >= end) return;
  ScanTables all = TablesFor(-1);
  std::vector<Candidate> found = ScanIntact(image, start, end, all);
  // Cells of one page were one table's: the most common table among the
  // whole cells is the one freed cells are rebuilt against.
  std::vector<int> votes(all.tables.size(), 0);
  for (const Candidate& c : found) ++votes[c.table];
  int owner = -1;
  for (size_t i = 0; i < votes.size(); ++i) {
    if (votes[i] > 0 && (owner < 0 || votes[i] > votes[owner])) owner = static_cast<int>(i);
  }
  const ScanTables* tables = &all;
  ScanTables owned;
  if (owner >= 0) {
    owned = TablesFor(TableIndex(all.tables[owner]));
    tables = &owned;
    found = RebuildLoose(image, start, end, owned, end < view_.usable(), headLost);
  }
  for (Candidate& c : found) {
    if (StopRequested()) return;
    if (c.table > 0) {
      // A cell that fits the page's table as well goes to it.
      Fit f = FitToTable(*tables->tables[0], c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, 0,
                         MinColumns(tables->tables[0]));
      if (f.ok()) c.table = 0;
    }
    Emit(place, c, c.table >= 0 ? tables->tables[c.table] : nullptr, false, phase);
  }
}

// --- Reporting -------------------------------------------------------------

void CarveEngine::Emit(const Place& place, Candidate& c, const Table* table, bool pointerCell, Phase phase) {
  // A record of nothing but NULLs tells nothing, even when it is real.
  if (c.fit.nonNull == 0) return;
  if (phase == kStrong && (!c.rowidKnown || c.cut)) {
    weakNoted_ = true;
    return;
  }
  if (c.overflowPage != 0 && !c.cut) {
    const size_t local = c.body.size();
    const uint64_t want = c.bodySize > local ? c.bodySize - local : 0;
    ChainRules rules;
    const bool older = place.source == Source::kWal || place.source == Source::kJournal;
    if (pointerCell && older) {
      // A cell of an older image was live then: its chain is read as it
      // stood then.
      rules.live = false;
      rules.when = place.version;
    } else {
      // A freed cell's chain was freed with it: every page must still be
      // free, or it now holds something else.
      rules.pageAllowed = [this](uint32_t pgno, bool, uint32_t) { return IsFree(pgno); };
    }
    bool whole = ReadOverflowChain(view_, rules, c.overflowPage, want, &c.body);
    if (whole && table != nullptr) {
      Fit f = FitToTable(*table, c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, 0,
                         MinColumns(table));
      whole = f.impossible == 0;
    }
    if (!whole) {
      // Keep what the page itself holds.
      c.body.resize(local);
      c.cut = true;
    }
    if (phase == kStrong && c.cut) {
      weakNoted_ = true;
      return;
    }
  }
  if (phase == kWeak && c.rowidKnown && !c.cut) return;  // reported in the first pass
  std::vector<Value> values;
  bool cut = false;
  DecodeBody(c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, &values, &cut);
  ReportRecord(place, c, table, std::move(values), c.cut || cut, phase);
}

bool CarveEngine::Wanted(const Table* table) const {
  if (table && IsInternal(*table)) return false;
  if (options_.tables.empty()) return true;
  if (table == nullptr) return false;
  for (const std::string& name : options_.tables) {
    if (name.size() != table->name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) ==
             std::tolower(static_cast<unsigned char>(table->name[i]));
    }
    if (same) return true;
  }
  return false;
}

CarveEngine::LiveIndex& CarveEngine::LiveIndexOf(const Table& table) {
  auto it = live_.find(&table);
  if (it != live_.end()) return *it->second;
  std::unique_ptr<LiveIndex> index(new LiveIndex());
  const int ti = TableIndex(&table);
  if (table.rootPage != 0) {
    std::vector<Value> values;
    WalkTable(view_, table.rootPage, options_.stop, [&](int64_t rowid, const std::string& payload, bool) {
      bool cut = false;
      if (!DecodeRecord(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), encoding_, kMaxColumns,
                        &values, &cut)) {
        return true;
      }
      ShapeRow(table, rowid, false, &values);
      index->full.push_back(Signature(ti, &table, values, kAllValues));
      index->tail.push_back(Signature(ti, &table, values, kSkipFirst));
      index->head.push_back(Signature(ti, &table, values, kSkipLast));
      return true;
    });
  }
  std::sort(index->full.begin(), index->full.end());
  std::sort(index->tail.begin(), index->tail.end());
  std::sort(index->head.begin(), index->head.end());
  LiveIndex& ref = *index;
  live_[&table] = std::move(index);
  return ref;
}

bool CarveEngine::IsLiveRow(const Table& table, int64_t rowid, const std::vector<Value>& shaped, bool prefixOnly,
                            size_t) {
  if (table.rootPage == 0) return false;
  std::string payload;
  if (!FindRow(view_, table.rootPage, rowid, &payload)) return false;
  std::vector<Value> live;
  bool cut = false;
  if (!DecodeRecord(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), encoding_, kMaxColumns, &live,
                    &cut)) {
    return false;
  }
  ShapeRow(table, rowid, true, &live);
  return prefixOnly ? PrefixMatches(shaped, live) : live == shaped;
}

bool CarveEngine::ReportRecord(const Place& place, const Candidate& c, const Table* table, std::vector<Value> values,
                               bool partial, Phase) {
  if (!Wanted(table)) return true;
  const int ti = table ? TableIndex(table) : -1;
  // A cell of a live row may sit where the wrong table is guessed for it
  // (tables of one shape): it is live when any live table it fits holds it.
  if (c.rowidKnown) {
    for (const Table* other : tables_) {
      if (other == table || other->rootPage == 0) continue;
      Fit f = FitToTable(*other, c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, 0,
                         MinColumns(other));
      if (f.impossible > 0) continue;
      std::vector<Value> shaped = values;
      ShapeRow(*other, c.rowid, true, &shaped);
      if (IsLiveRow(*other, c.rowid, shaped, partial, 0)) return true;
    }
  }
  if (table) ShapeRow(*table, c.rowid, c.rowidKnown, &values);

  const uint64_t full = Signature(ti, table, values, kAllValues);
  const uint64_t tail = Signature(ti, table, values, kSkipFirst);
  const uint64_t head = Signature(ti, table, values, kSkipLast);
  // A rowid-less copy whose last value is a blob may have another's bytes
  // at its end: the rest must differ for it to be a record of its own.
  const Value* last = LastValue(table, values);
  const bool blobTail = !c.rowidKnown && last != nullptr && last->kind == Value::kBlob;
  Hasher key;
  key.Int(static_cast<uint64_t>(ti + 1));
  key.Int(c.rowidKnown ? 1 : 0);
  key.Int(static_cast<uint64_t>(c.rowid));
  for (const Value& v : values) key.Val(v);
  Hasher rowKey;
  rowKey.Int(static_cast<uint64_t>(ti + 1));
  rowKey.Int(static_cast<uint64_t>(c.rowid));

  // Seen already, from this source or another.
  if (reported_.Contains(key.h)) return true;
  if (c.rowidKnown && partial && completeRowids_.Contains(rowKey.h)) return true;
  if (!c.rowidKnown && (c.firstGuessed ? reportedTail_.Contains(tail) : reportedFull_.Contains(full))) return true;
  if (blobTail && reportedHead_.Contains(head)) return true;

  // A live row, or a copy of one.
  if (table && table->rootPage != 0) {
    if (c.rowidKnown) {
      if (IsLiveRow(*table, c.rowid, values, partial, 0)) return true;
    } else if (!partial) {
      const LiveIndex& live = LiveIndexOf(*table);
      const std::vector<uint64_t>& set = c.firstGuessed ? live.tail : live.full;
      if (std::binary_search(set.begin(), set.end(), c.firstGuessed ? tail : full)) return true;
      if (blobTail && std::binary_search(live.head.begin(), live.head.end(), head)) return true;
    }
  }

  reported_.Insert(key.h);
  reportedFull_.Insert(full);
  reportedTail_.Insert(tail);
  reportedHead_.Insert(head);
  if (c.rowidKnown && !partial) completeRowids_.Insert(rowKey.h);

  DeletedRecord r;
  if (table) r.table = table->name;
  if (c.rowidKnown) r.rowid = c.rowid;
  r.values = std::move(values);
  r.source = place.source;
  r.partial = partial;
  r.page = place.version.pgno;
  r.offset = c.offset;
  ++stats_->recordsReported;
  if (!sink_(r)) {
    ended_ = true;
    return false;
  }
  return true;
}

}  // namespace carve
