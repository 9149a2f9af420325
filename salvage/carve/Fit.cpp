#include "carve/Fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "carve/Format.h"
#include "carve/Record.h"

namespace carve {
namespace {

// kUnusual: what people rarely store; odd in a record that is all there,
// impossible in one that is not.
enum class Verdict { kImpossible, kUnusual, kWeak, kNeutral, kGood };

// What a value's text bytes are, read where they lie (no copy).
struct TextScan {
  bool wellFormed = true;
  bool control = false;  // a control character other than tab and line breaks
  bool nul = false;      // a NUL: zeroed or foreign bytes, never text people wrote
  bool numeric = false;  // what SQLite would have turned into a number in a numeric column
  bool shifted = false;  // UTF-16 read one byte off
};

// Text that SQLite would have turned into a number in a column of numeric
// affinity: optional blanks and sign, digits, optional fraction, nothing
// else. `at(i)` gives character i (ASCII, or 0 for anything else).
template <typename At>
bool LooksNumeric(size_t n, At at) {
  size_t i = 0;
  while (i < n && (at(i) == ' ' || at(i) == '\t')) ++i;
  if (i < n && (at(i) == '+' || at(i) == '-')) ++i;
  size_t digits = 0;
  while (i < n && at(i) >= '0' && at(i) <= '9') {
    ++i;
    ++digits;
  }
  if (i < n && at(i) == '.') {
    ++i;
    while (i < n && at(i) >= '0' && at(i) <= '9') {
      ++i;
      ++digits;
    }
  }
  while (i < n && (at(i) == ' ' || at(i) == '\t')) ++i;
  return digits > 0 && digits <= 15 && i == n;
}

bool IsControl(uint32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

TextScan ScanText(const uint8_t* p, size_t n, int encoding) {
  TextScan r;
  if (encoding == 2 || encoding == 3) {
    const bool le = encoding == 2;
    auto unit = [&](size_t i) -> uint32_t { return le ? (p[2 * i] | (p[2 * i + 1] << 8)) : ((p[2 * i] << 8) | p[2 * i + 1]); };
    const size_t units = n / 2;
    if (n % 2 != 0) r.wellFormed = false;
    size_t shifted = 0;
    bool ascii = true;
    for (size_t i = 0; i < units; ++i) {
      const uint32_t u = unit(i);
      if (u >= 0xd800 && u <= 0xdbff) {
        if (i + 1 < units && unit(i + 1) >= 0xdc00 && unit(i + 1) <= 0xdfff) {
          ++i;
        } else {
          r.wellFormed = false;
        }
        ascii = false;
        continue;
      }
      if (u >= 0xdc00 && u <= 0xdfff) r.wellFormed = false;
      if (IsControl(u)) r.control = true;
      if (u == 0) r.nul = true;
      if (u >= 0x80) ascii = false;
      if ((u & 0xff) == 0 && (u >> 8) >= 0x20 && (u >> 8) < 0x7f) ++shifted;
    }
    r.shifted = units > 0 && shifted * 2 >= units;
    r.numeric = ascii && LooksNumeric(units, [&](size_t i) { return static_cast<char>(unit(i)); });
    return r;
  }
  bool ascii = true;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      if (IsControl(p[i])) r.control = true;
      if (p[i] == 0) r.nul = true;
      ++i;
      continue;
    }
    ascii = false;
    const size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      r.wellFormed = false;
      ++i;
    } else {
      i += len;
    }
  }
  r.numeric = ascii && LooksNumeric(n, [&](size_t i) { return static_cast<char>(p[i]); });
  return r;
}

// A run of 2-byte offsets going one way is a cell pointer array left in
// free space, not a value.
bool LooksLikePointerArray(const uint8_t* p, size_t n) {
  if (n < 8) return false;
  // Offsets past the page header, each cell at least 4 bytes from the next
  // (UTF-16 text read as words has small values and small steps).
  size_t down = 0, up = 0;
  const size_t words = n / 2;
  for (size_t i = 0; i + 1 < words; ++i) {
    const uint32_t a = fmt::Get2(p + 2 * i), b = fmt::Get2(p + 2 * i + 2);
    if (a < 0x80 || b < 0x80) continue;
    if (b + 4 <= a && a - b < 8192) ++down;
    if (a + 4 <= b && b - a < 8192) ++up;
  }
  return (down > up ? down : up) * 4 >= (words - 1) * 3;
}

bool ContainsBool(const std::string& t) {
  for (size_t i = 0; i + 4 <= t.size(); ++i) {
    if ((t[i] == 'B' || t[i] == 'b') && (t[i + 1] == 'O' || t[i + 1] == 'o') && (t[i + 2] == 'O' || t[i + 2] == 'o') &&
        (t[i + 3] == 'L' || t[i + 3] == 'l')) {
      return true;
    }
  }
  return false;
}

Verdict JudgeReal(double d) {
  if (std::isnan(d)) return Verdict::kImpossible;  // SQLite stores NaN as NULL
  // Magnitudes no measurement or count takes are what random bytes give.
  if (std::isinf(d)) return Verdict::kWeak;
  const double a = std::fabs(d);
  if (a != 0 && (a > 1e200 || a < 1e-200)) return Verdict::kImpossible;
  if (a != 0 && (a > 1e100 || a < 1e-100)) return Verdict::kWeak;
  return Verdict::kGood;
}

Verdict JudgeValue(uint64_t type, const uint8_t* p, int encoding, const Column* col, bool isAlias,
                   bool typesSeen) {
  // What SQLite never writes rules a value out; what people rarely store
  // only does so when the record's types were guessed.
  const Verdict unusual = typesSeen ? Verdict::kUnusual : Verdict::kImpossible;
  if (type == 10 || type == 11) return Verdict::kImpossible;
  if (isAlias) return type == 0 ? Verdict::kNeutral : Verdict::kImpossible;
  if (type == 0) return (col && col->notNull) ? Verdict::kImpossible : Verdict::kNeutral;
  const Affinity aff = col ? col->affinity : Affinity::kBlob;
  const bool isInt = type <= 6 || type == 8 || type == 9;
  // A BOOLEAN column (NUMERIC affinity) holds 0 and 1.
  if (col && ContainsBool(col->declaredType)) {
    if (type == 8 || type == 9) return Verdict::kGood;
    if (!isInt) return Verdict::kWeak;
  }
  if (isInt) {
    // A TEXT column turns numbers into text before storing them.
    if (aff == Affinity::kText) return Verdict::kImpossible;
    if (type <= 6) {
      // SQLite writes an integer in the fewest bytes that hold it, and 0
      // and 1 as types 8 and 9: any other form never came from it.
      static const int64_t kMax[7] = {0, 0x7f, 0x7fff, 0x7fffff, 0x7fffffffLL, 0x7fffffffffffLL, 0};
      const int64_t v = DecodeValue(type, p, encoding, nullptr).integer;
      if (type >= 2 && v >= -kMax[type - 1] - 1 && v <= kMax[type - 1]) return Verdict::kImpossible;
      if (type == 1 && (v == 0 || v == 1)) return Verdict::kImpossible;
    }
    return Verdict::kGood;
  }
  if (type == 7) {
    if (aff == Affinity::kText) return Verdict::kImpossible;
    Value v = DecodeValue(type, p, encoding, nullptr);
    Verdict r = JudgeReal(v.real);
    if (r == Verdict::kImpossible && !std::isnan(v.real)) r = unusual;
    if (r == Verdict::kGood && (aff == Affinity::kInteger || aff == Affinity::kNumeric)) {
      // INTEGER and NUMERIC columns store integral reals as integers.
      if (v.real == std::floor(v.real) && std::fabs(v.real) < 9.0e15) return Verdict::kImpossible;
    }
    return r;
  }
  if (type % 2 == 1) {
    const TextScan t = ScanText(p, static_cast<size_t>(fmt::SerialTypeSize(type)), encoding);
    if (!t.wellFormed || t.shifted || t.nul) return Verdict::kImpossible;
    if (t.control) return unusual;
    if (aff != Affinity::kText && aff != Affinity::kBlob && t.numeric) return Verdict::kImpossible;
    if (aff == Affinity::kText || aff == Affinity::kBlob) return Verdict::kGood;
    // Dates and such are kept as text in NUMERIC columns; an INTEGER
    // column rarely holds text.
    return aff == Affinity::kInteger ? Verdict::kWeak : Verdict::kNeutral;
  }
  // A blob fits any column, but only a BLOB (or untyped) one is made for
  // it; a blob of zeros is wiped bytes.
  const size_t n = static_cast<size_t>(fmt::SerialTypeSize(type));
  size_t zeros = 0;
  for (size_t i = 0; i < n; ++i) zeros += p[i] == 0 ? 1 : 0;
  if (n >= 4 && zeros * 4 >= n * 3) return Verdict::kWeak;
  if (LooksLikePointerArray(p, n)) return Verdict::kWeak;
  return aff == Affinity::kBlob ? Verdict::kGood : Verdict::kWeak;
}

Fit Judge(const Table* table, const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize,
          int encoding, size_t firstColumn, size_t minColumns, bool typesSeen, bool intact) {
  Fit fit;
  // The record's values are the table's columns less the virtual ones,
  // walked alongside (no copy: this runs for every hypothesis at every
  // offset).
  size_t col = 0;  // index into table->columns of the value being judged
  if (table) {
    const size_t stored = StoredColumns(*table);
    if (firstColumn + types.size() > stored || firstColumn + types.size() < minColumns) {
      fit.impossible = 1;
      return fit;
    }
    for (size_t skipped = 0; col < table->columns.size(); ++col) {
      if (!table->columns[col].inRecord) continue;
      if (skipped == firstColumn) break;
      ++skipped;
    }
  }
  // Only a record that is all there has its unusual values excused: a cut
  // one may end in another's bytes. Worked out when first needed (this
  // runs for every hypothesis at every offset).
  int whole = -1;
  auto isWhole = [&]() {
    if (whole < 0) {
      uint64_t need = 0;
      for (uint64_t t : types) need += static_cast<uint64_t>(std::max<int64_t>(0, fmt::SerialTypeSize(t)));
      whole = need <= bodySize ? 1 : 0;
    }
    return whole == 1;
  };
  size_t at = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    const Column* column = nullptr;
    bool alias = false;
    if (table) {
      while (col < table->columns.size() && !table->columns[col].inRecord) ++col;
      if (col >= table->columns.size()) break;
      column = &table->columns[col];
      alias = static_cast<int>(col) == table->rowidAlias;
      ++col;
    }
    const int64_t size = fmt::SerialTypeSize(types[i]);
    if (size < 0) {
      ++fit.impossible;
      continue;
    }
    if (at + static_cast<uint64_t>(size) > bodySize) break;  // cut: not judged
    if (types[i] != 0) ++fit.nonNull;
    switch (JudgeValue(types[i], body + at, encoding, column, alias, typesSeen)) {
      case Verdict::kImpossible:
        ++fit.impossible;
        break;
      case Verdict::kUnusual:
        if (!isWhole()) {
          ++fit.impossible;
          break;
        }
        fit.score -= 1;
        ++fit.weak;
        break;
      case Verdict::kWeak:
        fit.score -= 1;
        ++fit.weak;
        break;
      case Verdict::kNeutral:
        if (types[i] != 0) fit.score += 1;
        if (size > 0) ++fit.informative;
        break;
      case Verdict::kGood:
        fit.score += 2;
        // Values without content (0 and 1 as types 8 and 9, empty text)
        // cost random bytes nothing: they cannot carry a record alone.
        if (size > 0) ++fit.informative;
        break;
    }
    at += static_cast<size_t>(size);
  }
  // One odd value happens; two are bytes that never were this table's row.
  // In a whole record whose types were all read, odd values rule it out
  // only when they are many of those that tell something: apps do store
  // any type in any column.
  if (fit.weak >= 2 && (!typesSeen || !isWhole() || fit.weak * (intact ? 1 : 3) > fit.informative)) ++fit.impossible;
  // Rows written before ALTER TABLE ADD COLUMN are shorter; most are not.
  if (table && firstColumn + types.size() < StoredColumns(*table)) fit.score -= 1;
  return fit;
}

}  // namespace

size_t StoredColumns(const Table& table) {
  size_t n = 0;
  for (const Column& c : table.columns) n += c.inRecord ? 1 : 0;
  return n;
}

bool SameFit(const Table& a, const Table& b) {
  std::vector<const Column*> ca, cb;
  int aliasA = -1, aliasB = -1;
  for (size_t c = 0; c < a.columns.size(); ++c) {
    if (static_cast<int>(c) == a.rowidAlias) aliasA = static_cast<int>(ca.size());
    if (a.columns[c].inRecord) ca.push_back(&a.columns[c]);
  }
  for (size_t c = 0; c < b.columns.size(); ++c) {
    if (static_cast<int>(c) == b.rowidAlias) aliasB = static_cast<int>(cb.size());
    if (b.columns[c].inRecord) cb.push_back(&b.columns[c]);
  }
  if (ca.size() != cb.size() || aliasA != aliasB) return false;
  for (size_t i = 0; i < ca.size(); ++i) {
    if (ca[i]->affinity != cb[i]->affinity || ca[i]->notNull != cb[i]->notNull ||
        ContainsBool(ca[i]->declaredType) != ContainsBool(cb[i]->declaredType)) {
      return false;
    }
  }
  return true;
}

Fit FitToTable(const Table& table, const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize,
               int encoding, size_t firstColumn, size_t minColumns, bool typesSeen, bool intact) {
  return Judge(&table, types, body, bodySize, encoding, firstColumn, minColumns, typesSeen, intact);
}

Fit FitToNothing(const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize, int encoding) {
  return Judge(nullptr, types, body, bodySize, encoding, 0, 1, false, false);
}

}  // namespace carve
