/*
 * Gathers the caller's EXIF, ICC and APP2 pointers into a Metadata record and writes that record
 * out as JPEG application segments. Both builders copy pointers, not bytes, so the caller's
 * buffers must stay valid until writeMetadata() has returned.
 */
#include "metadata_markers.h"

#include "frame_description.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;

bool present(const void* data, size_t size) { return data != nullptr && size != 0; }

void writeExif(j_compress_ptr cinfo, const void* exif, size_t size) {
  // libjpeg wants a segment's length before its bytes, so the total is settled first and exactly
  // that many bytes must follow. A 100-byte payload without the identifier is announced as 100 +
  // kExifIdentifierSize.
  const bool prefixed = hasExifIdentifier(exif, size);
  const size_t total = size + (prefixed ? 0 : kExifIdentifierSize);
  jpeg_write_m_header(cinfo, kExifMarker, static_cast<unsigned>(total));
  if (!prefixed) {
    for (size_t i = 0; i < kExifIdentifierSize; ++i) jpeg_write_m_byte(cinfo, kExifIdentifier[i]);
  }
  const auto* bytes = static_cast<const JOCTET*>(exif);
  for (size_t i = 0; i < size; ++i) jpeg_write_m_byte(cinfo, bytes[i]);
}

}  // namespace

Metadata classicMetadata(const void* iccProfile, unsigned iccProfileSize) {
  Metadata metadata;
  // Going through rawApp2 adds no ICC chunk header; the other fields keep their null defaults and
  // are skipped.
  metadata.rawApp2 = iccProfile;
  metadata.rawApp2Size = iccProfileSize;
  return metadata;
}

Metadata metadataOf(const EncodeOptions& options) {
  Metadata metadata;
  metadata.exif = options.exif;
  metadata.exifSize = options.exifSize;
  metadata.iccProfile = options.iccProfile;
  metadata.iccProfileSize = options.iccProfileSize;
  metadata.rawApp2 = options.app2;
  metadata.rawApp2Size = static_cast<unsigned>(options.app2Size);
  return metadata;
}

void writeMetadata(j_compress_ptr cinfo, const Metadata& metadata) {
  if (present(metadata.exif, metadata.exifSize)) writeExif(cinfo, metadata.exif, metadata.exifSize);
  if (present(metadata.iccProfile, metadata.iccProfileSize)) {
    jpeg_write_icc_profile(cinfo, static_cast<const JOCTET*>(metadata.iccProfile),
                           static_cast<unsigned>(metadata.iccProfileSize));
  }
  if (present(metadata.rawApp2, metadata.rawApp2Size)) {
    // Unlike the profile above, this is never split, so libjpeg raises an error beyond 65533
    // bytes.
    jpeg_write_marker(cinfo, kIccMarker, static_cast<const JOCTET*>(metadata.rawApp2),
                      metadata.rawApp2Size);
  }
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
