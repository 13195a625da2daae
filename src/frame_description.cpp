/*
 * Decides whether a caller's frame and options can be encoded, and rewrites an accepted frame as
 * the list of planes the feeder walks. checkDescription runs the frame, sampling and options
 * checks in that order and stops at the first refusal, whose sentence is left in the caller's
 * buffer. The order matters, because the later checks compute with the format that checkFrame has
 * accepted by then. sourceOf repeats none of the checks, so it expects a frame that has passed
 * them. Both halves take plane geometry from the same small helpers, and nothing is kept between
 * calls.
 */
#include "frame_description.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

// Indexed by component number, in the order in which planeOf returns the planes.
constexpr const char* kYuvPlaneNames[] = {"Y", "Cb", "Cr"};
constexpr const char* kRgbPlaneNames[] = {"R", "G", "B"};

bool isRgb(const Frame& frame) { return frame.format == FrameFormat::kRgb; }

// Any index above 1 yields the last plane, so callers stay below the format's component count. A
// one-component frame reads `y` alone.
const Plane& planeOf(const Frame& frame, int component) {
  if (isRgb(frame)) return component == 0 ? frame.r : component == 1 ? frame.g : frame.b;
  return component == 0 ? frame.y : component == 1 ? frame.cb : frame.cr;
}

// Samples per row and rows of one component.
int64_t samplesPerRow(const Frame& frame, int component) {
  return planeSize(samplingOf(frame.format), component, frame.width, frame.height).width;
}
int64_t rowsOf(const Frame& frame, int component) {
  return planeSize(samplingOf(frame.format), component, frame.width, frame.height).height;
}

// Bytes from a row's first sample to its last, inclusive.
int64_t rowSpan(const Plane& plane, int64_t samples) {
  // The last sample adds one byte, not a whole pixel stride: 4 samples at stride 3 span (4 - 1) *
  // 3 + 1 = 10 bytes.
  return (samples - 1) * plane.pixelStride + 1;
}

// Whether (rows - 1) * stride + span bytes, a plane's extent, fit a ptrdiff_t,
// so that every row's offset can be computed.
bool fitsAddressRange(uint64_t stride, int64_t rows, int64_t span) {
  uint64_t extent = 0;
  // Each step is checked for overflow, since a wrapped extent could slip under the final limit.
  // Needs at least one row: with 0, rows - 1 would become a huge unsigned number.
  return !__builtin_mul_overflow(stride, static_cast<uint64_t>(rows - 1), &extent) &&
         !__builtin_add_overflow(extent, static_cast<uint64_t>(span), &extent) &&
         extent <= static_cast<uint64_t>(PTRDIFF_MAX);
}

ptrdiff_t rowStrideOf(const Plane& plane, int64_t samples) {
  // A row stride of 0 stands for packed rows: 640 samples at pixel stride 3 give 1920. A negative
  // stride is passed on unchanged, for rows that run towards lower addresses.
  return plane.rowStride != 0 ? plane.rowStride
                              : static_cast<ptrdiff_t>(samples * plane.pixelStride);
}

bool checkPlane(const Frame& frame, int component, char* message, size_t size) {
  const Plane& plane = planeOf(frame, component);
  const char* name = (isRgb(frame) ? kRgbPlaneNames : kYuvPlaneNames)[component];
  if (plane.data == nullptr) {
    std::snprintf(message, size, "Invalid frame: the %s plane is null.", name);
    return false;
  }
  // Comes before rowSpan, whose result is a row's extent only for a positive pixel stride.
  if (plane.pixelStride < 1) {
    std::snprintf(message, size, "Invalid frame: the %s plane's pixel stride %d is below 1.", name,
                  plane.pixelStride);
    return false;
  }
  const int64_t span = rowSpan(plane, samplesPerRow(frame, component));
  // Unsigned, so that the most negative stride has a magnitude too.
  const uint64_t stride = plane.rowStride < 0 ? 0 - static_cast<uint64_t>(plane.rowStride)
                                              : static_cast<uint64_t>(plane.rowStride);
  // Rows closer together than their span would overlap. With 640 samples at pixel stride 3 the
  // span is 1918, so strides of 1918 and -1920 pass and 1917 is refused. A stride of 0 is exempt
  // because it means packed rows.
  if (plane.rowStride != 0 && stride < static_cast<uint64_t>(span)) {
    std::snprintf(message, size,
                  "Invalid frame: the %s plane's row stride %td is shorter than its row of %lld "
                  "bytes.",
                  name, plane.rowStride, static_cast<long long>(span));
    return false;
  }
  const int64_t rows = rowsOf(frame, component);
  if (!fitsAddressRange(stride, rows, span)) {
    std::snprintf(message, size,
                  "Invalid frame: the %s plane's %lld rows at row stride %td span more bytes than "
                  "an address range holds.",
                  name, static_cast<long long>(rows), plane.rowStride);
    return false;
  }
  return true;
}

bool checkFrame(const Frame& frame, char* message, size_t size) {
  // The format may hold a number that is no enumerator; one without components is refused before a
  // plane is looked up by it.
  if (samplingOf(frame.format).components == 0) {
    std::snprintf(message, size, "Invalid frame: unknown format %d.",
                  static_cast<int>(frame.format));
    return false;
  }
  if (frame.range != SampleRange::kFull && frame.range != SampleRange::kLimited) {
    std::snprintf(message, size, "Invalid frame: unknown sample range %d.",
                  static_cast<int>(frame.range));
    return false;
  }
  if (isRgb(frame) && frame.range != SampleRange::kFull) {
    std::snprintf(message, size,
                  "Invalid frame: RGB frames are full range; limited range is for YUV and grey "
                  "frames.");
    return false;
  }
  if (frame.width < 1 || frame.width > kMaxDimension || frame.height < 1 ||
      frame.height > kMaxDimension) {
    std::snprintf(message, size, "Invalid frame: size %dx%d is outside 1..%d.", frame.width,
                  frame.height, kMaxDimension);
    return false;
  }
  // Format and dimensions are settled by now, and the plane sizes are computed from both. The
  // first bad plane ends the loop, so the message names the lowest-numbered one.
  for (int c = 0; c < samplingOf(frame.format).components; ++c) {
    if (!checkPlane(frame, c, message, size)) return false;
  }
  return true;
}

// A pointer and size pair: both or neither.
bool checkPayload(const char* name, const void* data, size_t bytes, char* message, size_t size) {
  // Only a size without data is refused; a non-null pointer with size 0 passes.
  if (data == nullptr && bytes != 0) {
    std::snprintf(message, size, "Invalid options: %s is null but its size is %zu.", name, bytes);
    return false;
  }
  return true;
}

bool checkOptions(const EncodeOptions& options, char* message, size_t size) {
  if (options.restartRows < 0) {
    std::snprintf(message, size, "Invalid options: restartRows %d is negative.",
                  options.restartRows);
    return false;
  }
  if (options.threads < 0) {
    std::snprintf(message, size, "Invalid options: threads %d is negative.", options.threads);
    return false;
  }
  // Has to precede hasExifIdentifier below, which reads the payload as soon as its size is large
  // enough and would otherwise read through a null pointer.
  if (!checkPayload("exif", options.exif, options.exifSize, message, size) ||
      !checkPayload("iccProfile", options.iccProfile, options.iccProfileSize, message, size) ||
      !checkPayload("app2", options.app2, options.app2Size, message, size)) {
    return false;
  }
  // Compared without adding to the caller's size, which may be near SIZE_MAX.
  const size_t exifRoom =
      kMaxMarkerPayload -
      (hasExifIdentifier(options.exif, options.exifSize) ? 0 : kExifIdentifierSize);
  // The identifier is 6 bytes, counting the array's own NUL. A payload without it may have 65533 -
  // 6 = 65527 bytes, one that already carries it the full 65533.
  if (options.exifSize > exifRoom) {
    std::snprintf(message, size,
                  "Invalid options: an EXIF payload of %zu bytes does not fit one APP1 segment "
                  "(%zu bytes with its identifier).",
                  options.exifSize, kMaxMarkerPayload);
    return false;
  }
  if (options.app2Size > kMaxMarkerPayload) {
    std::snprintf(message, size,
                  "Invalid options: an APP2 payload of %zu bytes does not fit one segment (%zu "
                  "bytes).",
                  options.app2Size, kMaxMarkerPayload);
    return false;
  }
  // The limit is 65519 * 255 = 16707345 bytes, a product that fits even a 32-bit size_t.
  if (options.iccProfileSize > kIccChunkPayload * kMaxIccChunks) {
    std::snprintf(message, size,
                  "Invalid options: an ICC profile of %zu bytes needs more than %zu chunks of %zu "
                  "bytes.",
                  options.iccProfileSize, kMaxIccChunks, kIccChunkPayload);
    return false;
  }
  return true;
}

// Used for messages only. 4:2:0 is what remains after the comparisons, so a further sampling needs
// its own line above the last return.
const char* nameOf(const Sampling& sampling) {
  if (sampling == kGreySampling) return "grey";
  if (sampling == k444Sampling) return "4:4:4";
  if (sampling == k422Sampling) return "4:2:2";
  if (sampling == k440Sampling) return "4:4:0";
  return "4:2:0";
}

bool isKnown(Subsampling subsampling) {
  // Without a default label, a compiler can warn about an enumerator that has no case. Values
  // outside the enumeration leave the switch and return false.
  switch (subsampling) {
    case Subsampling::kFrame:
    case Subsampling::k444:
    case Subsampling::k422:
    case Subsampling::k440:
    case Subsampling::k420:
    case Subsampling::kGrey:
      return true;
  }
  return false;
}

bool checkSampling(const Frame& frame, Subsampling subsampling, char* message, size_t size) {
  if (!isKnown(subsampling)) {
    std::snprintf(message, size, "Invalid options: unknown subsampling %d.",
                  static_cast<int>(subsampling));
    return false;
  }
  const Sampling target = samplingOf(frame.format, subsampling);
  // A YUV frame has no chroma samples for a finer target, so 4:2:0 to 4:4:4 is refused while 4:4:4
  // to 4:2:0 goes through. RGB frames are exempt, as their chroma is computed from the RGB
  // samples.
  if (!isRgb(frame) && isFinerThan(target, samplingOf(frame.format))) {
    std::snprintf(message, size,
                  "Invalid options: a %s frame cannot be encoded at the finer sampling %s.",
                  nameOf(samplingOf(frame.format)), nameOf(target));
    return false;
  }
  return true;
}

// The caller's pixels as libjpeg reads them in place, when the three planes
// interleave in one of its pixel orders: R, G and B one byte apart in either
// order, three or four bytes a pixel. A pixel whose skipped byte comes first
// is read as one whose skipped byte comes last, one byte on.
PixelRows pixelRowsOf(const FrameSource& source) {
  struct Order {
    int pixelBytes;
    // Byte offsets of each colour from the lowest-addressed of the three.
    ptrdiff_t red, green, blue;
    J_COLOR_SPACE colorSpace;
  };
  static constexpr Order kOrders[] = {{3, 0, 1, 2, JCS_EXT_RGB},
                                      {3, 2, 1, 0, JCS_EXT_BGR},
                                      {4, 0, 1, 2, JCS_EXT_RGBX},
                                      {4, 2, 1, 0, JCS_EXT_BGRX}};
  const PlaneSource& r = source.planes[0];
  const PlaneSource& g = source.planes[1];
  const PlaneSource& b = source.planes[2];
  // One row pointer and one pixel size must serve all three colours, so differing strides rule out
  // reading in place.
  if (g.rowStride != r.rowStride || b.rowStride != r.rowStride || g.pixelStride != r.pixelStride ||
      b.pixelStride != r.pixelStride) {
    return PixelRows{};
  }
  // The lowest address starts the pixel. With B at p, G at p + 1, R at p + 2 and pixel stride 4,
  // the offsets are red 2, green 1, blue 0, which selects JCS_EXT_BGRX.
  const uint8_t* base = std::min({r.top, g.top, b.top});
  for (const Order& order : kOrders) {
    if (r.pixelStride == order.pixelBytes && r.top - base == order.red &&
        g.top - base == order.green && b.top - base == order.blue) {
      return PixelRows{base, r.rowStride, order.pixelBytes, order.colorSpace};
    }
  }
  return PixelRows{};
}

}  // namespace

bool checkDescription(const Frame& frame, const EncodeOptions& options, char* message,
                      size_t messageSize) {
  // The buffer is written only on a refusal, so its content means nothing after true.
  return checkFrame(frame, message, messageSize) &&
         checkSampling(frame, options.subsampling, message, messageSize) &&
         checkOptions(options, message, messageSize);
}

FrameSource sourceOf(const Frame& frame, const Sampling& target) {
  FrameSource source;
  source.sampling = samplingOf(frame.format);
  source.components = source.sampling.components;
  source.range = frame.range;
  for (int c = 0; c < source.components; ++c) {
    const Plane& plane = planeOf(frame, c);
    const int64_t samples = samplesPerRow(frame, c);
    // Sides of at most kMaxDimension make the narrowing to uint32_t lossless.
    source.planes[c] = {static_cast<const uint8_t*>(plane.data),
                        rowStrideOf(plane, samples),
                        plane.pixelStride,
                        static_cast<uint32_t>(samples),
                        static_cast<uint32_t>(rowsOf(frame, c)),
                        0};
  }
  if (isRgb(frame)) {
    source.form = RowForm::kInterleaved;
    source.colorSpace = JCS_EXT_RGB;
    // Comes after the loop because it compares the planes filled in there.
    source.inPlace = pixelRowsOf(source);
  } else if (target.components == 1) {
    // Lowers the count only; `sampling` still describes the caller's frame.
    source.components = 1;  // the luma plane alone
  } else if (target != source.sampling) {
    source.form = RowForm::kInterleaved;  // libjpeg downsamples
    source.colorSpace = JCS_YCbCr;
  }
  return source;
}

bool hasExifIdentifier(const void* exif, size_t size) {
  // The size test comes first, so a short payload is not read past its end and a null one of size
  // 0 is not read at all.
  return size >= kExifIdentifierSize &&
         std::memcmp(exif, kExifIdentifier, kExifIdentifierSize) == 0;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
