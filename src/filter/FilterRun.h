// The frame a merge filter runs in: its "Begin:" and "End." log lines, and
// no exception reaching the host.
#ifndef BRINDLE_FILTER_FILTER_RUN_H
#define BRINDLE_FILTER_FILTER_RUN_H

#include <functional>

// Logs "<name> Begin:", runs `merge` and logs "<name> End." when it returns
// 0. Returns what `merge` returns; an exception is logged and gives 6.
int RunMergeFilter(const char* name, const std::function<int()>& merge);

#endif  // BRINDLE_FILTER_FILTER_RUN_H
