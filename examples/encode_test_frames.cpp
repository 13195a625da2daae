// Encodes two built-in test frames, one grey and one YUV 4:2:0, and writes
// them as JPEG files into the directory given (default: the current one).
#include <tamsel/jpeg_encoder_helper.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A soft colour gradient with a few sharp bars, in the library's I420 layout.
std::vector<uint8_t> testFrame() {
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
  uint8_t* y = frame.data();
  uint8_t* u = y + kWidth * kHeight;
  uint8_t* v = u + kWidth * kHeight / 4;
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; ++col) {
      const bool bar = (col / 40) % 4 == 0 && row > kHeight / 2;
      y[row * kWidth + col] = bar ? 235 : static_cast<uint8_t>(16 + 200 * col / kWidth);
    }
  }
  for (int row = 0; row < kHeight / 2; ++row) {
    for (int col = 0; col < kWidth / 2; ++col) {
      u[row * kWidth / 2 + col] = static_cast<uint8_t>(128 + 60 * std::sin(row * 0.02));
      v[row * kWidth / 2 + col] = static_cast<uint8_t>(128 + 60 * std::cos(col * 0.015));
    }
  }
  return frame;
}

bool writeJpeg(brennic::tamsel::JpegEncoderHelper& encoder, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const size_t size = encoder.getCompressedImageSize();
  const bool written = std::fwrite(encoder.getCompressedImagePtr(), 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : ".";
  const std::vector<uint8_t> frame = testFrame();
  brennic::tamsel::JpegEncoderHelper encoder;
  for (const bool grey : {true, false}) {
    // The grey frame is the Y plane alone.
    const std::string path = directory + (grey ? "/test-frame-grey.jpg" : "/test-frame-i420.jpg");
    if (!encoder.compressImage(frame.data(), kWidth, kHeight, 90, nullptr, 0, grey) ||
        !writeJpeg(encoder, path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), encoder.getCompressedImageSize());
  }
  return 0;
}
