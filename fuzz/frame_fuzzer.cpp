// libFuzzer target for compressFrame(): format, size, each plane's row stride
// (packed, padded, bottom-up, or any value, too short ones included) and
// pixel stride, chroma in planes of its own or interleaved in one buffer,
// sample range, and the options (quality, DCT, Huffman tables, restart
// interval, threads 1 and 2, ICC profile, EXIF, raw APP2). Every buffer is
// exactly as long as its samples and flush against an unreadable page. A
// description that the rules accept must give libjpeg's own stream byte for
// byte; any other must be refused with one error line; an allocation
// failure at an allocation the input picks must fail cleanly or not at all.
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
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::SampleRange;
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
// What one plane's buffer may take: 65500 rows at any 16-bit stride would map
// 2 GB. Larger strides are folded under it, so tall frames keep wide padding.
constexpr ptrdiff_t kPlaneBytesBudget = ptrdiff_t{32} << 20;
constexpr size_t kMaxSegmentPayload = 65533;
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
const int kOddDimensions[] = {0, -1, 65500, 65501, INT_MAX, INT_MIN};
const int kOddQualities[] = {INT_MIN, -1, 0, 101, 1000, INT_MAX};

// One plane's strides as the input picks them, and whether they are acceptable.
struct Strides {
  ptrdiff_t described;  // the Frame's row stride: 0 means tightly packed
  ptrdiff_t row;        // where the rows lie
  int pixel;
  ptrdiff_t gap;  // interleaved chroma: the second plane's bytes after the first's
  bool valid;
};

// The bytes from a row's first sample to its last.
ptrdiff_t rowSpan(int samples, int pixelStride) { return ptrdiff_t{samples - 1} * pixelStride + 1; }

// `paired`: two planes interleaved in each row, the second `gap` bytes on.
Strides pickStrides(FuzzInput& input, int samples, int rows, bool paired) {
  const uint8_t mode = input.byte();
  const uint8_t pixelByte = input.byte();
  Strides strides{};
  // High bit: any pixel stride, zero and negative ones included; interleaved
  // planes need 2 at least, to lie side by side.
  strides.pixel = pixelByte & 0x80 ? static_cast<int8_t>(pixelByte) : 1 + pixelByte % 3;
  if (paired && strides.pixel == 1) strides.pixel = 2;
  strides.gap = paired && strides.pixel >= 2 ? 1 + input.byte() % (strides.pixel - 1) : 0;
  // What the plane's own row needs, and what the buffer's row needs.
  const ptrdiff_t span = strides.pixel >= 1 ? rowSpan(samples, strides.pixel) : 1;
  const ptrdiff_t reach = span + strides.gap;
  const ptrdiff_t padding = mode >> 2;
  switch (mode & 3) {
    case 0:
      strides.described = 0;
      break;
    case 1:
      strides.described = reach + padding;
      break;
    case 2:
      strides.described = -(reach + padding);  // bottom-up
      break;
    default:
      strides.described = static_cast<int16_t>(input.word());
      break;
  }
  ptrdiff_t magnitude = strides.described < 0 ? -strides.described : strides.described;
  // Long enough for the plane but not for its partner's samples beside it:
  // acceptable, but not a layout that holds both planes.
  if (magnitude >= span && magnitude < reach) {
    strides.described = strides.described < 0 ? -reach : reach;
    magnitude = reach;
  }
  // Over the budget: folded into reach..most, sign and validity kept.
  const ptrdiff_t most = std::max(reach, kPlaneBytesBudget / rows);
  if (magnitude > most) {
    magnitude = reach + (magnitude - reach) % (most - reach + 1);
    strides.described = strides.described < 0 ? -magnitude : magnitude;
  }
  strides.valid = strides.pixel >= 1 && (strides.described == 0 || magnitude >= span);
  strides.row = strides.described != 0 ? strides.described : ptrdiff_t{samples} * strides.pixel;
  return strides;
}

// Where a plane at these strides starts in its buffer: bottom-up planes at their last row.
ptrdiff_t firstRowOffset(const Strides& strides, int rows) {
  return strides.row < 0 ? ptrdiff_t{rows - 1} * -strides.row : 0;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JpegEncoderHelper reused;
  FuzzInput input(data, size);
  const uint8_t frameFlags = input.byte();
  const uint8_t optionFlags = input.byte();
  const bool grey = input.bit(frameFlags, 0);
  const bool limited = input.bit(frameFlags, 1);
  const auto flush =
      input.bit(frameFlags, 2) ? tamsel_support::Flush::kLow : tamsel_support::Flush::kHigh;
  const bool sharedChroma = input.bit(frameFlags, 3);
  const bool fresh = input.bit(frameFlags, 4);
  const bool injectFailure = input.bit(frameFlags, 5);
  const bool oddSize = input.bit(frameFlags, 6);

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
  const uint8_t restartByte = input.byte();
  options.restartRows = restartByte == 0xFF ? -1 : restartByte % 5;
  const size_t failing = injectFailure ? 1 + input.byte() % kMostAllocations : 0;

  // The planes: Y, and Cb and Cr each in a buffer of its own or both in one,
  // interleaved at `gap` bytes in either order.
  const int components = grey ? 1 : 3;
  // A size that must be refused gets strides picked as for one sample.
  const int lumaWidth = sane ? width : 1, lumaHeight = sane ? height : 1;
  const int chromaWidth = (lumaWidth + 1) / 2, chromaHeight = (lumaHeight + 1) / 2;
  ReferenceImage image{width, height, {}};
  std::vector<BufferLayout> buffers;
  bool valid = sane;
  ptrdiff_t described[3] = {};
  const Strides luma = pickStrides(input, lumaWidth, lumaHeight, false);
  valid = valid && luma.valid;
  described[0] = luma.described;
  buffers.push_back({{0, firstRowOffset(luma, lumaHeight), luma.row, luma.pixel}});
  if (!grey && sharedChroma) {
    const bool crFirst = input.byte() & 1;
    const Strides pair = pickStrides(input, chromaWidth, chromaHeight, true);
    valid = valid && pair.valid;
    described[1] = described[2] = pair.described;
    const ptrdiff_t first = firstRowOffset(pair, chromaHeight);
    buffers.push_back({{crFirst ? 2 : 1, first, pair.row, pair.pixel},
                       {crFirst ? 1 : 2, first + pair.gap, pair.row, pair.pixel}});
  } else if (!grey) {
    for (int c = 1; c <= 2; ++c) {
      const Strides chroma = pickStrides(input, chromaWidth, chromaHeight, false);
      valid = valid && chroma.valid;
      described[c] = chroma.described;
      buffers.push_back({{c, firstRowOffset(chroma, chromaHeight), chroma.row, chroma.pixel}});
    }
  }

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

  // The samples, placed where the strides say; a description that must be
  // refused gets planes of one byte, so that any read of it faults.
  tamsel_support::PlacedFrame placed;
  if (valid) {
    for (int c = 0; c < components; ++c) {
      const int w = c == 0 ? width : chromaWidth, h = c == 0 ? height : chromaHeight;
      image.planes.push_back({w, h, input.fill(static_cast<size_t>(w) * h)});
      input.byte();  // each plane's samples start elsewhere in the input
    }
    placed = tamsel_support::placeFrame(buffers, image, flush);
    brennic::tamsel::Plane* planes[] = {&placed.frame.y, &placed.frame.cb, &placed.frame.cr};
    for (int c = 0; c < components; ++c) planes[c]->rowStride = described[c];
  } else {
    placed.frame.format =
        grey ? brennic::tamsel::FrameFormat::kGrey : brennic::tamsel::FrameFormat::kYuv420;
    placed.frame.width = width;
    placed.frame.height = height;
    brennic::tamsel::Plane* planes[] = {&placed.frame.y, &placed.frame.cb, &placed.frame.cr};
    for (const BufferLayout& buffer : buffers) {
      placed.buffers.push_back(std::make_unique<tamsel_support::GuardedBytes>(1, flush));
      for (const PlacedPlane& plane : buffer) {
        *planes[plane.component] = {placed.buffers.back()->data(), described[plane.component],
                                    plane.pixelStride};
      }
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
        limited ? tamsel_support::limitedToFull(image) : image, settings);
  }

  std::unique_ptr<JpegEncoderHelper> own;
  if (fresh) own = std::make_unique<JpegEncoderHelper>();
  JpegEncoderHelper& encoder = fresh ? *own : reused;
  tamsel_fuzz::resetLogCounts();
  const auto [outcome, struck] =
      tamsel_fuzz::attemptFailing(failing, [&] { return encoder.compressFrame(frame, options); });
  if (outcome == tamsel_fuzz::Outcome::kRefused) {
    const tamsel_fuzz::LogCounts lines = tamsel_fuzz::logCounts();
    check(encoder.getCompressedImageSize() == 0, "a refused frame left a stream");
    check(lines.errors == 1 && lines.others == 0, "a refused frame logged other than one error");
    check(encoder.lastError()[0] != '\0', "a refused frame left no lastError()");
    check(!valid || struck, "a good frame was refused");
  }
  if (outcome != tamsel_fuzz::Outcome::kDone) {
    if (!valid || !struck) return 0;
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
