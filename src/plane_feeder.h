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

// Interleaved pixels that libjpeg reads where they lie, `pixelBytes` bytes
// each in its `colorSpace`'s order.
struct PixelRows {
  const uint8_t* top = nullptr;  // first byte of pixel 0 of row 0; null: none
  ptrdiff_t rowStride = 0;
  int pixelBytes = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
};

// How the rows reach libjpeg.
enum class RowForm {
  kRawPlanes,    // each plane is one of the JPEG's components, at its sampling
  kInterleaved,  // scanlines of whole pixels that libjpeg converts and downsamples
};

struct FrameSource {
  int components = 0;  // planes fed: 1 (grey) or 3 (Y, Cb, Cr or R, G, B)
  PlaneSource planes[3];
  SampleRange range = SampleRange::kFull;
  Sampling sampling;  // of the planes
  RowForm form = RowForm::kRawPlanes;
  // kInterleaved: the rows' colour space (JCS_YCbCr or JCS_EXT_RGB when
  // built from the planes), and the caller's own rows where libjpeg can read them.
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  PixelRows inPlace;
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
// to a started cinfo, whose components (raw planes) or input colour space
// (interleaved rows) must match the source's. Rows that cannot point into the
// caller's memory are built in `scratch`.
FeedOutcome feedFrame(j_compress_ptr cinfo, const FrameSource& source, ByteBuffer& scratch,
                      uint32_t firstMcuRow = 0);
// The interleaved form of feedFrame().
FeedOutcome feedScanlines(j_compress_ptr cinfo, const FrameSource& source, ByteBuffer& scratch,
                          uint32_t firstMcuRow);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_PLANE_FEEDER_H_
