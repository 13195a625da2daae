/*
 * Builds test frames as tightly packed bytes. The seeded builders are deterministic: each call
 * starts its own generator state from the seed and draws one value per sample in row order, so
 * equal arguments give equal bytes. The planar builders take their offsets and total size from a
 * single layout calculation.
 */
#include "frame_builders.h"

#include <cmath>
#include <cstring>

namespace tamsel_support {
namespace {

// Steps the state modulo 2^32 and returns its top byte, 0 to 255; the low bits of such a generator
// repeat after few steps.
uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// Amplitudes keep the colours of YUV frames inside the RGB gamut, so that a
// decode to RGB and back loses nothing to clipping.
void fillPlane(uint8_t* plane, int width, int height, unsigned seed, double phase,
               double amplitude) {
  uint32_t state = seed * 2654435761u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The weights add up to 1, so this stays within 128 plus or minus the amplitude: 28 to 228
      // for amplitude 100, then 26 to 230 with the noise.
      const double smooth = 128.0 + amplitude * (0.6 * std::sin((x + phase * 7) * 0.031 + seed) +
                                                 0.4 * std::cos((y + phase * 3) * 0.047));
      const int noise = static_cast<int>(nextRandom(state) % 5) - 2;
      const int value = static_cast<int>(smooth) + noise;
      plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value < 0     ? 0
                                                                       : value > 255 ? 255
                                                                                     : value);
    }
  }
}

}  // namespace

std::string sizeName(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

YuvLayout yuvLayout(int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  const size_t chroma = static_cast<size_t>(chromaWidth) * chromaHeight;
  // V starts a quarter of the luma size after U, which in odd sizes can leave a gap behind U's
  // samples: 5x3 has 15 luma bytes and 2 samples per chroma plane, so U is at 15, V at 18 and the
  // end at 20.
  return {luma, luma + luma / 4, chromaWidth, chromaHeight, luma + luma / 4 + chroma};
}

size_t classicFrameBytes(int width, int height, bool singleChannel) {
  return singleChannel ? static_cast<size_t>(width) * height : yuvLayout(width, height).bytesRead;
}

std::vector<uint8_t> greyFrame(int width, int height, unsigned seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  fillPlane(frame.data(), width, height, seed, 0, 100);
  return frame;
}

std::vector<uint8_t> noiseFrame(size_t bytes, unsigned seed) {
  std::vector<uint8_t> frame(bytes);
  uint32_t state = seed;
  for (uint8_t& sample : frame) sample = static_cast<uint8_t>(nextRandom(state));
  return frame;
}

std::vector<uint8_t> yuvFrame(int width, int height, unsigned seed) {
  const YuvLayout layout = yuvLayout(width, height);
  std::vector<uint8_t> frame(layout.bytesRead);
  fillPlane(frame.data(), width, height, seed, 0, 70);
  fillPlane(frame.data() + layout.uOffset, layout.chromaWidth, layout.chromaHeight, seed + 1, 1,
            25);
  fillPlane(frame.data() + layout.vOffset, layout.chromaWidth, layout.chromaHeight, seed + 2, 2,
            25);
  return frame;
}

std::vector<uint8_t> uniformYuvFrame(int width, int height, uint8_t y, uint8_t cb, uint8_t cr) {
  const YuvLayout layout = yuvLayout(width, height);
  // The gap that odd sizes can have before V keeps this zero, since the fills below cover only the
  // planes.
  std::vector<uint8_t> frame(layout.bytesRead, 0);
  std::memset(frame.data(), y, layout.uOffset);
  const size_t chroma = static_cast<size_t>(layout.chromaWidth) * layout.chromaHeight;
  std::memset(frame.data() + layout.uOffset, cb, chroma);
  std::memset(frame.data() + layout.vOffset, cr, chroma);
  return frame;
}

}  // namespace tamsel_support
