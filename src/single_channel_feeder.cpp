// Feeds one 8-bit plane to libjpeg's raw-data writer.
//
// libjpeg takes one block row (8 rows) of a 1x1-sampled component per call
// but is offered a full batch of 16, so each batch starts 8 rows after the
// previous one. Rows below the image are zero; in padded mode (width not a
// multiple of 16) so are the columns to the right of it.
#include <memory>

#include "row_batches.h"
#include "tamsel/jpeg_encoder_helper.h"

namespace brennic {
namespace tamsel {

using detail::kBlockRowSize;
using detail::kRowBatchSize;

bool JpegEncoderHelper::compressSingleChannel(jpeg_compress_struct* cinfo, const uint8_t* image) {
  if (image == nullptr) return detail::reportMissingImage();

  const uint32_t width = cinfo->image_width;
  const uint32_t alignedWidth = detail::alignedWidthOf(width);
  const bool padded = alignedWidth != width;

  const std::unique_ptr<JSAMPLE[]> zeroRow(new JSAMPLE[width]());
  std::unique_ptr<JSAMPLE[]> paddedBatch;
  JSAMPROW rows[kRowBatchSize];
  JSAMPARRAY planeRows[] = {rows};
  if (padded) {
    paddedBatch.reset(new JSAMPLE[size_t{kRowBatchSize} * alignedWidth]());
    for (JDIMENSION i = 0; i < kRowBatchSize; ++i) rows[i] = paddedBatch.get() + i * alignedWidth;
  }

  while (cinfo->next_scanline < cinfo->image_height) {
    detail::offerFullResolutionRows(rows, image, width, cinfo->image_height, cinfo->next_scanline,
                                    zeroRow.get(), padded);
    if (!detail::writeRowBatch(cinfo, planeRows, kBlockRowSize)) return false;
  }
  return true;
}

}  // namespace tamsel
}  // namespace brennic
