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

struct OverreadCase {
  Kind kind;
  Size size;
};
std::ostream& operator<<(std::ostream& out, const OverreadCase& c) {
  out << c.kind;
  PrintTo(c.size, &out);
  return out;
}

// Whole and partial MCUs, one sample wide or high, and one long MCU row.
std::vector<OverreadCase> overreadCases() {
  std::vector<OverreadCase> cases;
  for (const Kind kind : kKinds) {
    for (const Size size : {Size{16, 16}, Size{64, 33}, Size{5, 5}, Size{17, 17}, Size{1, 1},
                            Size{2, 2}, Size{31, 1}, Size{1, 31}, Size{4096, 8}, Size{100, 75}}) {
      cases.push_back({kind, size});
    }
  }
  return cases;
}

class NoOverread : public ::testing::TestWithParam<OverreadCase> {};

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

INSTANTIATE_TEST_SUITE_P(Sizes, NoOverread, ::testing::ValuesIn(overreadCases()),
                         caseName<OverreadCase>);

}  // namespace
}  // namespace tamsel_test
