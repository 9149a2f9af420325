#include "carve/CarveEngine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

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
// Live pages kept for the live-row look-ups: every interior page of a
// store of some gigabytes with 4 KiB pages.
constexpr size_t kLivePageBytes = size_t{8} << 20;
// Whole cells of older page images remembered; past this many (1 MiB of
// set at most) it starts again.
constexpr size_t kMaxOlderCells = size_t{1} << 15;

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

// A record as the bytes SQLite wrote for it: its serial types and the
// values' bytes, which are the same wherever a copy of the same row
// version lies. Less what a rowid-less copy cannot know: the rowid alias,
// and with kSkipFirst the first stored column (its type was guessed), with
// kSkipLast the last one (a blob whose tail may be another's bytes). Values
// cut short count as far as they go.
struct Signatures {
  uint64_t full = 0;  // every value but the alias
  uint64_t tail = 0;  // and not the first
  uint64_t head = 0;  // and not the last of the table's columns
};

uint64_t Mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

// A 64-bit hash of `n` bytes, eight at a time.
uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t seed) {
  uint64_t h = seed ^ (n * 0x9e3779b97f4a7c15ULL);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ Mix(w)) * 0x9e3779b97f4a7c15ULL;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ Mix(w ^ (static_cast<uint64_t>(n) << 56))) * 0x9e3779b97f4a7c15ULL;
  return Mix(h);
}

Signatures Sign(int tableIndex, int aliasStored, size_t storedCount, const std::vector<uint64_t>& types,
                const uint8_t* body, size_t bodyLen) {
  Signatures s;
  const uint64_t seed = Mix(static_cast<uint64_t>(tableIndex + 2));
  s.full = s.tail = s.head = seed;
  auto add = [](uint64_t acc, uint64_t v) { return Mix(acc ^ v) + 0x9e3779b97f4a7c15ULL; };
  size_t at = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    const int64_t sz = fmt::SerialTypeSize(types[i]);
    const size_t size = sz < 0 ? 0 : static_cast<size_t>(sz);
    const size_t have = at >= bodyLen ? 0 : std::min(size, bodyLen - at);
    if (static_cast<int>(i) != aliasStored) {
      const uint8_t* p = body + std::min(at, bodyLen);
      uint64_t v;
      if (have <= 8) {
        // Numbers and short texts: one word.
        uint64_t w = 0;
        std::memcpy(&w, p, have);
        v = Mix(w ^ Mix(types[i] * 0x100000001b3ULL + have));
      } else {
        v = HashBytes(p, have, types[i] * 0x100000001b3ULL + have);
      }
      s.full = add(s.full, v);
      if (i != 0) s.tail = add(s.tail, v);
      if (i + 1 != storedCount) s.head = add(s.head, v);
    }
    at += size;
  }
  return s;
}

void PutVarint(uint64_t v, std::string* out) {
  uint8_t buf[10];
  int n = fmt::VarintLength(v);
  if (n == 9) {
    buf[8] = static_cast<uint8_t>(v);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      buf[i] = static_cast<uint8_t>((v & 0x7f) | 0x80);
      v >>= 7;
    }
  } else {
    for (int i = n - 1; i >= 0; --i) {
      buf[i] = static_cast<uint8_t>((v & 0x7f) | (i == n - 1 ? 0 : 0x80));
      v >>= 7;
    }
  }
  out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The hash of a record as a cell holds it on its page: the first bytes of
// its payload (all of it, or the part before the overflow chain) and the
// payload's size. A row's copies have the same; SQLite writes a header one
// way only, so a rebuilt header is written again the same way.
uint64_t CellHash(int tableIndex, const uint8_t* local, size_t localSize, uint64_t payloadSize) {
  return HashBytes(local, localSize, Mix(static_cast<uint64_t>(tableIndex + 2)) ^ (payloadSize * 0x9e3779b97f4a7c15ULL));
}

uint64_t CandidateCellHash(int tableIndex, const std::vector<uint64_t>& types, const std::string& body,
                           uint64_t bodySize, uint32_t usable) {
  std::string payload;
  uint64_t typeBytes = 0;
  for (uint64_t t : types) typeBytes += static_cast<uint64_t>(fmt::VarintLength(t));
  uint64_t headerSize = typeBytes + 1;
  if (fmt::VarintLength(headerSize) > 1) headerSize = typeBytes + static_cast<uint64_t>(fmt::VarintLength(typeBytes + 2));
  PutVarint(headerSize, &payload);
  for (uint64_t t : types) PutVarint(t, &payload);
  const uint64_t total = headerSize + bodySize;
  const uint64_t local = std::min<uint64_t>(fmt::LocalPayload(total, usable, true), headerSize + body.size());
  payload.append(body, 0, static_cast<size_t>(local - std::min<uint64_t>(local, headerSize)));
  return CellHash(tableIndex, reinterpret_cast<const uint8_t*>(payload.data()),
                  static_cast<size_t>(std::min<uint64_t>(local, payload.size())), total);
}

// Hashes of a record's leading values: chain[m-1] stands for its serial
// types (all of them) and the bytes of its first m values, for each m
// whose values are whole, have at least 8 bytes between them, and m <= 64.
// A cut copy of a record has the same types and a prefix of its values.
// `most`: the chain stops after this many (1: the shortest key alone).
void PrefixChain(int tableIndex, const std::vector<uint64_t>& types, const uint8_t* body, size_t bodyLen,
                 std::vector<std::pair<size_t, uint64_t>>* chain, size_t most = 64) {
  chain->clear();
  uint64_t h = Mix(static_cast<uint64_t>(tableIndex + 2) * 0x9e3779b97f4a7c15ULL);
  for (uint64_t t : types) h = Mix(h ^ (t + 0x100000001b3ULL));
  size_t at = 0;
  for (size_t i = 0; i < types.size() && i < 64; ++i) {
    const int64_t sz = fmt::SerialTypeSize(types[i]);
    if (sz < 0 || at + static_cast<size_t>(sz) > bodyLen) break;
    h = Mix(h ^ HashBytes(body + at, static_cast<size_t>(sz), types[i]));
    at += static_cast<size_t>(sz);
    if (at >= 8) chain->emplace_back(i + 1, h);
    if (chain->size() >= most) break;
  }
}

// Index of the rowid alias among the columns a record holds, or -1.
int AliasStored(const Table* table) {
  if (table == nullptr || table->rowidAlias < 0) return -1;
  int stored = 0;
  for (int c = 0; c < table->rowidAlias && c < static_cast<int>(table->columns.size()); ++c) {
    stored += table->columns[c].inRecord ? 1 : 0;
  }
  return stored;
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

// False when the table cell at `off` surely holds no record whose first
// value is a text: its record header's first serial type is read without
// parsing the rest (most cells of an older page image are no schema row).
bool FirstValueMayBeText(const uint8_t* page, uint32_t off, uint32_t usable) {
  const uint8_t* end = page + usable;
  const uint8_t* p = page + off;
  uint64_t v = 0;
  for (int i = 0; i < 3; ++i) {  // payload size, rowid, header size
    const int n = fmt::GetVarint(p, end, &v);
    if (n == 0) return false;
    p += n;
  }
  if (fmt::GetVarint(p, end, &v) == 0) return false;
  return v >= 13 && v % 2 == 1;
}

// Live page images read in ascending order, many main-file pages a read:
// the passes over every page cost a system call per run, not per page.
class SequentialPages {
 public:
  explicit SequentialPages(const PageView& view) : view_(view), one_(view.pageSize()) {}
  // The live image of `pgno`, valid until the next call; null when none.
  const uint8_t* Get(uint32_t pgno) {
    const PageVersion v = view_.Current(pgno);
    const uint32_t ps = view_.pageSize();
    if (v.kind != PageVersion::kMain) return view_.Read(v, one_.data()) ? one_.data() : nullptr;
    if (pgno >= first_ && pgno < first_ + count_) return chunk_.data() + static_cast<size_t>(pgno - first_) * ps;
    if (pgno > view_.mainPages()) return nullptr;
    // About 256 KiB a read.
    const uint32_t run = std::max<uint32_t>(1, (1u << 18) / ps);
    count_ = std::min(run, view_.mainPages() - pgno + 1);
    first_ = pgno;
    chunk_.resize(static_cast<size_t>(count_) * ps);
    if (!view_.ReadMainPages(first_, count_, chunk_.data())) {
      count_ = 0;
      return nullptr;
    }
    return chunk_.data();
  }

 private:
  const PageView& view_;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> one_;
  uint32_t first_ = 0, count_ = 0;
};

// Older page images read in the order they are listed: runs of log
// frames, and of main-file pages, in one read each.
class OlderImages {
 public:
  OlderImages(const PageView& view, const std::vector<PageVersion>& versions)
      : view_(view), versions_(versions), one_(view.pageSize()) {}
  // The image of versions[i], valid until the next call; null when none.
  const uint8_t* Get(size_t i) {
    if (i >= first_ && i < first_ + count_) return chunk_.data() + (i - first_) * stride_;
    count_ = 0;
    const PageVersion& v = versions_[i];
    const size_t ps = view_.pageSize();
    // About 256 KiB a read.
    const size_t most = std::max<size_t>(1, (size_t{1} << 18) / ps);
    size_t n = 1;
    if (v.kind == PageVersion::kWal) {
      while (n < most && i + n < versions_.size() && versions_[i + n].kind == PageVersion::kWal &&
             versions_[i + n].index == v.index + n) {
        ++n;
      }
      if (n > 1) {
        chunk_.resize((n - 1) * view_.walFrameStride() + ps);
        if (view_.ReadWalFrames(v.index, static_cast<uint32_t>(n), chunk_.data())) {
          first_ = i;
          count_ = n;
          stride_ = view_.walFrameStride();
          return chunk_.data();
        }
      }
    } else if (v.kind == PageVersion::kMain && v.pgno >= 1 && v.pgno <= view_.mainPages()) {
      // Pages the main file holds (a read of one past its end fails).
      while (n < most && i + n < versions_.size() && versions_[i + n].kind == PageVersion::kMain &&
             versions_[i + n].pgno == v.pgno + n && v.pgno + n <= view_.mainPages()) {
        ++n;
      }
      if (n > 1) {
        chunk_.resize(n * ps);
        if (view_.ReadMainPages(v.pgno, static_cast<uint32_t>(n), chunk_.data())) {
          first_ = i;
          count_ = n;
          stride_ = ps;
          return chunk_.data();
        }
      }
    }
    return view_.Read(v, one_.data()) ? one_.data() : nullptr;
  }

 private:
  const PageView& view_;
  const std::vector<PageVersion>& versions_;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> one_;
  size_t first_ = 0, count_ = 0, stride_ = 0;
};

// Pages a tree walk reads ahead.
constexpr size_t kWalkBatch = 64;
// Pages a read of the main file may pass over between two it wants.
constexpr uint64_t kRunGap = 4;

// Live page images read a batch at a time: the pages a walk visits next,
// neighbours in the main file or the log read in one call.
class LiveBatch {
 public:
  explicit LiveBatch(const PageView& view) : view_(view), one_(view.pageSize()) {}

  bool Holds(uint32_t pgno) const { return Find(pgno) != nullptr; }

  // Reads the live images of `pages` (numbers within the store).
  void Load(std::vector<uint32_t> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    struct Want {
      PageVersion v;
      uint64_t key;  // frame index in the log, page number in the main file
    };
    std::vector<Want> wants;
    wants.reserve(pages.size());
    for (uint32_t pgno : pages) {
      const PageVersion v = view_.Current(pgno);
      wants.push_back(Want{v, v.kind == PageVersion::kMain ? v.pgno : v.index});
    }
    std::sort(wants.begin(), wants.end(), [](const Want& a, const Want& b) {
      return a.v.kind != b.v.kind ? a.v.kind < b.v.kind : a.key < b.key;
    });
    const size_t ps = view_.pageSize();
    held_.clear();
    // Runs of neighbours: log frames one after another, or main-file pages
    // the file holds (a read of one past its end fails) with at most a few
    // pages between them, read whole.
    struct Run {
      size_t first, count;  // in wants
      size_t pages;         // images the read spans
    };
    std::vector<Run> runs;
    size_t bytes = 0;
    for (size_t i = 0; i < wants.size();) {
      const PageVersion& v = wants[i].v;
      size_t n = 1;
      const bool main = v.kind == PageVersion::kMain && v.pgno >= 1 && v.pgno <= view_.mainPages();
      if (v.kind == PageVersion::kWal) {
        while (i + n < wants.size() && wants[i + n].v.kind == v.kind && wants[i + n].key == wants[i].key + n) ++n;
      } else if (main) {
        while (i + n < wants.size() && wants[i + n].v.kind == v.kind &&
               wants[i + n].key <= wants[i + n - 1].key + kRunGap && wants[i + n].key - wants[i].key < kWalkBatch &&
               wants[i + n].v.pgno <= view_.mainPages()) {
          ++n;
        }
      }
      const size_t pages = static_cast<size_t>(wants[i + n - 1].key - wants[i].key) + 1;
      runs.push_back(Run{i, n, pages});
      bytes += pages * (v.kind == PageVersion::kWal ? view_.walFrameStride() : ps);
      i += n;
    }
    buffer_.resize(bytes);
    size_t at = 0;
    for (const Run& run : runs) {
      const PageVersion& v = wants[run.first].v;
      const size_t stride = v.kind == PageVersion::kWal ? view_.walFrameStride() : ps;
      uint8_t* dest = buffer_.data() + at;
      bool read = false;
      if (run.count > 1) {
        read = v.kind == PageVersion::kWal ? view_.ReadWalFrames(v.index, static_cast<uint32_t>(run.pages), dest)
                                           : view_.ReadMainPages(v.pgno, static_cast<uint32_t>(run.pages), dest);
      }
      for (size_t k = 0; k < run.count; ++k) {
        const Want& w = wants[run.first + k];
        uint8_t* image = dest + static_cast<size_t>(w.key - wants[run.first].key) * stride;
        if (!read && !view_.Read(w.v, image)) image = nullptr;
        held_.emplace_back(w.v.pgno, image);
      }
      at += run.pages * stride;
    }
    std::sort(held_.begin(), held_.end());
  }

  // The live image of `pgno` (read now when not loaded), valid until the
  // next call of Load or Get; null when none of its bytes exist.
  const uint8_t* Get(uint32_t pgno) {
    if (const std::pair<uint32_t, uint8_t*>* h = Find(pgno)) return h->second;
    return view_.ReadCurrent(pgno, one_.data()) ? one_.data() : nullptr;
  }

 private:
  const std::pair<uint32_t, uint8_t*>* Find(uint32_t pgno) const {
    auto it = std::lower_bound(held_.begin(), held_.end(), std::make_pair(pgno, static_cast<uint8_t*>(nullptr)));
    return it != held_.end() && it->first == pgno ? &*it : nullptr;
  }

  const PageView& view_;
  std::vector<uint8_t> buffer_;
  std::vector<std::pair<uint32_t, uint8_t*>> held_;  // by page number; null: unreadable
  std::vector<uint8_t> one_;
};


}  // namespace

// Signatures of a table's live rows, sorted; each kind is made the first
// time a record needs it.
struct CarveEngine::LiveIndex {
  std::vector<uint64_t> kinds[3];  // Signatures::full, tail, head
  bool made[3] = {false, false, false};
  // The shortest prefix key (PrefixChain) of each live row, with its rowid.
  std::vector<std::pair<uint64_t, int64_t>> prefixes;
  bool madePrefixes = false;
};

namespace {

// Sorts hash values: one pass deals them into buckets by their top bits
// (hashes spread evenly), then each small bucket is sorted in place.
void RadixSort(std::vector<uint64_t>* v) {
  const size_t n = v->size();
  if (n < 4096) {
    std::sort(v->begin(), v->end());
    return;
  }
  int bits = 1;
  while ((size_t{1} << bits) < n / 16 && bits < 20) ++bits;
  const int shift = 64 - bits;
  std::vector<uint32_t> start((size_t{1} << bits) + 1, 0);
  for (uint64_t x : *v) ++start[(x >> shift) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<uint64_t> out(n);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint64_t x : *v) out[fill[x >> shift]++] = x;
  for (size_t b = 0; b + 1 < start.size(); ++b) std::sort(out.begin() + start[b], out.begin() + start[b + 1]);
  v->swap(out);
}

}  // namespace

CarveEngine::CarveEngine(const PageView& view, const Schema& schema, const CarveOptions& options,
                         const RecordSink& sink, CarveStats* stats)
    : view_(view), schema_(schema), options_(options), sink_(sink), stats_(stats),
      encoding_(static_cast<int>(view.header().encoding)), masterTable_(MakeMasterTable()),
      livePages_(view, kLivePageBytes) {}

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
  FindUnusedTables();
  FindTwins();

  std::vector<uint8_t> image(view_.pageSize());
  SequentialPages pages(view_);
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
    const uint8_t* live = pages.Get(pgno);
    if (live == nullptr) continue;
    CarvePage(place, live, kStrong);
  }
  const std::vector<PageVersion> older = view_.OlderVersions();
  OlderImages olderImages(view_, older);
  for (size_t i = 0; i < older.size(); ++i) {
    if (StopRequested()) return kCarveStopped;
    const PageVersion& v = older[i];
    if (v.pgno == 1 || (v.pgno <= limit_ && state_[v.pgno] == kSchemaPage)) continue;
    Place place{v, view_.SupersededByWal(v) ? Source::kWal : Source::kJournal};
    const uint8_t* olderImage = olderImages.Get(i);
    if (olderImage == nullptr) continue;
    CarvePage(place, olderImage, kStrong);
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
  liveCells_.resize(tables_.size());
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
  LiveBatch batch(view_);
  std::vector<uint32_t> ahead;
  std::vector<uint32_t> todo{root};
  while (!todo.empty()) {
    const uint32_t pgno = todo.back();
    todo.pop_back();
    if (pgno == 0 || pgno > limit_) continue;
    // A page seen before (or in another structure) is not walked again:
    // that is how loops end.
    if (state_[pgno] != kUnknown && !(pgno == root && state_[pgno] == kUnknown)) continue;
    if (!batch.Holds(pgno)) {
      // This page and the next ones the walk will take.
      ahead.assign(1, pgno);
      for (size_t j = todo.size(); j-- > 0 && ahead.size() < kWalkBatch;) {
        const uint32_t next = todo[j];
        if (next != 0 && next <= limit_ && state_[next] == kUnknown) ahead.push_back(next);
      }
      batch.Load(ahead);
    }
    const uint8_t* page = batch.Get(pgno);
    PageHeader h;
    if (page == nullptr || !ParsePageHeader(page, pgno, usable, &h)) continue;
    const bool tableTree = h.type == fmt::kLeafTable || h.type == fmt::kInteriorTable;
    if (tableTree != (state != kIndexPage)) continue;
    state_[pgno] = static_cast<uint8_t>(state);
    owner_[pgno] = owner;
    if (!h.leaf()) todo.push_back(h.rightChild);
    for (uint32_t i = 0; i < h.cellCount; ++i) {
      const uint32_t off = fmt::Get2(page + h.pointersOffset + 2 * i);
      if (off < h.pointersEnd || off >= usable) continue;
      const uint8_t* p = page + off;
      const uint8_t* end = page + usable;
      if (h.type == fmt::kInteriorTable) {
        if (off + 4 <= usable) todo.push_back(fmt::Get4(p));
        continue;
      }
      if (h.type == fmt::kLeafTable) {
        TableCell c;
        if (!ParseTableCell(page, usable, off, &c)) continue;
        if (c.overflowPage != 0) MarkChain(c.overflowPage, c.payloadSize - c.localSize);
        // The live rows' cell hashes, while the page is here: records whose
        // rowid is gone are told from copies of live rows by them.
        if (owner >= 0) liveCells_[owner].push_back(CellHash(owner, page + c.payloadOffset, c.localSize, c.payloadSize));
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
  master.minColumns = {StoredColumns(masterTable_)};  // its rows always hold all five
  master.encoding = encoding_;
  master.usable = view_.usable();
  std::vector<uint8_t> image(view_.pageSize());
  // A row that names a table holds the text "table" whole (its first value,
  // never on an overflow page): a freed region without those bytes is not
  // worth rebuilding.
  std::string word;
  for (char ch : std::string("table")) {
    if (encoding_ == 3) word += '\0';
    word += ch;
    if (encoding_ == 2) word += '\0';
  }
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> findWord(word.begin(), word.end());
  auto mayName = [&](const uint8_t* page, uint32_t from, uint32_t to) {
    const char* first = reinterpret_cast<const char*>(page) + from;
    const char* last = reinterpret_cast<const char*>(page) + to;
    return std::search(first, last, findWord) != last;
  };
  auto collect = [&](const uint8_t* page, const PageVersion& version, bool older) {
    const uint32_t pgno = version.pgno;
    PageHeader h;
    if (!ParsePageHeader(page, pgno, view_.usable(), &h) || h.type != fmt::kLeafTable) return;
    std::vector<std::pair<Candidate, bool>> found;  // and whether a pointer names it
    if (older) {
      for (uint32_t i = 0; i < h.cellCount; ++i) {
        Candidate c;
        const uint32_t off = fmt::Get2(page + h.pointersOffset + 2 * i);
        if (off >= h.pointersEnd && FirstValueMayBeText(page, off, view_.usable()) &&
            ParseIntactCell(page, off, view_.usable(), view_.usable(), false, &c)) {
          found.emplace_back(std::move(c), true);
        }
      }
    }
    uint32_t fb = h.firstFreeblock;
    for (int guard = 0; fb != 0 && guard < 1024; ++guard) {
      if (fb < h.pointersEnd || fb + 4 > view_.usable()) break;
      const uint32_t size = fmt::Get2(page + fb + 2);
      if (size < 4 || fb + size > view_.usable()) break;
      if (mayName(page, fb, fb + size)) {
        for (Candidate& c : RebuildFreeblock(page, fb, fb + size, master)) found.emplace_back(std::move(c), false);
      }
      const uint32_t next = fmt::Get2(page + fb);
      if (next != 0 && next < fb + size) break;
      fb = next;
    }
    if (h.contentStart <= view_.usable() && h.contentStart > h.pointersEnd &&
        mayName(page, h.pointersEnd, h.contentStart)) {
      for (Candidate& c : RebuildLoose(page, h.pointersEnd, h.contentStart, master, true)) {
        found.emplace_back(std::move(c), false);
      }
    }
    for (auto& entry : found) {
      Candidate& c = entry.first;
      if (c.cut) continue;
      // Only a row whose type, name and statement are texts can name a
      // table: the others are not worth reading further.
      const auto text = [&c](size_t i) { return c.types[i] >= 13 && c.types[i] % 2 == 1; };
      if (c.types.size() < 5 || !text(0) || !text(1) || !text(4)) continue;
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
  const std::vector<PageVersion> older = view_.OlderVersions();
  OlderImages olderImages(view_, older);
  for (size_t i = 0; i < older.size(); ++i) {
    if (const uint8_t* olderImage = olderImages.Get(i)) collect(olderImage, older[i], true);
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
    // SQLite's own tables (sqlite_sequence: untyped columns that take any
    // record) claim only cells on their own pages; their rows are never
    // reported anyway.
    // A table that never held a row claims none either.
    if (static_cast<int>(i) == owner || IsInternal(*tables_[i])) continue;
    if (i < unused_.size() && unused_[i]) continue;
    s.tables.push_back(tables_[i]);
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

void CarveEngine::FindUnusedTables() {
  // A table's first row goes on its root page, and SQLite leaves a freed
  // or moved cell's bytes where they were: a root that is an empty leaf
  // with nothing but zeros past its header has never held a row.
  const uint32_t usable = view_.usable();
  std::vector<uint8_t> page(view_.pageSize());
  unused_.assign(tables_.size(), false);
  for (size_t i = 0; i < tables_.size(); ++i) {
    const uint32_t root = tables_[i]->rootPage;
    PageHeader h;
    if (root < 2 || root > limit_ || !view_.ReadCurrent(root, page.data()) ||
        !ParsePageHeader(page.data(), root, usable, &h)) {
      continue;
    }
    if (h.type != fmt::kLeafTable || h.cellCount != 0 || h.firstFreeblock != 0 || h.fragmented != 0) continue;
    bool zeros = true;
    for (uint32_t k = h.pointersEnd; k < usable && zeros; ++k) zeros = page[k] == 0;
    unused_[i] = zeros;
  }
}

void CarveEngine::FindTwins() {
  // Only tables that may claim records on pages of no known owner.
  twins_.assign(tables_.size(), {});
  auto candidate = [this](size_t i) { return !IsInternal(*tables_[i]) && !(i < unused_.size() && unused_[i]); };
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (!candidate(i)) continue;
    for (size_t j = 0; j < tables_.size(); ++j) {
      if (j != i && candidate(j) && SameFit(*tables_[i], *tables_[j])) twins_[i].push_back(static_cast<int>(j));
    }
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
    // What the page held before it became interior was its table's.
    CarveRegionWithTables(place, image, h.pointersEnd, std::min(h.contentStart, usable), phase, true, owner);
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
  const bool older = place.source == Source::kWal || place.source == Source::kJournal;
  ScanTables all = TablesFor(preferred);
  std::vector<Candidate> cells;
  for (uint32_t i = 0; i < h.cellCount; ++i) {
    const uint32_t off = fmt::Get2(image + h.pointersOffset + 2 * i);
    Candidate c;
    if (off < h.pointersEnd || !ParseIntactCell(image, off, usable, usable, false, &c)) continue;
    ChooseTable(all, &c);
    if (c.table < 0) ChooseWithChain(place, all, &c);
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
                         MinColumns(all.tables[owner]), !c.firstGuessed);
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
    // The older images of one page hold the same cells again and again: a
    // whole cell of the same page given to the same table as before is
    // known already (live, reported, or not wanted). A chain is read as of
    // each image: those cells are not skipped.
    if (older && c.rowidKnown && !c.cut && c.overflowPage == 0) {
      const uint64_t seed = Mix((static_cast<uint64_t>(TableIndex(t) + 2) * 0x9e3779b97f4a7c15ULL + pgno) ^
                                static_cast<uint64_t>(c.rowid));
      const uint64_t key = HashBytes(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(),
                                     HashBytes(reinterpret_cast<const uint8_t*>(c.types.data()),
                                               c.types.size() * sizeof(uint64_t), seed));
      if (olderCells_.size() >= kMaxOlderCells) olderCells_.Clear();
      if (!olderCells_.Insert(key)) continue;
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
                                        Phase phase, bool headLost, int pageOwner) {
  if (start >= end) return;
  ScanTables all = TablesFor(pageOwner);
  std::vector<Candidate> found = ScanIntact(image, start, end, all);
  // Cells of one page were one table's: the page's owner when known, else
  // the most common table among the whole cells is the one freed cells are
  // rebuilt against.
  std::vector<int> votes(all.tables.size(), 0);
  for (const Candidate& c : found) ++votes[c.table];
  int owner = -1;
  for (size_t i = 0; i < votes.size(); ++i) {
    if (votes[i] > 0 && (owner < 0 || votes[i] > votes[owner])) owner = static_cast<int>(i);
  }
  if (pageOwner >= 0 && owner >= 0) owner = 0;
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
                         MinColumns(tables->tables[0]), !c.firstGuessed);
      if (f.ok()) c.table = 0;
    }
    Emit(place, c, c.table >= 0 ? tables->tables[c.table] : nullptr, false, phase);
  }
}

// --- Reporting -------------------------------------------------------------

ChainRules CarveEngine::ChainRulesFor(const Place& place, bool pointerCell) const {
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
  return rules;
}

void CarveEngine::ChooseWithChain(const Place& place, const ScanTables& tables, Candidate* c) const {
  // A cell whose long value runs on into its chain has too little on the
  // page to be judged: judge it on what the chain still holds.
  if (c->overflowPage == 0 || c->cut) return;
  Candidate longer;
  longer.types = c->types;
  longer.body = c->body;
  const uint64_t want = c->bodySize > c->body.size() ? c->bodySize - c->body.size() : 0;
  ReadOverflowChain(view_, ChainRulesFor(place, true), c->overflowPage, want, &longer.body);
  if (longer.body.size() == c->body.size()) return;
  ChooseTable(tables, &longer);
  if (longer.table < 0) return;
  c->table = longer.table;
  c->fit = longer.fit;
}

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
    bool whole = ReadOverflowChain(view_, ChainRulesFor(place, pointerCell), c.overflowPage, want, &c.body);
    if (whole && table != nullptr) {
      Fit f = FitToTable(*table, c.types, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), encoding_, 0,
                         MinColumns(table), !c.firstGuessed);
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
  // Bytes that end inside a value cut the record too.
  uint64_t need = 0;
  for (uint64_t t : c.types) need += static_cast<uint64_t>(std::max<int64_t>(0, fmt::SerialTypeSize(t)));
  ReportRecord(place, c, table, c.cut || c.body.size() < need, phase);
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

template <typename Fn>
void CarveEngine::ForEachLiveCell(int ti, Fn&& fn) {
  // The table's leaves in file order (the structure walk marked them).
  SequentialPages pages(view_);
  const uint32_t usable = view_.usable();
  for (uint32_t pgno = 1; pgno <= limit_; ++pgno) {
    if (state_[pgno] != kTablePage || owner_[pgno] != ti) continue;
    if (StopRequested()) break;
    const uint8_t* page = pages.Get(pgno);
    PageHeader ph;
    if (page == nullptr || !ParsePageHeader(page, pgno, usable, &ph) || ph.type != fmt::kLeafTable) continue;
    for (uint32_t i = 0; i < ph.cellCount; ++i) {
      const uint32_t off = fmt::Get2(page + ph.pointersOffset + 2 * i);
      TableCell cell;
      if (off < ph.pointersEnd || !ParseTableCell(page, usable, off, &cell)) continue;
      fn(page, cell);
    }
  }
}

bool CarveEngine::LiveHas(const Table& table, int kind, uint64_t signature) {
  std::unique_ptr<LiveIndex>& slot = live_[&table];
  if (!slot) slot.reset(new LiveIndex());
  LiveIndex& index = *slot;
  if (!index.made[kind]) {
    index.made[kind] = true;
    std::vector<uint64_t>& out = index.kinds[kind];
    const int ti = TableIndex(&table);
    if (kind == 0 && ti >= 0 && static_cast<size_t>(ti) < liveCells_.size()) {
      // Hashed while the structure was walked.
      out.swap(liveCells_[ti]);
      RadixSort(&out);
      return std::binary_search(out.begin(), out.end(), signature);
    }
    const int alias = AliasStored(&table);
    const size_t stored = StoredColumns(table);
    if (table.rootPage != 0 && ti >= 0) {
      RecordHeader h;
      std::string payload;
      ChainRules live;
      ForEachLiveCell(ti, [&](const uint8_t* page, const TableCell& cell) {
        if (kind == 0) {
          out.push_back(CellHash(ti, page + cell.payloadOffset, cell.localSize, cell.payloadSize));
          return;
        }
        const uint8_t* p = page + cell.payloadOffset;
        size_t n = cell.localSize;
        if (cell.overflowPage != 0) {
          payload.assign(reinterpret_cast<const char*>(p), n);
          ReadOverflowChain(view_, live, cell.overflowPage, cell.payloadSize - cell.localSize, &payload);
          p = reinterpret_cast<const uint8_t*>(payload.data());
          n = payload.size();
        }
        if (!ParseRecordHeader(p, p + n, kMaxColumns, &h)) return;
        const Signatures sig = Sign(ti, alias, stored, h.types, p + h.headerSize, n - static_cast<size_t>(h.headerSize));
        out.push_back(kind == 1 ? sig.tail : sig.head);
      });
    }
    RadixSort(&out);
  }
  return std::binary_search(index.kinds[kind].begin(), index.kinds[kind].end(), signature);
}

bool CarveEngine::LivePrefixHas(const Table& table, const Candidate& c, uint64_t shortestKey) {
  std::unique_ptr<LiveIndex>& slot = live_[&table];
  if (!slot) slot.reset(new LiveIndex());
  LiveIndex& index = *slot;
  const int ti = TableIndex(&table);
  if (!index.madePrefixes) {
    index.madePrefixes = true;
    if (table.rootPage != 0 && ti >= 0) {
      RecordHeader h;
      std::vector<std::pair<size_t, uint64_t>> chain;
      // One key a live row (the structure walk counted them).
      if (static_cast<size_t>(ti) < liveCells_.size()) index.prefixes.reserve(liveCells_[ti].size());
      if (index.made[0]) index.prefixes.reserve(index.kinds[0].size());
      ForEachLiveCell(ti, [&](const uint8_t* page, const TableCell& cell) {
        const uint8_t* p = page + cell.payloadOffset;
        if (!ParseRecordHeader(p, p + cell.localSize, kMaxColumns, &h)) return;
        PrefixChain(ti, h.types, p + h.headerSize, cell.localSize - static_cast<size_t>(h.headerSize), &chain, 1);
        if (!chain.empty()) index.prefixes.emplace_back(chain.front().second, cell.rowid);
      });
    }
    std::sort(index.prefixes.begin(), index.prefixes.end());
  }
  auto it = std::lower_bound(index.prefixes.begin(), index.prefixes.end(),
                             std::make_pair(shortestKey, std::numeric_limits<int64_t>::min()));
  Candidate probe;
  for (int tries = 0; it != index.prefixes.end() && it->first == shortestKey && tries < 8; ++it, ++tries) {
    if (probe.types.empty()) {
      probe.types = c.types;
      probe.body = c.body;
    }
    probe.rowid = it->second;
    if (IsLiveRow(table, probe, true)) return true;
  }
  return false;
}

bool CarveEngine::IsLiveRow(const Table& table, const Candidate& c, bool prefixOnly) {
  if (table.rootPage == 0) return false;
  std::string& payload = livePayload_;
  if (!FindRow(view_, &livePages_, table.rootPage, c.rowid, &payload)) return false;
  RecordHeader& h = liveHeader_;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
  if (!ParseRecordHeader(p, p + payload.size(), kMaxColumns, &h) || h.types != c.types) return false;
  // The same row version has the same bytes; of a cut copy, the values it
  // keeps whole (the bytes of the one it was cut in may be another's).
  const size_t liveLen = payload.size() - static_cast<size_t>(h.headerSize);
  size_t compare = c.body.size();
  if (prefixOnly) {
    size_t whole = 0;
    for (uint64_t t : c.types) {
      const size_t size = static_cast<size_t>(std::max<int64_t>(0, fmt::SerialTypeSize(t)));
      if (whole + size > c.body.size()) break;
      whole += size;
    }
    compare = whole;
  } else if (c.body.size() != liveLen) {
    return false;
  }
  return compare <= liveLen && std::memcmp(p + h.headerSize, c.body.data(), compare) == 0;
}

bool CarveEngine::ReportRecord(const Place& place, const Candidate& c, const Table* table, bool partial, Phase) {
  if (!Wanted(table)) return true;
  const int ti = table ? TableIndex(table) : -1;
  const uint8_t* body = reinterpret_cast<const uint8_t*>(c.body.data());
  // Tables of one shape fit each other's records alike: unless the page's
  // owner says which it is, the table is a guess, and the record is
  // reported with none (and checked against each of them).
  const uint32_t pgno = place.version.pgno;
  const int pageOwner = pgno <= limit_ && state_[pgno] == kTablePage ? owner_[pgno] : -1;
  std::vector<int> owners{ti};
  if (ti >= 0 && ti != pageOwner && static_cast<size_t>(ti) < twins_.size()) {
    owners.insert(owners.end(), twins_[ti].begin(), twins_[ti].end());
  }
  const bool guessed = owners.size() > 1;
  if (guessed && !Wanted(nullptr)) return true;
  // A cell of a live row may sit where the wrong table is guessed for it
  // (tables of one shape): it is live when any live table holds its bytes.
  if (c.rowidKnown) {
    for (const Table* t : tables_) {
      if (t->rootPage == 0 || StoredColumns(*t) < c.types.size()) continue;
      if (IsLiveRow(*t, c, partial)) return true;
    }
  }
  struct Keys {
    uint64_t key, full, tail, head, row;
  };
  std::vector<Keys> keys;
  keys.reserve(owners.size());
  std::vector<uint64_t> prefixes;
  for (int o : owners) {
    const Table* t = o >= 0 ? tables_[o] : nullptr;
    const int alias = AliasStored(t);
    const size_t stored = t ? StoredColumns(*t) : c.types.size();
    const Signatures sig = Sign(o, alias, stored, c.types, body, c.body.size());
    const uint64_t full = CandidateCellHash(o, c.types, c.body, c.bodySize, view_.usable());
    const uint64_t tail = sig.tail, head = sig.head;
    // A rowid-less copy whose last value is a blob may have another's bytes
    // at its end: the rest must differ for it to be a record of its own.
    const bool blobTail = !c.rowidKnown && c.types.size() == stored && !c.types.empty() && c.types.back() >= 12 &&
                          c.types.back() % 2 == 0;
    Hasher key;
    key.Int(full);
    key.Int(c.rowidKnown ? 1 : 0);
    key.Int(static_cast<uint64_t>(c.rowid));
    Hasher rowKey;
    rowKey.Int(static_cast<uint64_t>(o + 1));
    rowKey.Int(static_cast<uint64_t>(c.rowid));

    // Seen already, from this source or another.
    if (reported_.Contains(key.h)) return true;
    if (c.rowidKnown && partial && completeRowids_.Contains(rowKey.h)) return true;
    if (!c.rowidKnown && (c.firstGuessed ? reportedTail_.Contains(tail) : reportedFull_.Contains(full))) return true;
    if (blobTail && reportedHead_.Contains(head)) return true;

    // A copy of a live row.
    if (t && t->rootPage != 0 && !c.rowidKnown && !partial) {
      if (c.firstGuessed ? LiveHas(*t, 1, tail) : LiveHas(*t, 0, full)) return true;
      if (blobTail && LiveHas(*t, 2, head)) return true;
    }
    // A cut copy of a record reported, or of a live row: its values as far
    // as they go are the other's.
    PrefixChain(o, c.types, body, c.body.size(), &prefixScratch_);
    if (partial && !c.rowidKnown && !prefixScratch_.empty()) {
      if (reportedPrefix_.Contains(prefixScratch_.back().second)) return true;
      if (t && t->rootPage != 0 && LivePrefixHas(*t, c, prefixScratch_.front().second)) return true;
    }
    keys.push_back(Keys{key.h, full, tail, head, rowKey.h});
    for (const auto& step : prefixScratch_) prefixes.push_back(step.second);
  }

  for (const Keys& k : keys) {
    reported_.Insert(k.key);
    reportedFull_.Insert(k.full);
    reportedTail_.Insert(k.tail);
    reportedHead_.Insert(k.head);
    if (c.rowidKnown && !partial) completeRowids_.Insert(k.row);
  }
  for (uint64_t h : prefixes) reportedPrefix_.Insert(h);

  DeletedRecord r;
  bool cut = false;
  DecodeBody(c.types, body, c.body.size(), encoding_, &r.values, &cut);
  if (table && !guessed) {
    ShapeRow(*table, c.rowid, c.rowidKnown, &r.values);
    r.table = table->name;
  }
  if (c.rowidKnown) r.rowid = c.rowid;
  r.source = place.source;
  r.partial = partial || cut;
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
