// Gathering one row of samples: from interleaved chroma, and from studio range.
#ifndef TAMSEL_SRC_SAMPLE_ROWS_H_
#define TAMSEL_SRC_SAMPLE_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace brennic {
namespace tamsel {
namespace detail {

enum class Conversion { kNone, kLimitedLuma, kLimitedChroma };

// destination[x] = source[x * step], converted, for x < count. The two may not overlap.
void gatherSamples(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                   Conversion conversion);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_SAMPLE_ROWS_H_
