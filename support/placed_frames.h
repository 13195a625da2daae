// Frames for compressFrame() laid out in memory as a caller's may be: planes
// at any row stride (negative for bottom-up) and pixel stride, alone or
// sharing a buffer, every buffer exactly as long as the samples it holds and
// flush against an unreadable page.
#ifndef TAMSEL_SUPPORT_PLACED_FRAMES_H_
#define TAMSEL_SUPPORT_PLACED_FRAMES_H_

#include <tamsel/frame.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "guarded_bytes.h"
#include "reference_encoder.h"

namespace tamsel_support {

// Where one component lies in its buffer: sample (x, y) at
// offset + y * rowStride + x * pixelStride.
struct PlacedPlane {
  int component;  // 0 Y or R, 1 Cb or G, 2 Cr or B
  ptrdiff_t offset;
  ptrdiff_t rowStride;
  int pixelStride;
};
// The planes that share one buffer.
using BufferLayout = std::vector<PlacedPlane>;

// The bytes a buffer spans: from offset 0 (its lowest sample) to its highest.
size_t spanOf(const BufferLayout& buffer, const ReferenceImage& image);

// The buffers, holding `image`'s samples (kJunk between them), and the
// Frame that describes them, of the image's format.
struct PlacedFrame {
  std::vector<std::unique_ptr<GuardedBytes>> buffers;
  brennic::tamsel::Frame frame;
};
PlacedFrame placeFrame(const std::vector<BufferLayout>& buffers, const ReferenceImage& image,
                       Flush flush);

}  // namespace tamsel_support

#endif  // TAMSEL_SUPPORT_PLACED_FRAMES_H_
