// Feeds one planar YUV 4:2:0 frame to libjpeg's raw-data writer.
//
// One batch is one MCU row: 16 luma rows and 8 rows of each chroma plane.
// The caller's chroma planes hold (width/2) x (height/2) samples, rounded
// down, so an odd-sized frame has no chroma of its own for its last column or
// row. Those are filled from the nearest chroma sample (or neutral grey when
// there is none), so that the edge keeps its colour. Everything beyond the
// image, up to whole blocks, is zero.
#include <cstring>
#include <memory>

#include "row_batches.h"
#include "tamsel/jpeg_encoder_helper.h"

namespace brennic {
namespace tamsel {
namespace {

using detail::kChromaBatchSize;
using detail::kRowBatchSize;

constexpr JSAMPLE kNeutralChroma = 128;

// Where the chroma rows of one frame come from.
struct ChromaPlanes {
  const JSAMPLE* cb;
  const JSAMPLE* cr;
  uint32_t width;          // samples per row held by the caller: image width / 2
  uint32_t height;         // rows held by the caller: image height / 2
  uint32_t coveredWidth;   // samples that cover image columns: (image width + 1) / 2
  uint32_t coveredHeight;  // rows that cover image rows: (image height + 1) / 2
  const JSAMPLE* zeroRow;
  const JSAMPLE* neutralRow;  // coveredWidth samples of kNeutralChroma, when height is 0
};

struct ChromaRowSources {
  const JSAMPLE* cb;
  const JSAMPLE* cr;
  bool fromPlanes;  // the rows are the caller's, not zeroRow or neutralRow
};

ChromaRowSources chromaRowSources(const ChromaPlanes& planes, JDIMENSION row) {
  if (row >= planes.coveredHeight) return {planes.zeroRow, planes.zeroRow, false};
  if (planes.height == 0) return {planes.neutralRow, planes.neutralRow, false};
  // An odd height's last row of chroma repeats the row above it.
  const uint64_t held = row < planes.height ? row : planes.height - 1;
  return {planes.cb + held * planes.width, planes.cr + held * planes.width, true};
}

// Copies one chroma row into a padded row; an odd width's last sample
// repeats the one before it.
void copyChromaRow(JSAMPROW destination, const JSAMPLE* source, bool fromPlanes,
                   const ChromaPlanes& planes) {
  if (!fromPlanes) {
    std::memcpy(destination, source, planes.coveredWidth);
    return;
  }
  std::memcpy(destination, source, planes.width);
  if (planes.coveredWidth > planes.width) {
    destination[planes.width] = planes.width > 0 ? source[planes.width - 1] : kNeutralChroma;
  }
}

}  // namespace

bool JpegEncoderHelper::compressYuv(jpeg_compress_struct* cinfo, const uint8_t* image) {
  if (image == nullptr) return detail::reportMissingImage();

  const uint32_t width = cinfo->image_width;
  const uint32_t height = cinfo->image_height;
  const uint64_t lumaSize = uint64_t{width} * height;
  const uint32_t alignedWidth = detail::alignedWidthOf(width);
  const uint32_t alignedChromaWidth = alignedWidth / 2;
  const bool padded = alignedWidth != width;

  const std::unique_ptr<JSAMPLE[]> zeroRow(new JSAMPLE[width]());
  ChromaPlanes chroma{image + lumaSize, image + lumaSize + lumaSize / 4,
                      width / 2,        height / 2,
                      (width + 1) / 2,  (height + 1) / 2,
                      zeroRow.get(),    nullptr};
  std::unique_ptr<JSAMPLE[]> neutralRow;
  if (chroma.height == 0) {
    neutralRow.reset(new JSAMPLE[chroma.coveredWidth]);
    std::memset(neutralRow.get(), kNeutralChroma, chroma.coveredWidth);
    chroma.neutralRow = neutralRow.get();
  }

  JSAMPROW lumaRows[kRowBatchSize];
  JSAMPROW cbRows[kChromaBatchSize];
  JSAMPROW crRows[kChromaBatchSize];
  JSAMPARRAY planeRows[] = {lumaRows, cbRows, crRows};
  std::unique_ptr<JSAMPLE[]> paddedBatch;
  if (padded) {
    paddedBatch.reset(new JSAMPLE[size_t{kRowBatchSize + 2 * kChromaBatchSize} * alignedWidth]());
    JSAMPLE* const cbStart = paddedBatch.get() + size_t{kRowBatchSize} * alignedWidth;
    JSAMPLE* const crStart = cbStart + size_t{kChromaBatchSize} * alignedChromaWidth;
    for (JDIMENSION i = 0; i < kRowBatchSize; ++i)
      lumaRows[i] = paddedBatch.get() + i * alignedWidth;
    for (JDIMENSION k = 0; k < kChromaBatchSize; ++k) {
      cbRows[k] = cbStart + k * alignedChromaWidth;
      crRows[k] = crStart + k * alignedChromaWidth;
    }
  }

  while (cinfo->next_scanline < cinfo->image_height) {
    const JDIMENSION first = cinfo->next_scanline;
    detail::offerFullResolutionRows(lumaRows, image, width, height, first, zeroRow.get(), padded);
    for (JDIMENSION k = 0; k < kChromaBatchSize; ++k) {
      const ChromaRowSources sources = chromaRowSources(chroma, first / 2 + k);
      if (padded) {
        copyChromaRow(cbRows[k], sources.cb, sources.fromPlanes, chroma);
        copyChromaRow(crRows[k], sources.cr, sources.fromPlanes, chroma);
      } else {
        cbRows[k] = const_cast<JSAMPROW>(sources.cb);
        crRows[k] = const_cast<JSAMPROW>(sources.cr);
      }
    }
    if (!padded) {
      detail::touchRows(image, width, height, first + kRowBatchSize, kRowBatchSize);
      detail::touchRows(chroma.cb, chroma.width, chroma.height, first / 2 + kChromaBatchSize,
                        kChromaBatchSize);
      detail::touchRows(chroma.cr, chroma.width, chroma.height, first / 2 + kChromaBatchSize,
                        kChromaBatchSize);
    }
    if (!detail::writeRowBatch(cinfo, planeRows, kRowBatchSize)) return false;
  }
  return true;
}

}  // namespace tamsel
}  // namespace brennic
