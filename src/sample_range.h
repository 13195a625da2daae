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

// The conversion as its definition states it, one entry per sample value.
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

// The same conversions in 16-bit lanes that vectorise: the divisions are
// multiplications keeping the high half (exact over every input, as the
// checks below prove at compile time), the chroma magnitude rounded half up,
// which is half away from zero.
constexpr uint16_t highHalf(uint16_t value, uint16_t factor) {
  return uint16_t((uint32_t{value} * factor) >> 16);
}
constexpr uint8_t limitedLumaToFull(uint8_t sample) {
  const uint16_t above = sample > kLimitedLumaBlack ? uint16_t(sample - kLimitedLumaBlack) : 0;
  // (above * 255 / 219, rounded) as ((above * 64 + 27) * 9539) >> 19
  const uint16_t full = uint16_t(highHalf(uint16_t(above * 64 + 27), 9539) >> 3);
  return uint8_t(full > 255 ? 255 : full);
}
constexpr uint8_t limitedChromaToFull(uint8_t sample) {
  const bool positive = sample >= kChromaZero;
  const uint16_t magnitude =
      positive ? uint16_t(sample - kChromaZero) : uint16_t(kChromaZero - sample);
  // (magnitude * 255 + 112) / 224 as ((magnitude * 255 + 112) * 18725) >> 22
  const uint16_t scaled = uint16_t(highHalf(uint16_t(magnitude * 255 + 112), 18725) >> 6);
  const int16_t full = positive ? int16_t(kChromaZero + scaled) : int16_t(kChromaZero - scaled);
  return uint8_t(full < 0 ? 0 : full > 255 ? 255 : full);
}

constexpr bool arithmeticMatchesTable(bool chroma) {
  const RangeTable table = limitedToFullTable(chroma);
  for (int sample = 0; sample < 256; ++sample) {
    const uint8_t fast = chroma ? limitedChromaToFull(static_cast<uint8_t>(sample))
                                : limitedLumaToFull(static_cast<uint8_t>(sample));
    if (fast != table.full[sample]) return false;
  }
  return true;
}
static_assert(arithmeticMatchesTable(false), "luma arithmetic differs from its definition");
static_assert(arithmeticMatchesTable(true), "chroma arithmetic differs from its definition");

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_SAMPLE_RANGE_H_
