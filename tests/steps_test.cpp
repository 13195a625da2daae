// The exported steps of compressImage(), driven by hand around a compress
// object of the host's own, give the same stream.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>

#include "allocation_faults.h"
#include "encoding.h"
#include "frames.h"
#include "host_compress_object.h"
#include "raw_data_probe.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// Starts a compression of a 40 x 24 frame on `host` through the exported steps.
void startByHand(JpegEncoderHelper& encoder, HostCompressObject& host, bool singleChannel) {
  encoder.setJpegDestination(&host.cinfo);
  encoder.setJpegCompressStruct(40, 24, 80, &host.cinfo, singleChannel);
  jpeg_start_compress(&host.cinfo, TRUE);
}

class ExportedSteps : public ::testing::TestWithParam<Kind> {};

TEST_P(ExportedSteps, DriveLibjpegToTheSameStream) {
  const bool singleChannel = isGrey(GetParam());
  const std::vector<uint8_t> frame = frameOf(GetParam(), 40, 24);
  JpegEncoderHelper encoder;
  {
    HostCompressObject host;
    startByHand(encoder, host, singleChannel);
    ASSERT_TRUE(encoder.compress(&host.cinfo, frame.data(), singleChannel));
    jpeg_finish_compress(&host.cinfo);
  }
  EXPECT_EQ(streamOf(encoder), compressFresh(frame.data(), 40, 24, 80, singleChannel).bytes);
}

TEST_P(ExportedSteps, FeedersWithNothingLeftToFeedTakeNoBatch) {
  const bool singleChannel = isGrey(GetParam());
  const std::vector<uint8_t> frame = frameOf(GetParam(), 40, 24);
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

INSTANTIATE_TEST_SUITE_P(BothKinds, ExportedSteps, ::testing::ValuesIn(kKinds), caseName<Kind>);

// A feeder called on a compress object of the other kind, or one not yet
// started, refuses it with a line instead of reading past its planes.
TEST(ExportedStepsMisused, OnTheOtherKindOfCompressObjectFailCleanly) {
  for (const bool singleChannel : {true, false}) {
    const std::vector<uint8_t> frame = yuvFrame(40, 24);
    JpegEncoderHelper encoder;
    HostCompressObject host;
    startByHand(encoder, host, !singleChannel);
    takeLogLines();
    EXPECT_FALSE(singleChannel ? encoder.compressSingleChannel(&host.cinfo, frame.data())
                               : encoder.compressYuv(&host.cinfo, frame.data()));
    const std::vector<LogLine> log = takeLogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].priority, 6);
    EXPECT_EQ(log[0].text, encoder.lastError());
    EXPECT_NE(log[0].text.find(singleChannel ? "one-component" : "three-component"),
              std::string::npos)
        << log[0];
    jpeg_abort_compress(&host.cinfo);
  }
  JpegEncoderHelper encoder;
  HostCompressObject notStarted;
  encoder.setJpegCompressStruct(40, 24, 80, &notStarted.cinfo, false);
  const std::vector<uint8_t> frame = yuvFrame(40, 24);
  EXPECT_FALSE(encoder.compressYuv(&notStarted.cinfo, frame.data()));
  takeLogLines();
}

// compressYuv() on a three-component compression sampled other than 2x2,
// 1x1, 1x1: its planes would be read at the wrong sizes.
struct LumaSampling {
  int horizontal, vertical;
};
std::ostream& operator<<(std::ostream& out, const LumaSampling& s) {
  return out << "Luma" << s.horizontal << "x" << s.vertical;
}

class YuvFeederSampling : public ::testing::TestWithParam<LumaSampling> {};

TEST_P(YuvFeederSampling, OtherThan2x2IsRefusedWithOneLine) {
  const std::vector<uint8_t> frame = yuvFrame(40, 24);
  JpegEncoderHelper encoder;
  HostCompressObject host;
  encoder.setJpegDestination(&host.cinfo);
  encoder.setJpegCompressStruct(40, 24, 80, &host.cinfo, false);
  host.cinfo.comp_info[0].h_samp_factor = GetParam().horizontal;
  host.cinfo.comp_info[0].v_samp_factor = GetParam().vertical;
  jpeg_start_compress(&host.cinfo, TRUE);
  takeLogLines();
  RawDataProbe probe;
  EXPECT_FALSE(encoder.compressYuv(&host.cinfo, frame.data()));
  EXPECT_TRUE(probe.calls().empty());
  const std::vector<LogLine> log = takeLogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].priority, 6);
  EXPECT_EQ(log[0].text,
            "compressYuv needs a started three-component compression sampled 2x2, 1x1, 1x1.");
  EXPECT_EQ(log[0].text, encoder.lastError());
  jpeg_abort_compress(&host.cinfo);
}

INSTANTIATE_TEST_SUITE_P(Each, YuvFeederSampling,
                         ::testing::Values(LumaSampling{1, 1}, LumaSampling{2, 1},
                                           LumaSampling{1, 2}, LumaSampling{4, 2}),
                         caseName<LumaSampling>);

// A host whose error manager longjmps, as libjpeg's own example does: an
// error raised inside the feeder jumps out of it, and since the feeder's
// scratch belongs to the encoder object nothing is left behind.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
struct TinyDestination {
  jpeg_destination_mgr manager;
  JOCTET window[256];
};
void jumpOut(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(cinfo->err)->jump, 1);
}
void quiet(j_common_ptr) {}
void startWindow(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<TinyDestination*>(cinfo->dest);
  destination->manager.next_output_byte = destination->window;
  destination->manager.free_in_buffer = sizeof destination->window;
}
boolean refuseToGrow(j_compress_ptr cinfo) {
  ERREXIT(cinfo, JERR_FILE_WRITE);
  return FALSE;
}
void endWindow(j_compress_ptr) {}

// Kept apart so that the frame holding setjmp has nothing to destroy.
bool feedUntilTheHostJumps(JpegEncoderHelper& encoder, jpeg_compress_struct* cinfo,
                           JumpingErrors* errors, const uint8_t* frame, bool singleChannel) {
  if (setjmp(errors->jump) != 0) return false;
  encoder.compress(cinfo, frame, singleChannel);
  return true;
}

TEST(ExportedStepsMisused, AHostsLongjmpOutOfTheFeederLeaksNothing) {
  for (const bool singleChannel : {true, false}) {
    const std::vector<uint8_t> frame = noiseFrame(yuvLayout(190, 91).bytesRead);
    const long long heapBefore = liveHeapBytes();
    {
      JpegEncoderHelper encoder;
      jpeg_compress_struct cinfo;
      JumpingErrors errors;
      TinyDestination destination;
      cinfo.err = jpeg_std_error(&errors.manager);
      errors.manager.error_exit = jumpOut;
      errors.manager.output_message = quiet;
      jpeg_create_compress(&cinfo);
      destination.manager = {nullptr, 0, startWindow, refuseToGrow, endWindow};
      cinfo.dest = &destination.manager;
      encoder.setJpegCompressStruct(190, 91, 100, &cinfo, singleChannel);
      jpeg_start_compress(&cinfo, TRUE);
      EXPECT_FALSE(feedUntilTheHostJumps(encoder, &cinfo, &errors, frame.data(), singleChannel));
      jpeg_destroy_compress(&cinfo);
    }
    EXPECT_EQ(liveHeapBytes(), heapBefore) << (singleChannel ? "grey" : "yuv");
  }
}

}  // namespace
}  // namespace tamsel_test
