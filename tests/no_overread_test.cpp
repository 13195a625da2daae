// The encoder reads no byte past the documented end of the caller's buffer:
// the frame sits flush against an unreadable page, so such a read faults.
#include <gtest/gtest.h>

#include <cstring>

#include "encoding.h"
#include "frames.h"
#include "guarded_bytes.h"
#include "jpeg_tools.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

// Whole and partial MCUs, one sample wide or high, and one long MCU row.
const std::vector<Size> kSizes = {Size{16, 16},  Size{64, 33}, Size{5, 5},  Size{17, 17},
                                  Size{1, 1},    Size{2, 2},   Size{31, 1}, Size{1, 31},
                                  Size{4096, 8}, Size{100, 75}};

class NoOverread : public ::testing::TestWithParam<KindedSize> {};

TEST_P(NoOverread, StaysWithinTheFrame) {
  const auto [kind, size] = GetParam();
  const bool singleChannel = isGrey(kind);
  const std::vector<uint8_t> frame = frameOf(kind, size.width, size.height);
  GuardedBytes guarded(frame.size(), Flush::kHigh);
  std::memcpy(guarded.data(), frame.data(), frame.size());
  const Encoded encoded = compressFresh(guarded.data(), size.width, size.height, 90, singleChannel);
  ASSERT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.bytes,
            referenceStream(frame.data(), size.width, size.height, 90, {}, singleChannel));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoOverread, ::testing::ValuesIn(inBothKinds(kSizes)),
                         caseName<KindedSize>);

}  // namespace
}  // namespace tamsel_test
