/*
 * Prepares batches of kRowBatchSize row pointers and passes them to libjpeg under the error guard,
 * logging failures that libjpeg does not report itself.
 */
#include "row_batches.h"

#include <brennic/log.h>

#include <cstring>

namespace brennic {
namespace tamsel {
namespace detail {

void offerFullResolutionRows(JSAMPROW* rows, const JSAMPLE* plane, uint32_t width, uint32_t height,
                             JDIMENSION first, const JSAMPLE* zeroRow, bool padded) {
  for (JDIMENSION i = 0; i < kRowBatchSize; ++i) {
    // With height 20 and first 16, entries 0 to 3 take rows 16 to 19 and the other twelve take
    // zeroRow. The 64-bit product keeps large planes from wrapping the offset.
    const JSAMPLE* source = first + i < height ? plane + uint64_t{first + i} * width : zeroRow;
    if (padded) {
      std::memcpy(rows[i], source, width);
    } else {
      rows[i] = const_cast<JSAMPROW>(source);  // libjpeg only reads raw input rows
    }
  }
}

void touchRows(const JSAMPLE* plane, uint32_t width, uint32_t height, JDIMENSION first,
               JDIMENSION count) {
  constexpr uint32_t kCacheLine = 64;
  for (JDIMENSION row = first; row < first + count && row < height; ++row) {
    // volatile keeps the compiler from removing loads whose values go unused.
    const volatile JSAMPLE* start = plane + uint64_t{row} * width;
    for (uint32_t at = 0; at < width; at += kCacheLine) static_cast<void>(start[at]);
  }
}

bool reportMissingImage() {
  __brennic_log_print(BRENNIC_LOG_ERROR, nullptr,
                      "No image to compress: the image pointer is null.");
  return false;
}

bool writeRowBatch(j_compress_ptr cinfo, JSAMPIMAGE planeRows, JDIMENSION expectedRows) {
  JDIMENSION taken = 0;
  if (!callGuarded(cinfo, [&] { taken = jpeg_write_raw_data(cinfo, planeRows, kRowBatchSize); })) {
    return false;
  }
  // The count taken can rightly differ from the 16 offered: a single 1x1-sampled component takes
  // 8.
  if (taken != expectedRows) {
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr,
                        "Number of processed lines does not equal input lines.");
    return false;
  }
  return true;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
