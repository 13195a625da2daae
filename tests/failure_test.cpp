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

INSTANTIATE_TEST_SUITE_P(BothKinds, BadInputs,
                         ::testing::Combine(::testing::ValuesIn(kBadInputs), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Grey" : "Yuv");
                         });

// Every input of the table gets its documented outcome, in a forked child
// that must exit normally: nothing ends the process.
struct EdgeInput {
  const char* name;
  int width;
  int height;
  int quality;
  size_t iccSize;
  bool iccNull;
  bool imageNull;
  bool succeeds;
};

void PrintTo(const EdgeInput& input, std::ostream* out) { *out << input.name; }

const EdgeInput kEdgeInputs[] = {
    {"WidthZero", 0, 16, 90, 0, false, false, false},
    {"HeightZero", 16, 0, 90, 0, false, false, false},
    {"WidthNegative", -16, 16, 90, 0, false, false, false},
    {"HeightNegative", 16, -1, 90, 0, false, false, false},
    {"WidthLargest", 65500, 2, 90, 0, false, false, true},
    {"WidthOverLargest", 65501, 2, 90, 0, false, false, false},
    {"HeightLargest", 2, 65500, 90, 0, false, false, true},
    {"HeightOverLargest", 2, 65501, 90, 0, false, false, false},
    {"WidthIntMax", INT_MAX, 2, 90, 0, false, false, false},
    {"HeightIntMax", 2, INT_MAX, 90, 0, false, false, false},
    {"QualityNegative", 16, 16, -5, 0, false, false, true},
    {"QualityZero", 16, 16, 0, 0, false, false, true},
    {"Quality101", 16, 16, 101, 0, false, false, true},
    {"QualityIntMin", 16, 16, INT_MIN, 0, false, false, true},
    {"QualityIntMax", 16, 16, INT_MAX, 0, false, false, true},
    {"ProfileLargest", 16, 16, 90, 65533, false, false, true},
    {"ProfileOverLargest", 16, 16, 90, 65534, false, false, false},
    {"ProfileNullWithSize", 16, 16, 90, 100, true, false, true},
    {"ProfileOfSizeZero", 16, 16, 90, 0, false, false, true},
    {"ImageNull", 16, 16, 90, 0, false, true, false},
};

class EdgeInputs : public ::testing::TestWithParam<std::tuple<EdgeInput, bool>> {};

// Whether one call ends as documented: the result, no stream after a
// failure, and a stream of the right size otherwise.
bool endsAsDocumented(const EdgeInput& input, bool singleChannel) {
  // Room for the frame where its size is one libjpeg takes; it is never read otherwise.
  const auto side = [](int length) { return length >= 1 && length <= 65500 ? length : 1; };
  const std::vector<uint8_t> frame(yuvLayout(side(input.width), side(input.height)).bytesRead + 16,
                                   100);
  const std::vector<uint8_t> icc = noiseFrame(input.iccSize + 1);
  JpegEncoderHelper encoder;
  const Encoded encoded =
      compressWith(encoder, input.imageNull ? nullptr : frame.data(), input.width, input.height,
                   input.quality, singleChannel,
                   input.iccNull ? std::vector<uint8_t>{}
                                 : std::vector<uint8_t>(icc.begin(), icc.begin() + input.iccSize));
  if (encoded.ok != input.succeeds) return false;
  if (!encoded.ok)
    return encoded.bytes.empty() && !encoded.log.empty() && encoded.log[0].priority == 6;
  const FrameHeader header =
      baselineFrameHeader(walkMarkers(encoded.bytes.data(), encoded.bytes.size()));
  return header.width == input.width && header.height == input.height &&
         header.components.size() == (singleChannel ? 1u : 3u);
}

TEST_P(EdgeInputs, EndAsDocumentedAndTheProcessSurvives) {
  const auto& [input, singleChannel] = GetParam();
  EXPECT_TRUE(endsAsDocumented(input, singleChannel));
  EXPECT_EXIT(std::exit(endsAsDocumented(input, singleChannel) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, EdgeInputs,
                         ::testing::Combine(::testing::ValuesIn(kEdgeInputs), ::testing::Bool()),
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
    RawDataProbe probe;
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

// Fails each heap allocation of one encode in turn: the output's growth
// inside libjpeg's callbacks and the feeders' scratch end in the standard
// exception, libjpeg's own memory in false with its message (or in success,
// where libjpeg retries a pool with a smaller request).
TEST_P(AllocationFailure, EndsCleanlyWhicheverAllocationFails) {
  if (!AllocationFaults::available()) GTEST_SKIP() << "the allocator cannot be replaced here";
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
  ASSERT_GE(allocations, 8u) << "libjpeg's pools, the output's growth and the scratch";
  takeLogLines();

  size_t thrown = 0, refused = 0;
  for (size_t failing = 1; failing <= allocations; ++failing) {
    const long long heapBefore = liveHeapBytes();
    {
      JpegEncoderHelper encoder;
      bool ok = true, threw = false;
      {
        AllocationFaults faults(failing);
        try {
          ok = encoder.compressImage(frame.data(), size.width, size.height, 100, nullptr, 0,
                                     singleChannel);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      const std::vector<LogLine> log = takeLogLines();
      const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
      if (threw || !ok) {
        EXPECT_EQ(encoder.getCompressedImageSize(), 0u) << "allocation " << failing;
        for (const LogLine& line : log) EXPECT_EQ(line.priority, 6) << line;
      } else {
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize()), expected)
            << "allocation " << failing;
      }
      if (threw) {
        ++thrown;
      } else if (!ok) {
        ++refused;
        ASSERT_EQ(log.size(), 1u) << "allocation " << failing;
        EXPECT_EQ(log[0].text.rfind("Insufficient memory", 0), 0u) << log[0];
      }

      const Encoded next =
          compressWith(encoder, frame.data(), size.width, size.height, 100, singleChannel);
      ASSERT_TRUE(next.ok) << "after failing allocation " << failing;
      EXPECT_EQ(next.bytes, expected);
    }
    takeLogLines();
    EXPECT_EQ(liveHeapBytes(), heapBefore) << "leak after failing allocation " << failing;
  }
  EXPECT_GE(thrown, 2u) << "the output's growth and the scratch";
  EXPECT_GE(refused, 1u) << "libjpeg's own memory";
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
