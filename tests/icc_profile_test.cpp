// The ICC payload: one APP2 segment right after the header that
// jpeg_start_compress wrote, carrying the caller's bytes unchanged.
#include <gtest/gtest.h>

#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"

namespace tamsel_test {
namespace {

constexpr uint8_t kApp2 = 0xE2;

struct ProfileCase {
  size_t size;
  bool singleChannel;
};
void PrintTo(const ProfileCase& profile, std::ostream* out) {
  *out << profile.size << (profile.singleChannel ? " bytes, grey" : " bytes, YUV");
}

class IccProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(IccProfiles, BecomeOneApp2SegmentBeforeTheTables) {
  const auto [size, singleChannel] = GetParam();
  const std::vector<uint8_t> icc = noiseFrame(size, 99);
  const std::vector<uint8_t> frame = singleChannel ? greyFrame(48, 32) : yuvFrame(48, 32);
  const Encoded with = compressFresh(frame.data(), 48, 32, 90, singleChannel, icc);
  const Encoded without = compressFresh(frame.data(), 48, 32, 90, singleChannel);
  ASSERT_TRUE(with.ok);
  ASSERT_TRUE(without.ok);
  EXPECT_EQ(with.bytes, referenceStream(frame.data(), 48, 32, 90, icc, singleChannel));

  const std::vector<Segment> segments = walkMarkers(with.bytes.data(), with.bytes.size());
  ASSERT_EQ(markerNames(segments).rfind("SOI APP0 APP2 DQT", 0), 0u) << markerNames(segments);
  const Segment& app2 = segments[2];
  EXPECT_EQ(app2.length, size + 2);
  EXPECT_EQ(app2.payload, icc);
  for (size_t s = 3; s < segments.size(); ++s) EXPECT_NE(segments[s].marker, kApp2);

  // Everything else is the stream without a profile.
  std::vector<uint8_t> rest(with.bytes.begin(), with.bytes.begin() + app2.offset);
  rest.insert(rest.end(), with.bytes.begin() + app2.offset + 2 + app2.length, with.bytes.end());
  EXPECT_EQ(rest, without.bytes);
}

// 20000 and 65533 bytes spill over the first 16384-byte window.
INSTANTIATE_TEST_SUITE_P(Sizes, IccProfiles,
                         ::testing::Values(ProfileCase{1, true}, ProfileCase{3144, true},
                                           ProfileCase{20000, true}, ProfileCase{65533, true},
                                           ProfileCase{1, false}, ProfileCase{65533, false}));

TEST(IccProfiles, NeedBothAPointerAndASize) {
  const std::vector<uint8_t> frame = greyFrame(48, 32);
  const uint8_t profile[4] = {1, 2, 3, 4};
  brennic::tamsel::JpegEncoderHelper encoder;
  const Encoded plain = compressFresh(frame.data(), 48, 32, 90, true);
  ASSERT_TRUE(encoder.compressImage(frame.data(), 48, 32, 90, profile, 0, true));
  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  EXPECT_EQ(std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize()), plain.bytes);
  ASSERT_TRUE(encoder.compressImage(frame.data(), 48, 32, 90, nullptr, 4, true));
  stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  EXPECT_EQ(std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize()), plain.bytes);
}

}  // namespace
}  // namespace tamsel_test
