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
#include "test_cases.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

constexpr const char* kTooBig = "Maximum supported image dimension is 65500 pixels";
constexpr const char* kEmpty = "Empty JPEG image (DNL not supported)";

// One call's arguments and its documented end: success, or libjpeg's
// message (the missing image's own line when there is no image).
struct InputCase {
  const char* name;
  int width;
  int height;
  int quality;
  size_t iccSize;
  bool iccNull;  // a null profile pointer with iccSize
  bool imageNull;
  const char* message;      // libjpeg's message, logged once; null when the call succeeds
  Kind kind = Kind::kGrey;  // set for each kind by inputCases()
};
std::ostream& operator<<(std::ostream& out, const InputCase& c) { return out << c.name << c.kind; }

const InputCase kInputs[] = {
    {"ZeroWidth", 0, 16, 90, 0, false, false, kEmpty},
    {"ZeroHeight", 16, 0, 90, 0, false, false, kEmpty},
    {"WidthMinusOne", -1, 16, 90, 0, false, false, kTooBig},
    {"HeightMinusOne", 16, -1, 90, 0, false, false, kTooBig},
    {"WidthNegative", -16, 16, 90, 0, false, false, kTooBig},
    {"HeightNegative", 16, -16, 90, 0, false, false, kTooBig},
    {"WidthLargest", 65500, 2, 90, 0, false, false, nullptr},
    {"HeightLargest", 2, 65500, 90, 0, false, false, nullptr},
    {"WidthOverLargest", 65501, 16, 90, 0, false, false, kTooBig},
    {"HeightOverLargest", 16, 65501, 90, 0, false, false, kTooBig},
    {"WidthIntMax", INT_MAX, 16, 90, 0, false, false, kTooBig},
    {"HeightIntMax", 2, INT_MAX, 90, 0, false, false, kTooBig},
    {"HeightIntMin", 16, INT_MIN, 90, 0, false, false, kTooBig},
    // Qualities outside 1..100 reach libjpeg unchanged, which clamps them.
    {"QualityIntMin", 64, 48, INT_MIN, 0, false, false, nullptr},
    {"QualityNegative", 64, 48, -5, 0, false, false, nullptr},
    {"QualityZero", 64, 48, 0, 0, false, false, nullptr},
    {"QualityOne", 64, 48, 1, 0, false, false, nullptr},
    {"QualityFifty", 64, 48, 50, 0, false, false, nullptr},
    {"Quality100", 64, 48, 100, 0, false, false, nullptr},
    {"Quality101", 64, 48, 101, 0, false, false, nullptr},
    {"Quality1000", 64, 48, 1000, 0, false, false, nullptr},
    {"QualityIntMax", 64, 48, INT_MAX, 0, false, false, nullptr},
    {"ProfileLargest", 16, 16, 90, 65533, false, false, nullptr},
    {"ProfileOverLargest", 16, 16, 90, 65534, false, false, "Bogus marker length"},
    // A profile needs both a pointer and a size; either alone writes none.
    {"ProfileNullWithSize", 16, 16, 90, 100, true, false, nullptr},
    {"ProfileOfSizeZero", 16, 16, 90, 0, false, false, nullptr},
    {"ImageNull", 16, 16, 90, 0, false, true, nullptr},
};

std::vector<InputCase> inputCases() {
  std::vector<InputCase> cases;
  for (const Kind kind : kKinds) {
    for (InputCase c : kInputs) {
      c.kind = kind;
      cases.push_back(c);
    }
  }
  return cases;
}

// The call on an object holding an earlier stream, through compressImage()
// and through encode(): a failure leaves no stream and logs one line, a
// success writes libjpeg's stream; either way the object encodes the next
// frame as if nothing had happened.
void expectEndsAsDocumented(const InputCase& c) {
  const bool grey = isGrey(c.kind);
  const bool succeeds = c.message == nullptr && !c.imageNull;
  const LogLine failure =
      c.imageNull ? missingImageLine() : libjpegErrorLine(c.message ? c.message : "");
  // Room for the frame where its size is one libjpeg takes; it is never read otherwise.
  const auto side = [](int length) { return length >= 1 && length <= 65500 ? length : 1; };
  const std::vector<uint8_t> frame =
      noiseFrame(yuvLayout(side(c.width), side(c.height)).bytesRead, 3);
  const std::vector<uint8_t> icc = noiseFrame(c.iccSize, 4);
  const uint8_t* image = c.imageNull ? nullptr : frame.data();
  const uint8_t* profile = c.iccNull ? nullptr : icc.data();
  const std::vector<uint8_t> good = frameOf(c.kind, 64, 48);
  const std::vector<uint8_t> goodStream = referenceStream(good.data(), 64, 48, 90, {}, grey);

  JpegEncoderHelper encoder;
  ASSERT_TRUE(compressWith(encoder, good.data(), 64, 48, 90, grey).ok);
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "compressImage" : "encode");
    takeLogLines();
    const bool ok = classic ? encoder.compressImage(image, c.width, c.height, c.quality, profile,
                                                    static_cast<unsigned>(c.iccSize), grey)
                            : encoder.encode(image, c.width, c.height, c.quality, profile,
                                             static_cast<unsigned>(c.iccSize), grey);
    const std::vector<uint8_t> bytes = streamOf(encoder);
    const std::vector<LogLine> log = takeLogLines();
    if (!succeeds) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(bytes.size(), 0u);
      EXPECT_EQ(log, std::vector<LogLine>{failure});
      continue;
    }
    ASSERT_TRUE(ok);
    const bool withProfile = profile != nullptr && c.iccSize > 0;
    EXPECT_EQ(bytes, referenceStream(frame.data(), c.width, c.height, c.quality,
                                     withProfile ? icc : std::vector<uint8_t>{}, grey));
    const FrameHeader header = baselineFrameHeader(walkMarkers(bytes.data(), bytes.size()));
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.components.size(), grey ? 1u : 3u);
    // encode() writes no success line.
    EXPECT_EQ(log, classic ? std::vector<LogLine>{successLine(reportedFrameSize(c.width, c.height),
                                                              c.width, c.height, bytes.size())}
                           : std::vector<LogLine>{});
  }
  const Encoded next = compressWith(encoder, good.data(), 64, 48, 90, grey);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.bytes, goodStream);
}

class Inputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(Inputs, EndAsDocumented) { expectEndsAsDocumented(GetParam()); }

// The same in a forked child that must exit normally: nothing ends the process.
TEST_P(Inputs, EndAsDocumentedInAForkedChild) {
  EXPECT_EXIT(
      {
        expectEndsAsDocumented(GetParam());
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Inputs, ::testing::ValuesIn(inputCases()), caseName<InputCase>);

struct RefusalCase {
  Kind kind;
  unsigned refusedCount;
};
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
  return out << c.kind << "RefusedWith" << c.refusedCount;
}

class RefusedBatch : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedBatch, EndsTheFeedAndTheCall) {
  const auto [kind, refusedCount] = GetParam();
  const bool singleChannel = isGrey(kind);
  const std::vector<uint8_t> frame = frameOf(kind, 24, 40);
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
                         ::testing::Values(RefusalCase{Kind::kGrey, 0},
                                           RefusalCase{Kind::kGrey, 16}, RefusalCase{Kind::kYuv, 0},
                                           RefusalCase{Kind::kYuv, 8}),
                         caseName<RefusalCase>);

class AllocationFailure : public ::testing::TestWithParam<KindedSize> {};

// Fails each heap allocation of one encode in turn: the output's growth
// inside libjpeg's callbacks and the feeders' scratch end in the standard
// exception, libjpeg's own memory in false with its message (or in success,
// where libjpeg retries a pool with a smaller request).
TEST_P(AllocationFailure, EndsCleanlyWhicheverAllocationFails) {
  if (!AllocationFaults::available()) GTEST_SKIP() << "the allocator cannot be replaced here";
  const auto& [kind, size] = GetParam();
  const bool singleChannel = isGrey(kind);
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
      if (threw || !ok) {
        EXPECT_EQ(encoder.getCompressedImageSize(), 0u) << "allocation " << failing;
        for (const LogLine& line : log) EXPECT_EQ(line.priority, 6) << line;
      } else {
        EXPECT_EQ(streamOf(encoder), expected) << "allocation " << failing;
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
                         // Whole MCUs, read in place, and partial ones, gathered.
                         ::testing::Values(KindedSize{Kind::kGrey, {256, 128}},
                                           KindedSize{Kind::kGrey, {250, 100}},
                                           KindedSize{Kind::kYuv, {192, 96}},
                                           KindedSize{Kind::kYuv, {190, 91}}),
                         caseName<KindedSize>);

}  // namespace
}  // namespace tamsel_test
