// Bad input and failing resources: every failure returns false (or the
// standard allocation exception), logs at priority 6, leaves no stream, and
// leaves the object usable. The process survives all of it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "allocation_faults.h"
#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "raw_data_probe.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

constexpr const char* kTooBig = "Maximum supported image dimension is 65500 pixels";
constexpr const char* kEmpty = "Empty JPEG image (DNL not supported)";

struct BadInput {
  const char* name;
  int width;
  int height;
  size_t iccSize;
  const char* message;  // libjpeg's message, logged once
};
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

const BadInput kBadInputs[] = {
    {"ZeroWidth", 0, 16, 0, kEmpty},
    {"ZeroHeight", 16, 0, 0, kEmpty},
    {"NegativeWidth", -1, 16, 0, kTooBig},
    {"NegativeHeight", 16, -16, 0, kTooBig},
    {"WidthOverTheLimit", 65501, 16, 0, kTooBig},
    {"HeightOverTheLimit", 16, 65501, 0, kTooBig},
    {"IntMaxWidth", INT_MAX, 16, 0, kTooBig},
    {"IntMinHeight", 16, INT_MIN, 0, kTooBig},
    {"ProfileOverOneSegment", 16, 16, 65534, "Bogus marker length"},
};

class BadInputs : public ::testing::TestWithParam<std::tuple<BadInput, bool>> {};

TEST_P(BadInputs, FailWithLibjpegsMessageAndLeaveTheObjectUsable) {
  const auto& [input, singleChannel] = GetParam();
  // Large enough for the good frame below; never read for the bad ones.
  const std::vector<uint8_t> frame = singleChannel ? greyFrame(64, 48) : yuvFrame(64, 48);
  const std::vector<uint8_t> icc = noiseFrame(input.iccSize);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressImage(frame.data(), 64, 48, 90, nullptr, 0, singleChannel));

  const Encoded failed =
      compressWith(encoder, frame.data(), input.width, input.height, 90, singleChannel, icc);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.bytes.size(), 0u);
  EXPECT_EQ(failed.log, std::vector<LogLine>{libjpegErrorLine(input.message)});

  takeLogLines();
  EXPECT_FALSE(encoder.encode(frame.data(), input.width, input.height, 90,
                              icc.empty() ? nullptr : icc.data(), static_cast<unsigned>(icc.size()),
                              singleChannel));
  EXPECT_EQ(encoder.getCompressedImageSize(), 0u);
  EXPECT_EQ(takeLogLines(), std::vector<LogLine>{libjpegErrorLine(input.message)});

  const Encoded next = compressWith(encoder, frame.data(), 64, 48, 90, singleChannel);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.bytes, compressFresh(frame.data(), 64, 48, 90, singleChannel).bytes);
}

TEST_P(BadInputs, LeaveTheProcessRunning) {
  const auto& [input, singleChannel] = GetParam();
  const std::vector<uint8_t> frame = greyFrame(64, 48);
  const std::vector<uint8_t> icc = noiseFrame(input.iccSize);
  EXPECT_EXIT(
      {
        JpegEncoderHelper encoder;
        const bool ok = encoder.compressImage(frame.data(), input.width, input.height, 90,
                                              icc.empty() ? nullptr : icc.data(),
                                              static_cast<unsigned>(icc.size()), singleChannel);
        std::exit(ok ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BadInputs,
                         ::testing::Combine(::testing::ValuesIn(kBadInputs), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Grey" : "Yuv");
                         });

TEST(LargestDimension, IsAccepted) {
  for (const bool singleChannel : {true, false}) {
    for (const Size size : {Size{65500, 2}, Size{2, 65500}}) {
      const std::vector<uint8_t> frame(yuvLayout(size.width, size.height).bytesRead + size.width,
                                       77);
      EXPECT_TRUE(compressFresh(frame.data(), size.width, size.height, 75, singleChannel).ok);
    }
  }
}

TEST(NullImage, FailsWithOneLineAndTouchesNothing) {
  for (const bool singleChannel : {true, false}) {
    JpegEncoderHelper encoder;
    const Encoded failed = compressWith(encoder, nullptr, 16, 16, 90, singleChannel);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.bytes.size(), 0u);
    EXPECT_EQ(failed.log, std::vector<LogLine>{missingImageLine()});
  }
}

struct RefusalCase {
  bool singleChannel;
  unsigned refusedCount;
};
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << (refusal.singleChannel ? "grey" : "YUV") << " refused with " << refusal.refusedCount;
}

class RefusedBatch : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedBatch, EndsTheFeedAndTheCall) {
  const auto [singleChannel, refusedCount] = GetParam();
  const std::vector<uint8_t> frame = singleChannel ? greyFrame(24, 40) : yuvFrame(24, 40);
  JpegEncoderHelper encoder;
  Encoded failed;
  {
    RawDataProbe probe(32);
    probe.refuseWith(refusedCount);
    failed = compressWith(encoder, frame.data(), 24, 40, 90, singleChannel);
    EXPECT_EQ(probe.calls().size(), 1u) << "the rest of the image is not offered";
  }
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.bytes.size(), 0u);
  // jpeg_finish_compress still runs, and libjpeg refuses the incomplete image.
  EXPECT_EQ(failed.log,
            (std::vector<LogLine>{refusedBatchLine(),
                                  libjpegErrorLine("Application transferred too few scanlines")}));
  const Encoded next = compressWith(encoder, frame.data(), 24, 40, 90, singleChannel);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.bytes, referenceStream(frame.data(), 24, 40, 90, {}, singleChannel));
}

INSTANTIATE_TEST_SUITE_P(Counts, RefusedBatch,
                         ::testing::Values(RefusalCase{true, 0}, RefusalCase{true, 16},
                                           RefusalCase{false, 0}, RefusalCase{false, 8}));

struct FaultCase {
  const char* name;
  Size size;
  bool singleChannel;
};
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class AllocationFailure : public ::testing::TestWithParam<FaultCase> {};

// Fails each allocation of one encode in turn: output growth inside libjpeg's
// callbacks and the feeders' scratch alike.
TEST_P(AllocationFailure, ReachesTheCallerAfterEverythingIsReleased) {
  const auto& [name, size, singleChannel] = GetParam();
  const std::vector<uint8_t> frame = singleChannel
                                         ? noiseFrame(static_cast<size_t>(size.width) * size.height)
                                         : noiseFrame(yuvLayout(size.width, size.height).bytesRead);
  const std::vector<uint8_t> expected =
      referenceStream(frame.data(), size.width, size.height, 100, {}, singleChannel);
  size_t allocations = 0;
  {
    JpegEncoderHelper encoder;
    AllocationFaults counter(0);
    ASSERT_TRUE(encoder.compressImage(frame.data(), size.width, size.height, 100, nullptr, 0,
                                      singleChannel));
    allocations = counter.allocations();
  }
  ASSERT_GE(allocations, 3u) << "the stream should need several windows";
  takeLogLines();

  for (size_t failing = 1; failing <= allocations; ++failing) {
    const long long heapBefore = liveHeapBytes();
    {
      JpegEncoderHelper encoder;
      {
        AllocationFaults faults(failing);
        EXPECT_THROW(encoder.compressImage(frame.data(), size.width, size.height, 100, nullptr, 0,
                                           singleChannel),
                     std::bad_alloc)
            << "allocation " << failing;
      }
      EXPECT_EQ(encoder.getCompressedImageSize(), 0u);
      for (const LogLine& line : takeLogLines()) EXPECT_EQ(line.priority, 6) << line;

      ASSERT_TRUE(encoder.compressImage(frame.data(), size.width, size.height, 100, nullptr, 0,
                                        singleChannel));
      const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
      EXPECT_EQ(std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize()), expected);
    }
    takeLogLines();
    if (heapBefore >= 0) {
      EXPECT_EQ(liveHeapBytes(), heapBefore) << "leak after failing allocation " << failing;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AllocationFailure,
                         ::testing::Values(FaultCase{"GreyDirect", {256, 128}, true},
                                           FaultCase{"GreyPadded", {250, 100}, true},
                                           FaultCase{"YuvDirect", {192, 96}, false},
                                           FaultCase{"YuvPadded", {190, 91}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames on both sides of width x height x 12 leaving int, all zero: the
// reported size stays the true one, with no overflow.
TEST(SuccessLine, FrameSizeStaysExactWhereTheProductLeavesInt) {
  constexpr int kWidth = 65500;
  for (auto [height, expected] : {std::pair{2732, 268419000}, {2733, 268517250}}) {
    std::unique_ptr<uint8_t, decltype(&std::free)> frame(
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(kWidth) * height, 1)), &std::free);
    ASSERT_NE(frame, nullptr);
    const Encoded encoded = compressFresh(frame.get(), kWidth, height, 50, true);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.log,
              std::vector<LogLine>{successLine(expected, kWidth, height, encoded.bytes.size())});
  }
}

}  // namespace
}  // namespace tamsel_test
