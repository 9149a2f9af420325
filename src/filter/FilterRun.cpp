#include "filter/FilterRun.h"

#include "DeviceSalvage.h"

void LogMergeFilterFailure(const char* name, const char* what) noexcept {
  try {
    Log(3, "%s: %s\n", name, what != nullptr ? what : "unknown exception");
  } catch (...) {
    // The log line needs memory too; the result code still tells.
  }
}

void LogMergeFilterStep(const char* name, bool begin) {
  if (begin) {
    Log(1, "%s Begin:\n", name);
  } else {
    Log(1, "%s End.", name);
  }
}
