#include "strip_layout.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "worker_pool.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

// libjpeg keeps the restart interval, counted in MCUs, in 16 bits and caps
// restart_in_rows * MCUs per row there: a capped interval does not end with
// an MCU row, and such a stream is only written whole.
constexpr uint64_t kMaxRestartInterval = 65535;
// Strips per seat: enough that a seat finishing early takes another strip
// instead of waiting for the slowest, few enough that each strip's own
// compress object and header stay a small part of its time.
constexpr uint32_t kStripsPerSeat = 4;
// Samples (luma pixels) below which one more seat costs more than it gives.
constexpr uint64_t kMinPixelsPerSeat = 65536;

uint32_t divideRoundingUp(uint32_t value, uint32_t divisor) {
  return (value + divisor - 1) / divisor;
}

size_t requestedSeats(int threads) {
  const size_t cores = availableCores();
  if (threads <= 0) return cores;
  return std::min<size_t>(static_cast<size_t>(threads), cores);
}

}  // namespace

uint32_t StripLayout::firstMcuRow(size_t strip) const {
  return static_cast<uint32_t>(strip) * intervalsPerStrip * restartRows;
}

int StripLayout::height(size_t strip, int frameHeight) const {
  const uint64_t first = uint64_t{firstMcuRow(strip)} * mcuHeight;
  const uint64_t rows = uint64_t{intervalsPerStrip} * restartRows * mcuHeight;
  return static_cast<int>(std::min<uint64_t>(rows, frameHeight - first));
}

uint32_t StripLayout::firstInterval(size_t strip) const {
  return static_cast<uint32_t>(strip) * intervalsPerStrip;
}

size_t availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

StripLayout layoutStrips(const CompressionPlan& plan, int threads) {
  StripLayout layout;
  const bool grey = plan.source.components == 1;
  const uint32_t mcuWidth = grey ? DCTSIZE : 2 * DCTSIZE;
  layout.mcuHeight = mcuWidth;
  layout.mcuRows = divideRoundingUp(static_cast<uint32_t>(plan.height), layout.mcuHeight);
  layout.restartRows = static_cast<uint32_t>(plan.restartRows);
  const uint64_t mcusPerRow = divideRoundingUp(static_cast<uint32_t>(plan.width), mcuWidth);
  if (plan.optimizeHuffman || layout.restartRows == 0 ||
      layout.restartRows * mcusPerRow > kMaxRestartInterval) {
    return layout;
  }
  const uint32_t intervals = divideRoundingUp(layout.mcuRows, layout.restartRows);
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(plan.width)} * plan.height;
  const size_t seats = std::min({requestedSeats(threads), size_t{intervals},
                                 static_cast<size_t>(pixels / kMinPixelsPerSeat),
                                 WorkerPool::kMaxSeats});
  if (seats < 2) return layout;
  const uint32_t wanted =
      static_cast<uint32_t>(std::min<size_t>(seats * kStripsPerSeat, WorkerPool::kMaxItems));
  layout.intervalsPerStrip = divideRoundingUp(intervals, wanted);
  layout.strips = divideRoundingUp(intervals, layout.intervalsPerStrip);
  layout.seats = seats;
  return layout;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
