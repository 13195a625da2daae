// Built so that the compiler vectorises these loops (see CMakeLists.txt): a
// scalar gather or conversion would cost a third of the encode.
#include "sample_rows.h"

#include <cstring>

#include "sample_range.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

// Samples per inner loop: a fixed count that vectorises without a scalar
// copy of the loop for its remainder.
constexpr uint32_t kSampleBlock = 64;

// The conversions are types rather than function pointers, so each loop below is instantiated with
// its conversion known at compile time and can inline it into the loop body.
struct Unchanged {
  uint8_t operator()(uint8_t sample) const { return sample; }
};
// Sample 235 is 219 above black: (219 * 64 + 27) * 9539 >> 19 gives 255. Samples up to 16 give 0,
// and those above 235 clamp to 255.
struct LimitedLuma {
  uint8_t operator()(uint8_t sample) const { return limitedLumaToFull(sample); }
};
// Sample 240 has magnitude 112, which scales to 128; 128 + 128 = 256 is then clamped to 255.
// Sample 16 gives 128 - 128 = 0.
struct LimitedChroma {
  uint8_t operator()(uint8_t sample) const { return limitedChromaToFull(sample); }
};

// kStep 0: the step is only known at run time.
template <ptrdiff_t kStep, typename Convert>
void gatherWith(uint8_t* __restrict__ destination, const uint8_t* __restrict__ source,
                uint32_t count, ptrdiff_t step, Convert convert) {
  // A nonzero kStep makes the stride a compile-time constant and `step` is ignored, so the two
  // must agree.
  const ptrdiff_t stride = kStep != 0 ? kStep : step;
  uint32_t x = 0;
  // With count 150, two blocks cover samples 0 to 127 and the loop after this one converts the
  // other 22.
  for (; x + kSampleBlock <= count; x += kSampleBlock) {
    uint8_t* __restrict__ out = destination + x;
    const uint8_t* __restrict__ in = source + ptrdiff_t{x} * stride;
    for (int i = 0; i < static_cast<int>(kSampleBlock); ++i) out[i] = convert(in[i * stride]);
  }
  // Also converts the whole row when count is below kSampleBlock.
  for (; x < count; ++x) destination[x] = convert(source[ptrdiff_t{x} * stride]);
}

// Turns the run-time step into a template constant for the listed layouts; any other step,
// negative ones included, takes the general loop.
template <typename Convert>
void gatherConverted(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                     Convert convert) {
  if (step == 1) {
    gatherWith<1>(destination, source, count, step, convert);
  } else if (step == 2) {  // interleaved chroma, packed 4:2:2 luma
    gatherWith<2>(destination, source, count, step, convert);
  } else if (step == 4) {  // packed 4:2:2 chroma
    gatherWith<4>(destination, source, count, step, convert);
  } else {
    gatherWith<0>(destination, source, count, step, convert);
  }
}

// kStep 0: the step is only known at run time.
template <uint32_t kRepeat, ptrdiff_t kStep, typename Convert>
void interleaveWith(uint8_t* __restrict__ destination, const uint8_t* __restrict__ source,
                    uint32_t count, ptrdiff_t step, Convert convert) {
  const ptrdiff_t stride = kStep != 0 ? kStep : step;
  for (uint32_t x = 0; x < count; ++x) {
    // With kRepeat 2 and count 5, source samples 0, 0, 1, 1, 2 go to bytes 0, 3, 6, 9, 12. The
    // bytes between are left alone, so one call per component fills the pixels.
    destination[ptrdiff_t{x} * kInterleavedStep] = convert(source[ptrdiff_t{x / kRepeat} * stride]);
  }
}

template <uint32_t kRepeat, typename Convert>
void interleaveConverted(uint8_t* destination, const uint8_t* source, uint32_t count,
                         ptrdiff_t step, Convert convert) {
  if (step == 1) {
    interleaveWith<kRepeat, 1>(destination, source, count, step, convert);
  } else {
    interleaveWith<kRepeat, 0>(destination, source, count, step, convert);
  }
}

template <typename Convert>
void interleaveRepeated(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                        uint32_t repeat, Convert convert) {
  if (repeat == 1) {
    interleaveConverted<1>(destination, source, count, step, convert);
  } else {
    // Every repeat other than 1 is handled as 2.
    interleaveConverted<2>(destination, source, count, step, convert);
  }
}

}  // namespace

void interleaveSamples(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                       uint32_t repeat, Conversion conversion) {
  // The conversion is chosen once per row, outside the sample loops. A new enumerator needs its
  // own case, or the row is left unwritten.
  switch (conversion) {
    case Conversion::kNone:
      interleaveRepeated(destination, source, count, step, repeat, Unchanged());
      return;
    case Conversion::kLimitedLuma:
      interleaveRepeated(destination, source, count, step, repeat, LimitedLuma());
      return;
    case Conversion::kLimitedChroma:
      interleaveRepeated(destination, source, count, step, repeat, LimitedChroma());
      return;
  }
}

void gatherSamples(uint8_t* destination, const uint8_t* source, uint32_t count, ptrdiff_t step,
                   Conversion conversion) {
  switch (conversion) {
    case Conversion::kNone:
      if (step == 1) {
        // Unconverted adjacent samples are a plain byte copy, which relies on the two rows not
        // overlapping.
        std::memcpy(destination, source, count);
      } else {
        gatherConverted(destination, source, count, step, Unchanged());
      }
      return;
    case Conversion::kLimitedLuma:
      gatherConverted(destination, source, count, step, LimitedLuma());
      return;
    case Conversion::kLimitedChroma:
      gatherConverted(destination, source, count, step, LimitedChroma());
      return;
  }
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
