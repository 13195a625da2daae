// What the two raw-data feeders share: batch size, row alignment and the
// guarded hand-over of one batch to libjpeg.
#ifndef TAMSEL_SRC_ROW_BATCHES_H_
#define TAMSEL_SRC_ROW_BATCHES_H_

#include <cstdint>

#include "recoverable_errors.h"

namespace brennic {
namespace tamsel {
namespace detail {

// Rows offered per jpeg_write_raw_data call: one MCU row of 2x2-sampled luma.
constexpr JDIMENSION kRowBatchSize = 16;
// Chroma rows per batch of a 4:2:0 frame.
constexpr JDIMENSION kChromaBatchSize = kRowBatchSize / 2;
// Rows that libjpeg takes per call from one 1x1-sampled component: one block row.
constexpr JDIMENSION kBlockRowSize = 8;

// The smallest multiple of 16 not below `width`.
inline uint32_t alignedWidthOf(uint32_t width) { return (width + 15u) & ~15u; }

// Fills the kRowBatchSize entries of `rows` for the full-resolution rows
// from `first` on of a plane of `width` x `height` samples; rows from `height`
// on are `zeroRow`. Direct mode points the entries into the plane; padded
// mode copies `width` samples into the rows that the entries already address.
void offerFullResolutionRows(JSAMPROW* rows, const JSAMPLE* plane, uint32_t width, uint32_t height,
                             JDIMENSION first, const JSAMPLE* zeroRow, bool padded);

// Direct mode: reads one byte of every cache line of rows [first, first +
// count) of a plane (those below `height` only), so that they are in cache
// when libjpeg takes the next batch. libjpeg reads a 4:2:0 batch block by
// block across 32 rows of three planes at once, which the hardware
// prefetchers follow poorly; plain loads also cannot be dropped the way
// prefetch instructions are when many miss at once.
void touchRows(const JSAMPLE* plane, uint32_t width, uint32_t height, JDIMENSION first,
               JDIMENSION count);

// Logs the error line of a call that was given no image; always false.
bool reportMissingImage();

// Hands one batch to libjpeg with a line count of kRowBatchSize. False when
// libjpeg raised an error (already logged) or took other than `expectedRows`
// rows (logged here).
bool writeRowBatch(j_compress_ptr cinfo, JSAMPIMAGE planeRows, JDIMENSION expectedRows);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_ROW_BATCHES_H_
