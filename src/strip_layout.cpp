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
// Each strip takes this share of the intervals still left per seat: large
// enough that most of the frame goes in few strips, small enough that the
// last strips are one interval each and the seats finish together.
constexpr uint32_t kStripsPerSeatLeft = 2;
// Frames below this many pixels are not split: a call has to wake sleeping
// workers, which took 0.1 to 0.7 ms here, more than such a frame takes on one
// thread. Above it, each seat needs at least kMinPixelsPerSeat to pay for its
// strips' own compress objects. (Measured with workers asleep: 2 threads
// broke even at 300,000 to 480,000 pixels, all 15 at 50,000; with workers
// still awake from the previous frame, every size gained.)
constexpr uint64_t kMinSplitPixels = 131072;
constexpr uint64_t kMinPixelsPerSeat = 16384;

// Every interval could be a strip of its own: the pool must take that many items.
static_assert(JPEG_MAX_DIMENSION / DCTSIZE <= WorkerPool::kMaxItems, "a strip per interval fits");

uint32_t divideRoundingUp(uint32_t value, uint32_t divisor) {
  return (value + divisor - 1) / divisor;
}

size_t requestedSeats(int threads) {
  const size_t cores = availableCores();
  if (threads <= 0) return cores;
  return std::min<size_t>(static_cast<size_t>(threads), cores);
}

}  // namespace

void StripLayout::split(std::vector<uint32_t>& starts) const {
  starts.clear();
  const uint32_t share = static_cast<uint32_t>(seats) * kStripsPerSeatLeft;
  for (uint32_t first = 0; first < intervals; first += divideRoundingUp(intervals - first, share)) {
    starts.push_back(first);
  }
  starts.push_back(intervals);
}

int StripLayout::height(uint32_t first, uint32_t end, int frameHeight) const {
  const uint64_t top = uint64_t{firstMcuRow(first)} * mcuHeight;
  const uint64_t rows = uint64_t{end - first} * restartRows * mcuHeight;
  return static_cast<int>(std::min<uint64_t>(rows, frameHeight - top));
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
  const uint32_t mcuWidth = static_cast<uint32_t>(DCTSIZE * plan.sampling.maxHorizontal());
  layout.mcuHeight = static_cast<uint32_t>(DCTSIZE * plan.sampling.maxVertical());
  const uint32_t mcuRows = divideRoundingUp(static_cast<uint32_t>(plan.height), layout.mcuHeight);
  layout.restartRows = static_cast<uint32_t>(plan.restartRows);
  const uint64_t mcusPerRow = divideRoundingUp(static_cast<uint32_t>(plan.width), mcuWidth);
  if (layout.restartRows == 0 || layout.restartRows * mcusPerRow > kMaxRestartInterval) {
    return layout;
  }
  layout.intervals = divideRoundingUp(mcuRows, layout.restartRows);
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(plan.width)} * plan.height;
  if (pixels < kMinSplitPixels) return layout;
  const size_t seats =
      std::min({requestedSeats(threads), size_t{layout.intervals},
                static_cast<size_t>(pixels / kMinPixelsPerSeat), WorkerPool::kMaxSeats});
  if (seats >= 2) layout.seats = seats;
  return layout;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
