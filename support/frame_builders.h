// Synthetic frames for the tests and fuzzers: smooth gradients with mild
// deterministic noise, in the library's classic input layouts, and the
// "WxH" names of frame sizes.
#ifndef TAMSEL_SUPPORT_FRAME_BUILDERS_H_
#define TAMSEL_SUPPORT_FRAME_BUILDERS_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tamsel_support {

// "1920x1080": a frame size as messages, test names and tables show it.
std::string sizeName(int width, int height);

struct Size {
  int width;
  int height;
};
inline void PrintTo(const Size& size, std::ostream* out) {
  *out << sizeName(size.width, size.height);
}

// Byte offsets of the planes of a 4:2:0 frame in compressImage()'s layout.
struct YuvLayout {
  size_t uOffset;
  size_t vOffset;
  int chromaWidth;
  int chromaHeight;
  size_t bytesRead;  // every byte the encoder may read lies below this
};
YuvLayout yuvLayout(int width, int height);
// The bytes compressImage() reads of a frame of this size and kind.
size_t classicFrameBytes(int width, int height, bool singleChannel);

// width x height grey samples; `seed` varies the content.
std::vector<uint8_t> greyFrame(int width, int height, unsigned seed = 1);
// Noise only: hard to compress, for streams that span many output windows.
std::vector<uint8_t> noiseFrame(size_t bytes, unsigned seed = 1);
// A 4:2:0 frame in compressImage()'s layout, yuvLayout(width, height).bytesRead bytes long.
std::vector<uint8_t> yuvFrame(int width, int height, unsigned seed = 1);
// A 4:2:0 frame of one colour.
std::vector<uint8_t> uniformYuvFrame(int width, int height, uint8_t y, uint8_t cb, uint8_t cr);

}  // namespace tamsel_support

#endif  // TAMSEL_SUPPORT_FRAME_BUILDERS_H_
