// How a frame splits into strips that encode independently: whole restart
// intervals of whole MCU rows each, so that their entropy-coded data joined
// with restart markers is the stream of one encode with that interval.
#ifndef TAMSEL_SRC_STRIP_LAYOUT_H_
#define TAMSEL_SRC_STRIP_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "compression_plan.h"

namespace brennic {
namespace tamsel {
namespace detail {

struct StripLayout {
  size_t seats = 1;  // threads to encode on, the calling one included; 1: do not split
  uint32_t mcuHeight = 0;          // pixel rows per MCU row
  uint32_t mcuRows = 0;            // of the frame
  uint32_t restartRows = 0;        // MCU rows per restart interval
  uint32_t intervalsPerStrip = 0;  // restart intervals per strip
  uint32_t strips = 0;

  uint32_t firstMcuRow(size_t strip) const;
  // The strip's image height in pixel rows: whole MCU rows, the last strip's
  // ending with the frame.
  int height(size_t strip, int frameHeight) const;
  // The index of the strip's first restart interval in the frame.
  uint32_t firstInterval(size_t strip) const;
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
