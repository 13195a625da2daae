// libjpeg's own reading of a JPEG stream, for checking what the encoder
// wrote. Every call returns an empty result when libjpeg refuses the stream;
// none prints anything.
#ifndef TAMSEL_SUPPORT_LIBJPEG_DECODER_H_
#define TAMSEL_SUPPORT_LIBJPEG_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel_support {

struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> samples;  // interleaved, rows back to back
};
// The decoded picture; colorSpace is a J_COLOR_SPACE (JCS_YCbCr keeps the
// stream's own samples, upsampled). Empty picture when libjpeg refuses the stream.
Picture decodeWithLibjpeg(const uint8_t* data, size_t size, int colorSpace);
// The same for a JPEG file; an empty picture when it cannot be read either.
Picture decodeFileWithLibjpeg(const std::string& path, int colorSpace);

// The components at the resolution they are stored at (no upsampling),
// each padded to whole blocks: row r of component c starts at
// samples[c].data() + r * stride[c].
struct RawPlanes {
  int components = 0;
  size_t stride[3] = {};
  std::vector<uint8_t> samples[3];
};
// Nullopt when libjpeg refuses the stream or it has more than three components.
std::optional<RawPlanes> decodeRawWithLibjpeg(const uint8_t* data, size_t size);

// The ICC profile as libjpeg's own reader reassembles it from ICC_PROFILE
// chunks; empty when there is none.
std::vector<uint8_t> readIccProfile(const uint8_t* data, size_t size);

}  // namespace tamsel_support

#endif  // TAMSEL_SUPPORT_LIBJPEG_DECODER_H_
