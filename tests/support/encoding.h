// One call of the encoder with everything a test looks at afterwards.
#ifndef TAMSEL_TESTS_ENCODING_H_
#define TAMSEL_TESTS_ENCODING_H_

#include <tamsel/jpeg_encoder_helper.h>

#include <cstdint>
#include <vector>

#include "log_capture.h"

namespace tamsel_test {

struct Encoded {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the object's stream after the call
  std::vector<LogLine> log;    // the lines logged during the call
};

// The object's stream as it stands.
inline std::vector<uint8_t> streamOf(const brennic::tamsel::JpegEncoderHelper& encoder) {
  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  return std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize());
}

inline Encoded compressWith(brennic::tamsel::JpegEncoderHelper& encoder, const void* image,
                            int width, int height, int quality, bool singleChannel,
                            const std::vector<uint8_t>& icc = {}) {
  takeLogLines();
  Encoded result;
  result.ok =
      encoder.compressImage(image, width, height, quality, icc.empty() ? nullptr : icc.data(),
                            static_cast<unsigned>(icc.size()), singleChannel);
  result.bytes = streamOf(encoder);
  result.log = takeLogLines();
  return result;
}

inline Encoded compressFresh(const void* image, int width, int height, int quality,
                             bool singleChannel, const std::vector<uint8_t>& icc = {}) {
  brennic::tamsel::JpegEncoderHelper encoder;
  return compressWith(encoder, image, width, height, quality, singleChannel, icc);
}

// The first number of the success line for a frame of this size.
inline int reportedFrameSize(int width, int height) { return width * height * 12 / 8; }

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_ENCODING_H_
