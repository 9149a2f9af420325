#include "carve/Fit.h"

#include <cmath>
#include <cstring>

#include "carve/Format.h"
#include "carve/Record.h"

namespace carve {
namespace {

enum class Verdict { kImpossible, kWeak, kNeutral, kGood };

// Text that SQLite would have turned into a number in a column of numeric
// affinity: optional blanks and sign, digits, optional fraction, nothing else.
bool LooksNumeric(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    ++i;
    ++digits;
  }
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++digits;
    }
  }
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  return digits > 0 && digits <= 15 && i == n;
}

// Text made by people or programs rarely holds control characters; random
// bytes that happen to be valid UTF-8 usually do.
bool LooksLikeText(const std::string& s) {
  size_t control = 0;
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) ++control;
  }
  return control == 0;
}

Verdict JudgeReal(double d) {
  if (std::isnan(d)) return Verdict::kImpossible;  // SQLite stores NaN as NULL
  if (std::isinf(d)) return Verdict::kWeak;
  const double a = std::fabs(d);
  if (a != 0 && (a > 1e100 || a < 1e-100)) return Verdict::kWeak;
  return Verdict::kGood;
}

Verdict JudgeValue(uint64_t type, const uint8_t* p, int encoding, const Column* col, bool isAlias) {
  if (type == 10 || type == 11) return Verdict::kImpossible;
  if (isAlias) return type == 0 ? Verdict::kNeutral : Verdict::kImpossible;
  if (type == 0) return (col && col->notNull) ? Verdict::kImpossible : Verdict::kNeutral;
  const Affinity aff = col ? col->affinity : Affinity::kBlob;
  const bool isInt = type <= 6 || type == 8 || type == 9;
  if (isInt) {
    // A TEXT column turns numbers into text before storing them.
    if (aff == Affinity::kText) return Verdict::kImpossible;
    return Verdict::kGood;
  }
  if (type == 7) {
    if (aff == Affinity::kText) return Verdict::kImpossible;
    Value v = DecodeValue(type, p, encoding, nullptr);
    Verdict r = JudgeReal(v.real);
    if (r == Verdict::kGood && (aff == Affinity::kInteger || aff == Affinity::kNumeric)) {
      // INTEGER and NUMERIC columns store integral reals as integers.
      if (v.real == std::floor(v.real) && std::fabs(v.real) < 9.0e15) return Verdict::kImpossible;
    }
    return r;
  }
  if (type % 2 == 1) {
    bool wellFormed = true;
    Value v = DecodeValue(type, p, encoding, &wellFormed);
    if (!wellFormed) return Verdict::kImpossible;
    if (aff != Affinity::kText && aff != Affinity::kBlob && LooksNumeric(v.bytes)) return Verdict::kImpossible;
    if (!LooksLikeText(v.bytes)) return Verdict::kWeak;
    if (aff == Affinity::kText || aff == Affinity::kBlob) return Verdict::kGood;
    return Verdict::kNeutral;
  }
  // A blob fits any column; it tells most in a BLOB one.
  return aff == Affinity::kBlob ? Verdict::kGood : Verdict::kNeutral;
}

Fit Judge(const Table* table, const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize,
          int encoding, size_t firstColumn) {
  Fit fit;
  std::vector<const Column*> stored;
  std::vector<int> storedIndex;
  if (table) {
    for (size_t c = 0; c < table->columns.size(); ++c) {
      if (table->columns[c].inRecord) {
        stored.push_back(&table->columns[c]);
        storedIndex.push_back(static_cast<int>(c));
      }
    }
    if (firstColumn + types.size() > stored.size()) {
      fit.impossible = 1;
      return fit;
    }
  }
  size_t at = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    const int64_t size = fmt::SerialTypeSize(types[i]);
    if (size < 0) {
      ++fit.impossible;
      continue;
    }
    if (at + static_cast<uint64_t>(size) > bodySize) break;  // cut: not judged
    const Column* col = table ? stored[firstColumn + i] : nullptr;
    const bool alias = table && storedIndex[firstColumn + i] == table->rowidAlias;
    switch (JudgeValue(types[i], body + at, encoding, col, alias)) {
      case Verdict::kImpossible:
        ++fit.impossible;
        break;
      case Verdict::kWeak:
        fit.score -= 1;
        break;
      case Verdict::kNeutral:
        if (types[i] != 0) fit.score += 1;
        break;
      case Verdict::kGood:
        fit.score += 2;
        ++fit.informative;
        break;
    }
    at += static_cast<size_t>(size);
  }
  // Rows written before ALTER TABLE ADD COLUMN are shorter; most are not.
  if (table && firstColumn + types.size() < stored.size()) fit.score -= 1;
  return fit;
}

}  // namespace

size_t StoredColumns(const Table& table) {
  size_t n = 0;
  for (const Column& c : table.columns) n += c.inRecord ? 1 : 0;
  return n;
}

Fit FitToTable(const Table& table, const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize,
               int encoding, size_t firstColumn) {
  return Judge(&table, types, body, bodySize, encoding, firstColumn);
}

Fit FitToNothing(const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize, int encoding) {
  return Judge(nullptr, types, body, bodySize, encoding, 0);
}

}  // namespace carve
