#include "carve/CarveEngine.h"

#include <algorithm>
#include <cstring>

#include "carve/Btree.h"
#include "carve/Fit.h"
#include "carve/Format.h"
#include "carve/Record.h"

namespace carve {
namespace {

// FNV-1a over the parts of a record that make it the same record.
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
  return t.name.size() >= 7 && (t.name.compare(0, 7, "sqlite_") == 0 || t.name.compare(0, 7, "SQLITE_") == 0);
}

}  // namespace

CarveEngine::CarveEngine(const PageView& view, const Schema& schema, const CarveOptions& options,
                         const RecordSink& sink, CarveStats* stats)
    : view_(view), schema_(schema), options_(options), sink_(sink), stats_(stats),
      encoding_(static_cast<int>(view.header().encoding)) {}

bool CarveEngine::StopRequested() const {
  return ended_ || (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed));
}

int CarveEngine::Run() {
  for (const Table& t : schema_.tables) {
    if (t.withoutRowid) stats_->skippedTables.push_back(t.name);
  }
  WalkFreelist();
  for (uint32_t pgno : freelistLeaves_) {
    if (StopRequested()) return kCarveStopped;
    CarveFreePage(pgno, Source::kFreelist);
  }
  return StopRequested() ? kCarveStopped : kCarveOk;
}

void CarveEngine::WalkFreelist() {
  const uint32_t limit = view_.pageCount();
  std::vector<uint8_t> page(view_.pageSize());
  std::vector<bool> seen(static_cast<size_t>(limit) + 1, false);
  uint32_t trunk = view_.header().freelistHead;
  const uint32_t perTrunk = view_.usable() / 4 - 2;
  while (trunk >= 2 && trunk <= limit && !seen[trunk]) {
    seen[trunk] = true;
    if (!view_.ReadCurrent(trunk, page.data())) break;
    const uint32_t next = fmt::Get4(page.data());
    const uint32_t count = std::min(fmt::Get4(page.data() + 4), perTrunk);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t leaf = fmt::Get4(page.data() + 8 + 4 * i);
      if (leaf >= 2 && leaf <= limit && !seen[leaf]) {
        seen[leaf] = true;
        freelistLeaves_.push_back(leaf);
      }
    }
    trunk = next;
  }
  std::sort(freelistLeaves_.begin(), freelistLeaves_.end());
}

void CarveEngine::CarveFreePage(uint32_t pgno, Source source) {
  const uint32_t usable = view_.usable();
  std::vector<uint8_t> page(view_.pageSize());
  if (!view_.ReadCurrent(pgno, page.data())) return;
  ++stats_->pagesExamined;
  PageHeader h;
  if (!ParsePageHeader(page.data(), pgno, usable, &h) || h.type != fmt::kLeafTable) return;

  // The cells the page's pointer array still names.
  struct Found {
    TableCell cell;
    RecordHeader header;
  };
  std::vector<Found> cells;
  for (uint32_t i = 0; i < h.cellCount; ++i) {
    const uint32_t off = fmt::Get2(page.data() + h.pointersOffset + 2 * i);
    Found f;
    if (off < h.pointersEnd || !ParseTableCell(page.data(), usable, off, &f.cell)) continue;
    if (f.cell.overflowPage != 0) continue;  // chains of free cells: not yet followed
    const uint8_t* payload = page.data() + f.cell.payloadOffset;
    if (!ParseRecordHeader(payload, payload + f.cell.localSize, 2000, &f.header)) continue;
    if (f.header.headerSize + f.header.bodySize != f.cell.payloadSize) continue;
    cells.push_back(std::move(f));
  }
  if (cells.empty()) return;

  // A leaf held one table's rows: pick the table all of them fit best.
  const Table* best = nullptr;
  int bestScore = 0;
  for (const Table& t : schema_.tables) {
    if (t.withoutRowid || t.isVirtual) continue;
    int score = 0;
    bool all = true;
    for (const Found& f : cells) {
      const uint8_t* payload = page.data() + f.cell.payloadOffset;
      Fit fit = FitToTable(t, f.header.types, payload + f.header.headerSize, f.header.bodySize, encoding_);
      if (fit.impossible > 0) {
        all = false;
        break;
      }
      score += fit.score;
    }
    if (all && (best == nullptr || score > bestScore)) {
      best = &t;
      bestScore = score;
    }
  }
  for (const Found& f : cells) {
    if (StopRequested()) return;
    const uint8_t* payload = page.data() + f.cell.payloadOffset;
    Fit fit = best ? FitToTable(*best, f.header.types, payload + f.header.headerSize, f.header.bodySize, encoding_)
                   : FitToNothing(f.header.types, payload + f.header.headerSize, f.header.bodySize, encoding_);
    if (!fit.ok()) continue;
    std::vector<Value> values;
    bool cut = false;
    DecodeRecord(payload, f.cell.localSize, encoding_, 2000, &values, &cut);
    if (!Report(best, true, f.cell.rowid, std::move(values), source, cut, pgno, f.cell.offset)) return;
  }
}

bool CarveEngine::Wanted(const Table* table) const {
  if (table && IsInternal(*table)) return false;
  if (options_.tables.empty()) return true;
  if (table == nullptr) return false;
  for (const std::string& name : options_.tables) {
    if (schema_.FindTable(name) == table) return true;
  }
  return false;
}

bool CarveEngine::IsLive(const Table& table, int64_t rowid, const std::vector<Value>& shaped) {
  if (table.rootPage == 0) return false;
  std::string payload;
  if (!FindRow(view_, table.rootPage, rowid, &payload)) return false;
  std::vector<Value> live;
  bool cut = false;
  if (!DecodeRecord(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), encoding_, 2000, &live,
                    &cut)) {
    return false;
  }
  ShapeRow(table, rowid, true, &live);
  return live == shaped;
}

bool CarveEngine::Report(const Table* table, bool rowidKnown, int64_t rowid, std::vector<Value> values,
                         Source source, bool partial, uint32_t pgno, uint32_t offset) {
  if (!Wanted(table)) return true;
  if (table) {
    ShapeRow(*table, rowid, rowidKnown, &values);
    if (rowidKnown && IsLive(*table, rowid, values)) return true;
  }
  Hasher hash;
  hash.Int(table ? static_cast<uint64_t>(table - schema_.tables.data()) + 1 : 0);
  hash.Int(rowidKnown ? 1 : 0);
  hash.Int(static_cast<uint64_t>(rowid));
  for (const Value& v : values) hash.Val(v);
  if (!reported_.insert(hash.h).second) return true;

  DeletedRecord r;
  if (table) r.table = table->name;
  if (rowidKnown) r.rowid = rowid;
  r.values = std::move(values);
  r.source = source;
  r.partial = partial;
  r.page = pgno;
  r.offset = offset;
  ++stats_->recordsReported;
  if (!sink_(r)) {
    ended_ = true;
    return false;
  }
  return true;
}

}  // namespace carve
