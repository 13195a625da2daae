// The one raw-data feeder, one loop over components.
//
// Per component, libjpeg reads `batchRows` rows of whole 8-sample blocks per
// call. Where the caller's rows can be read as they are (pixel stride 1, no
// conversion, enough samples per row) the batch points straight into the
// plane; otherwise the component's rows are built in a small scratch block:
// gathered from interleaved chroma, converted from limited range, and
// continued to the block edge with the row's last sample. Rows below the
// plane repeat its last row, by pointer, so they cost nothing in either mode.
#include "plane_feeder.h"

#include <algorithm>
#include <cstring>

#include "sample_rows.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

constexpr int kMaxComponents = 3;
// The tallest MCU row fed: two block rows, for luma sampled twice vertically.
constexpr uint32_t kMaxBatchRows = 2 * DCTSIZE;
constexpr uint32_t kCacheLine = 64;

struct ComponentFeed {
  const PlaneSource* plane;
  Conversion conversion;
  uint32_t readWidth;  // samples libjpeg reads per row: whole blocks
  uint32_t batchRows;  // rows libjpeg reads per call
  bool direct;         // rows point into the caller's plane
  bool constant;       // every row is one row of `fill`
  JSAMPROW rows[kMaxBatchRows];
};

const uint8_t* rowOf(const PlaneSource& plane, uint32_t row) {
  return plane.top + static_cast<ptrdiff_t>(row) * plane.rowStride;
}

// Gathers, converts and continues one source row into a readWidth-sample row.
void buildRow(JSAMPROW destination, const uint8_t* source, const PlaneSource& plane,
              Conversion conversion, uint32_t readWidth) {
  const uint32_t held = std::min(plane.width, readWidth);
  gatherSamples(destination, source, held, plane.pixelStride, conversion);
  std::memset(destination + held, destination[held - 1], readWidth - held);
}

// Reads one byte of every cache line of the rows of the next batch, so that
// they are in cache when libjpeg takes it. libjpeg reads a batch block by
// block across all rows of all planes at once, which the hardware
// prefetchers follow poorly; plain loads also cannot be dropped the way
// prefetch instructions are when many miss at once.
void touchRows(const PlaneSource& plane, uint32_t first, uint32_t count) {
  const uint32_t end = std::min(first + count, plane.height);
  for (uint32_t row = first; row < end; ++row) {
    const volatile uint8_t* start = rowOf(plane, row);
    for (uint32_t at = 0; at < plane.width; at += kCacheLine) static_cast<void>(start[at]);
  }
}

bool readableInPlace(const PlaneSource& plane, Conversion conversion, uint32_t readWidth) {
  return conversion == Conversion::kNone && plane.pixelStride == 1 && plane.width >= readWidth;
}

// Sets up one component's feed; returns the scratch bytes it needs.
size_t planFeed(ComponentFeed& feed, const jpeg_component_info& component, const PlaneSource& plane,
                Conversion conversion) {
  feed.plane = &plane;
  feed.conversion = conversion;
  feed.readWidth = component.width_in_blocks * DCTSIZE;
  feed.batchRows = static_cast<uint32_t>(component.v_samp_factor) * DCTSIZE;
  feed.constant = plane.width == 0 || plane.height == 0;
  feed.direct = !feed.constant && readableInPlace(plane, conversion, feed.readWidth);
  if (feed.direct) return 0;
  return size_t{feed.constant ? 1 : feed.batchRows} * feed.readWidth;
}

void pointAtScratch(ComponentFeed& feed, JSAMPLE* scratch) {
  for (uint32_t i = 0; i < feed.batchRows; ++i) {
    feed.rows[i] = feed.constant ? scratch : scratch + size_t{i} * feed.readWidth;
  }
  if (feed.constant) std::memset(scratch, feed.plane->fill, feed.readWidth);
}

// Fills the rows of MCU row `mcuRow` of one component.
void fillBatch(ComponentFeed& feed, uint32_t mcuRow) {
  if (feed.constant) return;
  const PlaneSource& plane = *feed.plane;
  const uint32_t first = mcuRow * feed.batchRows;
  const uint32_t last = plane.height - 1;
  for (uint32_t i = 0; i < feed.batchRows; ++i) {
    const uint8_t* source = rowOf(plane, std::min(first + i, last));
    if (feed.direct) {
      feed.rows[i] = const_cast<JSAMPROW>(source);  // libjpeg only reads raw input rows
    } else if (i > 0 && first + i > last) {
      // Below the plane: the row above already holds the last row. Rows only
      // ever pass the plane's end, so every later batch rebuilds its row 0
      // in its own block row and points the rest at it.
      feed.rows[i] = feed.rows[i - 1];
    } else {
      buildRow(feed.rows[i], source, plane, feed.conversion, feed.readWidth);
    }
  }
  if (feed.direct) touchRows(plane, first + feed.batchRows, feed.batchRows);
}

}  // namespace

FrameSource classicGreySource(const uint8_t* image, uint32_t width, uint32_t height) {
  FrameSource source;
  source.components = 1;
  source.sampling = kGreySampling;
  source.planes[0] = {image, static_cast<ptrdiff_t>(width), 1, width, height, 0};
  return source;
}

FrameSource classicYuvSource(const uint8_t* image, uint32_t width, uint32_t height) {
  constexpr uint8_t kNeutralChroma = 128;
  FrameSource source;
  source.components = 3;
  source.sampling = k420Sampling;
  source.planes[0] = {image, static_cast<ptrdiff_t>(width), 1, width, height, 0};
  const uint64_t lumaSize = uint64_t{width} * height;
  const uint32_t chromaWidth = width / 2, chromaHeight = height / 2;
  const uint8_t* const planeStarts[] = {image + lumaSize, image + lumaSize + lumaSize / 4};
  for (int c = 1; c < 3; ++c) {
    if (chromaWidth == 0 || chromaHeight == 0) {
      source.planes[c] = {nullptr, 0, 1, 0, 0, kNeutralChroma};
    } else {
      source.planes[c] = {
          planeStarts[c - 1], static_cast<ptrdiff_t>(chromaWidth), 1, chromaWidth, chromaHeight, 0};
    }
  }
  return source;
}

FeedOutcome feedFrame(j_compress_ptr cinfo, const FrameSource& source, ByteBuffer& scratch,
                      uint32_t firstMcuRow) {
  if (source.form == RowForm::kInterleaved)
    return feedScanlines(cinfo, source, scratch, firstMcuRow);
  const int components = std::min(source.components, kMaxComponents);
  ComponentFeed feeds[kMaxComponents];
  size_t offsets[kMaxComponents];
  size_t scratchSize = 0;
  for (int c = 0; c < components; ++c) {
    const Conversion conversion = conversionOf(source.range, c);
    offsets[c] = scratchSize;
    scratchSize += planFeed(feeds[c], cinfo->comp_info[c], source.planes[c], conversion);
  }
  scratch.resize(scratchSize);
  for (int c = 0; c < components; ++c) {
    if (!feeds[c].direct) pointAtScratch(feeds[c], scratch.data() + offsets[c]);
  }

  const JDIMENSION linesPerBatch = static_cast<JDIMENSION>(cinfo->max_v_samp_factor) * DCTSIZE;
  JSAMPARRAY planeRows[kMaxComponents];
  for (int c = 0; c < components; ++c) planeRows[c] = feeds[c].rows;
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint32_t mcuRow = firstMcuRow + cinfo->next_scanline / linesPerBatch;
    for (int c = 0; c < components; ++c) fillBatch(feeds[c], mcuRow);
    JDIMENSION taken = 0;
    if (!callGuarded(cinfo, [&] { taken = jpeg_write_raw_data(cinfo, planeRows, linesPerBatch); }))
      return FeedOutcome::kLibjpegError;
    if (taken != linesPerBatch) return FeedOutcome::kRefused;
  }
  return FeedOutcome::kFed;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
