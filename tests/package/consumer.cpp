// Encodes a small grey frame through an installed tamsel; exit 0 on success.
#include <tamsel/jpeg_encoder_helper.h>

#include <vector>

int main() {
  std::vector<uint8_t> frame(64 * 48, 128);
  brennic::tamsel::JpegEncoderHelper encoder;
  if (!encoder.compressImage(frame.data(), 64, 48, 90, nullptr, 0, true)) return 1;
  const auto* bytes = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  return encoder.getCompressedImageSize() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 0 : 1;
}
