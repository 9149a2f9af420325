// How well a record fits a table: its serial types against the columns'
// affinities and constraints, its values against what SQLite would have
// stored. This is what keeps random bytes from being reported as records.
#ifndef SALVAGE_CARVE_FIT_H
#define SALVAGE_CARVE_FIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/Carver.h"

namespace carve {

struct Fit {
  int impossible = 0;   // values SQLite could never have stored in that column
  int informative = 0;  // values with content bytes that suit their column
  int nonNull = 0;      // values that are not NULL
  int weak = 0;         // values SQLite could store there but rarely does (two rule a record out)
  int score = 0;        // higher fits better
  // Enough to report on its own.
  bool ok() const { return impossible == 0 && informative > 0; }
  // Nothing rules it out: enough for a record whose place in a chain of
  // cells vouches for it.
  bool possible() const { return impossible == 0; }
};

// Fits the values whose serial types are `types` and whose content starts
// at `body` (`bodySize` bytes available; values past it are cut and not
// judged) to `table`, the first type being column `firstColumn`'s of the
// columns kept in the record. A record with more values than the table has
// columns does not fit, nor one with fewer than `minColumns` (rows written
// before an ALTER TABLE ADD COLUMN are shorter; a table whose rows all have
// every column has none). With `typesSeen` (the record's serial types all
// read from its bytes, none guessed), values that are only unusual (huge
// or tiny reals, control characters in text) count against the record
// without ruling it out alone. With `intact` as well (a whole cell whose
// payload size agrees with its record), odd values rule it out only when
// they outnumber those that tell something.
Fit FitToTable(const Table& table, const std::vector<uint64_t>& types, const uint8_t* body,
               size_t bodySize, int encoding, size_t firstColumn = 0, size_t minColumns = 1,
               bool typesSeen = false, bool intact = false);

// Fits values to no table: only what no store ever holds counts against
// them (ill-formed text, NaN, serial types 10 and 11).
Fit FitToNothing(const std::vector<uint64_t>& types, const uint8_t* body, size_t bodySize, int encoding);

// Columns of `table` kept in its records (virtual generated ones are not).
size_t StoredColumns(const Table& table);

// True when every record fits `a` and `b` alike: the same stored columns,
// one by one of the same affinity and constraints, the alias in the same
// place.
bool SameFit(const Table& a, const Table& b);

}  // namespace carve

#endif  // SALVAGE_CARVE_FIT_H
