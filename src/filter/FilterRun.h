// The frame a merge filter runs in: its "Begin:" and "End." log lines, and
// no exception reaching the host.
#ifndef BRINDLE_FILTER_FILTER_RUN_H
#define BRINDLE_FILTER_FILTER_RUN_H

#include <exception>

// Logs the failure of filter `name` at level 3 (`what` may be null).
void LogMergeFilterFailure(const char* name, const char* what) noexcept;
// Logs "<name> Begin:" or "<name> End." at level 1.
void LogMergeFilterStep(const char* name, bool begin);

// Logs "<name> Begin:", runs `merge` and logs "<name> End." when it returns
// 0. Returns what `merge` returns; an exception (memory running out) is
// logged and gives 6, the document then partly merged. A template, so that
// nothing is allocated outside the guard.
template <typename MergeFn>
int RunMergeFilter(const char* name, MergeFn&& merge) noexcept {
  try {
    LogMergeFilterStep(name, true);
    const int rc = merge();
    if (rc == 0) LogMergeFilterStep(name, false);
    return rc;
  } catch (const std::exception& e) {
    LogMergeFilterFailure(name, e.what());
  } catch (...) {
    LogMergeFilterFailure(name, nullptr);
  }
  return 6;
}

#endif  // BRINDLE_FILTER_FILTER_RUN_H
