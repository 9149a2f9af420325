/*
 * Keeps the process-wide stop word and answers loops that poll it, blocking them while paused.
 */
#include "pipeline/KoDealControl.h"

#include <unistd.h>

#include "api/PackageGlobals.h"

KoDealControl* PackageStopWord() noexcept {
  static KoDealControl word;
  return &word;
}

bool DealShouldStop(const KoDealControl* control) noexcept {
  if (control == nullptr) return false;
  while (control->word.load(std::memory_order_relaxed) == kDealPause) usleep(100000);
  // Read again because a pause may end in a stop.
  return control->word.load(std::memory_order_relaxed) == kDealStop;
}

bool StopRequested() noexcept { return DealShouldStop(deal_control.load()); }
