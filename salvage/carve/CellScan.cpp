#include "carve/CellScan.h"

#include <algorithm>
#include <limits>

#include "carve/Format.h"
#include "carve/Record.h"

namespace carve {
namespace {

constexpr size_t kMaxColumns = 2000;  // SQLite's most columns in a table
constexpr int kNone = std::numeric_limits<int>::min() / 4;

// Bonuses for how much of a record's structure was checked: an intact cell
// agrees in payload size, header size and serial types; a rebuilt one whose
// header size survives agrees in header size; the others less.
constexpr int kIntactBonus = 6;
constexpr int kHeaderSeenBonus = 4;
constexpr int kTypesSeenBonus = 2;
constexpr int kFirstLostBonus = 1;
constexpr int kFragmentPenalty = 3;  // per byte skipped between records

// The stored (in-record) columns of a table, with whether each is the alias.
struct StoredColumnList {
  std::vector<const Column*> columns;
  std::vector<bool> alias;
  explicit StoredColumnList(const Table& t) {
    columns.reserve(t.columns.size());
    alias.reserve(t.columns.size());
    for (size_t c = 0; c < t.columns.size(); ++c) {
      if (!t.columns[c].inRecord) continue;
      columns.push_back(&t.columns[c]);
      alias.push_back(static_cast<int>(c) == t.rowidAlias);
    }
  }
};

// How a freed cell's lost first four bytes are read. Offsets are from the
// cell's start; q is where the record header begins (after the payload-size
// and rowid varints, 1 byte or more each).
enum class Variant {
  kFirstLost,     // q=2: header size at 2 and the first serial type at 3 are gone
  kFirstLostWide, // q=2: the first serial type is 2 bytes (3 gone, 4 seen)
  kSizeLost,      // q=3: only the header size at 3 is gone
  kSizeLostWide,  // q=3: the header size is 2 bytes (3 gone, 4 seen), as in a record of 127+ columns
  kHeaderSeen,    // q>=4: the whole record header survives
};

struct Shape {
  Variant variant;
  uint32_t q = 0;
  uint32_t headerEnd = 0;   // page offset where the values begin
  uint64_t headerSize = 0;  // H, as the record had it
  std::vector<uint64_t> types;  // types of the record; types[0] undecided when firstUnknown
  bool firstUnknown = false;
  uint8_t firstLow7 = 0;    // kFirstLostWide: low 7 bits of the first serial type
  uint64_t knownBody = 0;   // content bytes of the decided types
};

// Reads `count` serial-type varints starting at `at`, not past `limit`.
bool ReadTypes(const uint8_t* page, uint32_t at, uint32_t limit, size_t count, std::vector<uint64_t>* types,
               uint32_t* endAt, uint64_t* body) {
  uint32_t p = at;
  for (size_t i = 0; i < count; ++i) {
    uint64_t t = 0;
    int n = fmt::GetVarint(page + p, page + limit, &t);
    if (n == 0) return false;
    const int64_t size = fmt::SerialTypeSize(t);
    if (size < 0) return false;
    types->push_back(t);
    *body += static_cast<uint64_t>(size);
    p += static_cast<uint32_t>(n);
  }
  *endAt = p;
  return true;
}

// Reads the shape of variant `v` at cell offset `c` into `s` (its buffers
// reused: this runs for every variant at every offset). A record whose
// header size is lost holds `count` values (fewer than the columns when it
// was written before an ALTER TABLE ADD COLUMN).
bool ParseShape(const uint8_t* page, uint32_t c, uint32_t limit, const StoredColumnList& sc, Variant v, uint32_t q,
                size_t count, Shape* s) {
  const size_t n = v == Variant::kHeaderSeen ? sc.columns.size() : std::min(count, sc.columns.size());
  if (n == 0) return false;
  s->variant = v;
  s->q = q;
  s->types.clear();
  s->firstUnknown = false;
  s->firstLow7 = 0;
  s->knownBody = 0;
  uint32_t endAt = 0;
  switch (v) {
    case Variant::kFirstLost:
    case Variant::kFirstLostWide: {
      const uint32_t typesAt = c + (v == Variant::kFirstLost ? 4 : 5);
      if (typesAt > limit) return false;
      if (v == Variant::kFirstLostWide) {
        if (sc.alias[0]) return false;  // an alias is a 1-byte NULL type
        const uint8_t b = page[c + 4];
        if (b & 0x80) return false;     // the last byte of a varint
        s->firstLow7 = b;
      }
      s->types.push_back(0);
      if (!ReadTypes(page, typesAt, limit, n - 1, &s->types, &endAt, &s->knownBody)) return false;
      s->firstUnknown = !sc.alias[0];
      s->headerSize = (endAt - c) - 2;  // from the size byte at 2
      break;
    }
    case Variant::kSizeLost: {
      if (!ReadTypes(page, c + 4, limit, n, &s->types, &endAt, &s->knownBody)) return false;
      s->headerSize = (endAt - c) - 3;
      if (s->headerSize > 127) return false;  // its size took one byte
      break;
    }
    case Variant::kSizeLostWide: {
      if (c + 5 > limit) return false;
      const uint8_t low = page[c + 4];
      if (low & 0x80) return false;  // the last byte of a varint
      if (!ReadTypes(page, c + 5, limit, n, &s->types, &endAt, &s->knownBody)) return false;
      s->headerSize = (endAt - c) - 3;
      if (s->headerSize < 128 || s->headerSize > 16383 || (s->headerSize & 0x7f) != low) return false;
      break;
    }
    case Variant::kHeaderSeen: {
      if (c + q >= limit) return false;
      // Bytes 4..q-1 are the rowid varint's tail: continuation bytes, the
      // last one without the high bit.
      for (uint32_t k = 4; k + 1 < q; ++k) {
        if (!(page[c + k] & 0x80)) return false;
      }
      if (q > 4 && (page[c + q - 1] & 0x80)) return false;
      // The record header: its size, then the types up to exactly there.
      uint64_t headerSize = 0;
      const uint8_t* at = page + c + q;
      const int hn = fmt::GetVarint(at, page + limit, &headerSize);
      if (hn == 0 || headerSize < static_cast<uint64_t>(hn) + 1 || headerSize > limit - (c + q)) return false;
      const uint32_t typesEnd = c + q + static_cast<uint32_t>(headerSize);
      uint32_t p = c + q + static_cast<uint32_t>(hn);
      while (p < typesEnd) {
        if (s->types.size() >= n) return false;
        uint64_t t = 0;
        const int m = fmt::GetVarint(page + p, page + typesEnd, &t);
        const int64_t size = m == 0 ? -1 : fmt::SerialTypeSize(t);
        if (size < 0) return false;
        s->types.push_back(t);
        s->knownBody += static_cast<uint64_t>(size);
        p += static_cast<uint32_t>(m);
      }
      if (s->types.empty()) return false;
      s->headerSize = headerSize;
      endAt = typesEnd;
      break;
    }
  }
  s->headerEnd = endAt;
  return true;
}

// The types a first value of `len` bytes at `p` may have had, by its
// column's affinity, likeliest first: none when no type of that length
// suits the column. An integer takes the fewest bytes that hold it, so a
// length says which integer type it was.
std::vector<uint64_t> FirstTypes(const Column& col, const uint8_t* p, uint32_t len, int encoding) {
  std::vector<uint64_t> out;
  const Affinity a = col.affinity;
  if (len == 0) {
    if (!col.notNull) out.push_back(0);
    return out;
  }
  bool wellFormed = false;
  const std::string text = DecodeText(p, len, encoding, &wellFormed);
  bool readable = wellFormed;
  bool letter = false;
  size_t ascii = 0, chars = 0;
  for (unsigned char ch : text) {
    if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') readable = false;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch >= 0x80) letter = true;
    if ((ch & 0xc0) != 0x80) ++chars;
    if (ch < 0x80) ++ascii;
  }
  // Any two bytes are a UTF-16 character: a guess there must read mostly
  // as ASCII to be text.
  if ((encoding == 2 || encoding == 3) && ascii * 2 < chars) readable = false;
  const uint64_t textType = 13 + 2 * static_cast<uint64_t>(len);
  const uint64_t blobType = 12 + 2 * static_cast<uint64_t>(len);
  // A guessed blob must be long enough to tell something, in a column
  // that takes blobs.
  const bool blobOk = a == Affinity::kBlob && len >= 4;
  if (a == Affinity::kText) {
    if (readable) {
      out.push_back(textType);
    } else if (len >= 4) {
      out.push_back(blobType);
    }
    return out;
  }
  static const int kIntType[9] = {0, 1, 2, 3, 4, -1, 5, -1, 6};
  const bool intLength = len <= 8 && kIntType[len] > 0;
  // A numeric column's value of an integer's length is likelier a number
  // than a short text.
  const bool numeric = a == Affinity::kInteger || a == Affinity::kNumeric || a == Affinity::kReal;
  const bool textFirst = readable && letter && !(numeric && intLength);
  if (textFirst) out.push_back(textType);
  if (intLength) {
    uint64_t intType = static_cast<uint64_t>(kIntType[len]);
    if (len == 8) {
      // Eight bytes: a 64-bit integer or a real; a REAL column, or an
      // integer too large for any count, says real.
      const int64_t i = DecodeValue(6, p, encoding, nullptr).integer;
      const bool huge = i > (int64_t{1} << 53) || i < -(int64_t{1} << 53);
      if (a == Affinity::kReal || huge) {
        out.push_back(7);
        out.push_back(6);
      } else {
        out.push_back(6);
        out.push_back(7);
      }
    } else {
      out.push_back(intType);
    }
  }
  if (!textFirst) {
    if (readable && letter) {
      out.push_back(textType);
    } else if (blobOk) {
      out.push_back(blobType);
    }
  }
  return out;
}

struct Edge {
  enum Kind : uint8_t { kNoEdge, kRecord, kCut, kFragment } kind = kNoEdge;
  uint32_t next = 0;  // position after the edge
};

// A record a position may start, before it is made a Candidate (most are
// weighed and dropped, so nothing is copied until one is chosen).
struct Proposal {
  uint32_t offset = 0;
  uint32_t end = 0;         // on the page (the region's end when cut there)
  uint32_t bodyOffset = 0;
  size_t bodyLen = 0;       // value bytes on the page
  const std::vector<uint64_t>* types = nullptr;
  Fit fit;
  bool cut = false;
};

// A rebuild's per-position arrays, kept by each thread between regions:
// a carve rebuilds thousands of regions, and on large pages the arrays
// are big enough that allocating them anew cost more than filling them.
struct RebuildArrays {
  std::vector<int> best;
  std::vector<Edge> edge;
  std::vector<bool> recordStart;
  std::vector<int32_t> candIndex;
  std::vector<uint32_t> anchors;
};

class Rebuilder {
 public:
  // kFreeblock: records laid end to end from the start, up to three bytes
  // of fragment between them, the last one maybe cut at the end.
  // kLoose: records anywhere; a rebuilt one must end where another record
  // (or the region) begins, since only then are its lost bytes pinned down.
  enum Mode { kFreeblock, kLoose };

  Rebuilder(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables, Mode mode, bool allowCut)
      : page_(page), start_(start), end_(end), tables_(tables), mode_(mode), allowCut_(allowCut),
        sc_(*tables.tables[0]) {
    // A rebuild inside another's lifetime finds the arrays taken and makes
    // its own.
    RebuildArrays& kept = Kept();
    best_ = std::move(kept.best);
    edge_ = std::move(kept.edge);
    recordStart_ = std::move(kept.recordStart);
    candIndex_ = std::move(kept.candIndex);
    anchors_ = std::move(kept.anchors);
    const size_t n = end - start + 1;
    best_.assign(n, kNone);
    edge_.assign(n, Edge());
    recordStart_.assign(n, false);
    candIndex_.assign(n, -1);
    anchors_.clear();
  }

  ~Rebuilder() {
    RebuildArrays& kept = Kept();
    kept.best = std::move(best_);
    kept.edge = std::move(edge_);
    kept.recordStart = std::move(recordStart_);
    kept.candIndex = std::move(candIndex_);
    kept.anchors = std::move(anchors_);
  }

  Rebuilder(const Rebuilder&) = delete;
  Rebuilder& operator=(const Rebuilder&) = delete;

  // Fills best_ from the end backwards.
  void Run() {
    best_[end_ - start_] = 0;
    recordStart_[end_ - start_] = true;
    anchors_.push_back(end_);
    // Reused at every offset: each is wholly assigned before it is read.
    Candidate chosen;
    Candidate c;
    for (uint32_t i = end_; i-- > start_;) {
      const size_t k = i - start_;
      // Four zero bytes start neither a cell (no payload) nor a freed one
      // (no freeblock size): wiped or never written space goes by quickly.
      if (mode_ == kLoose && i + 4 <= end_ && page_[i] == 0 && page_[i + 1] == 0 && page_[i + 2] == 0 &&
          page_[i + 3] == 0) {
        best_[k] = best_[k + 1];
        edge_[k] = Edge{Edge::kFragment, i + 1};
        continue;
      }
      int bestHere = kNone;
      Edge e;
      if (mode_ == kLoose) {
        bestHere = best_[k + 1];
        e = Edge{Edge::kFragment, i + 1};
      } else {
        // Up to three bytes of fragment before a record or the end.
        for (uint32_t f = 1; f <= 3 && i + f <= end_; ++f) {
          const size_t j = i + f - start_;
          if (best_[j] == kNone || (i + f != end_ && !IsRecord(edge_[j]))) continue;
          const int s = best_[j] - kFragmentPenalty * static_cast<int>(f);
          if (s > bestHere) {
            bestHere = s;
            e = Edge{Edge::kFragment, i + f};
          }
        }
      }
      bool anyRecord = false;
      // A payload size under 2 (one byte, 0 or 1) starts no cell.
      if (page_[i] >= 2 && ParseIntactCell(page_, i, end_, tables_.usable, true, &c, &header_)) {
        const uint64_t fullEnd = c.cut ? end_ + 1 : c.end;
        Proposal cut;
        if (CutAtNextRecord(ProposalOf(c), fullEnd, &cut)) {
          Candidate cc = c;
          cc.body.resize(cut.bodyLen);
          cc.cut = true;
          cc.end = cut.end;
          cc.overflowPage = 0;
          ChooseTable(tables_, &cc, true);
          if (cc.table >= 0) {
            cut.fit = cc.fit;
            anyRecord |= Consider(cut, kIntactBonus, false, &bestHere, &e, &chosen, [&] { return std::move(cc); });
          }
        }
        if (!c.cut || allowCut_) {
          ChooseTable(tables_, &c, true);
          if (c.table >= 0) {
            const Proposal whole = ProposalOf(c);
            anyRecord |= Consider(whole, kIntactBonus, true, &bestHere, &e, &chosen, [&] { return std::move(c); });
          }
        }
      }
      anyRecord |= TryRebuilt(i, &bestHere, &e, &chosen);
      best_[k] = bestHere;
      edge_[k] = e;
      if (IsRecord(e)) {
        candIndex_[k] = static_cast<int32_t>(pool_.size());
        pool_.push_back(std::move(chosen));
      }
      if (anyRecord) {
        recordStart_[k] = true;
        anchors_.push_back(i);
      }
    }
  }

  int BestAt(uint32_t i) const { return best_[i - start_]; }

  // The records on the best path from `i`.
  std::vector<Candidate> PathFrom(uint32_t i) {
    std::vector<Candidate> out;
    while (i < end_) {
      const Edge& e = edge_[i - start_];
      if (e.kind == Edge::kNoEdge) break;
      if (IsRecord(e) && candIndex_[i - start_] >= 0) out.push_back(std::move(pool_[candIndex_[i - start_]]));
      if (e.kind == Edge::kCut) break;
      i = e.next;
    }
    return out;
  }

 private:
  static RebuildArrays& Kept() {
    static thread_local RebuildArrays kept;
    return kept;
  }

  static bool IsRecord(const Edge& e) { return e.kind == Edge::kRecord || e.kind == Edge::kCut; }

  static Proposal ProposalOf(const Candidate& c) {
    Proposal p;
    p.offset = c.offset;
    p.end = c.end;
    p.bodyOffset = c.bodyOffset;
    p.bodyLen = c.body.size();
    p.types = &c.types;
    p.fit = c.fit;
    p.cut = c.cut;
    return p;
  }

  // The fit of a rebuilt record to the page's table, on the page's bytes.
  // Records vouched for by their neighbours need only be possible.
  Fit FitHere(const std::vector<uint64_t>& types, uint32_t bodyOffset, size_t bodyLen, bool typesSeen) const {
    return FitToTable(*tables_.tables[0], types, page_ + bodyOffset, bodyLen, tables_.encoding, 0,
                      tables_.MinColumns(0), typesSeen);
  }

  // A cut record must keep most of itself: half its values whole, two of
  // them telling.
  static bool KeepsEnough(const Proposal& p) {
    size_t whole = 0;
    uint64_t at = 0;
    for (uint64_t t : *p.types) {
      const int64_t size = fmt::SerialTypeSize(t);
      if (size < 0 || at + static_cast<uint64_t>(size) > p.bodyLen) break;
      at += static_cast<uint64_t>(size);
      ++whole;
    }
    return p.fit.informative >= 2 && whole * 2 >= p.types->size();
  }

  // Weighs a record edge from p's start; true when it is a possible record
  // here (whether or not it is the best). `make` builds its Candidate, only
  // when it is the best so far. `pinned`: the record's own structure places
  // it (an intact cell, a rebuilt one whose header agrees exactly);
  // `linked`: its header points at one of the page's freeblocks;
  // `lenientCut`: the cell at a freeblock's start, whose serial types all
  // survive: the freeblock's header was written for it, so what survives of
  // it is its own.
  template <typename Make>
  bool Consider(const Proposal& p, int bonus, bool pinned, int* bestHere, Edge* e, Candidate* chosen, Make make,
                bool linked = false, bool lenientCut = false) {
    if (p.cut && !(lenientCut ? p.fit.informative >= 1 : KeepsEnough(p))) return false;
    int s = 0;
    Edge edge;
    if (p.cut && p.end < end_) {
      // Cut where a later cell begins.
      if (best_[p.end - start_] == kNone) return false;
      s = p.fit.score + bonus / 2 + best_[p.end - start_];
      edge = Edge{Edge::kRecord, p.end};
    } else if (p.cut) {
      if (!allowCut_ || p.fit.informative < (mode_ == kFreeblock ? 1 : 2)) return false;
      s = p.fit.score + bonus / 2;
      edge = Edge{Edge::kCut, end_};
    } else {
      if (p.end > end_) return false;
      const size_t j = p.end - start_;
      if (best_[j] == kNone) return false;
      // Unless something starts where it ends, a record must place itself:
      // its own structure, and values that tell something. A header that
      // only covers the cell places it when the values leave no doubt: four
      // or more that suit their columns, none odd.
      const bool clear =
          p.fit.weak == 0 && p.fit.informative >= 4 && p.fit.nonNull * 2 >= static_cast<int>(p.types->size());
      const bool placed = p.fit.ok() && (pinned || (linked && p.fit.informative >= 2) || clear);
      if (!placed && !recordStart_[j]) return false;
      s = p.fit.score + bonus + best_[j];
      edge = Edge{Edge::kRecord, p.end};
    }
    if (s > *bestHere) {
      *bestHere = s;
      *e = edge;
      *chosen = make();
    }
    return true;
  }

  // Whether Consider can take p whatever its fit: where it ends, a path
  // must go on (or a cut record be allowed at the region's end).
  bool CanEnd(const Proposal& p) const {
    if (p.cut && p.end < end_) return best_[p.end - start_] != kNone;
    if (p.cut) return allowCut_;
    return p.end <= end_ && best_[p.end - start_] != kNone;
  }

  // A later cell may have been written over the record's tail: when a
  // record starts inside it, past its header, the copy cut there (values
  // that end before it survive; its fit is the caller's to redo). False
  // when none does.
  bool CutAtNextRecord(const Proposal& p, uint64_t fullEnd, Proposal* cut) const {
    const uint64_t stop = std::min<uint64_t>(fullEnd, end_);
    for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) {
      const uint32_t j = *it;
      if (j <= p.bodyOffset) continue;
      if (j >= stop) return false;
      *cut = p;
      cut->bodyLen = std::min<size_t>(p.bodyLen, j - p.bodyOffset);
      cut->cut = true;
      cut->end = j;
      return true;
    }
    return false;
  }

  struct Geometry {
    uint64_t fullEnd = 0;     // the cell's end as it was
    uint32_t end = 0;         // on the page, not past the region
    size_t bodyLen = 0;       // value bytes on the page
    uint32_t overflowPage = 0;
    bool cut = false;
  };

  // Where a rebuilt cell of shape `s` at `i` ends; false when its sizes do
  // not agree with the variant.
  bool Measure(uint32_t i, const Shape& s, Geometry* g) const {
    const uint64_t payload = s.headerSize + s.knownBody;
    if (payload > 0x7fffffffULL) return false;
    const int a = fmt::VarintLength(payload);
    if (s.variant == Variant::kFirstLost || s.variant == Variant::kFirstLostWide) {
      if (a != 1) return false;  // q=2: both varints one byte
    } else if (s.variant == Variant::kSizeLost || s.variant == Variant::kSizeLostWide) {
      if (a > 2) return false;
    } else {
      const int b = static_cast<int>(s.q) - a;
      if (b < 1 || b > 9) return false;
    }
    const uint64_t local = fmt::LocalPayload(payload, tables_.usable, true);
    uint64_t cellEnd = i + s.q + local;
    g->overflowPage = 0;
    if (local < payload) {
      if (cellEnd + 4 > end_) return false;  // a cut cell's chain pointer is gone
      g->overflowPage = fmt::Get4(page_ + cellEnd);
      cellEnd += 4;
    }
    const uint64_t bodyEnd = std::min<uint64_t>(i + s.q + local, end_);
    if (s.headerEnd > bodyEnd) return false;
    g->bodyLen = static_cast<size_t>(bodyEnd - s.headerEnd);
    g->cut = cellEnd > end_;
    g->end = static_cast<uint32_t>(std::min<uint64_t>(cellEnd, end_));
    g->fullEnd = cellEnd;
    return true;
  }

  Candidate Make(uint32_t i, const Shape& s, const Geometry& g, const Proposal& p) const {
    Candidate c;
    c.offset = i;
    c.end = p.end;
    c.bodyOffset = s.headerEnd;
    c.types = s.types;
    c.bodySize = s.knownBody;
    c.body.assign(reinterpret_cast<const char*>(page_ + s.headerEnd), p.bodyLen);
    c.overflowPage = p.cut ? 0 : g.overflowPage;
    c.rebuilt = true;
    c.firstGuessed = s.firstUnknown;
    c.cut = p.cut;
    c.table = 0;
    c.fit = p.fit;
    return c;
  }

  // A freed cell's first four bytes are a freeblock header SQLite wrote
  // when it freed it: the next freeblock's offset (0 or past the block) and
  // the block's size, which covers the cell and reaches a record boundary
  // (the cell's end, up to three fragment bytes past it, or the end of the
  // following cells freed with it). A cell cut by a later one reaches the
  // region's end.
  // kExact: the block ends with the cell (give or take the fragment bytes
  // a later free absorbed) or with the region, as a freeblock that took
  // the cells freed after it does; such a record needs no neighbour to
  // vouch for it. kCovers: the block reaches past the cell to a point that
  // may be the remainder of an older freeblock.
  // kAbsorbed: in a gap, a header whose block ran past the gap's end (the
  // freed cells were merged, then taken into the gap when the cell content
  // start moved over them).
  enum Agreement { kNo, kCovers, kAbsorbed, kLinked, kExact };
  Agreement HeaderAgrees(uint32_t x, uint64_t cellEnd, bool cut) const {
    const uint32_t next = fmt::Get2(page_ + x);
    const uint32_t size = fmt::Get2(page_ + x + 2);
    if (size < 4) return kNo;
    const uint64_t blockEnd = static_cast<uint64_t>(x) + size;
    if (next != 0 && (next < blockEnd || next >= tables_.usable)) return kNo;
    if (cut) {
      // The freeblock's own header was shrunk to what is left; an older
      // header still spans the whole cell.
      if (mode_ == kFreeblock && x == start_) return blockEnd == end_ ? kExact : kNo;
      if (blockEnd < cellEnd || blockEnd > tables_.usable) return kNo;
      // On small pages few sizes fit; on large ones any two bytes do, so
      // the block must end with the cell.
      return tables_.usable <= 16384 || blockEnd <= cellEnd + 3 ? kExact : kCovers;
    }
    if (blockEnd < cellEnd) return kNo;
    if (blockEnd <= end_ && (blockEnd <= cellEnd + 3 || blockEnd == end_)) return kExact;
    // Past the region's end cells written since took the block's tail.
    if (blockEnd > tables_.usable) return kNo;
    // Pointing at a freeblock the page still has, the header was written
    // on this page.
    if (next != 0 && std::binary_search(tables_.freeblocks.begin(), tables_.freeblocks.end(), next)) return kLinked;
    if (mode_ == kLoose && next == 0 && blockEnd > end_) return kAbsorbed;
    return kCovers;
  }

  bool TryRebuilt(uint32_t i, int* bestHere, Edge* e, Candidate* chosen) {
    if (i + 5 > end_) return false;
    // Freed cells begin with a freeblock header: a size of at least 4 that
    // stays on the page, and a next offset of 0 or past the block.
    const uint32_t size = fmt::Get2(page_ + i + 2);
    const uint32_t next = fmt::Get2(page_ + i);
    if (size < 4 || i + size > tables_.usable) return false;
    if (next != 0 && (next < i + size || next >= tables_.usable)) return false;
    bool any = false;
    const int encoding = tables_.encoding;
    struct Try {
      Variant v;
      uint32_t q;
      int bonus;
    };
    static const Try kTries[] = {
        {Variant::kFirstLost, 2, kFirstLostBonus},   {Variant::kFirstLostWide, 2, kFirstLostBonus},
        {Variant::kSizeLost, 3, kTypesSeenBonus},    {Variant::kSizeLostWide, 3, kTypesSeenBonus},
        {Variant::kHeaderSeen, 4, kHeaderSeenBonus},
        {Variant::kHeaderSeen, 5, kHeaderSeenBonus}, {Variant::kHeaderSeen, 6, kHeaderSeenBonus},
        {Variant::kHeaderSeen, 7, kHeaderSeenBonus}, {Variant::kHeaderSeen, 8, kHeaderSeenBonus},
        {Variant::kHeaderSeen, 9, kHeaderSeenBonus}, {Variant::kHeaderSeen, 10, kHeaderSeenBonus},
        {Variant::kHeaderSeen, 11, kHeaderSeenBonus}, {Variant::kHeaderSeen, 12, kHeaderSeenBonus},
        {Variant::kHeaderSeen, 13, kHeaderSeenBonus}};
    Shape& s = shape_;
    // Records of fewer values are tried only for a table whose live rows
    // show some.
    const size_t full = sc_.columns.size();
    const size_t fewest = std::max<size_t>(1, std::min(full, tables_.MinColumns(0)));
    for (const Try& t : kTries) {
      for (size_t count = full; count >= (t.v == Variant::kHeaderSeen ? full : fewest) && count > 0; --count) {
        if (!ParseShape(page_, i, end_, sc_, t.v, t.q, count, &s)) continue;
        if (!s.firstUnknown) {
          Geometry g;
          if (!Measure(i, s, &g)) continue;
          const Agreement agreement = HeaderAgrees(i, g.fullEnd, g.cut);
          if (agreement == kNo) continue;
          // A cut cell whose record header is partly lost is trusted when its
          // freeblock header agrees exactly (in a freeblock, its own).
          if (g.cut && t.v == Variant::kFirstLostWide) continue;
          if (g.cut && t.v != Variant::kHeaderSeen && mode_ != kFreeblock && agreement != kExact) continue;
          Proposal p;
          p.offset = i;
          p.end = g.end;
          p.bodyOffset = s.headerEnd;
          p.bodyLen = g.bodyLen;
          p.types = &s.types;
          p.cut = g.cut;
          Proposal cut;
          if (CutAtNextRecord(p, g.fullEnd, &cut)) {
            cut.fit = FitHere(s.types, cut.bodyOffset, cut.bodyLen, true);
            if (cut.fit.possible()) {
              any |= Consider(cut, t.bonus, false, bestHere, e, chosen, [&] { return Make(i, s, g, cut); });
            }
          }
          // Weighing the values is the dear part: skip it where Consider
          // would turn the record down whatever its fit.
          if (!CanEnd(p)) continue;
          p.fit = FitHere(s.types, p.bodyOffset, p.bodyLen, true);
          if (!p.fit.possible()) continue;
          // A header that only covers the cell is the weakest evidence: such
          // a record must fit well to be worth taking.
          const int bonus = agreement == kExact                                 ? t.bonus
                          : agreement == kLinked || agreement == kAbsorbed ? t.bonus - 2
                                                                           : t.bonus - 6;
          const bool lenient = mode_ == kFreeblock && i == start_ &&
                               (t.v == Variant::kHeaderSeen || (t.v == Variant::kFirstLost && !s.firstUnknown));
          any |= Consider(p, bonus, agreement == kExact, bestHere, e, chosen, [&] { return Make(i, s, g, p); },
                          agreement == kLinked, lenient);
          continue;
        }
        // The first value's length is what lies between the header and the
        // next record: try each record start in reach (q=2 means the whole
        // payload is under 128 bytes).
        const uint64_t knownBody = s.knownBody;
        for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) {
          const uint32_t j = *it;
          if (j < s.headerEnd + knownBody) continue;
          if (j - i > 2 + 127) break;
          const uint32_t len1 = static_cast<uint32_t>(j - s.headerEnd - knownBody);
          for (uint64_t type : FirstTypes(*sc_.columns[0], page_ + s.headerEnd, len1, encoding)) {
            if (t.v == Variant::kFirstLostWide && (type < 128 || (type & 0x7f) != s.firstLow7)) continue;
            if (t.v == Variant::kFirstLost && type >= 128) continue;
            s.types[0] = type;
            s.knownBody = knownBody + len1;
            Geometry g;
            if (!Measure(i, s, &g) || g.cut || g.end != j || HeaderAgrees(i, g.fullEnd, false) == kNo) continue;
            Proposal p;
            p.offset = i;
            p.end = g.end;
            p.bodyOffset = s.headerEnd;
            p.bodyLen = g.bodyLen;
            p.types = &s.types;
            p.fit = FitHere(s.types, p.bodyOffset, p.bodyLen, false);
            if (!p.fit.possible()) continue;
            any |= Consider(p, t.bonus, false, bestHere, e, chosen, [&] { return Make(i, s, g, p); });
            break;  // the likeliest type that fits
          }
          s.knownBody = knownBody;
        }
      }
    }
    return any;
  }

  const uint8_t* page_;
  uint32_t start_, end_;
  const ScanTables& tables_;
  Mode mode_;
  bool allowCut_;
  StoredColumnList sc_;
  Shape shape_;          // reused by every variant tried
  RecordHeader header_;  // reused by every whole cell tried
  std::vector<int> best_;
  std::vector<Edge> edge_;
  std::vector<bool> recordStart_;
  std::vector<int32_t> candIndex_;  // chosen record at a position: index into pool_
  std::vector<Candidate> pool_;
  std::vector<uint32_t> anchors_;  // record starts found so far, descending
};

}  // namespace

bool ParseIntactCell(const uint8_t* page, uint32_t offset, uint32_t limit, uint32_t usable, bool allowCut,
                     Candidate* out) {
  RecordHeader h;
  return ParseIntactCell(page, offset, limit, usable, allowCut, out, &h);
}

bool ParseIntactCell(const uint8_t* page, uint32_t offset, uint32_t limit, uint32_t usable, bool allowCut,
                     Candidate* out, RecordHeader* scratch) {
  if (offset >= limit || limit > usable) return false;
  const uint8_t* lim = page + limit;
  uint64_t payload = 0, key = 0;
  int a = fmt::GetVarint(page + offset, lim, &payload);
  if (a == 0 || payload < 2 || payload > 0x7fffffffULL) return false;
  int b = fmt::GetVarint(page + offset + a, lim, &key);
  if (b == 0) return false;
  const uint32_t payloadAt = offset + a + b;
  const uint64_t local = fmt::LocalPayload(payload, usable, true);
  const uint8_t* localEnd = page + std::min<uint64_t>(payloadAt + local, limit);
  // This is tried at every offset of every region. The header's size and
  // the values must add up to the payload's: most offsets fail after a byte
  // or two of that.
  RecordHeader& h = *scratch;
  if (payloadAt >= limit) return false;
  uint64_t headerSize = 0;
  if (fmt::GetVarint(page + payloadAt, localEnd, &headerSize) == 0 || headerSize < 2 || headerSize > payload) {
    return false;
  }
  if (!ParseRecordHeader(page + payloadAt, localEnd, kMaxColumns, &h, payload - headerSize)) return false;
  if (h.headerSize + h.bodySize != payload) return false;
  Candidate c;
  c.offset = offset;
  c.rowidKnown = true;
  c.rowid = static_cast<int64_t>(key);
  c.types = h.types;
  c.bodySize = h.bodySize;
  uint64_t cellEnd = payloadAt + local;
  if (local < payload) {
    if (cellEnd + 4 <= limit) c.overflowPage = fmt::Get4(page + cellEnd);
    cellEnd += 4;
  }
  c.cut = cellEnd > limit;
  if (c.cut && !allowCut) return false;
  const uint32_t bodyAt = payloadAt + static_cast<uint32_t>(h.headerSize);
  c.bodyOffset = bodyAt;
  const uint64_t bodyEnd = std::min<uint64_t>(payloadAt + local, limit);
  c.body.assign(reinterpret_cast<const char*>(page + bodyAt), static_cast<size_t>(bodyEnd - bodyAt));
  c.end = static_cast<uint32_t>(std::min<uint64_t>(cellEnd, limit));
  // A cut cell lost its chain pointer with its tail.
  if (c.cut) c.overflowPage = 0;
  *out = std::move(c);
  return true;
}

void ChooseTable(const ScanTables& tables, Candidate* c, bool possibleOnly) {
  c->table = -1;
  int bestScore = 0;
  const uint8_t* body = reinterpret_cast<const uint8_t*>(c->body.data());
  for (size_t i = 0; i < tables.tables.size(); ++i) {
    Fit f = FitToTable(*tables.tables[i], c->types, body, c->body.size(), tables.encoding, 0, tables.MinColumns(i),
                       !c->firstGuessed, !c->rebuilt);
    if (possibleOnly ? !f.possible() : !f.ok()) continue;
    if (i == 0 && tables.ownerFirst) f.score += 2;
    // Ties go to the earlier table (the page's own comes first).
    if (c->table < 0 || f.score > bestScore) {
      c->table = static_cast<int>(i);
      bestScore = f.score;
      c->fit = f;
    }
  }
}

std::vector<Candidate> ScanIntact(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables) {
  std::vector<Candidate> out;
  RecordHeader scratch;
  Candidate c;  // wholly assigned by each parse that succeeds
  for (uint32_t off = start; off < end;) {
    if (ParseIntactCell(page, off, end, tables.usable, true, &c, &scratch) && c.rowid > 0 &&
        c.rowid < (int64_t{1} << 53)) {
      ChooseTable(tables, &c);
      if (c.table >= 0 && (!c.cut || c.fit.informative >= 2)) {
        const uint32_t next = c.end;
        out.push_back(std::move(c));
        if (next <= off) break;
        off = next;
        continue;
      }
    }
    ++off;
  }
  return out;
}

std::vector<Candidate> RebuildFreeblock(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables) {
  if (tables.tables.empty() || end <= start + 4 || end > tables.usable) return {};
  Rebuilder r(page, start, end, tables, Rebuilder::kFreeblock, true);
  r.Run();
  if (r.BestAt(start) != kNone && r.BestAt(start) > 0) return r.PathFrom(start);
  // Nothing fits from the start (bytes of an older use lie there): take
  // the records wherever they hold.
  return RebuildLoose(page, start, end, tables, true);
}

// The cell whose payload-size varint (`lost` bytes) ends just before `at`:
// its rowid and record follow from `at`, and the size they add up to must
// take exactly `lost` bytes.
bool ParseHeadlessCell(const uint8_t* page, uint32_t at, uint32_t lost, uint32_t limit, uint32_t usable,
                       Candidate* out) {
  if (at >= limit || lost > at) return false;
  const uint8_t* lim = page + limit;
  uint64_t key = 0;
  int b = fmt::GetVarint(page + at, lim, &key);
  if (b == 0 || static_cast<int64_t>(key) <= 0 || key >= (uint64_t{1} << 53)) return false;
  RecordHeader h;
  const uint32_t payloadAt = at + static_cast<uint32_t>(b);
  if (payloadAt >= limit || !ParseRecordHeader(page + payloadAt, lim, kMaxColumns, &h)) return false;
  const uint64_t payload = h.headerSize + h.bodySize;
  if (static_cast<uint32_t>(fmt::VarintLength(payload)) != lost) return false;
  const uint64_t local = fmt::LocalPayload(payload, usable, true);
  Candidate c;
  c.offset = at - lost;
  c.rowidKnown = true;
  c.rowid = static_cast<int64_t>(key);
  c.types = std::move(h.types);
  c.bodySize = h.bodySize;
  c.bodyOffset = payloadAt + static_cast<uint32_t>(h.headerSize);
  uint64_t cellEnd = payloadAt + local;
  if (local < payload) {
    if (cellEnd + 4 <= limit) c.overflowPage = fmt::Get4(page + cellEnd);
    cellEnd += 4;
  }
  c.cut = cellEnd > limit;
  const uint64_t bodyEnd = std::min<uint64_t>(payloadAt + local, limit);
  if (c.bodyOffset > bodyEnd) return false;
  c.body.assign(reinterpret_cast<const char*>(page + c.bodyOffset), static_cast<size_t>(bodyEnd - c.bodyOffset));
  c.end = static_cast<uint32_t>(std::min<uint64_t>(cellEnd, limit));
  if (c.cut) c.overflowPage = 0;
  *out = std::move(c);
  return true;
}

std::vector<Candidate> RebuildLoose(const uint8_t* page, uint32_t start, uint32_t end, const ScanTables& tables,
                                    bool allowCut, bool headLost) {
  if (tables.tables.empty() || end <= start || end > tables.usable) return {};
  std::vector<Candidate> out;
  if (headLost) {
    for (uint32_t lost = 1; lost <= 3; ++lost) {
      Candidate c;
      if (!ParseHeadlessCell(page, start, lost, end, tables.usable, &c)) continue;
      ChooseTable(tables, &c);
      if (c.table < 0 || (c.cut && c.fit.informative < 2)) continue;
      start = c.end;
      out.push_back(std::move(c));
      break;
    }
    // Or more was lost, up to the serial types: the record's values still
    // follow its types (the first type being the alias's NULL when the
    // table has one first).
    if (out.empty()) {
      StoredColumnList sc(*tables.tables[0]);
      for (int lostFirst = sc.alias.empty() || !sc.alias[0] ? 0 : 1; lostFirst >= 0; --lostFirst) {
        std::vector<uint64_t> types;
        types.reserve(sc.columns.size());
        if (lostFirst) types.push_back(0);
        uint64_t body = 0;
        uint32_t p = start;
        bool ok = sc.columns.size() > static_cast<size_t>(lostFirst);
        for (size_t i = lostFirst; ok && i < sc.columns.size(); ++i) {
          uint64_t t = 0;
          const int n = fmt::GetVarint(page + p, page + end, &t);
          const int64_t size = n == 0 ? -1 : fmt::SerialTypeSize(t);
          if (size < 0) ok = false;
          if (!ok) break;
          types.push_back(t);
          body += static_cast<uint64_t>(size);
          p += static_cast<uint32_t>(n);
        }
        if (!ok || p + body > end) continue;
        Candidate c;
        c.offset = start;
        c.types = std::move(types);
        c.bodySize = body;
        c.bodyOffset = p;
        c.body.assign(reinterpret_cast<const char*>(page + p), static_cast<size_t>(body));
        c.end = static_cast<uint32_t>(p + body);
        c.rebuilt = true;
        c.fit = FitToTable(*tables.tables[0], c.types, page + p, static_cast<size_t>(body), tables.encoding, 0,
                           tables.MinColumns(0));
        if (!c.fit.ok() || c.fit.weak > 0 || c.fit.informative < 2) continue;
        // Too large to have been local: an overflowing record keeps its
        // chain pointer after the local part, not at the end.
        if (fmt::LocalPayload(body + (p - start) + 1, tables.usable, true) < body + (p - start) + 1) continue;
        c.table = 0;
        start = c.end;
        out.push_back(std::move(c));
        break;
      }
    }
    if (start >= end) return out;
  }
  // Whole cells that fit well are certain: take them first, and rebuild
  // freed cells only in the space between them (where a rebuilt record
  // ends at a whole cell, or is cut by one).
  std::vector<Candidate> whole;
  RecordHeader scratch;
  Candidate c;  // wholly assigned by each parse that succeeds
  for (uint32_t off = start; off < end;) {
    if (page[off] < 2) {  // a payload size of 0 or 1: no cell starts here
      ++off;
      continue;
    }
    if (ParseIntactCell(page, off, end, tables.usable, false, &c, &scratch) && c.rowid > 0 &&
        c.rowid < (int64_t{1} << 53)) {
      ChooseTable(tables, &c);
      if (c.table >= 0) {
        const uint32_t next = c.end;
        whole.push_back(std::move(c));
        off = next;
        continue;
      }
    }
    ++off;
  }
  uint32_t at = start;
  auto rebuild = [&](uint32_t from, uint32_t to, bool cutAtEnd) {
    if (to < from + 5) return;
    Rebuilder r(page, from, to, tables, Rebuilder::kLoose, cutAtEnd);
    r.Run();
    for (Candidate& c : r.PathFrom(from)) out.push_back(std::move(c));
  };
  for (Candidate& c : whole) {
    rebuild(at, c.offset, true);
    at = c.end;
    out.push_back(std::move(c));
  }
  rebuild(at, end, allowCut);
  return out;
}

}  // namespace carve
