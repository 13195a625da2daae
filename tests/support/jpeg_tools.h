// Independent looks at a JPEG stream for the tests: the shared support's
// marker walk, libjpeg decoder and reference encoder, and stb_image's decode.
#ifndef TAMSEL_TESTS_JPEG_TOOLS_H_
#define TAMSEL_TESTS_JPEG_TOOLS_H_

#include <cstddef>
#include <cstdint>

#include "frames.h"
#include "jpeg_markers.h"
#include "libjpeg_decoder.h"
#include "reference_encoder.h"

namespace tamsel_test {

// stb_image's decode, in the stream's own component count (grey or RGB).
Picture decodeWithStb(const uint8_t* data, size_t size);

// Peak signal-to-noise ratio in dB of two equal-sized sample arrays, where
// sample i of `a` is compared with sample i * strideB + offsetB of `b`.
double psnr(const uint8_t* a, size_t count, const uint8_t* b, size_t strideB = 1,
            size_t offsetB = 0);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_JPEG_TOOLS_H_
