// An object's log sink: every line the object logs reaches its sink instead
// of the platform's call, with its priority and without a trailing newline,
// on the calling thread, strips on the workers included; a null sink brings
// the platform's call back, formats and all.
#include <gtest/gtest.h>
#include <tamsel/jpeg_encoder_helper.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h: the message codes
// clang-format on

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encoding.h"
#include "frames.h"
#include "log_capture.h"
#include "raw_data_probe.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;

using SinkLine = std::pair<int, std::string>;

// What a sink received, and on which threads.
struct SinkRecord {
  std::vector<SinkLine> lines;
  std::vector<std::thread::id> threads;
};

void recordLine(void* context, int priority, const char* line) {
  auto* record = static_cast<SinkRecord*>(context);
  record->lines.emplace_back(priority, line);
  record->threads.push_back(std::this_thread::get_id());
}

std::string successText(int width, int height, size_t streamSize) {
  return successLine(reportedFrameSize(width, height), width, height, streamSize).text;
}

constexpr int kWidth = 640, kHeight = 480;  // large enough to be encoded in strips

const std::vector<uint8_t>& lumaSamples() {
  static const std::vector<uint8_t> samples = greyFrame(kWidth, kHeight);
  return samples;
}
const std::vector<uint8_t>& yuvSamples() {
  static const std::vector<uint8_t> samples = yuvFrame(kWidth, kHeight);
  return samples;
}

EncodeOptions inStrips() {
  EncodeOptions options;
  options.threads = 3;
  return options;
}

// One call that logs, and the lines it logs; a call that succeeds logs the
// success line for a frame of `size`, which the test completes with the
// stream's length.
struct SinkCase {
  const char* name;
  std::function<bool(JpegEncoderHelper&)> call;
  bool succeeds;
  std::vector<SinkLine> failureLines;
  Size size = {kWidth, kHeight};
};
std::ostream& operator<<(std::ostream& out, const SinkCase& c) { return out << c.name; }

std::vector<SinkCase> sinkCases() {
  const Frame grey = Frame::grey(lumaSamples().data(), kWidth, kHeight);
  const Frame i420 = Frame::i420(yuvSamples().data(), kWidth, kHeight);
  const std::string refused = refusedBatchLine().text;
  return {
      {"FrameEncoded", [=](JpegEncoderHelper& e) { return e.compressFrame(i420); }, true, {}},
      {"FrameInStrips",
       [=](JpegEncoderHelper& e) { return e.compressFrame(grey, inStrips()); },
       true,
       {}},
      {"ClassicCall",
       [](JpegEncoderHelper& e) {
         return e.compressImage(yuvSamples().data(), 33, 17, 80, nullptr, 0, false);
       },
       true,
       {},
       {33, 17}},
      {"BadDescription",
       [=](JpegEncoderHelper& e) {
         Frame empty = grey;
         empty.height = 0;
         return e.compressFrame(empty);
       },
       false,
       {{6, "Invalid frame: size 640x0 is outside 1..65500."}}},
      {"MissingImage",
       [](JpegEncoderHelper& e) { return e.compressImage(nullptr, 16, 16, 90, nullptr, 0, true); },
       false,
       {{6, missingImageLine().text}}},
      {"LibjpegError",
       [](JpegEncoderHelper& e) {
         return e.compressImage(lumaSamples().data(), 0, 16, 90, nullptr, 0, true);
       },
       false,
       {{6, "Empty JPEG image (DNL not supported)"}}},
      {"RefusedBatch",
       [=](JpegEncoderHelper& e) {
         RawDataProbe probe;
         probe.refuseWith(0);
         return e.compressFrame(grey);
       },
       false,
       {{6, refused}, {6, "Application transferred too few scanlines"}}},
      {"StripError",
       [=](JpegEncoderHelper& e) {
         RawDataProbe probe;
         probe.failCall(2, JERR_BAD_BUFFER_MODE);
         return e.compressFrame(i420, inStrips());
       },
       false,
       {{6, "Bogus buffer control mode"}}},
  };
}

class SinkLines : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinkLines, ReachTheSinkAloneOnTheCallingThread) {
  const SinkCase& c = GetParam();
  JpegEncoderHelper encoder;
  SinkRecord record;
  encoder.setLogSink(recordLine, &record);
  takeLogLines();
  ASSERT_EQ(c.call(encoder), c.succeeds);
  std::vector<SinkLine> expected = c.failureLines;
  if (c.succeeds) {
    expected.emplace_back(
        4, successText(c.size.width, c.size.height, encoder.getCompressedImageSize()));
  }
  EXPECT_EQ(record.lines, expected);
  EXPECT_EQ(takeLogLines(), std::vector<LogLine>{}) << "nothing reaches the platform's call";
  for (const std::thread::id thread : record.threads) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  if (!c.succeeds) {
    EXPECT_EQ(encoder.lastError(), c.failureLines.front().second);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, SinkLines, ::testing::ValuesIn(sinkCases()), caseName<SinkCase>);

// A null sink gives the lines back to the platform's call with the formats
// it always had; each object's sink is its own, and moves with it.
TEST(LogSink, NullSinkRestoresThePlatformCallAndSinksArePerObject) {
  const Frame grey = Frame::grey(lumaSamples().data(), 64, 48);
  Frame empty = grey;
  empty.width = 0;
  SinkRecord first, second;
  JpegEncoderHelper sunk, plain;
  sunk.setLogSink(recordLine, &first);
  takeLogLines();
  ASSERT_TRUE(plain.compressFrame(grey));
  const size_t size = plain.getCompressedImageSize();
  EXPECT_EQ(takeLogLines(),
            (std::vector<LogLine>{successLine(reportedFrameSize(64, 48), 64, 48, size)}));
  EXPECT_TRUE(first.lines.empty());

  JpegEncoderHelper moved(std::move(sunk));
  moved.setLogSink(recordLine, &second);
  ASSERT_TRUE(moved.compressFrame(grey));
  EXPECT_TRUE(first.lines.empty());
  EXPECT_EQ(second.lines, (std::vector<SinkLine>{{4, successText(64, 48, size)}}));

  moved.setLogSink(nullptr, &second);
  ASSERT_FALSE(moved.compressFrame(empty));
  ASSERT_FALSE(moved.compressImage(lumaSamples().data(), 0, 16, 90, nullptr, 0, true));
  EXPECT_EQ(second.lines.size(), 1u);
  EXPECT_EQ(takeLogLines(),
            (std::vector<LogLine>{{6, false, "%s", "Invalid frame: size 0x48 is outside 1..65500."},
                                  libjpegErrorLine("Empty JPEG image (DNL not supported)")}));
}

}  // namespace
}  // namespace tamsel_test
