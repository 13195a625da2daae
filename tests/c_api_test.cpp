// The C interface: its factories describe what Frame's do, its encode gives
// compressFrame()'s bytes, lines and messages, every failure is a status with
// no stream and no exception, and the encoder stays usable after each.
#include <gtest/gtest.h>
#include <tamsel/tamsel.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h: the message codes
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "allocation_faults.h"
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
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Plane;

// Ties the encoder to its scope, so a test that a failed ASSERT ends early still frees it through
// the C interface.
struct EncoderDeleter {
  void operator()(tamsel_encoder* encoder) const { tamsel_encoder_free(encoder); }
};
using Encoder = std::unique_ptr<tamsel_encoder, EncoderDeleter>;

Encoder newEncoder() {
  Encoder encoder(tamsel_encoder_new());
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that returns
  // void.
  EXPECT_NE(encoder, nullptr);
  return encoder;
}

// One call's end through the C interface.
struct CEncoded {
  tamsel_status status;
  // A copy of the stream, because the encoder's own bytes last only until its next encode.
  std::vector<uint8_t> bytes;
  std::string error;
  std::vector<LogLine> log;
};

CEncoded encodeThroughC(tamsel_encoder* encoder, const tamsel_frame* frame,
                        const tamsel_options* options) {
  // Drops the lines left by earlier calls, so that the log taken at the end belongs to this encode
  // alone.
  takeLogLines();
  // Both outputs start at values a failure must not leave behind, so the checks below also catch
  // an encode that fails without writing to them.
  const void* stream = &stream;  // anything but what a failure gives
  size_t size = 1;
  CEncoded result;
  result.status = tamsel_encode(encoder, frame, options, &stream, &size);
  if (result.status != TAMSEL_OK) {
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(size, 0u);
  }
  if (stream != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(stream);
    result.bytes.assign(bytes, bytes + size);
  }
  // Also reached with a null encoder, for which tamsel_last_error() has to give a real string:
  // building a std::string from null is undefined.
  result.error = tamsel_last_error(encoder);
  result.log = takeLogLines();
  return result;
}

// Both odd, so halved chroma does not divide evenly: a row of 37 pixels needs 19 chroma samples.
constexpr int kWidth = 37, kHeight = 29;
// The widest packed row here is four bytes a pixel, 37 * 4 = 148, so 160 always leaves a gap
// between rows.
constexpr ptrdiff_t kStride = 160;  // wider than any case's packed row

// One buffer for the whole run. The factory and failure cases keep raw pointers into it, so it
// must neither move nor be freed before the tests have run.
const std::vector<uint8_t>& pixels() {
  // Three blocks of 160 * 29 = 4640 bytes. The first holds a luma plane at the full stride, and
  // chroma() points at the second.
  static const std::vector<uint8_t> samples = noiseFrame(kStride * kHeight * 3, 5);
  return samples;
}
const uint8_t* chroma() { return pixels().data() + kStride * kHeight; }

// One factory, called through both interfaces with the same arguments.
struct FactoryCase {
  const char* name;
  // Both calls are kept as closures and made inside the test, so a case carries no frame of its
  // own, only the shared pointers and sizes.
  std::function<Frame()> cpp;
  std::function<tamsel_frame()> c;
};
std::ostream& operator<<(std::ostream& out, const FactoryCase& c) { return out << c.name; }

std::vector<FactoryCase> factoryCases() {
  const uint8_t* p = pixels().data();
  const uint8_t* uv = chroma();
  // The start of the last row in memory. With a stride of -kStride it becomes the image's top row,
  // and row y lies y * 160 bytes before it.
  const uint8_t* bottom = p + (kHeight - 1) * kStride;
  const int w = kWidth, h = kHeight;
  // C has no default arguments, so where the C++ call leaves out a stride the C call passes 0. The
  // refused layouts miss by little: 19 CbCr pairs take 38 bytes against w - 1 = 36, and 19 groups
  // of four bytes take 76 against 2 * w = 74.
  std::vector<FactoryCase> cases = {
      {"Grey", [=] { return Frame::grey(p, w, h); }, [=] { return tamsel_frame_grey(p, w, h, 0); }},
      {"GreyBottomUp", [=] { return Frame::grey(bottom, w, h, -kStride); },
       [=] { return tamsel_frame_grey(bottom, w, h, -kStride); }},
      {"I420", [=] { return Frame::i420(p, w, h); }, [=] { return tamsel_frame_i420(p, w, h); }},
      {"Yv12", [=] { return Frame::yv12(p, w, h); }, [=] { return tamsel_frame_yv12(p, w, h); }},
      {"Nv12", [=] { return Frame::nv12(p, kStride, uv, kStride, w, h); },
       [=] { return tamsel_frame_nv12(p, kStride, uv, kStride, w, h); }},
      {"Nv21", [=] { return Frame::nv21(p, 0, uv, 0, w, h); },
       [=] { return tamsel_frame_nv21(p, 0, uv, 0, w, h); }},
      {"I422", [=] { return Frame::i422(p, w, h); }, [=] { return tamsel_frame_i422(p, w, h); }},
      {"I444", [=] { return Frame::i444(p, w, h); }, [=] { return tamsel_frame_i444(p, w, h); }},
      {"Nv16", [=] { return Frame::nv16(p, 0, uv, kStride, w, h); },
       [=] { return tamsel_frame_nv16(p, 0, uv, kStride, w, h); }},
      {"Nv24", [=] { return Frame::nv24(p, kStride, uv, 0, w, h); },
       [=] { return tamsel_frame_nv24(p, kStride, uv, 0, w, h); }},
      {"Yuyv", [=] { return Frame::yuyv(p, w, h); }, [=] { return tamsel_frame_yuyv(p, w, h, 0); }},
      {"Uyvy", [=] { return Frame::uyvy(p, w, h, kStride); },
       [=] { return tamsel_frame_uyvy(p, w, h, kStride); }},
      {"Yvyu", [=] { return Frame::yvyu(p, w, h); }, [=] { return tamsel_frame_yvyu(p, w, h, 0); }},
      // Layouts the factories refuse by leaving the planes null.
      {"I420NullBuffer", [=] { return Frame::i420(nullptr, w, h); },
       [=] { return tamsel_frame_i420(nullptr, w, h); }},
      {"Nv12ShortChromaRows", [=] { return Frame::nv12(p, 0, uv, w - 1, w, h); },
       [=] { return tamsel_frame_nv12(p, 0, uv, w - 1, w, h); }},
      {"YuyvShortRows", [=] { return Frame::yuyv(p, w, h, 2 * w); },
       [=] { return tamsel_frame_yuyv(p, w, h, 2 * w); }},
      {"RgbUnknownOrder", [=] { return Frame::rgb(p, w, h, 0, PixelOrder(9)); },
       [=] { return tamsel_frame_rgb(p, w, h, 0, 9); }},
  };
  const std::pair<const char*, tamsel_pixel_order> orders[] = {
      {"Rgb", TAMSEL_ORDER_RGB},   {"Bgr", TAMSEL_ORDER_BGR},   {"Rgba", TAMSEL_ORDER_RGBA},
      {"Bgra", TAMSEL_ORDER_BGRA}, {"Argb", TAMSEL_ORDER_ARGB}, {"Abgr", TAMSEL_ORDER_ABGR}};
  for (const auto& named : orders) {
    const tamsel_pixel_order order = named.second;  // a lambda cannot capture a binding
    // The cast passes the C constant's number straight to the C++ enum, so this case holds only
    // while both enums number their orders alike.
    cases.push_back({named.first, [=] { return Frame::rgb(p, w, h, kStride, PixelOrder(order)); },
                     [=] { return tamsel_frame_rgb(p, w, h, kStride, order); }});
  }
  return cases;
}

// Compares addresses, not samples: both factories were given the same buffer, so equal
// descriptions must point at the same bytes.
void expectSamePlane(const tamsel_plane& c, const Plane& cpp, const char* name) {
  EXPECT_EQ(c.data, cpp.data) << name;
  EXPECT_EQ(c.row_stride, cpp.rowStride) << name;
  EXPECT_EQ(c.pixel_stride, cpp.pixelStride) << name;
}

class Factories : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(Factories, DescribeWhatFramesDoAndEncodeAlike) {
  const Frame cpp = GetParam().cpp();
  const tamsel_frame c = GetParam().c();
  // Compared as integers, which requires the C constants to keep the numbers of the C++
  // enumerators. The planes a format does not use are compared below as well.
  EXPECT_EQ(static_cast<int>(c.format), static_cast<int>(cpp.format));
  EXPECT_EQ(c.width, cpp.width);
  EXPECT_EQ(c.height, cpp.height);
  EXPECT_EQ(static_cast<int>(c.range), static_cast<int>(cpp.range));
  expectSamePlane(c.y, cpp.y, "y");
  expectSamePlane(c.cb, cpp.cb, "cb");
  expectSamePlane(c.cr, cpp.cr, "cr");
  expectSamePlane(c.r, cpp.r, "r");
  expectSamePlane(c.g, cpp.g, "g");
  expectSamePlane(c.b, cpp.b, "b");

  JpegEncoderHelper reference;
  // The log is cleared before the reference encode and taken right after it, so that its lines can
  // be matched with those of the C call alone.
  takeLogLines();
  const bool ok = reference.compressFrame(cpp);
  const std::vector<LogLine> referenceLog = takeLogLines();
  const Encoder encoder = newEncoder();
  const CEncoded through = encodeThroughC(encoder.get(), &c, nullptr);
  // What tells a usable layout from a refused one: a refusing factory leaves its planes null. RGB
  // is judged by its R plane, the other formats by Y, and the encode must succeed exactly when
  // that plane is set.
  const bool described =
      (cpp.format == brennic::tamsel::FrameFormat::kRgb ? cpp.r.data : cpp.y.data) != nullptr;
  EXPECT_EQ(ok, described) << reference.lastError();
  EXPECT_EQ(through.status, ok ? TAMSEL_OK : TAMSEL_BAD_DESCRIPTION);
  // Holds for refused layouts too, where both sides must be empty and the messages and log lines
  // must still agree.
  EXPECT_EQ(through.bytes, streamOf(reference));
  EXPECT_EQ(through.error, reference.lastError());
  EXPECT_EQ(through.log, referenceLog);
}

INSTANTIATE_TEST_SUITE_P(Table, Factories, ::testing::ValuesIn(factoryCases()),
                         caseName<FactoryCase>);

TEST(COptions, DefaultsAreEncodeOptionsDefaultsAndEveryFieldReachesTheEncode) {
  const tamsel_options c = tamsel_default_options();
  const EncodeOptions cpp;
  EXPECT_EQ(c.quality, cpp.quality);
  EXPECT_EQ(c.accurate_dct != 0, cpp.accurateDct);
  EXPECT_EQ(c.optimize_huffman != 0, cpp.optimizeHuffman);
  EXPECT_EQ(c.restart_rows, cpp.restartRows);
  EXPECT_EQ(c.icc_profile, cpp.iccProfile);
  EXPECT_EQ(c.icc_profile_size, cpp.iccProfileSize);
  EXPECT_EQ(c.exif, cpp.exif);
  EXPECT_EQ(c.exif_size, cpp.exifSize);
  EXPECT_EQ(c.app2, cpp.app2);
  EXPECT_EQ(c.app2_size, cpp.app2Size);
  EXPECT_EQ(c.threads, cpp.threads);
  EXPECT_EQ(static_cast<int>(c.subsampling), static_cast<int>(cpp.subsampling));

  const std::vector<uint8_t> yuv = yuvFrame(640, 480);
  // 70000 bytes do not fit one ICC chunk, which holds at most 65519, so the profile has to be
  // split in two. The three payloads differ in size and seed, so mixing up their fields would
  // change the stream.
  const std::vector<uint8_t> icc = noiseFrame(70000, 3), exif = noiseFrame(200, 4),
                             app2 = noiseFrame(90, 6);
  tamsel_options options = c;
  options.quality = 71;
  options.accurate_dct = 0;
  options.restart_rows = 3;
  options.icc_profile = icc.data();
  options.icc_profile_size = icc.size();
  options.exif = exif.data();
  options.exif_size = exif.size();
  options.app2 = app2.data();
  options.app2_size = app2.size();
  options.threads = 0;
  EncodeOptions same;
  same.quality = 71;
  same.accurateDct = false;
  same.restartRows = 3;
  same.iccProfile = icc.data();
  same.iccProfileSize = icc.size();
  same.exif = exif.data();
  same.exifSize = exif.size();
  same.app2 = app2.data();
  same.app2Size = app2.size();
  same.threads = 0;
  tamsel_frame frame = tamsel_frame_i420(yuv.data(), 640, 480);
  // The factories take no range, so it is set by hand on both frames; a range lost on the C side
  // would show up as different bytes.
  frame.range = TAMSEL_RANGE_LIMITED;
  Frame cppFrame = Frame::i420(yuv.data(), 640, 480);
  cppFrame.range = brennic::tamsel::SampleRange::kLimited;

  JpegEncoderHelper reference;
  ASSERT_TRUE(reference.compressFrame(cppFrame, same));
  const Encoder encoder = newEncoder();
  const CEncoded through = encodeThroughC(encoder.get(), &frame, &options);
  ASSERT_EQ(through.status, TAMSEL_OK) << through.error;
  EXPECT_EQ(through.bytes, streamOf(reference));
  // Counts optimize_huffman up from its default to 1 and compares the bytes each time. The same
  // two encoders serve all rounds, so a setting left over from the previous encode would show.
  for (tamsel_options optimised = options; optimised.optimize_huffman < 2;
       ++optimised.optimize_huffman) {
    EncodeOptions optimisedSame = same;
    optimisedSame.optimizeHuffman = optimised.optimize_huffman != 0;
    ASSERT_TRUE(reference.compressFrame(cppFrame, optimisedSame));
    EXPECT_EQ(encodeThroughC(encoder.get(), &frame, &optimised).bytes, streamOf(reference));
  }
}

// The stream stays the encoder's until its next encode, which a failure empties.
TEST(CEncoder, StreamStaysUntilTheNextEncode) {
  const std::vector<uint8_t> grey = greyFrame(kWidth, kHeight);
  const tamsel_frame frame = tamsel_frame_grey(grey.data(), kWidth, kHeight, 0);
  const Encoder encoder = newEncoder();
  // Before its first encode the encoder already has a message to read: an empty string, not null.
  EXPECT_STREQ(tamsel_last_error(encoder.get()), "");
  const void* stream = nullptr;
  size_t size = 0;
  ASSERT_EQ(tamsel_encode(encoder.get(), &frame, nullptr, &stream, &size), TAMSEL_OK);
  // Copied at once, because the encodes below write over the encoder's storage.
  const std::vector<uint8_t> first(static_cast<const uint8_t*>(stream),
                                   static_cast<const uint8_t*>(stream) + size);
  // Null for both outputs is allowed: the encode still runs and reports its status, it just hands
  // nothing back.
  EXPECT_EQ(tamsel_encode(encoder.get(), &frame, nullptr, nullptr, nullptr), TAMSEL_OK);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(stream),
                                 static_cast<const uint8_t*>(stream) + size),
            first)
      << "the same frame again, into the same storage";
  tamsel_frame bad = frame;
  // Only the pixel stride is spoiled, so the description is refused although its address and size
  // are good. The next encode must then give the first stream again and clear the message.
  bad.y.pixel_stride = 0;
  EXPECT_EQ(encodeThroughC(encoder.get(), &bad, nullptr).status, TAMSEL_BAD_DESCRIPTION);
  EXPECT_EQ(encodeThroughC(encoder.get(), &frame, nullptr).bytes, first);
  EXPECT_STREQ(tamsel_last_error(encoder.get()), "");
  takeLogLines();
}

// One misuse or failing call, and the status, message and lines it ends in.
struct FailureCase {
  const char* name;
  // Takes the encoder from the test instead of making one, so that the test can go on to use it
  // after the failure.
  std::function<CEncoded(tamsel_encoder*)> call;
  tamsel_status status;
  std::vector<LogLine> log;  // the first is the kept message, less libjpeg's newline
};
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

LogLine descriptionLine(const std::string& text) { return {6, false, "%s", text}; }

std::vector<FailureCase> failureCases() {
  // Captured by value below, so each closure owns its copy; the samples it points at are in
  // pixels(), which outlives the cases.
  const tamsel_frame grey = tamsel_frame_grey(pixels().data(), kWidth, kHeight, 0);
  return {
      {"NullFrame",
       [](tamsel_encoder* e) { return encodeThroughC(e, nullptr, nullptr); },
       TAMSEL_BAD_DESCRIPTION,
       {descriptionLine("Invalid call: the frame is null.")}},
      {"NullPlane",
       [](tamsel_encoder* e) {
         // The factory itself reports nothing for a null buffer. The failure appears only at the
         // encode, whose message names the first plane it misses.
         const tamsel_frame frame = tamsel_frame_i420(nullptr, kWidth, kHeight);
         return encodeThroughC(e, &frame, nullptr);
       },
       TAMSEL_BAD_DESCRIPTION,
       {descriptionLine("Invalid frame: the Y plane is null.")}},
      {"UnknownFormat",
       [=](tamsel_encoder* e) {
         tamsel_frame frame = grey;
         // The C field holds a plain number, so a value outside the known formats can reach the
         // encoder, which must refuse it and name it in the message.
         frame.format = 77;
         return encodeThroughC(e, &frame, nullptr);
       },
       TAMSEL_BAD_DESCRIPTION,
       {descriptionLine("Invalid frame: unknown format 77.")}},
      {"NegativeRestartRows",
       [=](tamsel_encoder* e) {
         tamsel_options options = tamsel_default_options();
         options.restart_rows = -2;
         return encodeThroughC(e, &grey, &options);
       },
       TAMSEL_BAD_DESCRIPTION,
       {descriptionLine("Invalid options: restartRows -2 is negative.")}},
      {"LibjpegError",
       [=](tamsel_encoder* e) {
         // Local to this closure, so it covers the failing encode only; the test's next encode on
         // the same encoder is expected to succeed.
         RawDataProbe probe;
         probe.failCall(1, JERR_BAD_BUFFER_MODE);
         return encodeThroughC(e, &grey, nullptr);
       },
       TAMSEL_LIBJPEG_ERROR,
       {libjpegErrorLine("Bogus buffer control mode")}},
      {"RefusedBatch",
       [=](tamsel_encoder* e) {
         RawDataProbe probe;
         // Here the encoder is expected to log two lines, its own and then libjpeg's. The first
         // one is the message that tamsel_last_error() must keep.
         probe.refuseWith(0);
         return encodeThroughC(e, &grey, nullptr);
       },
       TAMSEL_LIBJPEG_ERROR,
       {refusedBatchLine(), libjpegErrorLine("Application transferred too few scanlines")}},
  };
}

class CFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CFailures, EndInTheirStatusAndLeaveTheEncoderUsable) {
  const FailureCase& c = GetParam();
  const Encoder encoder = newEncoder();
  const CEncoded failed = c.call(encoder.get());
  EXPECT_EQ(failed.status, c.status);
  EXPECT_EQ(failed.bytes, std::vector<uint8_t>{});
  EXPECT_EQ(failed.log, c.log);
  std::string kept = c.log.front().text;
  // The newline is dropped only where there is one: libjpeg's lines end in it, while the
  // description lines do not.
  if (kept.back() == '\n') kept.pop_back();
  EXPECT_EQ(failed.error, kept);

  const std::vector<uint8_t> grey = greyFrame(kWidth, kHeight);
  const tamsel_frame frame = tamsel_frame_grey(grey.data(), kWidth, kHeight, 0);
  // A separate C++ encoder supplies the expected bytes, so the encoder that has just failed is
  // measured against one with no failure behind it.
  JpegEncoderHelper reference;
  ASSERT_TRUE(reference.compressFrame(Frame::grey(grey.data(), kWidth, kHeight)));
  const CEncoded next = encodeThroughC(encoder.get(), &frame, nullptr);
  EXPECT_EQ(next.status, TAMSEL_OK);
  EXPECT_EQ(next.bytes, streamOf(reference));
  // A success must also wipe the message that the failure left.
  EXPECT_EQ(next.error, "");
}

INSTANTIATE_TEST_SUITE_P(Calls, CFailures, ::testing::ValuesIn(failureCases()),
                         caseName<FailureCase>);

TEST(CFailures, NullEncoderIsRefusedWithoutALine) {
  const tamsel_frame frame = tamsel_frame_grey(pixels().data(), kWidth, kHeight, 0);
  // Goes through the same helper, so the outputs must be cleared even when there is no encoder.
  EXPECT_EQ(encodeThroughC(nullptr, &frame, nullptr).status, TAMSEL_BAD_DESCRIPTION);
  EXPECT_STREQ(tamsel_last_error(nullptr), "");
  // Nothing to compare here: with a null encoder these two calls only have to return.
  tamsel_set_log_sink(nullptr, nullptr, nullptr);
  tamsel_encoder_free(nullptr);
}

// Fails each heap allocation of a threaded encode in turn, the encoder's own
// included: every one ends in success with the right bytes or in a status,
// with no stream, no exception and nothing leaked.
TEST(CFailures, AllocationFailureAnywhereIsAStatus) {
  if (!AllocationFaults::available()) GTEST_SKIP() << "the allocator cannot be replaced here";
  const std::vector<uint8_t> yuv = noiseFrame(yuvLayout(640, 480).bytesRead);
  const tamsel_frame frame = tamsel_frame_i420(yuv.data(), 640, 480);
  tamsel_options options = tamsel_default_options();
  options.threads = 3;
  std::vector<uint8_t> expected;
  size_t allocations = 0;
  {
    // Allocations are numbered from 1, so 0 makes none fail and this pass only counts them. The
    // helper's own copies are counted too, so the highest numbers may lie beyond the library's
    // allocations; those rounds fail nothing and end in success.
    AllocationFaults counter(0, true);
    const Encoder encoder = newEncoder();
    expected = encodeThroughC(encoder.get(), &frame, &options).bytes;
    allocations = counter.allocations();
  }
  // Without a stream here, the comparisons below would have nothing to show.
  ASSERT_FALSE(expected.empty());
  size_t statuses = 0;
  for (size_t failing = 1; failing <= allocations; ++failing) {
    const long long heapBefore = liveHeapBytes();
    {
      // A plain pointer, because a null encoder is a permitted outcome that newEncoder() would
      // report as a failure, and because it has to be freed before the heap is measured.
      tamsel_encoder* encoder;
      tamsel_status status = TAMSEL_OK;
      const void* stream = nullptr;
      size_t size = 0;
      {  // only the library's calls: the test's own allocations come after
        AllocationFaults faults(failing, true);
        encoder = tamsel_encoder_new();
        if (encoder != nullptr) status = tamsel_encode(encoder, &frame, &options, &stream, &size);
      }
      SCOPED_TRACE("allocation " + std::to_string(failing));
      // The failure hit the creation of the encoder, so there is nothing to ask for a message and
      // nothing to free.
      if (encoder == nullptr) continue;
      // An encode may get past a failed allocation, but then its stream must be the complete one.
      if (status == TAMSEL_OK) {
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(stream),
                                       static_cast<const uint8_t*>(stream) + size),
                  expected);
      } else {
        ++statuses;
        EXPECT_EQ(status, TAMSEL_OUT_OF_MEMORY) << tamsel_last_error(encoder);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_STRNE(tamsel_last_error(encoder), "");
        // The faults are over by now, so the same encoder must recover and give the full stream.
        EXPECT_EQ(encodeThroughC(encoder, &frame, &options).bytes, expected);
      }
      tamsel_encoder_free(encoder);
    }
    // Captured lines take heap memory of their own, so they are dropped before the count is
    // compared with the one from the start of the round.
    takeLogLines();
    EXPECT_EQ(liveHeapBytes(), heapBefore) << "leak after failing allocation " << failing;
  }
  // Guards the loop itself: if the faults never reached an encode, each round would succeed and
  // prove nothing.
  EXPECT_GE(statuses, 2u);
}

// A C sink gets the lines as the C++ one does, and a null sink gives them back.
TEST(CLogSink, ReceivesTheLinesAndNullRestoresThePlatformCall) {
  std::vector<std::pair<int, std::string>> lines;
  // Captures nothing, so that it converts to the plain function pointer C needs; the vector it
  // fills arrives through `context` instead.
  const tamsel_log_sink sink = [](void* context, int priority, const char* line) {
    static_cast<std::vector<std::pair<int, std::string>>*>(context)->emplace_back(priority, line);
  };
  const Encoder encoder = newEncoder();
  tamsel_set_log_sink(encoder.get(), sink, &lines);
  const std::vector<uint8_t> grey = greyFrame(kWidth, kHeight);
  const tamsel_frame frame = tamsel_frame_grey(grey.data(), kWidth, kHeight, 0);
  const CEncoded done = encodeThroughC(encoder.get(), &frame, nullptr);
  const CEncoded refused = encodeThroughC(encoder.get(), nullptr, nullptr);
  // With the sink in place the platform log must stay empty, for the success and for the refusal
  // alike.
  EXPECT_EQ(done.log, std::vector<LogLine>{});
  EXPECT_EQ(refused.log, std::vector<LogLine>{});
  // Built after the encode because the line reports the size of the stream.
  const std::string success =
      successLine(reportedFrameSize(kWidth, kHeight), kWidth, kHeight, done.bytes.size()).text;
  EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{
                       {4, success}, {6, "Invalid call: the frame is null."}}));

  // The sink is null but the context is not, to show that the sink alone decides. The next line
  // must go to the platform log, and `lines` must keep its two entries.
  tamsel_set_log_sink(encoder.get(), nullptr, &lines);
  EXPECT_EQ(encodeThroughC(encoder.get(), nullptr, nullptr).log,
            std::vector<LogLine>{descriptionLine("Invalid call: the frame is null.")});
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace tamsel_test
