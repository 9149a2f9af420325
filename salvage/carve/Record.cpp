/*
 * Turns the bytes of SQLite records into typed values, and those values into table rows.
 * ParseRecordHeader reads the serial types and adds up their sizes, DecodeRecord then walks the
 * body behind them, and DecodeBody does the same walk when the types come from the caller. Both
 * hand whole values to DecodeValue, which passes text on to DecodeText. ShapeRow comes last and
 * lines the values up with the table's declared columns. Nothing is kept between calls; all state
 * is in the arguments.
 */
#include "carve/Record.h"

#include <algorithm>
#include <cstring>

#include "carve/Format.h"

namespace carve {

Value Value::Integer(int64_t v) {
  Value x;
  x.kind = kInteger;
  x.integer = v;
  return x;
}
Value Value::Real(double v) {
  Value x;
  x.kind = kReal;
  x.real = v;
  return x;
}
Value Value::Text(std::string utf8) {
  Value x;
  x.kind = kText;
  x.bytes = std::move(utf8);
  return x;
}
Value Value::Blob(std::string raw) {
  Value x;
  x.kind = kBlob;
  x.bytes = std::move(raw);
  return x;
}
// Kinds must match first, so the integer 1 and the real 1.0 are different values.
bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case kNull:
      return true;
    case kInteger:
      return integer == o.integer;
    case kReal:
      // The bit comparison makes a NaN equal to the same NaN; the numeric one makes 0.0 equal to
      // -0.0.
      return std::memcmp(&real, &o.real, sizeof real) == 0 || real == o.real;
    case kText:
    case kBlob:
      return bytes == o.bytes;
  }
  return false;
}

namespace {

// Only the haystack is folded to upper case, so the needle must be given in capitals.
bool ContainsNoCase(const std::string& hay, const char* needle) {
  const size_t n = std::strlen(needle);
  if (hay.size() < n) return false;
  for (size_t i = 0; i + n <= hay.size(); ++i) {
    size_t j = 0;
    while (j < n) {
      char c = hay[i + j];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != needle[j]) break;
      ++j;
    }
    if (j == n) return true;
  }
  return false;
}

// Writes the shortest form and checks nothing, so callers must not pass a surrogate. U+20AC takes
// the third branch and gives e2 82 ac.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

constexpr uint32_t kReplacement = 0xfffd;

}  // namespace

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlongs,
// no surrogates, nothing past U+10FFFF), or 0.
size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
  // The first byte is read before n is looked at, so n must be at least 1; DecodeText calls this
  // only while i < n.
  const uint8_t c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  uint32_t min;
  if ((c & 0xe0) == 0xc0) {
    len = 2;
    min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    len = 3;
    min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    len = 4;
    min = 0x10000;
  } else {
    // A continuation byte (80..bf) or a lead from f8 up cannot start a sequence.
    return 0;
  }
  if (len > n) return 0;
  // The mask keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
  uint32_t cp = c & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3f);
  }
  // The minimum catches overlong forms: c0 80 decodes to 0, which is below 0x80, and is refused.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

Affinity AffinityOf(const std::string& t) {
  // The match may fall inside a word and INT is tried first, so "FLOATING POINT" is INTEGER, not
  // REAL.
  if (ContainsNoCase(t, "INT")) return Affinity::kInteger;
  if (ContainsNoCase(t, "CHAR") || ContainsNoCase(t, "CLOB") || ContainsNoCase(t, "TEXT")) {
    return Affinity::kText;
  }
  if (t.empty() || ContainsNoCase(t, "BLOB")) return Affinity::kBlob;
  if (ContainsNoCase(t, "REAL") || ContainsNoCase(t, "FLOA") || ContainsNoCase(t, "DOUB")) {
    return Affinity::kReal;
  }
  return Affinity::kNumeric;
}

std::string DecodeText(const uint8_t* p, size_t n, int encoding, bool* wellFormed) {
  bool ok = true;
  std::string out;
  if (encoding == 2 || encoding == 3) {
    const bool le = encoding == 2;
    out.reserve(n);
    // A last odd byte makes the text ill-formed but adds no U+FFFD, as the loop takes whole units
    // only.
    if (n % 2 != 0) ok = false;
    size_t i = 0;
    auto unit = [&](size_t at) -> uint32_t {
      return le ? (p[at] | (p[at + 1] << 8)) : ((p[at] << 8) | p[at + 1]);
    };
    while (i + 1 < n) {
      uint32_t u = unit(i);
      i += 2;
      if (u >= 0xd800 && u <= 0xdbff) {
        if (i + 1 < n) {
          uint32_t lo = unit(i);
          if (lo >= 0xdc00 && lo <= 0xdfff) {
            i += 2;
            // Each surrogate carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
            // U+1F600.
            AppendUtf8(0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00), &out);
            continue;
          }
        }
        // Only the high surrogate has been consumed here, so the unit after it is decoded in its
        // own right on the next turn.
        ok = false;
        AppendUtf8(kReplacement, &out);
      } else if (u >= 0xdc00 && u <= 0xdfff) {
        ok = false;
        AppendUtf8(kReplacement, &out);
      } else {
        AppendUtf8(u, &out);
      }
    }
  } else {
    // Copy runs of well-formed UTF-8 as they are.
    size_t i = 0;
    size_t runStart = 0;
    while (i < n) {
      size_t len = Utf8SequenceLength(p + i, n - i);
      if (len == 0) {
        ok = false;
        // Flush the good run before the bad byte, then step over that one byte. A cut e2 82 at the
        // end therefore gives two U+FFFD, one per byte.
        out.append(reinterpret_cast<const char*>(p + runStart), i - runStart);
        AppendUtf8(kReplacement, &out);
        ++i;
        runStart = i;
      } else {
        i += len;
      }
    }
    // Any bad byte moves runStart to at least 1, so 0 means the whole input is well-formed and is
    // copied in one go.
    if (runStart == 0) {
      out.assign(reinterpret_cast<const char*>(p), n);
    } else {
      out.append(reinterpret_cast<const char*>(p + runStart), n - runStart);
    }
  }
  if (wellFormed) *wellFormed = ok;
  return out;
}

Value DecodeValue(uint64_t type, const uint8_t* p, int encoding, bool* wellFormed) {
  if (wellFormed) *wellFormed = true;
  // Integers are big-endian two's complement. Types 0, 8 and 9 have no content, so p is not read
  // for them.
  switch (type) {
    case 0:
      return Value::Null();
    case 1:
      return Value::Integer(static_cast<int8_t>(p[0]));
    case 2:
      return Value::Integer(static_cast<int16_t>(fmt::Get2(p)));
    case 3: {
      int32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
      // Sign-extend from bit 23: ff ff fe is 16777214, less 16777216 gives -2.
      if (v & 0x800000) v -= 0x1000000;
      return Value::Integer(v);
    }
    case 4:
      return Value::Integer(static_cast<int32_t>(fmt::Get4(p)));
    case 5: {
      int64_t v = (static_cast<int64_t>(fmt::Get2(p)) << 32) | fmt::Get4(p + 2);
      // The same from bit 47, for the six-byte integer.
      if (v & 0x800000000000LL) v -= 0x1000000000000LL;
      return Value::Integer(v);
    }
    case 6:
      return Value::Integer(static_cast<int64_t>((static_cast<uint64_t>(fmt::Get4(p)) << 32) |
                                                 fmt::Get4(p + 4)));
    case 7: {
      uint64_t bits = (static_cast<uint64_t>(fmt::Get4(p)) << 32) | fmt::Get4(p + 4);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value::Real(d);
    }
    case 8:
      return Value::Integer(0);
    case 9:
      return Value::Integer(1);
    case 10:
    case 11:
      if (wellFormed) *wellFormed = false;
      return Value::Null();
    default:
      break;
  }
  const size_t n = static_cast<size_t>(fmt::SerialTypeSize(type));
  // From 12 up, even types are blobs and odd ones text: 14 is a one-byte blob, 15 a one-byte text.
  if (type % 2 == 0) return Value::Blob(std::string(reinterpret_cast<const char*>(p), n));
  return Value::Text(DecodeText(p, n, encoding, wellFormed));
}

bool ParseRecordHeader(const uint8_t* p, const uint8_t* end, size_t maxColumns, RecordHeader* out,
                       uint64_t maxBody) {
  uint64_t headerSize = 0;
  int n = fmt::GetVarint(p, end, &headerSize);
  // The size counts its own varint, and at least one type byte must follow. The bytes 03 01 17
  // mean a header of 3 with types 1 and 23, so a body of 1 + 5 = 6. On failure *out may be partly
  // filled.
  if (n == 0 || headerSize < static_cast<uint64_t>(n) + 1 ||
      headerSize > static_cast<uint64_t>(end - p)) {
    return false;
  }
  out->headerSize = headerSize;
  out->types.clear();
  // A type takes a byte at least.
  out->types.reserve(static_cast<size_t>(std::min<uint64_t>(headerSize - n, std::min<size_t>(maxColumns, 256))));
  out->bodySize = 0;
  const uint8_t* q = p + n;
  const uint8_t* hend = p + headerSize;
  while (q < hend) {
    if (out->types.size() >= maxColumns) return false;
    uint64_t t = 0;
    // Bounded by the header's end, not the buffer's, so a varint that would run into the body
    // fails the parse.
    int m = fmt::GetVarint(q, hend, &t);
    if (m == 0) return false;
    const int64_t size = fmt::SerialTypeSize(t);
    if (size < 0) return false;
    out->types.push_back(t);
    out->bodySize += static_cast<uint64_t>(size);
    // Checked after each type, so a hopeless header is dropped without reading the rest of it.
    if (out->bodySize > maxBody) return false;
    q += m;
  }
  return !out->types.empty();
}

bool DecodeRecord(const uint8_t* p, size_t n, int encoding, size_t maxColumns,
                  std::vector<Value>* values, bool* cut, const std::vector<bool>* wanted) {
  RecordHeader h;
  if (!ParseRecordHeader(p, p + n, maxColumns, &h)) return false;
  values->clear();
  values->reserve(h.types.size());
  *cut = false;
  uint64_t at = h.headerSize;
  for (size_t i = 0; i < h.types.size(); ++i) {
    const uint64_t t = h.types[i];
    const uint64_t size = static_cast<uint64_t>(fmt::SerialTypeSize(t));
    // With at set to n, later values that need bytes come out null too, but types without content,
    // such as the constants 0 and 1, still decode. DecodeBody differs: there everything after the
    // cut is null.
    if (at + size > n) {
      *cut = true;
      values->push_back(Value::Null());
      at = n;
      continue;
    }
    // A position beyond the end of wanted counts as not wanted; its null still holds the place, so
    // indexes stay those of the record.
    const bool decode = wanted == nullptr || (i < wanted->size() && (*wanted)[i]);
    values->push_back(decode ? DecodeValue(t, p + at, encoding, nullptr) : Value::Null());
    at += size;
  }
  return true;
}

void DecodeBody(const std::vector<uint64_t>& types, const uint8_t* p, size_t n, int encoding,
                std::vector<Value>* values, bool* cut) {
  values->clear();
  values->reserve(types.size());
  *cut = false;
  size_t at = 0;
  for (uint64_t t : types) {
    const int64_t s = fmt::SerialTypeSize(t);
    // A type without a valid size takes no bytes, and DecodeValue makes it null.
    const size_t size = s < 0 ? 0 : static_cast<size_t>(s);
    if (*cut) {
      values->push_back(Value::Null());
      continue;
    }
    if (at + size > n) {
      *cut = true;
      const size_t have = n - at;
      if (t >= 12 && t % 2 == 0) {
        // Nothing tells where a blob's own bytes stop and another's begin.
        values->push_back(Value::Null());
      } else if (t >= 13 && have > 0) {
        // Keep whole characters only.
        size_t keep = have;
        if (encoding == 2 || encoding == 3) {
          // Drop half a UTF-16 unit, then a high surrogate whose partner was cut off: 5 bytes left
          // become 4, or 2 if the last unit is d800..dbff.
          keep &= ~static_cast<size_t>(1);
          if (keep >= 2) {
            const uint8_t* last = p + at + keep - 2;
            const uint32_t unit = encoding == 2 ? (last[0] | (last[1] << 8)) : ((last[0] << 8) | last[1]);
            if (unit >= 0xd800 && unit <= 0xdbff) keep -= 2;
          }
        } else {
          // Step back over at most three continuation bytes to the lead and see whether it has all
          // it needs. With e2 82 left of a three-byte character, back is 1 and need is 3, so both
          // bytes go.
          size_t back = 0;
          while (back < 3 && back < keep && (p[at + keep - 1 - back] & 0xc0) == 0x80) ++back;
          if (back < keep) {
            const uint8_t lead = p[at + keep - 1 - back];
            const size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
            if (need > back + 1) keep -= back + 1;
          }
        }
        // What follows a control character was wiped or is another's.
        std::string text = keep > 0 ? DecodeText(p + at, keep, encoding, nullptr) : std::string();
        for (size_t k = 0; k < text.size(); ++k) {
          const unsigned char ch = static_cast<unsigned char>(text[k]);
          if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7f) {
            text.resize(k);
            break;
          }
        }
        // If nothing readable survives, the value is null, not an empty text that could pass for a
        // stored one.
        values->push_back(text.empty() ? Value::Null() : Value::Text(std::move(text)));
      } else {
        values->push_back(Value::Null());
      }
      at = n;
      continue;
    }
    values->push_back(DecodeValue(t, p + at, encoding, nullptr));
    at += size;
  }
}

void ShapeRow(const Table& table, int64_t rowid, bool rowidKnown, std::vector<Value>* values) {
  // Columns in the record are the table's columns less the virtual
  // generated ones, in table order.
  std::vector<Value> row;
  row.reserve(table.columns.size());
  size_t next = 0;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Column& col = table.columns[c];
    // A virtual column gets a null but does not advance next, which counts record positions, not
    // table columns.
    if (!col.inRecord) {
      row.push_back(Value::Null());
      continue;
    }
    // Rows written before ALTER TABLE ADD COLUMN are shorter than the table, hence the default.
    Value v = next < values->size() ? std::move((*values)[next]) : col.defaultValue;
    ++next;
    // SQLite stores a real without a fraction as an integer to save space, so 3.0 can arrive as 3.
    if (col.affinity == Affinity::kReal && v.kind == Value::kInteger) {
      v = Value::Real(static_cast<double>(v.integer));
    }
    row.push_back(std::move(v));
  }
  // The record itself holds null for the alias column, as the key is kept in the cell. The index
  // counts table columns, virtual ones included, so it fits row and not the record's values.
  if (table.rowidAlias >= 0 && static_cast<size_t>(table.rowidAlias) < row.size()) {
    row[table.rowidAlias] = rowidKnown ? Value::Integer(rowid) : Value::Null();
  }
  *values = std::move(row);
}

}  // namespace carve
