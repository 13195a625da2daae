// Writes the stream of each frame in a fixed table to DIR/<case>.jpg, so that
// builds for two machines (x86-64 natively, arm64 under qemu) can be shown to
// write the same bytes: the frames are generated, never read from a file.
#include <tamsel/jpeg_encoder_helper.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct StreamCase {
  int width;
  int height;
  bool singleChannel;
  int quality;
  bool withIccProfile;
};

// Widths on both sides of 16 (rows read in place or copied into padding),
// odd sizes, single rows and columns.
const StreamCase kCases[] = {
    {1, 1, true, 90, false},      {1, 1, false, 90, false},     {2, 2, false, 90, false},
    {7, 5, true, 75, false},      {7, 5, false, 75, false},     {16, 16, true, 90, false},
    {16, 16, false, 90, false},   {33, 17, true, 50, false},    {33, 17, false, 50, false},
    {1, 40, false, 90, false},    {40, 1, false, 90, false},    {64, 48, false, 100, true},
    {250, 131, true, 85, false},  {250, 131, false, 85, false}, {640, 480, false, 95, false},
    {641, 479, false, 95, false}, {1280, 720, true, 70, true},
};

std::string caseName(const StreamCase& c) {
  return std::string(c.singleChannel ? "grey" : "i420") + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + "_q" + std::to_string(c.quality) +
         (c.withIccProfile ? "_icc" : "");
}

// Gradients with noise from a fixed-seed xorshift: every DCT coefficient and
// Huffman code gets exercised, and both builds see the same samples.
std::vector<uint8_t> frameSamples(const StreamCase& c) {
  // The V plane starts at W*H + (W*H)/4, which for odd sizes lies past the
  // end of a U plane of (W/2)*(H/2) samples.
  const size_t lumaSize = size_t(c.width) * c.height;
  const size_t chromaSize = size_t(c.width / 2) * (c.height / 2);
  std::vector<uint8_t> samples(c.singleChannel ? lumaSize : lumaSize + lumaSize / 4 + chromaSize);
  uint32_t state = 0x9E3779B9u ^ uint32_t(c.width * 65536 + c.height);
  for (size_t i = 0; i < samples.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    samples[i] = uint8_t(i * 3 / 2 + (i / (c.width ? c.width : 1)) * 5 + (state & 31));
  }
  return samples;
}

std::vector<uint8_t> iccProfile() {
  std::vector<uint8_t> profile(300);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
  return profile;
}

}  // namespace

// Only errors reach standard error; the success line of each encode would
// bury them.
extern "C" int __brennic_log_print(int priority, const char*, const char* format, ...) {
  const int kErrorPriority = 6;
  if (priority < kErrorPriority) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  return written;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> profile = iccProfile();
  brennic::tamsel::JpegEncoderHelper encoder;
  for (const StreamCase& c : kCases) {
    const std::vector<uint8_t> samples = frameSamples(c);
    const std::string path = std::string(argv[1]) + "/" + caseName(c) + ".jpg";
    if (!encoder.compressImage(samples.data(), c.width, c.height, c.quality,
                               c.withIccProfile ? profile.data() : nullptr,
                               c.withIccProfile ? unsigned(profile.size()) : 0, c.singleChannel)) {
      std::fprintf(stderr, "%s: the encode failed\n", path.c_str());
      return 1;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(encoder.getCompressedImagePtr()),
              std::streamsize(encoder.getCompressedImageSize()));
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu streams in %s\n", sizeof kCases / sizeof kCases[0], argv[1]);
  return 0;
}
