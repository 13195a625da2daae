// Gathering one row of samples: from interleaved or packed planes, into
// interleaved pixels, and from studio range.
#ifndef TAMSEL_SRC_SAMPLE_ROWS_H_
#define TAMSEL_SRC_SAMPLE_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "tamsel/frame.h"

namespace brennic {
namespace tamsel {
namespace detail {

enum class Conversion { kNone, kLimitedLuma, kLimitedChroma };

// The conversion of component `component` (0: luma) of a frame in `range`.
inline Conversion conversionOf(SampleRange range, int component) {
  if (range == SampleRange::kFull) return Conversion::kNone;
  return component == 0 ? Conversion::kLimitedLuma : Conversion::kLimitedChroma;
}

// destination[x] = source[x * step], converted, for x < count. The two may not overlap.
void gatherSamples(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                   Conversion conversion);

// destination[x * kInterleavedStep] = source[(x / repeat) * step], converted,
// for x < count: one component of a row of interleaved pixels, each sample
// repeated over the `repeat` (1 or 2) pixels it covers. The two may not overlap.
constexpr ptrdiff_t kInterleavedStep = 3;
void interleaveSamples(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                       uint32_t repeat, Conversion conversion);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_SAMPLE_ROWS_H_
