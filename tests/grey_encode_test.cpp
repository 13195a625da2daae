// Single-channel frames: the stream libjpeg must write for them and what it
// decodes to.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// Each parameter is one frame size, so a failure names the size that broke.
class GreySizes : public ::testing::TestWithParam<Size> {};

TEST_P(GreySizes, WritesLibjpegsStreamThatDecodesToTheFrame) {
  const auto [width, height] = GetParam();
  const std::vector<uint8_t> frame = greyFrame(width, height);
  const Encoded encoded = compressFresh(frame.data(), width, height, 95, true);

  ASSERT_TRUE(encoded.ok);
  // The match is byte for byte, so quality 95 and the final flag have to be the same in both
  // calls.
  EXPECT_EQ(encoded.bytes, referenceStream(frame.data(), width, height, 95, {}, true));
  // Comparing the whole log also fails on any extra line, not just on a wrong one.
  EXPECT_EQ(encoded.log, (std::vector<LogLine>{successLine(reportedFrameSize(width, height), width,
                                                           height, encoded.bytes.size())}));

  const std::vector<Segment> segments = walkMarkers(encoded.bytes.data(), encoded.bytes.size());
  // One component needs one quantization table and one DC and one AC Huffman table, hence a single
  // DQT and two DHT. The string pins their order too.
  EXPECT_EQ(markerNames(segments), "SOI APP0 DQT SOF0 DHT DHT SOS EOI");
  const FrameHeader header = baselineFrameHeader(segments);
  EXPECT_EQ(header.precision, 8);
  EXPECT_EQ(header.width, width);
  EXPECT_EQ(header.height, height);
  // This has to stop the test on a mismatch, because the next checks index the first component.
  ASSERT_EQ(header.components.size(), 1u);
  EXPECT_EQ(header.components[0].h, 1);
  EXPECT_EQ(header.components[0].v, 1);

  const Picture ours = decodeWithLibjpeg(encoded.bytes.data(), encoded.bytes.size(), JCS_GRAYSCALE);
  const Picture stb = decodeWithStb(encoded.bytes.data(), encoded.bytes.size());
  for (const Picture* picture : {&ours, &stb}) {
    // These are fatal because psnr is given the frame's sample count for both buffers; a smaller
    // picture would be read past its end.
    ASSERT_EQ(picture->width, width);
    ASSERT_EQ(picture->height, height);
    ASSERT_EQ(picture->components, 1);
    // The zero padding beyond the edge costs tiny frames a little.
    EXPECT_GE(psnr(frame.data(), frame.size(), picture->samples.data()),
              width >= 16 && height >= 9 ? 40.0 : 35.0);
  }
}

// 16x9 is the smallest size held to 40 dB. 1x1, 8x8, 32x8, 1x300 and 300x1 miss the width or
// height bound and need only 35.
INSTANTIATE_TEST_SUITE_P(DirectAndPadded, GreySizes,
                         ::testing::Values(Size{1, 1}, Size{8, 8}, Size{16, 16}, Size{16, 9},
                                           Size{16, 20}, Size{17, 17}, Size{24, 16}, Size{32, 8},
                                           Size{333, 77}, Size{640, 480}, Size{1, 300},
                                           Size{300, 1}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so listing a size twice would clash.
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(GreyQuality, ValuesOutsideTheScaleReachLibjpegUnchanged) {
  const std::vector<uint8_t> frame = greyFrame(64, 48);
  // libjpeg's quality scaling clamps to 1..100, so -5 and 0 act as 1, and 1000 as 100.
  for (int quality : {-5, 0, 1, 50, 100, 1000}) {
    const Encoded encoded = compressFresh(frame.data(), 64, 48, quality, true);
    ASSERT_TRUE(encoded.ok) << quality;
    EXPECT_EQ(encoded.bytes, referenceStream(frame.data(), 64, 48, quality, {}, true)) << quality;
  }
}

TEST(GreySuccessLine, ReportsTheTwelveBitFrameSize) {
  // Twelve bits are one and a half bytes per pixel: 10 * 10 * 3 / 2 = 150, while 3x3 gives 13.5,
  // reported as 13. Only the first element spells out std::pair, as the list's type is deduced
  // from it.
  for (auto [size, expected] : {std::pair{Size{10, 10}, 150}, {Size{3, 3}, 13}}) {
    const std::vector<uint8_t> frame = greyFrame(size.width, size.height);
    const Encoded encoded = compressFresh(frame.data(), size.width, size.height, 90, true);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.log, (std::vector<LogLine>{successLine(expected, size.width, size.height,
                                                             encoded.bytes.size())}));
  }
}

}  // namespace
}  // namespace tamsel_test
