// The batches the feeder hands to libjpeg for compressImage()'s layouts: one
// MCU row per call, the caller's own rows wherever libjpeg can read them in
// place, and every row continued to the block edge with its last sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "raw_data_probe.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

struct BatchCase {
  Kind kind;
  Size size;
  unsigned calls;  // one per MCU row
};
std::ostream& operator<<(std::ostream& out, const BatchCase& c) {
  out << c.kind;
  PrintTo(c.size, &out);
  return out;
}

// Row `row` of a plane as libjpeg must read it: `bytes` samples, the plane's
// last column and last row repeated beyond its edges.
std::vector<uint8_t> expectedRow(const ReferencePlane& plane, unsigned row, unsigned bytes) {
  const uint8_t* source =
      plane.samples.data() + std::min<size_t>(row, plane.height - 1) * plane.width;
  std::vector<uint8_t> expected(bytes, source[plane.width - 1]);
  std::copy_n(source, std::min<unsigned>(bytes, plane.width), expected.begin());
  return expected;
}

class ClassicBatches : public ::testing::TestWithParam<BatchCase> {};

TEST_P(ClassicBatches, HoldOneMcuRowOfEveryPlaneWithItsEdgesRepeated) {
  const auto [kind, size, calls] = GetParam();
  const auto [width, height] = size;
  const bool grey = isGrey(kind);
  const std::vector<uint8_t> frame = frameOf(kind, width, height);
  const ReferenceImage image = classicImage(frame.data(), width, height, grey);
  const YuvLayout layout = yuvLayout(width, height);
  // The caller's planes, which direct mode hands over in place.
  const uint8_t* held[3] = {frame.data(), frame.data() + layout.uOffset,
                            frame.data() + layout.vOffset};
  const int heldWidth[3] = {width, width / 2, width / 2};
  const int heldHeight[3] = {height, height / 2, height / 2};
  const unsigned lines = grey ? 8 : 16;

  RawDataProbe probe;
  ASSERT_TRUE(compressFresh(frame.data(), width, height, 90, grey).ok);

  ASSERT_EQ(probe.calls().size(), calls);
  for (unsigned n = 0; n < calls; ++n) {
    const RawDataCall& call = probe.calls()[n];
    EXPECT_EQ(call.nextScanline, lines * n);
    EXPECT_EQ(call.lineCount, lines);
    EXPECT_EQ(call.result, lines);
    ASSERT_EQ(call.rows.size(), image.planes.size());
    for (size_t c = 0; c < image.planes.size(); ++c) {
      const unsigned rowCount = c == 0 ? lines : lines / 2;
      ASSERT_EQ(call.rows[c].size(), rowCount);
      for (unsigned i = 0; i < rowCount; ++i) {
        const unsigned row = n * rowCount + i;
        const std::vector<uint8_t>& contents = call.contents[c][i];
        EXPECT_EQ(contents, expectedRow(image.planes[c], row, contents.size()))
            << "call " << n << " plane " << c << " row " << i;
        const bool readableInPlace =
            heldHeight[c] > 0 && static_cast<size_t>(heldWidth[c]) == contents.size();
        if (readableInPlace) {
          const size_t heldRow = std::min(row, static_cast<unsigned>(heldHeight[c] - 1));
          EXPECT_EQ(call.rows[c][i], held[c] + heldRow * heldWidth[c]) << "in place";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ClassicBatches,
    ::testing::Values(BatchCase{Kind::kGrey, {16, 16}, 2}, BatchCase{Kind::kGrey, {16, 20}, 3},
                      BatchCase{Kind::kGrey, {32, 8}, 1}, BatchCase{Kind::kGrey, {16, 9}, 2},
                      BatchCase{Kind::kGrey, {24, 16}, 2}, BatchCase{Kind::kGrey, {17, 17}, 3},
                      BatchCase{Kind::kGrey, {8, 8}, 1}, BatchCase{Kind::kGrey, {1, 1}, 1},
                      BatchCase{Kind::kYuv, {16, 16}, 1}, BatchCase{Kind::kYuv, {32, 20}, 2},
                      BatchCase{Kind::kYuv, {24, 16}, 1}, BatchCase{Kind::kYuv, {17, 17}, 2},
                      BatchCase{Kind::kYuv, {5, 5}, 1}, BatchCase{Kind::kYuv, {2, 2}, 1},
                      BatchCase{Kind::kYuv, {1, 1}, 1}, BatchCase{Kind::kYuv, {16, 1}, 1},
                      BatchCase{Kind::kYuv, {32, 33}, 3}),
    caseName<BatchCase>);

}  // namespace
}  // namespace tamsel_test
