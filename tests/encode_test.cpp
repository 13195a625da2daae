// compressImage() over both kinds of frame: the stream libjpeg must write for
// them, what two decoders make of it, the edges of odd sizes, and the
// success line.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

// BT.601 full-range luma of an RGB pixel, as JFIF defines it.
uint8_t lumaOf(const uint8_t* rgb) {
  const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  return static_cast<uint8_t>(std::lround(std::clamp(y, 0.0, 255.0)));
}

// Whole MCUs and partial ones, one sample wide or high, and frames of many MCUs.
const std::vector<Size> kSizes = {Size{1, 1},    Size{2, 2},     Size{5, 5},      Size{8, 8},
                                  Size{16, 1},   Size{16, 9},    Size{16, 16},    Size{16, 20},
                                  Size{17, 17},  Size{24, 16},   Size{32, 8},     Size{32, 20},
                                  Size{33, 7},   Size{1, 31},    Size{1, 300},    Size{300, 1},
                                  Size{333, 77}, Size{640, 480}, Size{1920, 1080}};

// The least PSNR in dB each decode must reach; the zero padding beyond the
// edge costs tiny frames a little, 4:2:0 chroma a little more.
struct PsnrFloor {
  double libjpeg;
  double stb;
};
PsnrFloor psnrFloor(const KindedSize& c) {
  if (isGrey(c.kind)) {
    const double floor = c.size.width >= 16 && c.size.height >= 9 ? 40.0 : 35.0;
    return {floor, floor};
  }
  const bool tiny = c.size.width < 16 || c.size.height < 16;
  return tiny ? PsnrFloor{30.0, 28.0} : PsnrFloor{40.0, 35.0};
}

class Sizes : public ::testing::TestWithParam<KindedSize> {};

TEST_P(Sizes, WriteLibjpegsStreamThatDecodesToTheFrame) {
  const KindedSize& c = GetParam();
  const auto [width, height] = c.size;
  const bool grey = isGrey(c.kind);
  const std::vector<uint8_t> frame = frameOf(c.kind, width, height);
  const Encoded encoded = compressFresh(frame.data(), width, height, 95, grey);

  ASSERT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.bytes, referenceStream(frame.data(), width, height, 95, {}, grey));
  EXPECT_EQ(encoded.log, (std::vector<LogLine>{successLine(reportedFrameSize(width, height), width,
                                                           height, encoded.bytes.size())}));

  const std::vector<Segment> segments = walkMarkers(encoded.bytes.data(), encoded.bytes.size());
  EXPECT_EQ(markerNames(segments), grey ? "SOI APP0 DQT SOF0 DHT DHT SOS EOI"
                                        : "SOI APP0 DQT DQT SOF0 DHT DHT DHT DHT SOS EOI");
  const FrameHeader header = baselineFrameHeader(segments);
  EXPECT_EQ(header.precision, 8);
  EXPECT_EQ(header.width, width);
  EXPECT_EQ(header.height, height);
  const std::vector<std::pair<int, int>> sampling =
      grey ? std::vector<std::pair<int, int>>{{1, 1}}
           : std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 1}};
  ASSERT_EQ(header.components.size(), sampling.size());
  for (size_t i = 0; i < sampling.size(); ++i) {
    EXPECT_EQ(header.components[i].h, sampling[i].first) << i;
    EXPECT_EQ(header.components[i].v, sampling[i].second) << i;
  }

  // Luma straight from libjpeg, and from stb_image: grey as it is, YUV as
  // luma recomputed from its RGB.
  const PsnrFloor floor = psnrFloor(c);
  const size_t pixels = static_cast<size_t>(width) * height;
  const int components = grey ? 1 : 3;
  const Picture ours = decodeWithLibjpeg(encoded.bytes.data(), encoded.bytes.size(),
                                         grey ? JCS_GRAYSCALE : JCS_YCbCr);
  ASSERT_EQ(ours.width, width);
  ASSERT_EQ(ours.height, height);
  ASSERT_EQ(ours.components, components);
  EXPECT_GE(psnr(frame.data(), pixels, ours.samples.data(), components, 0), floor.libjpeg);

  const Picture stb = decodeWithStb(encoded.bytes.data(), encoded.bytes.size());
  ASSERT_EQ(stb.width, width);
  ASSERT_EQ(stb.height, height);
  ASSERT_EQ(stb.components, components);
  std::vector<uint8_t> luma = stb.samples;
  if (!grey) {
    luma.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) luma[i] = lumaOf(&stb.samples[3 * i]);
  }
  EXPECT_GE(psnr(frame.data(), pixels, luma.data()), floor.stb);
}

INSTANTIATE_TEST_SUITE_P(DirectAndPadded, Sizes, ::testing::ValuesIn(inBothKinds(kSizes)),
                         caseName<KindedSize>);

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
                         caseName<Size>);

// The success line's first number is the frame's size at twelve bits a
// pixel, grey frames included, rounded down, and exact where width x height
// x 12 leaves int.
struct FrameSizeCase {
  Size size;
  int reported;
};
std::ostream& operator<<(std::ostream& out, const FrameSizeCase& c) {
  PrintTo(c.size, &out);
  return out;
}

class SuccessLine : public ::testing::TestWithParam<FrameSizeCase> {};

TEST_P(SuccessLine, ReportsTheFrameSizeAtTwelveBitsAPixel) {
  const auto [size, reported] = GetParam();
  // Zeros from calloc: the largest frames cost no time to fill.
  std::unique_ptr<uint8_t, decltype(&std::free)> frame(
      static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size.width) * size.height, 1)),
      &std::free);
  ASSERT_NE(frame, nullptr);
  const Encoded encoded = compressFresh(frame.get(), size.width, size.height, 50, true);
  ASSERT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.log, std::vector<LogLine>{
                             successLine(reported, size.width, size.height, encoded.bytes.size())});
}

INSTANTIATE_TEST_SUITE_P(Grey, SuccessLine,
                         ::testing::Values(FrameSizeCase{{10, 10}, 150}, FrameSizeCase{{3, 3}, 13},
                                           FrameSizeCase{{65500, 2732}, 268419000},
                                           FrameSizeCase{{65500, 2733}, 268517250}),
                         caseName<FrameSizeCase>);

}  // namespace
}  // namespace tamsel_test
