// One carve of one store: walks the live structure to learn which pages
// are in use and by whom, then looks for records in every place SQLite no
// longer reads, checks them against the live rows and hands each deleted
// record once to the sink.
#ifndef SALVAGE_CARVE_CARVE_ENGINE_H
#define SALVAGE_CARVE_CARVE_ENGINE_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "carve/Carver.h"
#include "carve/PageView.h"

namespace carve {

class CarveEngine {
 public:
  CarveEngine(const PageView& view, const Schema& schema, const CarveOptions& options,
              const RecordSink& sink, CarveStats* stats);
  // kCarveOk, kCarveStopped.
  int Run();

 private:
  bool StopRequested() const;
  void WalkFreelist();
  void CarveFreePage(uint32_t pgno, Source source);
  // Reports `values` (record order) found at `pgno`/`offset` when it is not
  // a live row and was not reported before. False when the carve must end.
  bool Report(const Table* table, bool rowidKnown, int64_t rowid, std::vector<Value> values,
              Source source, bool partial, uint32_t pgno, uint32_t offset);
  bool IsLive(const Table& table, int64_t rowid, const std::vector<Value>& shaped);
  bool Wanted(const Table* table) const;

  const PageView& view_;
  const Schema& schema_;
  const CarveOptions& options_;
  const RecordSink& sink_;
  CarveStats* stats_;
  int encoding_;
  bool ended_ = false;
  std::vector<uint32_t> freelistLeaves_;
  std::unordered_set<uint64_t> reported_;
};

}  // namespace carve

#endif  // SALVAGE_CARVE_CARVE_ENGINE_H
