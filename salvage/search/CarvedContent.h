// Loading what the shapers read from one store through the carver: per
// table of the specs, the asked-for columns of its live rows (the log
// applied) and of its deleted records.
#ifndef SALVAGE_SEARCH_CARVED_CONTENT_H
#define SALVAGE_SEARCH_CARVED_CONTENT_H

#include <atomic>
#include <vector>

#include "carve/Carver.h"
#include "search/StoreContent.h"

namespace salvage_search {

// Fills `out` with the tables of `specs` that `store` has (as rowid
// tables): their deleted records, and, when there is any or a spec's live
// rows are delivered, their live rows (else they only serve to tell and
// join deleted records). Returns
// carve::kCarveOk; kCarveStopped when `stop` turned true
// (`out` then incomplete); kCarveFailed when the carver ran out of memory.
// A table whose live rows cannot all be read keeps those read. Never
// throws.
// With `files` (those `store` was opened on), the live rows are read on a
// second view of them, on a thread of its own, while `store` carves; the
// content is the same.
int LoadStoreContent(carve::Store& store, const carve::StoreFiles* files, const std::vector<TableSpec>& specs,
                     const std::atomic<bool>* stop, StoreContent& out);

}  // namespace salvage_search

#endif  // SALVAGE_SEARCH_CARVED_CONTENT_H
