// Planar 4:2:0 frames: the stream libjpeg must write for them, what they
// decode to, and the edges of odd sizes.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"

namespace tamsel_test {
namespace {

std::string sizeName(const Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// BT.601 full-range luma of an RGB pixel, as JFIF defines it.
uint8_t lumaOf(const uint8_t* rgb) {
  const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  return static_cast<uint8_t>(std::lround(std::clamp(y, 0.0, 255.0)));
}

class YuvSizes : public ::testing::TestWithParam<Size> {};

TEST_P(YuvSizes, WritesLibjpegsStreamThatDecodesToTheFrame) {
  const auto [width, height] = GetParam();
  const std::vector<uint8_t> frame = yuvFrame(width, height);
  const Encoded encoded = compressFresh(frame.data(), width, height, 95, false);

  ASSERT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.bytes, referenceStream(frame.data(), width, height, 95, {}, false));
  EXPECT_EQ(encoded.log, (std::vector<LogLine>{successLine(reportedFrameSize(width, height), width,
                                                           height, encoded.bytes.size())}));

  const std::vector<Segment> segments = walkMarkers(encoded.bytes.data(), encoded.bytes.size());
  EXPECT_EQ(markerNames(segments), "SOI APP0 DQT DQT SOF0 DHT DHT DHT DHT SOS EOI");
  const FrameHeader header = baselineFrameHeader(segments);
  EXPECT_EQ(header.width, width);
  EXPECT_EQ(header.height, height);
  ASSERT_EQ(header.components.size(), 3u);
  const int expectedSampling[3][2] = {{2, 2}, {1, 1}, {1, 1}};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(header.components[c].h, expectedSampling[c][0]) << c;
    EXPECT_EQ(header.components[c].v, expectedSampling[c][1]) << c;
  }

  // Luma straight from libjpeg, and luma recomputed from stb_image's RGB.
  const size_t pixels = static_cast<size_t>(width) * height;
  const bool tiny = width < 16 || height < 16;
  const Picture ycc = decodeWithLibjpeg(encoded.bytes.data(), encoded.bytes.size(), JCS_YCbCr);
  ASSERT_EQ(ycc.width, width);
  ASSERT_EQ(ycc.height, height);
  ASSERT_EQ(ycc.components, 3);
  EXPECT_GE(psnr(frame.data(), pixels, ycc.samples.data(), 3, 0), tiny ? 30.0 : 40.0);

  const Picture rgb = decodeWithStb(encoded.bytes.data(), encoded.bytes.size());
  ASSERT_EQ(rgb.width, width);
  ASSERT_EQ(rgb.height, height);
  ASSERT_EQ(rgb.components, 3);
  std::vector<uint8_t> luma(pixels);
  for (size_t i = 0; i < pixels; ++i) luma[i] = lumaOf(&rgb.samples[3 * i]);
  EXPECT_GE(psnr(frame.data(), pixels, luma.data()), tiny ? 28.0 : 35.0);
}

INSTANTIATE_TEST_SUITE_P(DirectAndPadded, YuvSizes,
                         ::testing::Values(Size{16, 16}, Size{32, 20}, Size{24, 16}, Size{16, 1},
                                           Size{2, 2}, Size{1, 1}, Size{5, 5}, Size{17, 17},
                                           Size{33, 7}, Size{1, 31}, Size{640, 480},
                                           Size{1920, 1080}),
                         [](const auto& info) { return sizeName(info.param); });

class UniformColour : public ::testing::TestWithParam<Size> {};

// Odd sizes hold no chroma of their own for the last column or row; it must
// take the colour of its neighbours, not decode as a tinted line.
TEST_P(UniformColour, ReachesTheLastRowAndColumn) {
  const auto [width, height] = GetParam();
  constexpr uint8_t kY = 100, kCb = 60, kCr = 200;
  const std::vector<uint8_t> frame = uniformYuvFrame(width, height, kY, kCb, kCr);
  const Encoded encoded = compressFresh(frame.data(), width, height, 95, false);
  ASSERT_TRUE(encoded.ok);
  const Picture rgb = decodeWithStb(encoded.bytes.data(), encoded.bytes.size());
  ASSERT_EQ(rgb.width, width);
  ASSERT_EQ(rgb.height, height);

  // A frame one sample wide or high holds no chroma at all: it is neutral.
  const bool neutral = width == 1 || height == 1;
  const double cb = neutral ? 0 : kCb - 128.0, cr = neutral ? 0 : kCr - 128.0;
  const double expected[3] = {kY + 1.402 * cr, kY - 0.344136 * cb - 0.714136 * cr, kY + 1.772 * cb};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double target = std::clamp(expected[c], 0.0, 255.0);
        const uint8_t got = rgb.samples[(static_cast<size_t>(y) * width + x) * 3 + c];
        ASSERT_NEAR(got, target, 10.0) << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OddSizes, UniformColour,
                         ::testing::Values(Size{5, 5}, Size{17, 17}, Size{33, 7}, Size{15, 16},
                                           Size{16, 15}, Size{1, 1}, Size{3, 1}, Size{1, 3},
                                           Size{639, 479}),
                         [](const auto& info) { return sizeName(info.param); });

}  // namespace
}  // namespace tamsel_test
