// The stop word every long loop reads: 0 run, 1 pause, 2 stop.
#ifndef BRINDLE_PIPELINE_KO_DEAL_CONTROL_H
#define BRINDLE_PIPELINE_KO_DEAL_CONTROL_H

#include <atomic>
#include <cstdint>

// One 32-bit word; a host may write it through the exported `deal_control`.
struct KoDealControl {
  std::atomic<int32_t> word{0};
};
static_assert(sizeof(KoDealControl) == sizeof(int32_t), "the host sees a plain int");

constexpr int kDealRun = 0;
constexpr int kDealPause = 1;
constexpr int kDealStop = 2;

// The storage of the package's stop word. It lives for the process: the
// global `deal_control` points to it while a package exists and is null
// otherwise, so a late reader never sees freed memory.
KoDealControl* PackageStopWord() noexcept;

// The pause-and-stop rule on `control`: while it reads 1, sleeps 100 ms and
// reads again; returns true when it then reads 2. A null word never stops.
bool DealShouldStop(const KoDealControl* control) noexcept;

// The same rule on the package's global stop word (`deal_control`).
bool StopRequested() noexcept;

#endif  // BRINDLE_PIPELINE_KO_DEAL_CONTROL_H
