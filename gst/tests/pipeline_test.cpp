// tamseljpegenc in real pipelines: behind videoscale and videoconvert, and
// from videotestsrc to files decoded back by jpegdec.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "gst_test_support.h"
#include "reference_encoder.h"

namespace tamsel_gst_test {
namespace {

using brennic::tamsel::Frame;
using brennic::tamsel::SampleRange;

// ---- Behind converters: each frame as the library encodes what they gave

// The layout and range of a buffer that arrived with `caps`, its GstVideoMeta
// (when it has one) overriding the default offsets and strides.
GstVideoInfo layoutOf(GstBuffer* buffer, GstCaps* caps) {
  GstVideoInfo info;
  gst_video_info_from_caps(&info, caps);
  if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) {
    for (guint p = 0; p < meta->n_planes; ++p) {
      info.offset[p] = meta->offset[p];
      info.stride[p] = meta->stride[p];
    }
  }
  return info;
}

// The two formats these pipelines convert to, as the factories describe them.
Frame frameOf(const uint8_t* data, const GstVideoInfo& info) {
  const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  Frame frame = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_NV21
                    ? Frame::nv21(data + info.offset[0], info.stride[0], data + info.offset[1],
                                  info.stride[1], width, height)
                    : Frame::nv12(data + info.offset[0], info.stride[0], data + info.offset[1],
                                  info.stride[1], width, height);
  if (info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235) frame.range = SampleRange::kLimited;
  return frame;
}

struct UpstreamCase {
  const char* name;
  const char* source;     // the frames, from videotestsrc
  const char* converter;  // what stands between the source and the encoder
};
std::ostream& operator<<(std::ostream& out, const UpstreamCase& c) { return out << c.name; }

class Upstream : public ::testing::TestWithParam<UpstreamCase> {};

constexpr int kUpstreamFrames = 3;

TEST_P(Upstream, FramesEncodeAsTheLibraryEncodesTheirPlanes) {
  Harness converted = Harness::parse(GetParam().converter);
  Harness encoded =
      Harness::parse((std::string(GetParam().converter) + " ! tamseljpegenc").c_str());
  for (const Harness* harness : {&converted, &encoded}) {
    gst_harness_add_src_parse(harness->get(), GetParam().source, FALSE);
  }
  for (int i = 0; i < kUpstreamFrames; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(gst_harness_push_from_src(converted.get()), GST_FLOW_OK);
    ASSERT_EQ(gst_harness_push_from_src(encoded.get()), GST_FLOW_OK);
    GstBuffer* raw = gst_harness_pull(converted.get());
    ASSERT_NE(raw, nullptr);
    GstCaps* caps = gst_pad_get_current_caps(converted->sinkpad);
    const GstVideoInfo info = layoutOf(raw, caps);
    gst_caps_unref(caps);
    const Bytes rawBytes = bytesOf(raw);
    gst_buffer_unref(raw);
    const Bytes expected = libraryStream(frameOf(rawBytes.data(), info), elementDefaults());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(pullBytes(encoded), expected);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Table, Upstream,
    ::testing::Values(UpstreamCase{"VideoscaleToOddSize",
                                   "videotestsrc pattern=ball ! capsfilter "
                                   "caps=video/x-raw,format=NV12,width=64,height=48",
                                   "videoscale ! capsfilter caps=video/x-raw,width=37,height=23"},
                      UpstreamCase{"VideoconvertToNV21",
                                   "videotestsrc pattern=smpte ! capsfilter "
                                   "caps=video/x-raw,format=I420,width=45,height=31",
                                   "videoconvert ! capsfilter caps=video/x-raw,format=NV21"},
                      UpstreamCase{
                          "ScaledAndConvertedFullRange",
                          "videotestsrc pattern=pinwheel ! capsfilter "
                          "caps=video/x-raw,format=I420,width=80,height=60,colorimetry=1:4:0:0",
                          "videoscale ! videoconvert ! capsfilter "
                          "caps=video/x-raw,format=NV12,width=51,height=35"}),
    caseName<UpstreamCase>);

// ---- From a test pattern to files and back

// Runs a gst-launch-1.0 description to its end; the first error's text, or "".
std::string runPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return text;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string text;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, nullptr);
    text = error->message;
    g_error_free(error);
  }
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return text;
}

Bytes fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// PSNR of every sample of `decoded` against `source`, in dB.
double psnr(const uint8_t* source, const uint8_t* decoded, size_t size) {
  double squares = 0;
  for (size_t i = 0; i < size; ++i) {
    const double difference = static_cast<double>(source[i]) - decoded[i];
    squares += difference * difference;
  }
  return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * size / squares);
}

struct RoundTripCase {
  const char* name;
  const char* source;  // up to the raw frames that are encoded
  const char* format;  // theirs, which jpegdec's frames are converted to as well
  const char* size;    // "width=W,height=H", rows without padding
  size_t frameSize;    // bytes of one such frame
  size_t lumaSize;     // the bytes of its Y plane, at its start
  bool limited;        // studio range, which the JPEG holds converted to full range
  double floor;        // dB, every frame
};

// The source frames as the JPEGs hold them: studio range converted to full.
Bytes inJpegRange(Bytes frames, const RoundTripCase& c) {
  if (!c.limited) return frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i] = tamsel_support::limitedToFull(frames[i], i % c.frameSize >= c.lumaSize);
  }
  return frames;
}
std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tamsel-gst-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) removeDirectory();
  }
  void removeDirectory() const {
    for (const std::string& name : {std::string("source.raw"), std::string("decoded.raw")}) {
      unlink((dir_ + "/" + name).c_str());
    }
    for (int i = 0; i < 100; ++i) unlink(jpegPath(i).c_str());
    rmdir(dir_.c_str());
  }
  std::string jpegPath(int index) const {
    char name[32];
    snprintf(name, sizeof name, "/%05d.jpg", index);
    return dir_ + name;
  }
  std::string dir_;
};

constexpr int kRoundTripFrames = 60;
// Even sides: GStreamer's planes of this size hold no padding.
constexpr const char* kRoundTripSize = "width=312,height=202";
constexpr size_t kRoundTripLuma = 312 * 202;

TEST_P(RoundTrip, SixtyFramesDecodeCloseToTheSource) {
  const RoundTripCase& c = GetParam();
  const std::string raw = std::string("video/x-raw,format=") + c.format + "," + c.size;
  const std::string range = c.limited ? ",colorimetry=bt601" : ",colorimetry=1:4:0:0";
  ASSERT_EQ(runPipeline(std::string("videotestsrc num-buffers=") +
                        std::to_string(kRoundTripFrames) + " " + c.source + " ! " + raw + range +
                        " ! tee name=t t. ! queue ! tamseljpegenc quality=90 ! multifilesink "
                        "location=" +
                        dir_ + "/%05d.jpg t. ! queue ! filesink location=" + dir_ + "/source.raw"),
            "");
  ASSERT_EQ(runPipeline("multifilesrc location=" + dir_ +
                        "/%05d.jpg caps=image/jpeg,framerate=30/1 ! jpegdec ! videoconvert ! " +
                        raw + " ! filesink location=" + dir_ + "/decoded.raw"),
            "");
  EXPECT_FALSE(fileBytes(jpegPath(kRoundTripFrames - 1)).empty());
  EXPECT_TRUE(fileBytes(jpegPath(kRoundTripFrames)).empty());
  const Bytes source = inJpegRange(fileBytes(dir_ + "/source.raw"), c);
  const Bytes decoded = fileBytes(dir_ + "/decoded.raw");
  ASSERT_EQ(source.size(), kRoundTripFrames * c.frameSize);
  ASSERT_EQ(decoded.size(), source.size());
  for (int i = 0; i < kRoundTripFrames; ++i) {
    const size_t start = i * c.frameSize;
    EXPECT_GE(psnr(source.data() + start, decoded.data() + start, c.frameSize), c.floor)
        << "frame " << i;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTrip,
    ::testing::Values(
        RoundTripCase{"I420FullRange", "pattern=smpte", "I420", kRoundTripSize,
                      kRoundTripLuma * 3 / 2, kRoundTripLuma, false, 40},
        RoundTripCase{"NV12LimitedRangeScaled",
                      "pattern=ball ! video/x-raw,width=640,height=480 ! videoscale ! videoconvert",
                      "NV12", kRoundTripSize, kRoundTripLuma * 3 / 2, kRoundTripLuma, true, 40},
        RoundTripCase{"Gray8Noise", "pattern=snow", "GRAY8", kRoundTripSize, kRoundTripLuma,
                      kRoundTripLuma, false, 20}),
    caseName<RoundTripCase>);

}  // namespace
}  // namespace tamsel_gst_test
