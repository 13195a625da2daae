// libFuzzer target for compressFrame(): every format (grey, YUV 4:2:0,
// 4:2:2, 4:4:0, 4:4:4, RGB, and an unknown value), its size, each buffer's
// row stride (packed, padded, bottom-up, or any value, too short ones
// included) and its planes' pixel strides, the planes in buffers of their
// own, two interleaved in one, or all in one as packed pixels (each RGB
// order, packed 4:2:2, orders libjpeg has none for, overlapping planes),
// every factory (Frame::rgb() with each pixel order and an unknown one),
// every subsampling target, sample range, and the options (quality, DCT,
// Huffman tables, restart interval, threads 1 and 2, ICC profile, EXIF, raw
// APP2). Every buffer is exactly as long as its samples and flush against
// an unreadable page. A description that the rules accept must give
// libjpeg's own stream of the samples it describes, byte for byte; any
// other must be refused with one error line; an allocation failure at an
// allocation the input picks must fail cleanly or not at all.
#include <tamsel/jpeg_encoder_helper.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "placed_frames.h"
#include "reference_encoder.h"

namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Plane;
using brennic::tamsel::planeSize;
using brennic::tamsel::PlaneSize;
using brennic::tamsel::SampleRange;
using brennic::tamsel::Sampling;
using brennic::tamsel::samplingOf;
using brennic::tamsel::Subsampling;
using tamsel_fuzz::check;
using tamsel_fuzz::FuzzInput;
using tamsel_support::BufferLayout;
using tamsel_support::PlacedPlane;
using tamsel_support::ReferenceImage;
using tamsel_support::ReferenceSettings;

constexpr int kSmallSide = 48;
constexpr int kMostAllocations = 64;  // two threads and metadata make more
constexpr int kLargeFrom = 370;       // 370 x 370 is over the pixels that strips need
constexpr int kLargeRange = 64;
constexpr int kMaxDimension = 65500;
// What one buffer's rows may take: 65500 rows at any 16-bit stride would map
// 2 GB. Larger strides are folded under it, so tall frames keep wide padding.
constexpr ptrdiff_t kPlaneBytesBudget = ptrdiff_t{32} << 20;
constexpr size_t kMaxSegmentPayload = 65533;
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
const int kOddDimensions[] = {0, -1, 65500, 65501, INT_MAX, INT_MIN};
const int kOddQualities[] = {INT_MIN, -1, 0, 101, 1000, INT_MAX};

constexpr auto kUnknownFormat = static_cast<FrameFormat>(99);
// Each format (RGB, with the most layouts, twice), and a value outside the list.
const FrameFormat kFormats[] = {FrameFormat::kGrey,   FrameFormat::kYuv420, FrameFormat::kYuv422,
                                FrameFormat::kYuv440, FrameFormat::kYuv444, FrameFormat::kRgb,
                                kUnknownFormat,       FrameFormat::kRgb};
constexpr auto kUnknownSubsampling = static_cast<Subsampling>(99);
// Each target, and a value outside the list.
const Subsampling kSubsamplings[] = {Subsampling::kFrame, Subsampling::k444,  Subsampling::k422,
                                     Subsampling::k440,   Subsampling::k420,  Subsampling::kGrey,
                                     kUnknownSubsampling, Subsampling::kFrame};

// Components 0, 1 and 2 in one buffer: each one's pixel stride, and its
// first sample's offset in the row's first pixel.
struct Packing {
  int pixel[3];
  ptrdiff_t offset[3];
};
const Packing kPackings[] = {
    {{3, 3, 3}, {0, 1, 2}},  // RGB
    {{3, 3, 3}, {2, 1, 0}},  // BGR
    {{4, 4, 4}, {0, 1, 2}},  // RGBA
    {{4, 4, 4}, {2, 1, 0}},  // BGRA
    {{4, 4, 4}, {1, 2, 3}},  // ARGB
    {{4, 4, 4}, {3, 2, 1}},  // ABGR
    {{4, 4, 4}, {2, 0, 3}},  // an order libjpeg has no name for
    {{2, 4, 4}, {0, 1, 3}},  // YUYV
    {{2, 4, 4}, {1, 0, 2}},  // UYVY
    {{2, 4, 4}, {0, 3, 1}},  // YVYU
};
constexpr int kRgbPackings = 6;  // the first ones, in PixelOrder's order
constexpr int kFirstPairPacking = 7;
constexpr auto kUnknownOrder = static_cast<PixelOrder>(99);

// One plane in a buffer: its pixel stride, and where its first sample lies
// from the start of the buffer's top row.
struct Member {
  int component;
  int pixel;
  ptrdiff_t offset;
};
// The planes of one buffer and the row stride that describes each of them.
struct PickedBuffer {
  std::vector<Member> members;
  ptrdiff_t described;  // the Frame's row stride: 0 means tightly packed
  ptrdiff_t packedRow;  // for a factory, the row it takes for 0; 0: each plane's own
};

// The bytes from a row's first sample to its last.
ptrdiff_t rowSpan(long long samples, int pixelStride) {
  return pixelStride >= 1 ? ptrdiff_t{samples - 1} * pixelStride + 1 : 1;
}

// High bit: any pixel stride, zero and negative ones included.
int pickPixelStride(uint8_t pick) { return pick & 0x80 ? static_cast<int8_t>(pick) : 1 + pick % 3; }

// 0, the `reach` its planes need plus padding either way up, or any 16-bit
// value; over the budget, folded into reach..most with its sign kept.
ptrdiff_t pickRowStride(FuzzInput& input, uint8_t mode, ptrdiff_t reach, long long rows) {
  const ptrdiff_t padding = mode >> 2;
  ptrdiff_t described = 0;
  switch (mode & 3) {
    case 0:
      break;
    case 1:
      described = reach + padding;
      break;
    case 2:
      described = -(reach + padding);  // bottom-up
      break;
    default:
      described = static_cast<int16_t>(input.word());
      break;
  }
  ptrdiff_t magnitude = described < 0 ? -described : described;
  const ptrdiff_t most = std::max(reach, kPlaneBytesBudget / static_cast<ptrdiff_t>(rows));
  if (magnitude > most) {
    magnitude = reach + (magnitude - reach) % (most - reach + 1);
    described = described < 0 ? -magnitude : magnitude;
  }
  return described;
}

// The planes of a width x height frame sampled as `sampling`.
struct Geometry {
  Sampling sampling;
  int width, height;
  PlaneSize plane(int component) const { return planeSize(sampling, component, width, height); }
  ptrdiff_t spanOf(const Member& member) const {
    return rowSpan(plane(member.component).width, member.pixel);
  }
  // The bytes a row of the buffer needs, from its first byte to its last sample.
  ptrdiff_t reachOf(const std::vector<Member>& members) const {
    ptrdiff_t reach = 1;
    for (const Member& m : members) reach = std::max(reach, m.offset + spanOf(m));
    return reach;
  }
  long long rowsOf(const std::vector<Member>& members) const {
    long long rows = 1;
    for (const Member& m : members) rows = std::max(rows, plane(m.component).height);
    return rows;
  }
};

PickedBuffer pickBuffer(FuzzInput& input, const Geometry& geometry, std::vector<Member> members,
                        uint8_t mode) {
  const ptrdiff_t described =
      pickRowStride(input, mode, geometry.reachOf(members), geometry.rowsOf(members));
  return PickedBuffer{std::move(members), described, 0};
}

// A plane alone in its buffer.
PickedBuffer pickAlone(FuzzInput& input, const Geometry& geometry, int component) {
  const uint8_t mode = input.byte();
  const int pixel = pickPixelStride(input.byte());
  return pickBuffer(input, geometry, {{component, pixel, 0}}, mode);
}

// Planes 1 and 2 in either order, the second `gap` bytes after the first.
PickedBuffer pickPair(FuzzInput& input, const Geometry& geometry) {
  const bool swapped = input.byte() & 1;
  const uint8_t mode = input.byte();
  int pixel = pickPixelStride(input.byte());
  if (pixel == 1) pixel = 2;  // interleaved planes lie side by side
  const ptrdiff_t gap = pixel >= 2 ? 1 + input.byte() % (pixel - 1) : 0;
  return pickBuffer(input, geometry, {{swapped ? 2 : 1, pixel, 0}, {swapped ? 1 : 2, pixel, gap}},
                    mode);
}

// Every plane in one buffer: a known packing, or any strides and offsets.
PickedBuffer pickShared(FuzzInput& input, const Geometry& geometry) {
  const uint8_t pick = input.byte();
  const Packing& packing = kPackings[pick % (sizeof kPackings / sizeof kPackings[0])];
  std::vector<Member> members;
  for (int c = 0; c < geometry.sampling.components; ++c) {
    if (pick & 0x80) {
      members.push_back({c, pickPixelStride(input.byte()), ptrdiff_t{input.byte() % 4}});
    } else {
      members.push_back({c, packing.pixel[c], packing.offset[c]});
    }
  }
  return pickBuffer(input, geometry, std::move(members), input.byte());
}

// Frame's factories, each for the layout it names.
enum class Factory {
  kGrey,
  kI420,
  kYv12,
  kI422,
  kI444,
  kNv12,
  kNv21,
  kNv16,
  kNv24,
  kYuyv,
  kUyvy,
  kYvyu,
  kRgb
};

// The factories of each format; 4:4:0 has none.
std::vector<Factory> factoriesOf(FrameFormat format) {
  switch (format) {
    case FrameFormat::kGrey:
      return {Factory::kGrey};
    case FrameFormat::kYuv420:
      return {Factory::kI420, Factory::kYv12, Factory::kNv12, Factory::kNv21};
    case FrameFormat::kYuv422:
      return {Factory::kYuyv, Factory::kUyvy, Factory::kYvyu, Factory::kI422, Factory::kNv16};
    case FrameFormat::kYuv444:
      return {Factory::kI444, Factory::kNv24};
    case FrameFormat::kRgb:
      return {Factory::kRgb};
    default:
      return {};
  }
}

// A frame as one of the factories takes it, the buffers in the order of
// its arguments.
struct FactoryPick {
  Factory factory;
  std::vector<PickedBuffer> buffers;
  PixelOrder order;  // for Frame::rgb()
};

// Every plane in one buffer, packed as `packing`; the factory takes rows of `packedRow` for 0.
PickedBuffer pickPacked(FuzzInput& input, const Geometry& geometry, const Packing& packing,
                        ptrdiff_t packedRow) {
  std::vector<Member> members;
  for (int c = 0; c < 3; ++c) members.push_back({c, packing.pixel[c], packing.offset[c]});
  PickedBuffer buffer = pickBuffer(input, geometry, std::move(members), input.byte());
  buffer.packedRow = packedRow;
  return buffer;
}

// Y, then the chroma planes in `order`, tightly packed in one buffer.
PickedBuffer packedPlanes(const Geometry& geometry, int first, int second) {
  const ptrdiff_t lumaBytes = ptrdiff_t{geometry.plane(0).width} * geometry.plane(0).height;
  const ptrdiff_t chromaBytes = ptrdiff_t{geometry.plane(1).width} * geometry.plane(1).height;
  return PickedBuffer{
      {{0, 1, 0}, {first, 1, lumaBytes}, {second, 1, lumaBytes + chromaBytes}}, 0, 0};
}

// A luma plane, and the chroma pairs in a buffer of their own, `first` first.
void pickSemiPlanar(FuzzInput& input, const Geometry& geometry, int first,
                    std::vector<PickedBuffer>& buffers) {
  const uint8_t lumaMode = input.byte();
  buffers.push_back(pickBuffer(input, geometry, {{0, 1, 0}}, lumaMode));
  const uint8_t chromaMode = input.byte();
  buffers.push_back(pickBuffer(input, geometry, {{first, 2, 0}, {3 - first, 2, 1}}, chromaMode));
  buffers.back().packedRow = 2 * static_cast<ptrdiff_t>(geometry.plane(1).width);
}

FactoryPick pickFactory(FuzzInput& input, const Geometry& geometry, FrameFormat format) {
  const uint8_t pick = input.byte();
  const std::vector<Factory> factories = factoriesOf(format);
  FactoryPick picked{factories[pick % factories.size()], {}, PixelOrder::kRgb};
  // Four bytes for each chroma sample of packed 4:2:2.
  const ptrdiff_t pairRow = 4 * static_cast<ptrdiff_t>(geometry.plane(1).width);
  switch (picked.factory) {
    case Factory::kGrey: {
      const uint8_t mode = input.byte();
      picked.buffers.push_back(pickBuffer(input, geometry, {{0, 1, 0}}, mode));
      break;
    }
    case Factory::kI420:
    case Factory::kI422:
    case Factory::kI444:
      picked.buffers.push_back(packedPlanes(geometry, 1, 2));
      break;
    case Factory::kYv12:
      picked.buffers.push_back(packedPlanes(geometry, 2, 1));
      break;
    case Factory::kNv12:
    case Factory::kNv16:
    case Factory::kNv24:
      pickSemiPlanar(input, geometry, 1, picked.buffers);
      break;
    case Factory::kNv21:
      pickSemiPlanar(input, geometry, 2, picked.buffers);
      break;
    case Factory::kYuyv:
    case Factory::kUyvy:
    case Factory::kYvyu: {
      const int packing =
          kFirstPairPacking + static_cast<int>(picked.factory) - static_cast<int>(Factory::kYuyv);
      picked.buffers.push_back(pickPacked(input, geometry, kPackings[packing], pairRow));
      break;
    }
    case Factory::kRgb: {
      const int index = pick % (kRgbPackings + 1);
      picked.order = index < kRgbPackings ? static_cast<PixelOrder>(index) : kUnknownOrder;
      const Packing& packing = kPackings[index % kRgbPackings];
      picked.buffers.push_back(
          pickPacked(input, geometry, packing, ptrdiff_t{geometry.width} * packing.pixel[0]));
      break;
    }
  }
  return picked;
}

// What the factory itself refuses: an unknown pixel order, a row stride
// shorter than the packed row.
bool factoryTakes(const FactoryPick& picked) {
  if (picked.order == kUnknownOrder) return false;
  for (const PickedBuffer& buffer : picked.buffers) {
    const ptrdiff_t magnitude = std::max(buffer.described, -buffer.described);
    if (magnitude != 0 && magnitude < buffer.packedRow) return false;
  }
  return true;
}

// Each plane of the buffer readable at its strides, as the library's rules say.
bool isAcceptable(const PickedBuffer& buffer, const Geometry& geometry) {
  const ptrdiff_t magnitude = buffer.described < 0 ? -buffer.described : buffer.described;
  for (const Member& m : buffer.members) {
    if (m.pixel < 1 || (magnitude != 0 && magnitude < geometry.spanOf(m))) return false;
  }
  return true;
}

// Where the buffer's planes lie: each at its strides, the lowest byte of
// any at offset 0.
BufferLayout layoutOf(const PickedBuffer& buffer, const Geometry& geometry) {
  BufferLayout layout;
  ptrdiff_t lowest = PTRDIFF_MAX;
  for (const Member& m : buffer.members) lowest = std::min(lowest, m.offset);
  for (const Member& m : buffer.members) {
    const PlaneSize size = geometry.plane(m.component);
    const ptrdiff_t packed =
        buffer.packedRow != 0 ? buffer.packedRow : ptrdiff_t{size.width} * m.pixel;
    const ptrdiff_t row = buffer.described != 0 ? buffer.described : packed;
    const ptrdiff_t top = row < 0 ? ptrdiff_t{size.height - 1} * -row : 0;
    layout.push_back({m.component, m.offset - lowest + top, row, m.pixel});
  }
  return layout;
}

// The samples the buffers hold where the frame's planes describe them:
// where planes overlap, the one placed last.
void readBack(const std::vector<BufferLayout>& layouts, tamsel_support::PlacedFrame& placed,
              ReferenceImage& image) {
  for (size_t i = 0; i < layouts.size(); ++i) {
    const uint8_t* base = placed.buffers[i]->data();
    for (const PlacedPlane& plane : layouts[i]) {
      tamsel_support::ReferencePlane& samples = image.planes[plane.component];
      for (int y = 0; y < samples.height; ++y) {
        for (int x = 0; x < samples.width; ++x) {
          samples.samples[static_cast<size_t>(y) * samples.width + x] =
              base[plane.offset + y * plane.rowStride + ptrdiff_t{x} * plane.pixelStride];
        }
      }
    }
  }
}

// Steps of the frame's samples per chroma sample, across and down.
int acrossStep(const Sampling& s) { return s.maxHorizontal() / s.horizontal[1]; }
int downStep(const Sampling& s) { return s.maxVertical() / s.vertical[1]; }

// Whether a frame sampled as `own` may be encoded at `target`: RGB at any,
// YUV at its own or coarser in both directions, luma alone from any.
bool mayEncodeAt(FrameFormat format, const Sampling& own, const Sampling& target) {
  if (format == FrameFormat::kRgb || target.components == 1) return true;
  return own.components == 3 && acrossStep(target) >= acrossStep(own) &&
         downStep(target) >= downStep(own);
}

struct Payload {
  std::vector<uint8_t> bytes;
  bool null = false;  // a null pointer with the size of `bytes`
};

Payload pickPayload(FuzzInput& input, uint8_t flags, int presentBit, size_t sizeScale) {
  Payload payload;
  if (!input.bit(flags, presentBit)) return payload;
  const size_t size = input.word() * sizeScale;
  payload.bytes = input.fill(size);
  payload.null = size != 0 && input.byte() == 0xFF;
  return payload;
}

void attach(const Payload& payload, const void** data, size_t* size) {
  *data = payload.null || payload.bytes.empty() ? nullptr : payload.bytes.data();
  *size = payload.bytes.size();
}

std::vector<uint8_t> streamOf(const JpegEncoderHelper& encoder) {
  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  return std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize());
}

// The frame's plane of `component` for its format.
Plane& planeOf(Frame& frame, int component) {
  Plane* planes[] = {&frame.y, &frame.cb, &frame.cr};
  Plane* rgbPlanes[] = {&frame.r, &frame.g, &frame.b};
  return *(frame.format == FrameFormat::kRgb ? rgbPlanes : planes)[component];
}

// The frame that the factory gives for the buffers at `firsts`, each the
// first byte of its top row.
Frame describeByFactory(const FactoryPick& picked, const std::vector<const uint8_t*>& firsts,
                        int width, int height) {
  const uint8_t* first = firsts[0];
  const ptrdiff_t stride = picked.buffers[0].described;
  const ptrdiff_t second = picked.buffers.size() > 1 ? picked.buffers[1].described : 0;
  switch (picked.factory) {
    case Factory::kGrey:
      return Frame::grey(first, width, height, stride);
    case Factory::kI420:
      return Frame::i420(first, width, height);
    case Factory::kYv12:
      return Frame::yv12(first, width, height);
    case Factory::kI422:
      return Frame::i422(first, width, height);
    case Factory::kI444:
      return Frame::i444(first, width, height);
    case Factory::kNv12:
      return Frame::nv12(first, stride, firsts[1], second, width, height);
    case Factory::kNv21:
      return Frame::nv21(first, stride, firsts[1], second, width, height);
    case Factory::kNv16:
      return Frame::nv16(first, stride, firsts[1], second, width, height);
    case Factory::kNv24:
      return Frame::nv24(first, stride, firsts[1], second, width, height);
    case Factory::kYuyv:
      return Frame::yuyv(first, width, height, stride);
    case Factory::kUyvy:
      return Frame::uyvy(first, width, height, stride);
    case Factory::kYvyu:
      return Frame::yvyu(first, width, height, stride);
    case Factory::kRgb:
      return Frame::rgb(first, width, height, stride, picked.order);
  }
  return Frame{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JpegEncoderHelper reused;
  FuzzInput input(data, size);
  const uint8_t frameFlags = input.byte();
  const uint8_t optionFlags = input.byte();
  const uint8_t layoutFlags = input.byte();
  const bool byFactory = input.bit(frameFlags, 0);
  const bool limited = input.bit(frameFlags, 1);
  const auto flush =
      input.bit(frameFlags, 2) ? tamsel_support::Flush::kLow : tamsel_support::Flush::kHigh;
  const bool paired = input.bit(frameFlags, 3);
  const bool fresh = input.bit(frameFlags, 4);
  const bool injectFailure = input.bit(frameFlags, 5);
  const bool oddSize = input.bit(frameFlags, 6);
  const FrameFormat format = kFormats[layoutFlags & 7];
  const Subsampling subsampling = kSubsamplings[layoutFlags >> 3 & 7];
  const bool shared = input.bit(layoutFlags, 6);

  // Large frames (for two threads: enough pixels for strips) or small, fast ones.
  const bool large = input.bit(frameFlags, 7) && input.bit(optionFlags, 7);
  int width = large ? kLargeFrom + input.word() % kLargeRange : 1 + input.word() % kSmallSide;
  int height = large ? kLargeFrom + input.word() % kLargeRange : 1 + input.word() % kSmallSide;
  if (oddSize) {
    const uint8_t pick = input.byte();
    (pick & 1 ? width : height) = kOddDimensions[(pick >> 1) % 6];
    (pick & 1 ? height : width) = 1 + (pick >> 4) % 4;
  }
  const bool sane = width >= 1 && height >= 1 && width <= kMaxDimension && height <= kMaxDimension;

  EncodeOptions options;
  const uint8_t qualityByte = input.byte();
  options.quality = qualityByte >= 0xF0 ? kOddQualities[qualityByte % 6] : qualityByte % 101;
  options.accurateDct = input.bit(optionFlags, 0);
  options.optimizeHuffman = input.bit(optionFlags, 1);
  options.threads = input.bit(optionFlags, 2) ? 2 : 1;
  options.subsampling = subsampling;
  const uint8_t restartByte = input.byte();
  options.restartRows = restartByte == 0xFF ? -1 : restartByte % 5;
  const size_t failing = injectFailure ? 1 + input.byte() % kMostAllocations : 0;

  // The planes' buffers. An unknown format gets planes picked as 4:2:0's,
  // a size that must be refused strides picked as for one pixel.
  const bool knownFormat = format != kUnknownFormat;
  const bool rgb = format == FrameFormat::kRgb;
  const Geometry geometry{samplingOf(knownFormat ? format : FrameFormat::kYuv420), sane ? width : 1,
                          sane ? height : 1};
  const int components = geometry.sampling.components;
  const bool factoryMade = byFactory && !factoriesOf(format).empty();
  std::vector<PickedBuffer> picked;
  FactoryPick factory{};
  bool valid = sane && knownFormat;
  if (factoryMade) {
    factory = pickFactory(input, geometry, format);
    picked = factory.buffers;
    valid = valid && factoryTakes(factory);
  } else if (shared) {
    picked.push_back(pickShared(input, geometry));
  } else {
    const bool pair = paired && components == 3;
    for (int c = 0; c < (pair ? 1 : components); ++c) {
      picked.push_back(pickAlone(input, geometry, c));
    }
    if (pair) picked.push_back(pickPair(input, geometry));
  }
  for (const PickedBuffer& buffer : picked) valid = valid && isAcceptable(buffer, geometry);
  valid = valid && subsampling != kUnknownSubsampling &&
          mayEncodeAt(format, geometry.sampling, samplingOf(format, subsampling)) &&
          !(rgb && limited);

  const uint8_t metadataFlags = input.byte();
  Payload exif = pickPayload(input, metadataFlags, 0, 1);
  if (input.bit(metadataFlags, 1) && !exif.bytes.empty()) {
    exif.bytes.insert(exif.bytes.begin(), kExifIdentifier,
                      kExifIdentifier + sizeof kExifIdentifier);
  }
  const Payload icc = pickPayload(input, metadataFlags, 2, 2);
  const Payload app2 = pickPayload(input, metadataFlags, 3, 1);
  // The APP1 segment as it must be written: the identifier first, added when missing.
  std::vector<uint8_t> exifSegment = exif.bytes;
  if (!exifSegment.empty() &&
      (exifSegment.size() < sizeof kExifIdentifier ||
       std::memcmp(exifSegment.data(), kExifIdentifier, sizeof kExifIdentifier) != 0)) {
    exifSegment.insert(exifSegment.begin(), kExifIdentifier,
                       kExifIdentifier + sizeof kExifIdentifier);
  }
  valid = valid && !exif.null && !icc.null && !app2.null &&
          exifSegment.size() <= kMaxSegmentPayload && app2.bytes.size() <= kMaxSegmentPayload &&
          options.restartRows >= 0;

  // The samples, placed where the strides say and read back from there
  // (where planes overlap, the one placed last holds the bytes); a
  // description that must be refused gets buffers of one byte, so that any
  // read of it faults.
  ReferenceImage image{width, height, {}, format};
  tamsel_support::PlacedFrame placed;
  if (valid) {
    for (int c = 0; c < components; ++c) {
      const PlaneSize plane = geometry.plane(c);
      const int w = static_cast<int>(plane.width), h = static_cast<int>(plane.height);
      image.planes.push_back({w, h, input.fill(static_cast<size_t>(w) * h)});
      input.byte();  // each plane's samples start elsewhere in the input
    }
    std::vector<BufferLayout> layouts;
    for (const PickedBuffer& buffer : picked) layouts.push_back(layoutOf(buffer, geometry));
    placed = tamsel_support::placeFrame(layouts, image, flush);
    readBack(layouts, placed, image);
    if (factoryMade) {
      std::vector<const uint8_t*> firsts;
      for (size_t i = 0; i < picked.size(); ++i) {
        firsts.push_back(placed.buffers[i]->data() + layouts[i][0].offset -
                         picked[i].members[0].offset);
      }
      placed.frame = describeByFactory(factory, firsts, width, height);
    } else {
      for (size_t i = 0; i < picked.size(); ++i) {
        for (const Member& m : picked[i].members) {
          planeOf(placed.frame, m.component).rowStride = picked[i].described;
        }
      }
    }
  } else {
    placed.frame.format = format;
    placed.frame.width = width;
    placed.frame.height = height;
    for (const PickedBuffer& buffer : picked) {
      placed.buffers.push_back(std::make_unique<tamsel_support::GuardedBytes>(1, flush));
      for (const Member& m : buffer.members) {
        planeOf(placed.frame, m.component) = {placed.buffers.back()->data(), buffer.described,
                                              m.pixel};
      }
    }
    if (factoryMade) {
      std::vector<const uint8_t*> firsts;
      for (const auto& buffer : placed.buffers) firsts.push_back(buffer->data());
      placed.frame = describeByFactory(factory, firsts, width, height);
    }
  }
  Frame& frame = placed.frame;
  frame.range = limited ? SampleRange::kLimited : SampleRange::kFull;
  attach(exif, &options.exif, &options.exifSize);
  attach(icc, &options.iccProfile, &options.iccProfileSize);
  attach(app2, &options.app2, &options.app2Size);

  std::vector<uint8_t> expected;
  if (valid) {
    ReferenceSettings settings;
    settings.quality = options.quality;
    settings.accurateDct = options.accurateDct;
    settings.optimizeHuffman = options.optimizeHuffman;
    // Any thread count but 1 writes the interval it encodes strips at.
    settings.restartRows =
        options.threads == 1 || options.restartRows != 0 ? options.restartRows : 1;
    settings.exif = exifSegment;
    settings.iccProfile = icc.bytes;
    settings.rawApp2 = app2.bytes;
    expected = tamsel_support::referenceStream(
        limited ? tamsel_support::limitedToFull(image) : image, subsampling, settings);
  }

  std::unique_ptr<JpegEncoderHelper> own;
  if (fresh) own = std::make_unique<JpegEncoderHelper>();
  JpegEncoderHelper& encoder = fresh ? *own : reused;
  tamsel_fuzz::resetLogCounts();
  const auto [outcome, struck] =
      tamsel_fuzz::attemptFailing(failing, [&] { return encoder.compressFrame(frame, options); });
  // libjpeg itself refuses some samples of a sound description (a
  // coefficient beyond baseline's range): the encoder must fail as cleanly.
  const bool libjpegRefuses = valid && expected.empty();
  if (outcome == tamsel_fuzz::Outcome::kRefused) {
    const tamsel_fuzz::LogCounts lines = tamsel_fuzz::logCounts();
    check(encoder.getCompressedImageSize() == 0, "a refused frame left a stream");
    check(lines.errors == 1 && lines.others == 0, "a refused frame logged other than one error");
    check(encoder.lastError()[0] != '\0', "a refused frame left no lastError()");
    check(!valid || struck || libjpegRefuses, "a good frame was refused");
  }
  check(!libjpegRefuses || outcome != tamsel_fuzz::Outcome::kDone,
        "a frame libjpeg refuses was encoded");
  if (outcome != tamsel_fuzz::Outcome::kDone) {
    if (!valid || !struck || libjpegRefuses) return 0;
    // The object survives the failure: the same call now succeeds.
    tamsel_fuzz::resetLogCounts();
    check(encoder.compressFrame(frame, options),
          "the call failed again without an injected failure");
  }
  check(valid, "a bad frame was encoded");
  const tamsel_fuzz::LogCounts lines = tamsel_fuzz::logCounts();
  check(lines.errors == 0, "a good frame logged an error");
  check(streamOf(encoder) == expected, "the stream differs from libjpeg's");
  return 0;
}
