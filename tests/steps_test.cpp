// The exported steps of compressImage(), driven by hand around a compress
// object of the host's own, give the same stream.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "encoding.h"
#include "frames.h"
#include "host_compress_object.h"
#include "raw_data_probe.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// Starts a compression of a 40 x 24 frame on `host` through the exported steps.
void startByHand(JpegEncoderHelper& encoder, HostCompressObject& host, bool singleChannel) {
  encoder.setJpegDestination(&host.cinfo);
  encoder.setJpegCompressStruct(40, 24, 80, &host.cinfo, singleChannel);
  jpeg_start_compress(&host.cinfo, TRUE);
}

std::vector<uint8_t> frameOfKind(bool singleChannel) {
  return singleChannel ? greyFrame(40, 24) : yuvFrame(40, 24);
}

class ExportedSteps : public ::testing::TestWithParam<bool> {};

TEST_P(ExportedSteps, DriveLibjpegToTheSameStream) {
  const bool singleChannel = GetParam();
  const std::vector<uint8_t> frame = frameOfKind(singleChannel);
  JpegEncoderHelper encoder;
  {
    HostCompressObject host;
    startByHand(encoder, host, singleChannel);
    ASSERT_TRUE(encoder.compress(&host.cinfo, frame.data(), singleChannel));
    jpeg_finish_compress(&host.cinfo);
  }
  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  EXPECT_EQ(std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize()),
            compressFresh(frame.data(), 40, 24, 80, singleChannel).bytes);
}

TEST_P(ExportedSteps, FeedersWithNothingLeftToFeedTakeNoBatch) {
  const bool singleChannel = GetParam();
  const std::vector<uint8_t> frame = frameOfKind(singleChannel);
  JpegEncoderHelper encoder;
  HostCompressObject host;
  startByHand(encoder, host, singleChannel);
  ASSERT_TRUE(encoder.compress(&host.cinfo, frame.data(), singleChannel));
  RawDataProbe probe;
  EXPECT_TRUE(singleChannel ? encoder.compressSingleChannel(&host.cinfo, frame.data())
                            : encoder.compressYuv(&host.cinfo, frame.data()));
  EXPECT_TRUE(probe.calls().empty());
  jpeg_finish_compress(&host.cinfo);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ExportedSteps, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Grey" : "Yuv"; });

}  // namespace
}  // namespace tamsel_test
