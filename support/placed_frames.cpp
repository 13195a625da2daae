/*
 * Writes an image's samples into guarded buffers at the offsets and strides asked for, and builds
 * the Frame that points at them. placeFrame() sizes each buffer with spanOf(), copies its planes
 * in sample by sample, then aims the Frame's matching plane at sample (0, 0). The Frame holds
 * addresses inside the buffers, so it is usable only while they live.
 */
#include "placed_frames.h"

#include <algorithm>

namespace tamsel_support {

using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::Plane;

size_t spanOf(const BufferLayout& buffer, const ReferenceImage& image) {
  ptrdiff_t highest = 0;
  for (const PlacedPlane& placed : buffer) {
    const ReferencePlane& plane = image.planes[placed.component];
    // The first and last rows are enough, because a row's end moves one way as y grows. With 4
    // rows of 8 at offset 24 and stride -8, row 0 ends at 31 and row 3 at 7, so the span is 32.
    for (const ptrdiff_t row : {ptrdiff_t{0}, ptrdiff_t{plane.height - 1}}) {
      const ptrdiff_t end =
          placed.offset + row * placed.rowStride + ptrdiff_t{plane.width - 1} * placed.pixelStride;
      highest = std::max(highest, end);
    }
  }
  return static_cast<size_t>(highest) + 1;
}

PlacedFrame placeFrame(const std::vector<BufferLayout>& buffers, const ReferenceImage& image,
                       Flush flush) {
  PlacedFrame placed;
  Frame& frame = placed.frame;
  frame.format = formatOf(image);
  frame.width = image.width;
  frame.height = image.height;
  const bool rgb = frame.format == FrameFormat::kRgb;
  Plane* planes[] = {rgb ? &frame.r : &frame.y, rgb ? &frame.g : &frame.cb,
                     rgb ? &frame.b : &frame.cr};
  for (const BufferLayout& buffer : buffers) {
    placed.buffers.push_back(std::make_unique<GuardedBytes>(spanOf(buffer, image), flush));
    uint8_t* base = placed.buffers.back()->data();
    for (const PlacedPlane& plane : buffer) {
      const ReferencePlane& samples = image.planes[plane.component];
      for (int y = 0; y < samples.height; ++y) {
        for (int x = 0; x < samples.width; ++x) {
          base[plane.offset + y * plane.rowStride + ptrdiff_t{x} * plane.pixelStride] =
              samples.samples[static_cast<size_t>(y) * samples.width + x];
        }
      }
      *planes[plane.component] = {base + plane.offset, plane.rowStride, plane.pixelStride};
    }
  }
  return placed;
}

}  // namespace tamsel_support
