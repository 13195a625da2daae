// compressFrame(): frames laid out as cameras and decoders hand them over,
// each written byte for byte as libjpeg writes the same samples, read only
// within the described planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "encoding.h"
#include "frames.h"
#include "guarded_bytes.h"
#include "jpeg_tools.h"
#include "placed_frames.h"
#include "test_cases.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::SampleRange;

// The samples of every component, at the sizes they cover.
ReferenceImage testImage(int width, int height, bool grey) {
  ReferenceImage image{width, height, {}};
  const int components = grey ? 1 : 3;
  for (int c = 0; c < components; ++c) {
    const int w = c == 0 ? width : (width + 1) / 2, h = c == 0 ? height : (height + 1) / 2;
    image.planes.push_back({w, h, greyFrame(w, h, 7 + c)});
  }
  return image;
}

// A layout: which buffers hold which planes, and the Frame that describes them.
struct Layout {
  const char* name;
  bool grey;
  std::function<std::vector<BufferLayout>(int width, int height)> place;
  // The Frame through one of its builders; null: the frame the planes' places describe.
  std::function<Frame(const std::vector<const uint8_t*>& buffers, int width, int height)> describe;
};

int chromaOf(int side) { return (side + 1) / 2; }

// Three planes in buffers of their own, rows `padding` samples longer than
// the plane, bottom-up when `rowSign` is -1, samples `pixelStride` apart.
std::vector<BufferLayout> separatePlanes(int width, int height, int padding, int rowSign,
                                         int pixelStride, bool grey) {
  std::vector<BufferLayout> buffers;
  for (int c = 0; c < (grey ? 1 : 3); ++c) {
    const int w = c == 0 ? width : chromaOf(width), h = c == 0 ? height : chromaOf(height);
    const ptrdiff_t stride = ptrdiff_t{w} * pixelStride + padding;
    const ptrdiff_t last = ptrdiff_t{h - 1} * stride;
    buffers.push_back({{c, rowSign < 0 ? last : 0, rowSign * stride, pixelStride}});
  }
  return buffers;
}

std::vector<BufferLayout> packedPlanes(int width, int height, bool crFirst) {
  const ptrdiff_t lumaSize = ptrdiff_t{width} * height;
  const ptrdiff_t chromaSize = ptrdiff_t{chromaOf(width)} * chromaOf(height);
  return {{{0, 0, width, 1},
           {crFirst ? 2 : 1, lumaSize, chromaOf(width), 1},
           {crFirst ? 1 : 2, lumaSize + chromaSize, chromaOf(width), 1}}};
}

std::vector<BufferLayout> semiPlanar(ptrdiff_t lumaStride, ptrdiff_t chromaStride, bool crFirst) {
  return {{{0, 0, lumaStride, 1}},
          {{crFirst ? 2 : 1, 0, chromaStride, 2}, {crFirst ? 1 : 2, 1, chromaStride, 2}}};
}

// A layout described by its placed planes alone.
Layout placedLayout(const char* name, bool grey,
                    std::function<std::vector<BufferLayout>(int, int)> place) {
  return {name, grey, place, nullptr};
}

std::vector<Layout> layouts() {
  return {
      {"GreyPacked", true, [](int w, int h) { return separatePlanes(w, h, 0, 1, 1, true); },
       [](const auto& b, int w, int h) { return Frame::grey(b[0], w, h); }},
      {"GreyPaddedRows", true, [](int w, int h) { return separatePlanes(w, h, 13, 1, 1, true); },
       [](const auto& b, int w, int h) { return Frame::grey(b[0], w, h, w + 13); }},
      placedLayout("GreyBottomUp", true,
                   [](int w, int h) { return separatePlanes(w, h, 3, -1, 1, true); }),
      {"I420", false, [](int w, int h) { return packedPlanes(w, h, false); },
       [](const auto& b, int w, int h) { return Frame::i420(b[0], w, h); }},
      {"YV12", false, [](int w, int h) { return packedPlanes(w, h, true); },
       [](const auto& b, int w, int h) { return Frame::yv12(b[0], w, h); }},
      {"NV12", false, [](int w, int) { return semiPlanar(w, 2 * chromaOf(w), false); },
       [](const auto& b, int w, int h) { return Frame::nv12(b[0], 0, b[1], 0, w, h); }},
      {"NV21PaddedRows", false,
       [](int w, int) { return semiPlanar(w + 64, 2 * chromaOf(w) + 64, true); },
       [](const auto& b, int w, int h) {
         return Frame::nv21(b[0], w + 64, b[1], 2 * chromaOf(w) + 64, w, h);
       }},
      placedLayout("PlanesWithPaddedRows", false,
                   [](int w, int h) { return separatePlanes(w, h, 32, 1, 1, false); }),
      placedLayout("PlanesBottomUp", false,
                   [](int w, int h) { return separatePlanes(w, h, 5, -1, 1, false); }),
      placedLayout("ChromaPixelStrideTwo", false,
                   [](int w, int h) { return separatePlanes(w, h, 7, 1, 2, false); }),
  };
}

// The layout's buffers, each flush against a guard page, holding `image`.
PlacedFrame placeFrame(const Layout& layout, const ReferenceImage& image, Flush flush) {
  PlacedFrame placed =
      tamsel_support::placeFrame(layout.place(image.width, image.height), image, flush);
  if (layout.describe) {
    std::vector<const uint8_t*> bases;
    for (const auto& buffer : placed.buffers) bases.push_back(buffer->data());
    placed.frame = layout.describe(bases, image.width, image.height);
  }
  return placed;
}

struct LayoutCase {
  Layout layout;
  Size size;
};
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
  out << c.layout.name << "_";
  PrintTo(c.size, &out);
  return out;
}

class FrameLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Flush low and flush high: a read before the first or after the last
// described byte of any plane faults, whatever the sign of its strides.
TEST_P(FrameLayouts, WriteLibjpegsStreamReadingOnlyThePlanes) {
  const auto& [layout, size] = GetParam();
  const ReferenceImage image = testImage(size.width, size.height, layout.grey);
  const std::vector<uint8_t> expected = referenceStream(image, ReferenceSettings{});
  for (Flush flush : {Flush::kLow, Flush::kHigh}) {
    PlacedFrame placed = placeFrame(layout, image, flush);
    JpegEncoderHelper encoder;
    takeLogLines();
    ASSERT_TRUE(encoder.compressFrame(placed.frame)) << encoder.lastError();
    EXPECT_EQ(streamOf(encoder), expected);
    EXPECT_STREQ(encoder.lastError(), "");
    EXPECT_EQ(takeLogLines(),
              std::vector<LogLine>{successLine(reportedFrameSize(size.width, size.height),
                                               size.width, size.height, expected.size())});
  }
}

std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  for (const Layout& layout : layouts()) {
    for (Size size : {Size{64, 32}, Size{24, 16}, Size{17, 11}, Size{33, 7}, Size{1, 1}, Size{2, 3},
                      Size{1280, 720}}) {
      cases.push_back({layout, size});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLayouts, ::testing::ValuesIn(layoutCases()),
                         caseName<LayoutCase>);

// Each option against the libjpeg setting it maps to.
struct OptionCase {
  const char* name;
  std::function<void(EncodeOptions&)> set;
  std::function<void(ReferenceSettings&)> expect;
};
// The option on a grey frame and on a YUV one.
struct KindedOption {
  OptionCase option;
  Kind kind;
};
std::ostream& operator<<(std::ostream& out, const KindedOption& c) {
  return out << c.option.name << c.kind;
}

const std::vector<uint8_t>& exifPayload() {
  static const std::vector<uint8_t> payload = noiseFrame(300, 5);
  return payload;
}
std::vector<uint8_t> withExifIdentifier(const std::vector<uint8_t>& payload) {
  static constexpr uint8_t kIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof kIdentifier + payload.size());
  std::memcpy(segment.data(), kIdentifier, sizeof kIdentifier);
  std::memcpy(segment.data() + sizeof kIdentifier, payload.data(), payload.size());
  return segment;
}
const std::vector<uint8_t>& iccProfile() {
  static const std::vector<uint8_t> profile = noiseFrame(200000, 6);  // four chunks
  return profile;
}

class Options : public ::testing::TestWithParam<KindedOption> {};

TEST_P(Options, MapToTheirLibjpegSettings) {
  const auto& [option, kind] = GetParam();
  const bool grey = isGrey(kind);
  const ReferenceImage image = testImage(95, 61, grey);
  PlacedFrame placed = placeFrame(layouts()[grey ? 0 : 3], image, Flush::kHigh);
  EncodeOptions options;
  option.set(options);
  ReferenceSettings settings;
  option.expect(settings);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(placed.frame, options)) << encoder.lastError();
  EXPECT_EQ(streamOf(encoder), referenceStream(image, settings));
}

const std::vector<OptionCase> kOptionCases = {
    {"Defaults", [](EncodeOptions&) {}, [](ReferenceSettings&) {}},
    {"FastDct", [](EncodeOptions& o) { o.accurateDct = false; },
     [](ReferenceSettings& s) { s.accurateDct = false; }},
    {"Quality40", [](EncodeOptions& o) { o.quality = 40; },
     [](ReferenceSettings& s) { s.quality = 40; }},
    {"OptimizedHuffman", [](EncodeOptions& o) { o.optimizeHuffman = true; },
     [](ReferenceSettings& s) { s.optimizeHuffman = true; }},
    {"RestartEveryTwoRows", [](EncodeOptions& o) { o.restartRows = 2; },
     [](ReferenceSettings& s) { s.restartRows = 2; }},
    {"ThreadsMarkEveryRow", [](EncodeOptions& o) { o.threads = 0; },
     [](ReferenceSettings& s) { s.restartRows = 1; }},
    {"ExifGetsItsIdentifier",
     [](EncodeOptions& o) {
       o.exif = exifPayload().data();
       o.exifSize = exifPayload().size();
     },
     [](ReferenceSettings& s) { s.exif = withExifIdentifier(exifPayload()); }},
    {"ExifWithItsIdentifier",
     [](EncodeOptions& o) {
       static const std::vector<uint8_t> segment = withExifIdentifier(exifPayload());
       o.exif = segment.data();
       o.exifSize = segment.size();
     },
     [](ReferenceSettings& s) { s.exif = withExifIdentifier(exifPayload()); }},
    {"IccProfileInChunks",
     [](EncodeOptions& o) {
       o.iccProfile = iccProfile().data();
       o.iccProfileSize = iccProfile().size();
     },
     [](ReferenceSettings& s) { s.iccProfile = iccProfile(); }},
    {"RawApp2AfterTheProfile",
     [](EncodeOptions& o) {
       o.iccProfile = iccProfile().data();
       o.iccProfileSize = iccProfile().size();
       o.app2 = exifPayload().data();
       o.app2Size = exifPayload().size();
     },
     [](ReferenceSettings& s) {
       s.iccProfile = iccProfile();
       s.rawApp2 = exifPayload();
     }},
    {"EverythingAtOnce",
     [](EncodeOptions& o) {
       o.quality = 80;
       o.optimizeHuffman = true;
       o.restartRows = 3;
       o.exif = exifPayload().data();
       o.exifSize = exifPayload().size();
       o.iccProfile = iccProfile().data();
       o.iccProfileSize = iccProfile().size();
     },
     [](ReferenceSettings& s) {
       s.quality = 80;
       s.optimizeHuffman = true;
       s.restartRows = 3;
       s.exif = withExifIdentifier(exifPayload());
       s.iccProfile = iccProfile();
     }},
};

std::vector<KindedOption> optionCases() {
  std::vector<KindedOption> cases;
  for (const OptionCase& option : kOptionCases) {
    for (const Kind kind : kKinds) cases.push_back({option, kind});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, Options, ::testing::ValuesIn(optionCases()), caseName<KindedOption>);

// The segments every decoder looks for: EXIF in APP1 right after JFIF, the
// profile as ICC_PROFILE chunks that libjpeg's own reader reassembles.
TEST(Metadata, ExifAndIccProfileAreFoundWhereDecodersLook) {
  const ReferenceImage image = testImage(64, 48, false);
  PlacedFrame placed = placeFrame(layouts()[3], image, Flush::kLow);
  EncodeOptions options;
  options.exif = exifPayload().data();
  options.exifSize = exifPayload().size();
  options.iccProfile = iccProfile().data();
  options.iccProfileSize = iccProfile().size();
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(placed.frame, options));
  const std::vector<uint8_t> stream = streamOf(encoder);

  const std::vector<Segment> segments = walkMarkers(stream.data(), stream.size());
  ASSERT_EQ(markerNames(segments).rfind("SOI APP0 APP1 APP2 APP2 APP2 APP2 DQT", 0), 0u)
      << markerNames(segments);
  EXPECT_EQ(segments[2].payload, withExifIdentifier(exifPayload()));
  EXPECT_EQ(readIccProfile(stream.data(), stream.size()), iccProfile());
}

// Studio range to full range, against the conversion as defined (in doubles).
TEST(LimitedRange, IsConvertedBeforeEncoding) {
  const int width = 47, height = 30;
  ReferenceImage image = testImage(width, height, false);
  const ReferenceImage converted = limitedToFull(image);
  for (int layout : {3, 5, 9}) {  // I420, NV12, chroma at pixel stride 2
    PlacedFrame placed = placeFrame(layouts()[layout], image, Flush::kHigh);
    placed.frame.range = SampleRange::kLimited;
    JpegEncoderHelper encoder;
    ASSERT_TRUE(encoder.compressFrame(placed.frame));
    EXPECT_EQ(streamOf(encoder), referenceStream(converted, ReferenceSettings{}))
        << layouts()[layout].name;
  }
}

TEST(LimitedRange, MapsTheStudioExtremesToTheFullOnes) {
  // One flat frame per pair: studio black, white, the chroma extremes and beyond.
  struct Flat {
    uint8_t y, c, fullY, fullC;
  };
  for (const Flat flat : {Flat{16, 16, 0, 0}, Flat{235, 240, 255, 255}, Flat{0, 128, 0, 128},
                          Flat{255, 255, 255, 255}, Flat{126, 72, 128, 64}}) {
    const std::vector<uint8_t> frame = uniformYuvFrame(32, 32, flat.y, flat.c, flat.c);
    const std::vector<uint8_t> full = uniformYuvFrame(32, 32, flat.fullY, flat.fullC, flat.fullC);
    Frame limited = Frame::i420(frame.data(), 32, 32);
    limited.range = SampleRange::kLimited;
    JpegEncoderHelper encoder, reference;
    ASSERT_TRUE(encoder.compressFrame(limited));
    ASSERT_TRUE(reference.compressFrame(Frame::i420(full.data(), 32, 32)));
    EXPECT_EQ(streamOf(encoder), streamOf(reference)) << int(flat.y) << "/" << int(flat.c);
  }
}

// A bad description fails with one line naming the problem, which
// lastError() repeats, and leaves the object usable.
struct BadCase {
  const char* name;
  std::function<void(Frame&, EncodeOptions&)> spoil;
  const char* message;
};
std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.name; }

class BadDescriptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptions, FailWithOneLineNamingTheProblem) {
  const BadCase& bad = GetParam();
  const std::vector<uint8_t> pixels = yuvFrame(40, 30);
  const Frame good = Frame::i420(pixels.data(), 40, 30);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(good));
  const std::vector<uint8_t> expected = streamOf(encoder);

  Frame frame = good;
  EncodeOptions options;
  bad.spoil(frame, options);
  takeLogLines();
  EXPECT_FALSE(encoder.compressFrame(frame, options));
  EXPECT_EQ(encoder.getCompressedImageSize(), 0u);
  EXPECT_STREQ(encoder.lastError(), bad.message);
  const std::vector<LogLine> log = takeLogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].priority, 6);
  EXPECT_EQ(log[0].text, bad.message);

  ASSERT_TRUE(encoder.compressFrame(good));
  EXPECT_EQ(streamOf(encoder), expected);
  EXPECT_STREQ(encoder.lastError(), "");
}

const uint8_t kSomeBytes[8] = {};

const std::vector<BadCase> kBadCases = {
    {"NullLuma", [](Frame& f, EncodeOptions&) { f.y.data = nullptr; },
     "Invalid frame: the Y plane is null."},
    {"NullCb", [](Frame& f, EncodeOptions&) { f.cb.data = nullptr; },
     "Invalid frame: the Cb plane is null."},
    {"NullCr", [](Frame& f, EncodeOptions&) { f.cr.data = nullptr; },
     "Invalid frame: the Cr plane is null."},
    {"NullFrameBuffer", [](Frame& f, EncodeOptions&) { f = Frame::i420(nullptr, 40, 30); },
     "Invalid frame: the Y plane is null."},
    {"NullChromaPairs",
     [](Frame& f, EncodeOptions&) { f = Frame::nv12(f.y.data, 0, nullptr, 0, 40, 30); },
     "Invalid frame: the Cb plane is null."},
    {"ZeroWidth", [](Frame& f, EncodeOptions&) { f.width = 0; },
     "Invalid frame: size 0x30 is outside 1..65500."},
    {"NegativeHeight", [](Frame& f, EncodeOptions&) { f.height = -30; },
     "Invalid frame: size 40x-30 is outside 1..65500."},
    {"TooWide", [](Frame& f, EncodeOptions&) { f.width = 65501; },
     "Invalid frame: size 65501x30 is outside 1..65500."},
    {"ShortLumaRows", [](Frame& f, EncodeOptions&) { f.y.rowStride = 39; },
     "Invalid frame: the Y plane's row stride 39 is shorter than its row of 40 bytes."},
    {"ShortBottomUpRows", [](Frame& f, EncodeOptions&) { f.cr.rowStride = -19; },
     "Invalid frame: the Cr plane's row stride -19 is shorter than its row of 20 bytes."},
    {"ShortInterleavedRows",
     [](Frame& f, EncodeOptions&) {
       f.cb = {f.cb.data, 38, 2};
     },
     "Invalid frame: the Cb plane's row stride 38 is shorter than its row of 39 bytes."},
    {"MostNegativeRowStride", [](Frame& f, EncodeOptions&) { f.y.rowStride = PTRDIFF_MIN; },
     "Invalid frame: the Y plane's 30 rows at row stride -9223372036854775808 span more bytes "
     "than an address range holds."},
    {"LargestRowStride", [](Frame& f, EncodeOptions&) { f.cb.rowStride = PTRDIFF_MAX; },
     "Invalid frame: the Cb plane's 15 rows at row stride 9223372036854775807 span more bytes "
     "than an address range holds."},
    {"RowStrideWhoseExtentJustOverflows",
     [](Frame& f, EncodeOptions&) { f.cr.rowStride = PTRDIFF_MAX / 14 + 1; },
     "Invalid frame: the Cr plane's 15 rows at row stride 658812288346769701 span more bytes "
     "than an address range holds."},
    {"ZeroPixelStride", [](Frame& f, EncodeOptions&) { f.cb.pixelStride = 0; },
     "Invalid frame: the Cb plane's pixel stride 0 is below 1."},
    {"UnknownFormat", [](Frame& f, EncodeOptions&) { f.format = static_cast<FrameFormat>(7); },
     "Invalid frame: unknown format 7."},
    {"UnknownRange", [](Frame& f, EncodeOptions&) { f.range = static_cast<SampleRange>(2); },
     "Invalid frame: unknown sample range 2."},
    {"NegativeRestartRows", [](Frame&, EncodeOptions& o) { o.restartRows = -1; },
     "Invalid options: restartRows -1 is negative."},
    {"NegativeThreads", [](Frame&, EncodeOptions& o) { o.threads = -2; },
     "Invalid options: threads -2 is negative."},
    {"ExifWithoutData", [](Frame&, EncodeOptions& o) { o.exifSize = 5; },
     "Invalid options: exif is null but its size is 5."},
    {"IccWithoutData", [](Frame&, EncodeOptions& o) { o.iccProfileSize = 9; },
     "Invalid options: iccProfile is null but its size is 9."},
    {"ExifBeyondOneSegment",
     [](Frame&, EncodeOptions& o) {
       o.exif = kSomeBytes;  // refused by its size before anything is read
       o.exifSize = 65528;
     },
     "Invalid options: an EXIF payload of 65528 bytes does not fit one APP1 segment (65533 bytes "
     "with its identifier)."},
    {"ExifSizeThatWrapsWithItsIdentifier",
     [](Frame&, EncodeOptions& o) {
       o.exif = kSomeBytes;
       o.exifSize = SIZE_MAX - 5;
     },
     "Invalid options: an EXIF payload of 18446744073709551610 bytes does not fit one APP1 "
     "segment (65533 bytes with its identifier)."},
    {"ExifSizeMax",
     [](Frame&, EncodeOptions& o) {
       o.exif = kSomeBytes;
       o.exifSize = SIZE_MAX;
     },
     "Invalid options: an EXIF payload of 18446744073709551615 bytes does not fit one APP1 "
     "segment (65533 bytes with its identifier)."},
    {"App2BeyondOneSegment",
     [](Frame&, EncodeOptions& o) {
       o.app2 = kSomeBytes;
       o.app2Size = 65534;
     },
     "Invalid options: an APP2 payload of 65534 bytes does not fit one segment (65533 bytes)."},
    {"IccBeyond255Chunks",
     [](Frame&, EncodeOptions& o) {
       o.iccProfile = kSomeBytes;
       o.iccProfileSize = 255 * 65519 + 1;
     },
     "Invalid options: an ICC profile of 16707346 bytes needs more than 255 chunks of 65519 "
     "bytes."},
};

INSTANTIATE_TEST_SUITE_P(Table, BadDescriptions, ::testing::ValuesIn(kBadCases), caseName<BadCase>);

// What a description may leave out: a grey frame's chroma planes are never
// looked at, the largest EXIF payload and profile fit.
TEST(GoodDescriptions, AtTheirLimitsAreAccepted) {
  const std::vector<uint8_t> pixels = greyFrame(40, 30);
  Frame grey = Frame::grey(pixels.data(), 40, 30);
  grey.cb.pixelStride = 0;
  JpegEncoderHelper encoder;
  EXPECT_TRUE(encoder.compressFrame(grey)) << encoder.lastError();

  const std::vector<uint8_t> exif = noiseFrame(65527, 3);
  EncodeOptions options;
  options.exif = exif.data();
  options.exifSize = exif.size();
  ASSERT_TRUE(encoder.compressFrame(grey, options)) << encoder.lastError();
  const std::vector<uint8_t> stream = streamOf(encoder);
  const std::vector<Segment> segments = walkMarkers(stream.data(), stream.size());
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments[2].length, 65535u);
}

// The object moves with its stream; const objects read it.
TEST(EncoderObject, MovesWithItsStream) {
  const std::vector<uint8_t> pixels = yuvFrame(48, 32);
  JpegEncoderHelper first;
  ASSERT_TRUE(first.compressFrame(Frame::i420(pixels.data(), 48, 32)));
  const std::vector<uint8_t> expected = streamOf(first);
  const void* where = first.getCompressedImagePtr();

  JpegEncoderHelper second(std::move(first));
  const JpegEncoderHelper& readOnly = second;
  EXPECT_EQ(readOnly.getCompressedImagePtr(), where);
  EXPECT_EQ(streamOf(readOnly), expected);
  EXPECT_EQ(first.getCompressedImageSize(), 0u);  // NOLINT(bugprone-use-after-move)

  JpegEncoderHelper third;
  third = std::move(second);
  EXPECT_EQ(streamOf(third), expected);
  ASSERT_TRUE(third.compressFrame(Frame::i420(pixels.data(), 48, 32)));
  EXPECT_EQ(streamOf(third), expected);
  static_assert(std::is_nothrow_move_constructible<JpegEncoderHelper>::value, "");
  static_assert(std::is_nothrow_move_assignable<JpegEncoderHelper>::value, "");
}

}  // namespace
}  // namespace tamsel_test
