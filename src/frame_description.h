// Checks a caller's frame and options description and turns the frame into
// the feeder's planes.
#ifndef TAMSEL_SRC_FRAME_DESCRIPTION_H_
#define TAMSEL_SRC_FRAME_DESCRIPTION_H_

#include <cstddef>

#include "plane_feeder.h"
#include "tamsel/frame.h"

namespace brennic {
namespace tamsel {
namespace detail {

// The largest image side libjpeg accepts.
constexpr int kMaxDimension = JPEG_MAX_DIMENSION;
// An APP1 segment's payload, and the identifier that starts an EXIF one.
constexpr size_t kMaxMarkerPayload = 65533;
constexpr char kExifIdentifier[] = "Exif\0";  // with the array's own NUL: "Exif\0\0"
constexpr size_t kExifIdentifierSize = sizeof(kExifIdentifier);
// libjpeg splits an ICC profile into at most 255 APP2 chunks of this many bytes.
constexpr size_t kIccChunkPayload = kMaxMarkerPayload - 14;
constexpr size_t kMaxIccChunks = 255;

// Writes into `message` why `frame` or `options` cannot be encoded and
// returns false; true when both are sound.
bool checkDescription(const Frame& frame, const EncodeOptions& options, char* message,
                      size_t messageSize);

// The feeder's view of a checked frame encoded at `target`: its planes as
// raw data where they are the JPEG's components (or its luma alone, for one
// component), else as interleaved scanlines for libjpeg to convert.
FrameSource sourceOf(const Frame& frame, const Sampling& target);

// Whether an EXIF payload already begins with its identifier.
bool hasExifIdentifier(const void* exif, size_t size);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_FRAME_DESCRIPTION_H_
