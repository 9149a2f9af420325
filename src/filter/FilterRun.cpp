#include "filter/FilterRun.h"

#include <exception>

#include "DeviceSalvage.h"

int RunMergeFilter(const char* name, const std::function<int()>& merge) {
  try {
    Log(1, "%s Begin:\n", name);
    const int rc = merge();
    if (rc == 0) Log(1, "%s End.", name);
    return rc;
  } catch (const std::exception& e) {
    Log(3, "%s: %s\n", name, e.what());
  } catch (...) {
    Log(3, "%s: unknown exception\n", name);
  }
  return 6;
}
