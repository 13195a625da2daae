// How a frame splits into strips that encode independently: whole restart
// intervals of whole MCU rows each, so that their entropy-coded data joined
// with restart markers is the stream of one encode with that interval.
#ifndef TAMSEL_SRC_STRIP_LAYOUT_H_
#define TAMSEL_SRC_STRIP_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compression_plan.h"

namespace brennic {
namespace tamsel {
namespace detail {

struct StripLayout {
  size_t seats = 1;          // threads to encode on, the calling one included; 1: do not split
  uint32_t mcuHeight = 0;    // pixel rows per MCU row
  uint32_t restartRows = 0;  // MCU rows per restart interval
  uint32_t intervals = 0;    // restart intervals in the frame

  // The strips, as the index of each one's first interval and, last, the
  // frame's interval count. Strips shrink towards the end of the frame: the
  // first ones are large, so that few compress objects are needed, and the
  // last ones small, so that the seats run out of work at about the same time.
  void split(std::vector<uint32_t>& starts) const;
  uint32_t firstMcuRow(uint32_t firstInterval) const { return firstInterval * restartRows; }
  // The image height in pixel rows of the strip of intervals [first, end):
  // whole MCU rows, the last strip's ending with the frame.
  int height(uint32_t first, uint32_t end, int frameHeight) const;
};

// The processors this process may run on (at least 1).
size_t availableCores();

// How `plan` is encoded with `threads` (EncodeOptions::threads, not 1):
// split over several seats when the frame has at least two restart
// intervals of whole MCU rows and enough samples for threads to pay off,
// else on the calling thread alone (seats 1).
StripLayout layoutStrips(const CompressionPlan& plan, int threads);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_STRIP_LAYOUT_H_
