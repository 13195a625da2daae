// Synthetic frames for the tests: smooth gradients with mild deterministic
// noise, in the library's two input layouts.
#ifndef TAMSEL_TESTS_FRAMES_H_
#define TAMSEL_TESTS_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tamsel_test {

struct Size {
  int width;
  int height;
};
inline void PrintTo(const Size& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}

// Byte offsets of the planes of a 4:2:0 frame in the library's layout.
struct YuvLayout {
  size_t uOffset;
  size_t vOffset;
  int chromaWidth;
  int chromaHeight;
  size_t bytesRead;  // every byte the encoder may read lies below this
};
YuvLayout yuvLayout(int width, int height);

// width x height grey samples; `seed` varies the content.
std::vector<uint8_t> greyFrame(int width, int height, unsigned seed = 1);
// Noise only: hard to compress, for streams that span many output windows.
std::vector<uint8_t> noiseFrame(size_t bytes, unsigned seed = 1);
// A 4:2:0 frame in the library's layout, yuvLayout(width, height).bytesRead bytes long.
std::vector<uint8_t> yuvFrame(int width, int height, unsigned seed = 1);
// A 4:2:0 frame of one colour.
std::vector<uint8_t> uniformYuvFrame(int width, int height, uint8_t y, uint8_t cb, uint8_t cr);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_FRAMES_H_
