// Studio-range (limited) samples to JPEG's full range.
#ifndef TAMSEL_SRC_SAMPLE_RANGE_H_
#define TAMSEL_SRC_SAMPLE_RANGE_H_

#include <cstdint>

namespace brennic {
namespace tamsel {
namespace detail {

// Video puts black at 16 and white at 235 for luma, and spans 16..240 around
// 128 for chroma; JPEG uses 0..255 for both.
constexpr int kLimitedLumaBlack = 16;
constexpr int kLimitedLumaSpan = 219;
constexpr int kLimitedChromaSpan = 224;
constexpr int kChromaZero = 128;

struct RangeTable {
  uint8_t full[256];
};

// numerator / denominator rounded half away from zero.
constexpr int roundedQuotient(int numerator, int denominator) {
  return numerator >= 0 ? (2 * numerator + denominator) / (2 * denominator)
                        : -((-2 * numerator + denominator) / (2 * denominator));
}

constexpr uint8_t clampToByte(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

constexpr RangeTable limitedToFullTable(bool chroma) {
  RangeTable table{};
  for (int sample = 0; sample < 256; ++sample) {
    table.full[sample] =
        chroma ? clampToByte(kChromaZero +
                             roundedQuotient((sample - kChromaZero) * 255, kLimitedChromaSpan))
               : clampToByte(roundedQuotient((sample - kLimitedLumaBlack) * 255, kLimitedLumaSpan));
  }
  return table;
}

// The conversion table of component `component` (0: luma, 1 and 2: chroma).
const RangeTable& limitedToFull(int component);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_SAMPLE_RANGE_H_
