// The interleaved form of the feeder: whole pixels, one MCU row of scanlines
// per call, which libjpeg converts to its colour space and downsamples
// itself.
//
// Where the caller's pixels already lie as libjpeg reads them, the scanlines
// point at them, except for the one row whose last pixel libjpeg would read
// past the described samples (the skipped byte after the highest row's last
// pixel); that row is copied into scratch. Otherwise every row is built in
// scratch, one loop over components: each plane's samples written into
// their place in the pixel, repeated over the pixels they cover.
#include <algorithm>
#include <cstring>

#include "plane_feeder.h"
#include "sample_rows.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

// The tallest MCU row fed: two block rows.
constexpr uint32_t kMaxBatchRows = 2 * DCTSIZE;

struct ScanlineFeed {
  const FrameSource* source;
  uint32_t width;
  uint32_t rowBytes;   // of one scanline
  uint32_t copiedRow;  // in place: the row that goes through scratch
  JSAMPLE* scratch;    // one scanline in place; a whole batch otherwise
  JSAMPROW rows[kMaxBatchRows];
};

const uint8_t* rowOf(const PlaneSource& plane, uint32_t row) {
  return plane.top + static_cast<ptrdiff_t>(row) * plane.rowStride;
}

// Pixel row `row` of the frame, its components placed from their planes.
void buildScanline(JSAMPROW destination, const FrameSource& source, uint32_t row, uint32_t width) {
  const int maxHorizontal = source.sampling.maxHorizontal();
  const int maxVertical = source.sampling.maxVertical();
  for (int c = 0; c < source.components; ++c) {
    const PlaneSource& plane = source.planes[c];
    const uint32_t planeRow = std::min(
        row / static_cast<uint32_t>(maxVertical / source.sampling.vertical[c]), plane.height - 1);
    interleaveSamples(destination + c, rowOf(plane, planeRow), width, plane.pixelStride,
                      static_cast<uint32_t>(maxHorizontal / source.sampling.horizontal[c]),
                      conversionOf(source.range, c));
  }
}

const uint8_t* pixelRowOf(const PixelRows& pixels, uint32_t row) {
  return pixels.top + static_cast<ptrdiff_t>(row) * pixels.rowStride;
}

// Points the batch of `count` rows from frame row `first` at the caller's
// pixels or at rows built in scratch.
void fillScanlines(ScanlineFeed& feed, uint32_t first, uint32_t count) {
  const FrameSource& source = *feed.source;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t row = first + i;
    if (source.inPlace.top == nullptr) {
      feed.rows[i] = feed.scratch + size_t{i} * feed.rowBytes;
      buildScanline(feed.rows[i], source, row, feed.width);
    } else if (row == feed.copiedRow) {
      // The skipped byte past this row's last pixel is not the caller's to read.
      std::memcpy(feed.scratch, pixelRowOf(source.inPlace, row), feed.rowBytes - 1);
      feed.scratch[feed.rowBytes - 1] = 0;
      feed.rows[i] = feed.scratch;
    } else {
      // libjpeg only reads input scanlines.
      feed.rows[i] = const_cast<JSAMPROW>(pixelRowOf(source.inPlace, row));
    }
  }
}

// The row whose last pixel ends with a byte beyond the described samples:
// the highest in memory, for pixels whose skipped byte comes last.
uint32_t copiedRowOf(const FrameSource& source) {
  const PixelRows& pixels = source.inPlace;
  if (pixels.top == nullptr || pixels.pixelBytes == source.components) return UINT32_MAX;
  return pixels.rowStride < 0 ? 0 : source.planes[0].height - 1;
}

}  // namespace

FeedOutcome feedScanlines(j_compress_ptr cinfo, const FrameSource& source, ByteBuffer& scratch,
                          uint32_t firstMcuRow) {
  const JDIMENSION linesPerBatch = static_cast<JDIMENSION>(cinfo->max_v_samp_factor) * DCTSIZE;
  ScanlineFeed feed;
  feed.source = &source;
  feed.width = cinfo->image_width;
  const bool inPlace = source.inPlace.top != nullptr;
  feed.rowBytes =
      feed.width * static_cast<uint32_t>(inPlace ? source.inPlace.pixelBytes : source.components);
  feed.copiedRow = copiedRowOf(source);
  scratch.resize(size_t{feed.rowBytes} * (inPlace ? 1 : linesPerBatch));
  feed.scratch = scratch.data();

  const uint32_t firstRow = firstMcuRow * linesPerBatch;
  while (cinfo->next_scanline < cinfo->image_height) {
    const JDIMENSION count = std::min(linesPerBatch, cinfo->image_height - cinfo->next_scanline);
    fillScanlines(feed, firstRow + cinfo->next_scanline, count);
    JDIMENSION taken = 0;
    if (!callGuarded(cinfo, [&] { taken = jpeg_write_scanlines(cinfo, feed.rows, count); }))
      return FeedOutcome::kLibjpegError;
    if (taken != count) return FeedOutcome::kRefused;
  }
  return FeedOutcome::kFed;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
