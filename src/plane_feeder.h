// The one raw-data feeder: hands the rows of up to three planes to libjpeg,
// one MCU row per call, whatever the planes' strides.
#ifndef TAMSEL_SRC_PLANE_FEEDER_H_
#define TAMSEL_SRC_PLANE_FEEDER_H_

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "recoverable_errors.h"
#include "tamsel/frame.h"

namespace brennic {
namespace tamsel {
namespace detail {

// Where one component's samples come from. A plane may hold fewer samples
// than the component covers (the classic layout rounds chroma down); the
// missing columns and rows, like everything beyond the image up to whole
// blocks, repeat the plane's last column and row. A plane that holds no
// samples at all stands for `fill` everywhere.
struct PlaneSource {
  const uint8_t* top = nullptr;  // sample 0 of row 0
  ptrdiff_t rowStride = 0;
  ptrdiff_t pixelStride = 1;
  uint32_t width = 0;   // samples held per row
  uint32_t height = 0;  // rows held
  uint8_t fill = 0;
};

struct FrameSource {
  int components = 0;  // 1 (grey) or 3 (Y, Cb, Cr)
  PlaneSource planes[3];
  SampleRange range = SampleRange::kFull;
};

// The classic layouts of compressImage(), sized from cinfo's image size.
FrameSource classicGreySource(const uint8_t* image, uint32_t width, uint32_t height);
FrameSource classicYuvSource(const uint8_t* image, uint32_t width, uint32_t height);

enum class FeedOutcome {
  kFed,           // every row taken
  kRefused,       // libjpeg took other than the rows offered; nothing logged yet
  kLibjpegError,  // a fatal libjpeg error, already logged by the error manager
};

// Feeds MCU rows [firstMcuRow, firstMcuRow + image rows of cinfo) of `source`
// to a started cinfo, whose components must match the source's. Batch rows
// that cannot point into the caller's planes are built in `scratch`.
FeedOutcome feedFrame(j_compress_ptr cinfo, const FrameSource& source, ByteBuffer& scratch,
                      uint32_t firstMcuRow = 0);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_PLANE_FEEDER_H_
