// Counts the items taken up after the input was declared complete and tells
// the host: {"current": n, "total": m} with messages 75, 76 and 77.
#ifndef BRINDLE_PIPELINE_PROGRESS_MANAGER_H
#define BRINDLE_PIPELINE_PROGRESS_MANAGER_H

#include <string>

#include "api/PackageTypes.h"

class ProgressManager {
 public:
  ProgressManager() = default;
  ProgressManager(int step, int current, int total, HostCallback callback)
      : step(step), current(current), total(total), callback(callback) {}
  virtual ~ProgressManager() = default;

  // Each sends its message unless `callback` is null and returns 0; none
  // throws. The caller serialises them.
  int CallbackProgressBegin();  // 75 with the current document
  int CallbackProgressing();    // adds `step` to `current` (also without a callback), then 76
  int CallbackProgressEnd();    // 77; nothing in the library sends it

  // Adds `step` to `current` and returns the document for 76, for a caller
  // that sends it later in its own order. May throw std::bad_alloc.
  std::string Advance();

  // The document of `current` and `total`. May throw std::bad_alloc.
  std::string Document() const;

  int step = 0;     // 0 until the input is complete, then 1
  int current = 0;  // steps taken
  int total = 0;    // items to expect; 0 until the input is complete
  HostCallback callback = nullptr;
};

#endif  // BRINDLE_PIPELINE_PROGRESS_MANAGER_H
