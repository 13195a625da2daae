// compressFrame(): frames laid out as cameras and decoders hand them over,
// each written byte for byte as libjpeg writes the same samples, read only
// within the described planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

using brennic::tamsel::PixelOrder;
using brennic::tamsel::planeSize;
using brennic::tamsel::PlaneSize;
using brennic::tamsel::samplingOf;
using brennic::tamsel::Subsampling;

// Shared by testImage() and the placement helpers, so the samples generated and the space laid out
// for them come from one rule. For a 40x30 frame at 4:2:0, component 0 is 40x30 and components 1
// and 2 are 20x15.
PlaneSize sizeOf(FrameFormat format, int component, int width, int height) {
  return planeSize(samplingOf(format), component, width, height);
}

// The samples of every component, at the sizes they cover.
ReferenceImage testImage(int width, int height, FrameFormat format) {
  // Planes are appended in component order, so a plane's index in `planes` is its component
  // number, the number the placement helpers put first in their entries. For an RGB format
  // components 0, 1 and 2 stand for R, G and B.
  ReferenceImage image{width, height, {}, format};
  for (int c = 0; c < samplingOf(format).components; ++c) {
    const PlaneSize size = sizeOf(format, c, width, height);
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // The last argument is 7, 8 or 9 according to the component, so the planes are not generated
    // from identical arguments and a layout that exchanges two of them can show up as a different
    // stream.
    image.planes.push_back({w, h, greyFrame(w, h, 7 + c)});
  }
  return image;
}

// A layout: which buffers hold which planes, and the Frame that describes them.
struct Layout {
  // Serves as the key for layoutNamed() as well as the printed name, so it must be unique within
  // layouts().
  const char* name;
  FrameFormat format;
  // Returns one entry for each buffer, holding the planes inside it as component, offset of the
  // picture's first sample, row stride and pixel stride. The order of the buffers matters:
  // `describe` receives their base addresses by index, so NV12 finds luma at 0 and the chroma
  // pairs at 1.
  std::function<std::vector<BufferLayout>(int width, int height)> place;
  // The Frame through one of its builders; null: the frame the planes' places describe.
  std::function<Frame(const std::vector<const uint8_t*>& buffers, int width, int height)> describe;
};

// Planes in buffers of their own, rows `padding` bytes longer than the
// plane, bottom-up when `rowSign` is -1, samples `pixelStride` apart.
std::vector<BufferLayout> separatePlanes(FrameFormat format, int width, int height, int padding,
                                         int rowSign, int pixelStride) {
  // Padding, row sign and pixel stride apply to luma and chroma alike, so a pixel stride of 2
  // spreads the Y samples out as well.
  std::vector<BufferLayout> buffers;
  for (int c = 0; c < samplingOf(format).components; ++c) {
    const PlaneSize size = sizeOf(format, c, width, height);
    const ptrdiff_t stride = ptrdiff_t{size.width} * pixelStride + padding;
    // Bottom-up rows start at the last row in memory and step backwards. For a 24x16 luma plane
    // with 5 bytes of padding the stride is 29, so the first picture row lies at 15 * 29 = 435 and
    // the row stride is -29.
    const ptrdiff_t last = ptrdiff_t{size.height - 1} * stride;
    buffers.push_back({{c, rowSign < 0 ? last : 0, rowSign * stride, pixelStride}});
  }
  return buffers;
}

// Y, then the chroma planes, tightly packed in one buffer.
std::vector<BufferLayout> packedPlanes(FrameFormat format, int width, int height, bool crFirst) {
  // Exchanging the chroma order changes the component numbers, not the offsets. At 24x16 in 4:2:0
  // luma takes 384 bytes and a chroma plane 12 * 8 = 96, so the chroma planes begin at 384 and
  // 480; I420 puts Cb at 384, YV12 puts Cr there.
  const PlaneSize chroma = sizeOf(format, 1, width, height);
  const ptrdiff_t lumaSize = ptrdiff_t{width} * height;
  const ptrdiff_t chromaSize = ptrdiff_t{chroma.width} * chroma.height;
  const ptrdiff_t chromaStride = chroma.width;
  return {{{0, 0, width, 1},
           {crFirst ? 2 : 1, lumaSize, chromaStride, 1},
           {crFirst ? 1 : 2, lumaSize + chromaSize, chromaStride, 1}}};
}

// Two buffers: luma alone, and one holding both chroma components, which start one byte apart and
// advance two bytes a sample. The strides are real byte counts here; a caller that wants packed
// rows passes the row length, while the matching Frame builder is given 0 for it.
std::vector<BufferLayout> semiPlanar(ptrdiff_t lumaStride, ptrdiff_t chromaStride, bool crFirst) {
  return {{{0, 0, lumaStride, 1}},
          {{crFirst ? 2 : 1, 0, chromaStride, 2}, {crFirst ? 1 : 2, 1, chromaStride, 2}}};
}

// The bytes of a chroma pair row of semi-planar `format`.
ptrdiff_t pairRow(FrameFormat format, int width) { return 2 * sizeOf(format, 1, width, 1).width; }

// Packed 4:2:2 rows of `rowStride` bytes (0: packed), the byte offsets of
// Y0, Cb and Cr in each four-byte pair of pixels.
std::vector<BufferLayout> packedPairs(int width, int height, ptrdiff_t rowStride, int rowSign,
                                      int y, int cb, int cr) {
  // Two chroma samples and two luma samples make four bytes, so a packed row is twice the chroma
  // pair row: at width 24 there are 12 pairs, a pair row of 24 bytes and a stride of 48. An odd
  // width still occupies a whole last pair.
  const ptrdiff_t stride = rowStride != 0 ? rowStride : pairRow(FrameFormat::kYuv422, width) * 2;
  const ptrdiff_t top = rowSign < 0 ? ptrdiff_t{height - 1} * stride : 0;
  // The three planes interleave in one buffer: luma comes every second byte and each chroma
  // component every fourth. YUYV passes offsets 0, 1, 3; UYVY passes 1, 0, 2; YVYU passes 0, 3, 1.
  return {{{0, top + y, rowSign * stride, 2},
           {1, top + cb, rowSign * stride, 4},
           {2, top + cr, rowSign * stride, 4}}};
}

// Pixels of `pixelBytes` bytes, R, G and B at the offsets given.
std::vector<BufferLayout> packedPixels(int width, int height, int padding, int rowSign,
                                       int pixelBytes, int r, int g, int b) {
  // The colour offsets are added to the start of the top picture row. For bottom-up BGRA of 2x3
  // pixels with 5 bytes of padding, the stride is 2 * 4 + 5 = 13, the top row starts at 26, and R,
  // at offset 2, starts at 28 with a row stride of -13.
  const ptrdiff_t stride = ptrdiff_t{width} * pixelBytes + padding;
  const ptrdiff_t top = rowSign < 0 ? ptrdiff_t{height - 1} * stride : 0;
  return {{{0, top + r, rowSign * stride, pixelBytes},
           {1, top + g, rowSign * stride, pixelBytes},
           {2, top + b, rowSign * stride, pixelBytes}}};
}

// A layout described by its placed planes alone.
Layout placedLayout(const char* name, FrameFormat format,
                    std::function<std::vector<BufferLayout>(int, int)> place) {
  // The null `describe` makes placeFrame() keep the Frame derived from the placement. This suits
  // layouts that have padding, signs or pixel strides for which no builder is used here.
  return {name, format, place, nullptr};
}

// Packed pixels through Frame::rgb().
Layout rgbLayout(const char* name, PixelOrder order, int pixelBytes, int r, int g, int b) {
  // The offsets and `order` state the same thing twice and must agree, as kArgb does with 1, 2, 3.
  // The placement writes samples by the offsets and the builder finds them by the order, so a
  // mismatch yields a different stream. The lambdas capture by value because they outlive this
  // call.
  return {
      name, FrameFormat::kRgb,
      [=](int w, int h) { return packedPixels(w, h, 0, 1, pixelBytes, r, g, b); },
      [=](const auto& buffers, int w, int h) { return Frame::rgb(buffers[0], w, h, 0, order); }};
}

constexpr FrameFormat kGrey = FrameFormat::kGrey;
constexpr FrameFormat k420 = FrameFormat::kYuv420;
constexpr FrameFormat k422 = FrameFormat::kYuv422;
constexpr FrameFormat k440 = FrameFormat::kYuv440;
constexpr FrameFormat k444 = FrameFormat::kYuv444;
constexpr FrameFormat kRgb = FrameFormat::kRgb;

// The order of the entries is part of the contract: the limited-range test picks entries 3, 5 and
// 9 by index. Other tests look entries up by name, so a renamed entry must be renamed in their
// tables too. Where an entry has both functions, the strides in them have to match.
std::vector<Layout> layouts() {
  return {
      {"GreyPacked", kGrey, [](int w, int h) { return separatePlanes(kGrey, w, h, 0, 1, 1); },
       [](const auto& b, int w, int h) { return Frame::grey(b[0], w, h); }},
      {"GreyPaddedRows", kGrey, [](int w, int h) { return separatePlanes(kGrey, w, h, 13, 1, 1); },
       [](const auto& b, int w, int h) { return Frame::grey(b[0], w, h, w + 13); }},
      placedLayout("GreyBottomUp", kGrey,
                   [](int w, int h) { return separatePlanes(kGrey, w, h, 3, -1, 1); }),
      {"I420", k420, [](int w, int h) { return packedPlanes(k420, w, h, false); },
       [](const auto& b, int w, int h) { return Frame::i420(b[0], w, h); }},
      {"YV12", k420, [](int w, int h) { return packedPlanes(k420, w, h, true); },
       [](const auto& b, int w, int h) { return Frame::yv12(b[0], w, h); }},
      {"NV12", k420, [](int w, int) { return semiPlanar(w, pairRow(k420, w), false); },
       [](const auto& b, int w, int h) { return Frame::nv12(b[0], 0, b[1], 0, w, h); }},
      {"NV21PaddedRows", k420,
       [](int w, int) { return semiPlanar(w + 64, pairRow(k420, w) + 64, true); },
       [](const auto& b, int w, int h) {
         // These must be the strides used for the placement just above. At width 24 the luma
         // stride is 88 and the chroma pair row is 24 + 64 = 88 bytes as well.
         return Frame::nv21(b[0], w + 64, b[1], pairRow(k420, w) + 64, w, h);
       }},
      placedLayout("PlanesWithPaddedRows", k420,
                   [](int w, int h) { return separatePlanes(k420, w, h, 32, 1, 1); }),
      placedLayout("PlanesBottomUp", k420,
                   [](int w, int h) { return separatePlanes(k420, w, h, 5, -1, 1); }),
      placedLayout("ChromaPixelStrideTwo", k420,
                   [](int w, int h) { return separatePlanes(k420, w, h, 7, 1, 2); }),
      {"I422", k422, [](int w, int h) { return packedPlanes(k422, w, h, false); },
       [](const auto& b, int w, int h) { return Frame::i422(b[0], w, h); }},
      {"NV16", k422, [](int w, int) { return semiPlanar(w, pairRow(k422, w), false); },
       [](const auto& b, int w, int h) { return Frame::nv16(b[0], 0, b[1], 0, w, h); }},
      {"Yuyv", k422, [](int w, int h) { return packedPairs(w, h, 0, 1, 0, 1, 3); },
       [](const auto& b, int w, int h) { return Frame::yuyv(b[0], w, h); }},
      {"UyvyPaddedRows", k422,
       [](int w, int h) { return packedPairs(w, h, pairRow(k422, w) * 2 + 6, 1, 1, 0, 2); },
       [](const auto& b, int w, int h) {
         // Repeats the stride of the placement: at width 24 that is 24 * 2 + 6 = 54 bytes. The
         // padding is smaller than the four bytes of a pair times two, so rows do not start at a
         // multiple of the pair size.
         return Frame::uyvy(b[0], w, h, pairRow(k422, w) * 2 + 6);
       }},
      {"Yvyu", k422, [](int w, int h) { return packedPairs(w, h, 0, 1, 0, 3, 1); },
       [](const auto& b, int w, int h) { return Frame::yvyu(b[0], w, h); }},
      placedLayout(
          "YuyvBottomUp", k422,
          [](int w, int h) { return packedPairs(w, h, pairRow(k422, w) * 2 + 2, -1, 0, 1, 3); }),
      placedLayout("Planes422BottomUpStrideTwo", k422,
                   [](int w, int h) { return separatePlanes(k422, w, h, 3, -1, 2); }),
      placedLayout("Planes440", k440,
                   [](int w, int h) { return separatePlanes(k440, w, h, 0, 1, 1); }),
      placedLayout("Planes440BottomUp", k440,
                   [](int w, int h) { return separatePlanes(k440, w, h, 9, -1, 1); }),
      {"I444", k444, [](int w, int h) { return packedPlanes(k444, w, h, false); },
       [](const auto& b, int w, int h) { return Frame::i444(b[0], w, h); }},
      {"NV24PaddedRows", k444,
       [](int w, int) { return semiPlanar(w + 3, pairRow(k444, w) + 10, false); },
       [](const auto& b, int w, int h) {
         // In 4:4:4 there is a chroma pair for every pixel, so the pair row is twice the width: at
         // width 17 the strides are 20 for luma and 34 + 10 = 44 for chroma.
         return Frame::nv24(b[0], w + 3, b[1], pairRow(k444, w) + 10, w, h);
       }},
      rgbLayout("Rgb", PixelOrder::kRgb, 3, 0, 1, 2),
      rgbLayout("Bgr", PixelOrder::kBgr, 3, 2, 1, 0),
      rgbLayout("Rgba", PixelOrder::kRgba, 4, 0, 1, 2),
      rgbLayout("Bgra", PixelOrder::kBgra, 4, 2, 1, 0),
      rgbLayout("Argb", PixelOrder::kArgb, 4, 1, 2, 3),
      rgbLayout("Abgr", PixelOrder::kAbgr, 4, 3, 2, 1),
      placedLayout("BgraBottomUpPadded", kRgb,
                   [](int w, int h) { return packedPixels(w, h, 5, -1, 4, 2, 1, 0); }),
      placedLayout("ArgbBottomUp", kRgb,
                   [](int w, int h) { return packedPixels(w, h, 0, -1, 4, 1, 2, 3); }),
      placedLayout("RgbPaddedRows", kRgb,
                   [](int w, int h) { return packedPixels(w, h, 7, 1, 3, 0, 1, 2); }),
      placedLayout("PixelsInAnotherOrder", kRgb,
                   [](int w, int h) { return packedPixels(w, h, 0, 1, 4, 2, 0, 3); }),
      placedLayout("RgbPlanes", kRgb,
                   [](int w, int h) { return separatePlanes(kRgb, w, h, 4, 1, 1); }),
  };
}

// The layout's buffers, each flush against a guard page, holding `image`.
PlacedFrame placeFrame(const Layout& layout, const ReferenceImage& image, Flush flush) {
  // The support function allocates the buffers, writes the samples and derives a Frame from the
  // placement. The samples are in position before a builder is consulted, so the builder is
  // checked against bytes it had no part in placing.
  PlacedFrame placed =
      tamsel_support::placeFrame(layout.place(image.width, image.height), image, flush);
  if (layout.describe) {
    std::vector<const uint8_t*> bases;
    for (const auto& buffer : placed.buffers) bases.push_back(buffer->data());
    // Replaces the whole derived Frame, not just its planes. A test that changes a field such as
    // `range` therefore has to do so after this function returns.
    placed.frame = layout.describe(bases, image.width, image.height);
  }
  return placed;
}

struct LayoutCase {
  Layout layout;
  Size size;
};
// The layout name comes first and the size last, which keeps the printed names distinct as long as
// layout names are unique.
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
  const ReferenceImage image = testImage(size.width, size.height, layout.format);
  // Depends on the samples and the format alone, not on where they are placed, so one expected
  // stream serves both flush positions.
  const std::vector<uint8_t> expected =
      referenceStream(image, Subsampling::kFrame, ReferenceSettings{});
  for (Flush flush : {Flush::kLow, Flush::kHigh}) {
    PlacedFrame placed = placeFrame(layout, image, flush);
    // A new object for each position keeps the second pass from passing on a stream or buffer left
    // by the first.
    JpegEncoderHelper encoder;
    // Discards lines left from earlier work, so that the comparison below can demand exactly one
    // line, the success line of this call.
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
    // The sizes cover whole and partial MCUs. With the 16x16 MCU of 4:2:0, 64x32 and 1280x720
    // divide evenly, 24x16 is partial across, 17x11 and 33x7 are partial and odd both ways, and
    // the rest are smaller than one MCU, where nearly everything encoded is padding.
    for (Size size : {Size{64, 32}, Size{24, 16}, Size{17, 11}, Size{33, 7}, Size{1, 1}, Size{2, 1},
                      Size{1, 2}, Size{2, 3}, Size{1280, 720}}) {
      cases.push_back({layout, size});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLayouts, ::testing::ValuesIn(layoutCases()),
                         caseName<LayoutCase>);

// Each option against the libjpeg setting it maps to.
struct OptionCase {
  // `set` edits the options given to the encoder and `expect` edits the settings given to the
  // libjpeg reference. Both start from their defaults, so a case names only what it changes, and
  // the two functions must describe the same encode.
  const char* name;
  std::function<void(EncodeOptions&)> set;
  std::function<void(ReferenceSettings&)> expect;
};
const Layout& layoutNamed(const char* name) {
  // A function-local static is built on first use and lives until the process ends, so the
  // returned reference stays valid and does not depend on the order in which other globals are
  // initialised.
  static const std::vector<Layout> all = layouts();
  for (const Layout& layout : all) {
    if (std::strcmp(layout.name, name) == 0) return layout;
  }
  // A name absent from layouts() is a mistake in a test table; ending the process shows it at once
  // instead of silently testing another layout.
  std::abort();
}

// A format through one of its layouts, encoded at a sampling.
struct Encoding {
  // Must match the name of an entry in layouts() exactly, since layoutNamed() resolves it by
  // string comparison.
  const char* layout;
  Subsampling target;
};
std::ostream& operator<<(std::ostream& out, const Encoding& e) {
  // Indexed by the numeric value of Subsampling, so the strings must stay in the enum's order.
  // kFrame adds nothing to the name: I420 at its own sampling prints as I420, I444 at k422 as
  // I444To422.
  static const char* const kTargets[] = {"", "To444", "To422", "To440", "To420", "ToGrey"};
  return out << e.layout << kTargets[static_cast<int>(e.target)];
}
// One of each input kind and form: raw planes, packed pairs, libjpeg's
// downsampling of YUV, RGB in place, in scratch and to grey, grey from YUV.
const Encoding kEncodings[] = {
    {"GreyPacked", Subsampling::kFrame}, {"I420", Subsampling::kFrame},
    {"Yuyv", Subsampling::kFrame},       {"Planes440", Subsampling::kFrame},
    {"I444", Subsampling::k422},         {"Bgra", Subsampling::kFrame},
    {"Rgb", Subsampling::k444},          {"RgbPlanes", Subsampling::kGrey},
    {"NV16", Subsampling::kGrey},
};

// The encoding placed flush against guard pages, and the stream libjpeg
// writes for it with `settings`.
struct Prepared {
  // Owns the buffers its Frame points into, so it must stay alive until the encode has finished.
  PlacedFrame placed;
  std::vector<uint8_t> expected;
};
Prepared prepare(const Encoding& encoding, int width, int height,
                 const ReferenceSettings& settings) {
  const Layout& layout = layoutNamed(encoding.layout);
  const ReferenceImage image = testImage(width, height, layout.format);
  // Placed flush high only, so a read past the end of a buffer faults here; reads before the start
  // are left to the tests that go through both positions.
  return {placeFrame(layout, image, Flush::kHigh),
          referenceStream(image, encoding.target, settings)};
}

// An option with each encoding.
struct EncodedOption {
  OptionCase option;
  Encoding encoding;
};
std::ostream& operator<<(std::ostream& out, const EncodedOption& c) {
  return out << c.option.name << "_" << c.encoding;
}

// EncodeOptions takes a pointer and a size, so the bytes need an owner that outlives the option
// setter. A static vector gives that, and returns the same bytes to the setter and to the
// expectation.
const std::vector<uint8_t>& exifPayload() {
  static const std::vector<uint8_t> payload = noiseFrame(300, 5);
  return payload;
}
std::vector<uint8_t> withExifIdentifier(const std::vector<uint8_t>& payload) {
  // The six bytes that mark an APP1 segment as EXIF. With the 300-byte payload the segment content
  // comes to 306 bytes.
  static constexpr uint8_t kIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof kIdentifier + payload.size());
  std::memcpy(segment.data(), kIdentifier, sizeof kIdentifier);
  std::memcpy(segment.data() + sizeof kIdentifier, payload.data(), payload.size());
  return segment;
}
const std::vector<uint8_t>& iccProfile() {
  // At 65519 profile bytes a chunk, three chunks carry 196557 bytes and the fourth carries the
  // remaining 3443, so both full and short chunks are covered.
  static const std::vector<uint8_t> profile = noiseFrame(200000, 6);  // four chunks
  return profile;
}

class Options : public ::testing::TestWithParam<EncodedOption> {};

TEST_P(Options, MapToTheirLibjpegSettings) {
  const auto& [option, encoding] = GetParam();
  EncodeOptions options;
  option.set(options);
  // Comes after the option's own setter, so the encoding decides the sampling whatever the option
  // case did.
  options.subsampling = encoding.target;
  ReferenceSettings settings;
  option.expect(settings);
  // 95x61 is a multiple of 8 in neither direction, so options meet partial MCUs. At 4:2:0 it is 6
  // MCUs wide and 4 MCU rows high, enough for a restart marker to appear with restart intervals of
  // 2 and of 3 rows.
  const Prepared prepared = prepare(encoding, 95, 61, settings);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(prepared.placed.frame, options)) << encoder.lastError();
  EXPECT_EQ(streamOf(encoder), prepared.expected);
}

// Each case pairs a change to the options with the reference setting that must give the same
// bytes. The pairing is not always one to one: threads = 0 with no restart interval set is
// expected to produce a marker after each MCU row, because restart markers reset the DC prediction
// and so let strips be coded independently.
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
       // Passes the bare payload while the reference gets it with the identifier in front, so
       // equal streams mean the encoder added the six bytes itself.
       o.exif = exifPayload().data();
       o.exifSize = exifPayload().size();
     },
     [](ReferenceSettings& s) { s.exif = withExifIdentifier(exifPayload()); }},
    {"ExifWithItsIdentifier",
     [](EncodeOptions& o) {
       // Static because the options keep a raw pointer after this function returns. The
       // expectation is the same as in the case before, so an identifier already present must not
       // be written a second time.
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
       // The profile chunks and the raw payload both travel in APP2 segments. Setting both at once
       // pins their relative order to that of the reference, which neither option alone could
       // show.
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
       // Combines options that influence one another: the Huffman tables depend on the
       // coefficients left by the quality and on the DC differences, which restart intervals
       // reset.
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

std::vector<EncodedOption> optionCases() {
  std::vector<EncodedOption> cases;
  for (const OptionCase& option : kOptionCases) {
    for (const Encoding& encoding : kEncodings) cases.push_back({option, encoding});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, Options, ::testing::ValuesIn(optionCases()),
                         caseName<EncodedOption>);

// Frames large enough to split: the strips joined are libjpeg's stream with
// the same restart interval, for every input kind and form.
struct ThreadCase {
  Encoding encoding;
  int restartRows;
  bool optimizeHuffman;
};
std::ostream& operator<<(std::ostream& out, const ThreadCase& c) {
  return out << c.encoding << "_Restart" << c.restartRows
             << (c.optimizeHuffman ? "_Optimized" : "");
}

class Threads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threads, JoinToLibjpegsStreamWithTheRestartInterval) {
  const auto& [encoding, restartRows, optimizeHuffman] = GetParam();
  ReferenceSettings settings;
  // With several threads, a restart interval of 0 is expected to become one MCU row; an interval
  // the caller chose is expected to be kept.
  settings.restartRows = restartRows == 0 ? 1 : restartRows;
  settings.optimizeHuffman = optimizeHuffman;
  // 1283x725 leaves partial MCUs on both edges. At 4:2:0 it has 46 MCU rows, so an interval of 3
  // rows gives 16 intervals, the last one a single row. JPEG numbers restart markers 0 to 7 in a
  // cycle, so strips have to continue the count of the strips before them.
  const Prepared prepared = prepare(encoding, 1283, 725, settings);
  EncodeOptions options;
  options.subsampling = encoding.target;
  options.restartRows = restartRows;
  options.threads = 4;
  // libjpeg derives optimised tables from the whole image, so equality with its stream requires
  // the symbol counts of the strips to be combined before any strip is finally coded.
  options.optimizeHuffman = optimizeHuffman;
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(prepared.placed.frame, options)) << encoder.lastError();
  EXPECT_EQ(streamOf(encoder), prepared.expected);
}

std::vector<ThreadCase> threadCases() {
  std::vector<ThreadCase> cases;
  for (const Encoding& encoding : kEncodings) {
    // 0 leaves the interval to the encoder and 3 is a caller's choice that does not divide the 46
    // MCU rows of 4:2:0 evenly.
    for (const int restartRows : {0, 3}) {
      for (const bool optimizeHuffman : {false, true})
        cases.push_back({encoding, restartRows, optimizeHuffman});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, Threads, ::testing::ValuesIn(threadCases()), caseName<ThreadCase>);

// Every sampling a format may be encoded at, in both ranges for YUV.
struct TargetCase {
  Encoding encoding;
  SampleRange range;
  Size size;
};
std::ostream& operator<<(std::ostream& out, const TargetCase& c) {
  out << c.encoding << (c.range == SampleRange::kLimited ? "Limited" : "") << "_";
  PrintTo(c.size, &out);
  return out;
}

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, AreLibjpegsOwnStreamForTheRule) {
  const auto& [encoding, range, size] = GetParam();
  const Layout& layout = layoutNamed(encoding.layout);
  const ReferenceImage image = testImage(size.width, size.height, layout.format);
  // Converts for the reference only. The encoder gets the original limited-range samples and must
  // do the conversion itself, with the same rounding, for the bytes to match.
  const ReferenceImage full = range == SampleRange::kLimited ? limitedToFull(image) : image;
  const std::vector<uint8_t> expected = referenceStream(full, encoding.target, ReferenceSettings{});
  for (Flush flush : {Flush::kLow, Flush::kHigh}) {
    PlacedFrame placed = placeFrame(layout, image, flush);
    // Set here because placeFrame() may have replaced the Frame with one from a builder.
    placed.frame.range = range;
    EncodeOptions options;
    options.subsampling = encoding.target;
    JpegEncoderHelper encoder;
    ASSERT_TRUE(encoder.compressFrame(placed.frame, options)) << encoder.lastError();
    EXPECT_EQ(streamOf(encoder), expected);
  }
}

std::vector<TargetCase> targetCases() {
  // Pairs each source with its own sampling or a coarser one, since a finer target is refused. The
  // layouts vary as well, so downsampling is also tried with padded rows, bottom-up rows,
  // interleaved chroma and unusual pixel orders.
  const std::vector<Encoding> encodings = {
      {"I444", Subsampling::k444},
      {"I444", Subsampling::k422},
      {"I444", Subsampling::k440},
      {"NV24PaddedRows", Subsampling::k420},
      {"I444", Subsampling::kGrey},
      {"Yuyv", Subsampling::k422},
      {"UyvyPaddedRows", Subsampling::k420},
      {"Planes422BottomUpStrideTwo", Subsampling::k420},
      {"Planes440BottomUp", Subsampling::k420},
      {"Planes440", Subsampling::kGrey},
      {"I420", Subsampling::k420},
      {"NV21PaddedRows", Subsampling::kGrey},
      {"GreyPacked", Subsampling::kGrey},
      {"Rgb", Subsampling::k444},
      {"Bgr", Subsampling::k422},
      {"Rgba", Subsampling::k440},
      {"Abgr", Subsampling::k420},
      {"ArgbBottomUp", Subsampling::kGrey},
      {"PixelsInAnotherOrder", Subsampling::k422},
  };
  std::vector<TargetCase> cases;
  for (const Encoding& encoding : encodings) {
    const bool rgb = layoutNamed(encoding.layout).format == FrameFormat::kRgb;
    for (const SampleRange range : {SampleRange::kFull, SampleRange::kLimited}) {
      // A limited-range RGB frame is refused as invalid, so there is no stream to compare.
      if (rgb && range == SampleRange::kLimited) continue;
      for (const Size size : {Size{1, 1}, Size{2, 1}, Size{1, 2}, Size{37, 23}, Size{66, 35}}) {
        cases.push_back({encoding, range, size});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Targets, ::testing::ValuesIn(targetCases()), caseName<TargetCase>);

// The segments every decoder looks for: EXIF in APP1 right after JFIF, the
// profile as ICC_PROFILE chunks that libjpeg's own reader reassembles.
TEST(Metadata, ExifAndIccProfileAreFoundWhereDecodersLook) {
  // The four APP2 names expected below follow from the 200000-byte profile at 65519 bytes a chunk;
  // a profile of another length would change the marker list.
  const ReferenceImage image = testImage(64, 48, k420);
  PlacedFrame placed = placeFrame(layoutNamed("I420"), image, Flush::kLow);
  EncodeOptions options;
  options.exif = exifPayload().data();
  options.exifSize = exifPayload().size();
  options.iccProfile = iccProfile().data();
  options.iccProfileSize = iccProfile().size();
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(placed.frame, options));
  const std::vector<uint8_t> stream = streamOf(encoder);

  const std::vector<Segment> segments = walkMarkers(stream.data(), stream.size());
  // rfind() with position 0 can match only at the start, so a result of 0 means the list begins
  // with this text. What follows the first DQT is left open.
  ASSERT_EQ(markerNames(segments).rfind("SOI APP0 APP1 APP2 APP2 APP2 APP2 DQT", 0), 0u)
      << markerNames(segments);
  // Index 2 is APP1: SOI is 0 and APP0 is 1. The assertion above has already established that
  // order, which makes the access valid.
  EXPECT_EQ(segments[2].payload, withExifIdentifier(exifPayload()));
  EXPECT_EQ(readIccProfile(stream.data(), stream.size()), iccProfile());
}

// Studio range to full range, against the conversion as defined (in doubles).
TEST(LimitedRange, IsConvertedBeforeEncoding) {
  const int width = 47, height = 30;
  ReferenceImage image = testImage(width, height, k420);
  const ReferenceImage converted = limitedToFull(image);
  // These are positions in layouts(), so inserting or removing an entry before them changes what
  // is tested. The last one has a pixel stride of 2 on luma too.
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
    // `c` is used for both Cb and Cr. The first two values are what the limited-range frame holds,
    // the last two what the full-range frame must hold to give the same stream.
    uint8_t y, c, fullY, fullC;
  };
  // Studio luma spans 219 steps from 16 and chroma 224 steps around 128. So 126 becomes (126 - 16)
  // * 255 / 219 = 128.08, hence 128, and 72 becomes 128 - 56 * 255 / 224 = 64.25, hence 64. Luma 0
  // and both values of 255 lie outside the studio range and are clamped.
  for (const Flat flat : {Flat{16, 16, 0, 0}, Flat{235, 240, 255, 255}, Flat{0, 128, 0, 128},
                          Flat{255, 255, 255, 255}, Flat{126, 72, 128, 64}}) {
    const std::vector<uint8_t> frame = uniformYuvFrame(32, 32, flat.y, flat.c, flat.c);
    const std::vector<uint8_t> full = uniformYuvFrame(32, 32, flat.fullY, flat.fullC, flat.fullC);
    Frame limited = Frame::i420(frame.data(), 32, 32);
    limited.range = SampleRange::kLimited;
    // The comparison is between two encodes by the same class, so it isolates the range
    // conversion; equality with libjpeg is checked elsewhere.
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
  // Receives copies of a valid 40x30 I420 frame and of default options, and may edit either or
  // replace the frame outright.
  std::function<void(Frame&, EncodeOptions&)> spoil;
  // Compared in full with both lastError() and the logged text, so a change of wording in the
  // encoder must be made here as well.
  const char* message;
};
std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.name; }

class BadDescriptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptions, FailWithOneLineNamingTheProblem) {
  const BadCase& bad = GetParam();
  const std::vector<uint8_t> pixels = yuvFrame(40, 30);
  const Frame good = Frame::i420(pixels.data(), 40, 30);
  JpegEncoderHelper encoder;
  // The object holds a good stream before the bad call. That gives the size check after the
  // failure its meaning, since the earlier stream has to be dropped, and supplies the bytes
  // expected at the end.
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

  // The same object must encode the good frame to the same bytes, and this success must also clear
  // the error text.
  ASSERT_TRUE(encoder.compressFrame(good));
  EXPECT_EQ(streamOf(encoder), expected);
  EXPECT_STREQ(encoder.lastError(), "");
}

// Eight bytes that cases pass with far larger sizes. The encoder has to refuse on the size alone,
// because reading that many bytes would leave the array.
const uint8_t kSomeBytes[8] = {};

// The numbers follow from the 40x30 frame: Y rows of 40 bytes, chroma planes of 15 rows of 20.
// Strides are judged by magnitude, so -19 is too short. Fifteen rows span 14 strides, and 14 *
// (PTRDIFF_MAX / 14 + 1) exceeds PTRDIFF_MAX by 7, the smallest stride to do so. The expected
// texts print 64-bit limits.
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
       // At a pixel stride of 2 a row of 20 samples reaches from its first to its last byte in 19
       // * 2 + 1 = 39 bytes, one more than this stride.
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
    {"UnknownSubsampling",
     [](Frame&, EncodeOptions& o) { o.subsampling = static_cast<Subsampling>(9); },
     "Invalid options: unknown subsampling 9."},
    {"FinerThan420", [](Frame&, EncodeOptions& o) { o.subsampling = Subsampling::k444; },
     "Invalid options: a 4:2:0 frame cannot be encoded at the finer sampling 4:4:4."},
    {"FinerVerticallyThan422",
     [](Frame& f, EncodeOptions& o) {
       f.format = FrameFormat::kYuv422;
       // In 4:2:2 chroma has as many rows as luma, and the chroma planes made for 4:2:0 at height
       // 30 have 15. Halving the height keeps the description within the buffer, so the sampling
       // is the one thing wrong: 4:4:0 needs chroma at full width.
       f.height = 15;
       o.subsampling = Subsampling::k440;
     },
     "Invalid options: a 4:2:2 frame cannot be encoded at the finer sampling 4:4:0."},
    {"ColourFromGrey",
     [](Frame& f, EncodeOptions& o) {
       // The chroma planes stay set, but the format says grey, so there is no colour to encode at
       // 4:2:0.
       f.format = FrameFormat::kGrey;
       o.subsampling = Subsampling::k420;
     },
     "Invalid options: a grey frame cannot be encoded at the finer sampling 4:2:0."},
    {"LimitedRangeRgb",
     [](Frame& f, EncodeOptions&) {
       // The luma plane doubles as pixel storage: 20 * 10 * 3 = 600 bytes fit in its 1200.
       f = Frame::rgb(f.y.data, 20, 10);
       f.range = SampleRange::kLimited;
     },
     "Invalid frame: RGB frames are full range; limited range is for YUV and grey frames."},
    {"UnknownPixelOrder",
     [](Frame& f, EncodeOptions&) {
       // A builder given arguments it cannot describe is expected to return a frame with null
       // planes, so the message names the first plane rather than the argument. The next cases
       // rely on the same rule with strides one byte short: 79 for 20 RGBA pixels of 80 bytes, 43
       // for 11 YUYV pairs of 44, and 41 for 21 NV16 chroma pairs of 42.
       f = Frame::rgb(f.y.data, 20, 10, 0, static_cast<PixelOrder>(99));
     },
     "Invalid frame: the R plane is null."},
    {"RgbRowsShorterThanThePixels",
     [](Frame& f, EncodeOptions&) { f = Frame::rgb(f.y.data, 20, 10, 79, PixelOrder::kRgba); },
     "Invalid frame: the R plane is null."},
    {"PackedPairRowsTooShort",
     [](Frame& f, EncodeOptions&) { f = Frame::yuyv(f.y.data, 21, 10, 43); },
     "Invalid frame: the Y plane is null."},
    {"Nv16ChromaRowsTooShort",
     [](Frame& f, EncodeOptions&) { f = Frame::nv16(f.y.data, 0, f.cb.data, 41, 41, 10); },
     "Invalid frame: the Y plane is null."},
    {"NullGreenPlane",
     [](Frame& f, EncodeOptions&) {
       f = Frame::rgb(f.y.data, 20, 10);
       f.g.data = nullptr;
     },
     "Invalid frame: the G plane is null."},
    {"ShortBlueRows",
     [](Frame& f, EncodeOptions&) {
       f = Frame::rgb(f.y.data, 20, 10, 0, PixelOrder::kBgr);
       // The row is measured from the plane's own first sample to its last, 19 * 3 + 1 = 58 bytes,
       // not as the 60 bytes of whole pixels, so 57 is the longest stride that is refused.
       f.b.rowStride = 57;
     },
     "Invalid frame: the B plane's row stride 57 is shorter than its row of 58 bytes."},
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
       // With the six identifier bytes this makes 65534, one more than a segment can carry.
       o.exifSize = 65528;
     },
     "Invalid options: an EXIF payload of 65528 bytes does not fit one APP1 segment (65533 bytes "
     "with its identifier)."},
    {"ExifSizeThatWrapsWithItsIdentifier",
     [](Frame&, EncodeOptions& o) {
       o.exif = kSomeBytes;
       // Adding the six identifier bytes to this size wraps around to exactly 0, so a limit tested
       // on the sum would let it through. The limit has to be applied to the payload size itself.
       o.exifSize = SIZE_MAX - 5;
     },
     "Invalid options: an EXIF payload of 18446744073709551610 bytes does not fit one APP1 "
     "segment (65533 bytes with its identifier)."},
    {"ExifSizeMax",
     [](Frame&, EncodeOptions& o) {
       o.exif = kSomeBytes;
       // Here the wrapped sum would be 5, a small and plausible length.
       o.exifSize = SIZE_MAX;
     },
     "Invalid options: an EXIF payload of 18446744073709551615 bytes does not fit one APP1 "
     "segment (65533 bytes with its identifier)."},
    {"App2BeyondOneSegment",
     [](Frame&, EncodeOptions& o) {
       o.app2 = kSomeBytes;
       // A segment's length field is 16 bits wide and counts its own two bytes, leaving 65533 for
       // the payload. Raw APP2 data gets no identifier, so this is one byte over.
       o.app2Size = 65534;
     },
     "Invalid options: an APP2 payload of 65534 bytes does not fit one segment (65533 bytes)."},
    {"IccBeyond255Chunks",
     [](Frame&, EncodeOptions& o) {
       o.iccProfile = kSomeBytes;
       // Chunks are numbered in a single byte, which caps them at 255. They hold 255 * 65519 =
       // 16707345 bytes together, and the one byte more would need a 256th.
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
  // The same value is refused for a YUV frame, so success here shows that the checks on chroma
  // planes depend on the format.
  grey.cb.pixelStride = 0;
  JpegEncoderHelper encoder;
  EXPECT_TRUE(encoder.compressFrame(grey)) << encoder.lastError();

  // The largest payload accepted: 65527 + 6 identifier bytes fill the 65533 available. One byte
  // more is the refused case in the table of bad descriptions.
  const std::vector<uint8_t> exif = noiseFrame(65527, 3);
  EncodeOptions options;
  options.exif = exif.data();
  options.exifSize = exif.size();
  ASSERT_TRUE(encoder.compressFrame(grey, options)) << encoder.lastError();
  const std::vector<uint8_t> stream = streamOf(encoder);
  const std::vector<Segment> segments = walkMarkers(stream.data(), stream.size());
  ASSERT_GE(segments.size(), 3u);
  // The length field includes its own two bytes, so the full segment reads 65533 + 2 = 65535, the
  // highest value the field can hold.
  EXPECT_EQ(segments[2].length, 65535u);
}

// The object moves with its stream; const objects read it.
TEST(EncoderObject, MovesWithItsStream) {
  const std::vector<uint8_t> pixels = yuvFrame(48, 32);
  JpegEncoderHelper first;
  ASSERT_TRUE(first.compressFrame(Frame::i420(pixels.data(), 48, 32)));
  const std::vector<uint8_t> expected = streamOf(first);
  // Remembered so that the move can be shown to hand over the buffer itself: a copy would hold
  // equal bytes at another address.
  const void* where = first.getCompressedImagePtr();

  JpegEncoderHelper second(std::move(first));
  const JpegEncoderHelper& readOnly = second;
  EXPECT_EQ(readOnly.getCompressedImagePtr(), where);
  EXPECT_EQ(streamOf(readOnly), expected);
  // The moved-from object must report an empty stream rather than a size that no longer has a
  // buffer behind it.
  EXPECT_EQ(first.getCompressedImageSize(), 0u);  // NOLINT(bugprone-use-after-move)

  JpegEncoderHelper third;
  third = std::move(second);
  EXPECT_EQ(streamOf(third), expected);
  // Encodes again through the object that was assigned to, which shows that the move carried over
  // a working encoder and not just its finished bytes.
  ASSERT_TRUE(third.compressFrame(Frame::i420(pixels.data(), 48, 32)));
  EXPECT_EQ(streamOf(third), expected);
  // Containers such as std::vector move their elements on growth without risk of losing them only
  // when the move constructor cannot throw, so this is part of what the class promises its users.
  static_assert(std::is_nothrow_move_constructible<JpegEncoderHelper>::value, "");
  static_assert(std::is_nothrow_move_assignable<JpegEncoderHelper>::value, "");
}

}  // namespace
}  // namespace tamsel_test
