// The ICC payload: one APP2 segment right after the header that
// jpeg_start_compress wrote, carrying the caller's bytes unchanged.
#include <gtest/gtest.h>

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

// Encodes each frame kind with profiles of four sizes and checks the stream in three ways. It must
// equal the reference stream made with the same profile, its markers must come in the expected
// order, and cutting the APP2 segment out must leave the stream encoded without a profile.
constexpr uint8_t kApp2 = 0xE2;

struct ProfileCase {
  Kind kind;
  size_t size;
};
std::ostream& operator<<(std::ostream& out, const ProfileCase& c) {
  return out << c.kind << c.size << "Bytes";
}

// 20000 and 65533 bytes spill over the first 16384-byte window.
std::vector<ProfileCase> profileCases() {
  std::vector<ProfileCase> cases;
  for (const Kind kind : kKinds) {
    // A segment's 16-bit length counts its own two bytes, so 65533 is the largest payload one
    // segment can carry: 65533 + 2 = 65535.
    for (const size_t size : {1, 3144, 20000, 65533}) cases.push_back({kind, size});
  }
  return cases;
}

class IccProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(IccProfiles, BecomeOneApp2SegmentBeforeTheTables) {
  const auto [kind, size] = GetParam();
  const bool singleChannel = isGrey(kind);
  const std::vector<uint8_t> icc = noiseFrame(size, 99);
  const std::vector<uint8_t> frame = frameOf(kind, 48, 32);
  const Encoded with = compressFresh(frame.data(), 48, 32, 90, singleChannel, icc);
  const Encoded without = compressFresh(frame.data(), 48, 32, 90, singleChannel);
  ASSERT_TRUE(with.ok);
  ASSERT_TRUE(without.ok);
  EXPECT_EQ(with.bytes, referenceStream(frame.data(), 48, 32, 90, icc, singleChannel));

  const std::vector<Segment> segments = walkMarkers(with.bytes.data(), with.bytes.size());
  // rfind() at position 0 tests only the start of the list. The check must be fatal because
  // segments[2] is used next.
  ASSERT_EQ(markerNames(segments).rfind("SOI APP0 APP2 DQT", 0), 0u) << markerNames(segments);
  const Segment& app2 = segments[2];
  EXPECT_EQ(app2.length, size + 2);
  EXPECT_EQ(app2.payload, icc);
  for (size_t s = 3; s < segments.size(); ++s) EXPECT_NE(segments[s].marker, kApp2);

  // Everything else is the stream without a profile.
  std::vector<uint8_t> rest(with.bytes.begin(), with.bytes.begin() + app2.offset);
  // The cut covers the two marker bytes plus the length, which includes its own two bytes: a
  // 3144-byte profile takes out 2 + 3146 = 3148 bytes.
  rest.insert(rest.end(), with.bytes.begin() + app2.offset + 2 + app2.length, with.bytes.end());
  EXPECT_EQ(rest, without.bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IccProfiles, ::testing::ValuesIn(profileCases()),
                         caseName<ProfileCase>);

}  // namespace
}  // namespace tamsel_test
