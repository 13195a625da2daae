// The application segments written after libjpeg's JFIF header.
#ifndef TAMSEL_SRC_METADATA_MARKERS_H_
#define TAMSEL_SRC_METADATA_MARKERS_H_

#include <cstddef>

#include "recoverable_errors.h"
#include "tamsel/frame.h"

namespace brennic {
namespace tamsel {
namespace detail {

struct Metadata {
  const void* exif = nullptr;  // APP1 payload, "Exif\0\0" added where it lacks it
  size_t exifSize = 0;
  const void* iccProfile = nullptr;  // written as ICC_PROFILE APP2 chunks
  size_t iccProfileSize = 0;
  const void* rawApp2 = nullptr;  // written unchanged as one APP2 payload
  unsigned rawApp2Size = 0;
};

// compressImage()'s profile: one APP2 segment with the caller's bytes.
Metadata classicMetadata(const void* iccProfile, unsigned iccProfileSize);
Metadata metadataOf(const EncodeOptions& options);

// Writes the segments in the order EXIF, ICC profile, raw APP2, each only
// when it has a pointer and a size. Call right after jpeg_start_compress,
// inside a guarded call: libjpeg raises its errors here.
void writeMetadata(j_compress_ptr cinfo, const Metadata& metadata);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_METADATA_MARKERS_H_
