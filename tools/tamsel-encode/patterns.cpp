#include "patterns.h"

#include <algorithm>
#include <cmath>

namespace tamsel_encode {
namespace {

struct Ycc {
  uint8_t y, cb, cr;
};

uint8_t clampSample(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// JFIF's full-range conversion, the one JPEG decoders invert.
Ycc fromRgb(double r, double g, double b) {
  return {clampSample(0.299 * r + 0.587 * g + 0.114 * b),
          clampSample(128 - 0.168736 * r - 0.331264 * g + 0.5 * b),
          clampSample(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
Ycc barsAt(int x, int /*y*/, int width, int /*height*/) {
  static const Ycc kBars[8] = {fromRgb(191, 191, 191), fromRgb(191, 191, 0), fromRgb(0, 191, 191),
                               fromRgb(0, 191, 0),     fromRgb(191, 0, 191), fromRgb(191, 0, 0),
                               fromRgb(0, 0, 191),     fromRgb(0, 0, 0)};
  return kBars[std::min(7, static_cast<int>(static_cast<long long>(x) * 8 / width))];
}

// Smooth gradients in all three components, with fine detail in the lower
// half: a zone plate whose frequency rises to the right, and one-pixel
// checks in the bottom right corner.
Ycc gradientAt(int x, int y, int width, int height) {
  const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.5;
  const double v = height > 1 ? static_cast<double>(y) / (height - 1) : 0.5;
  double luma = 32 + 160 * (0.6 * u + 0.4 * v);
  if (v > 0.5) {
    const double frequency = 0.02 + 1.2 * u;
    luma += 28 * std::sin(frequency * x) * std::cos(0.37 * y);
    if (u > 0.85 && v > 0.85) luma = (x + y) % 2 == 0 ? 40 : 220;
  }
  return {clampSample(luma), clampSample(64 + 128 * u), clampSample(192 - 128 * v)};
}

using PatternFunction = Ycc (*)(int, int, int, int);

std::vector<uint8_t> render(PatternFunction pattern, FrameFormat format, int width, int height) {
  FrameLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  std::vector<uint8_t> frame(layout.frameSize());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame[static_cast<size_t>(y) * width + x] = pattern(x, y, width, height).y;
    }
  }
  if (format == FrameFormat::kGray) return frame;
  // Chroma in the file layout: ceil(width/2) x ceil(height/2), each sample
  // taken at the top left pixel of its 2x2 block.
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const size_t planeSize = static_cast<size_t>(chromaWidth) * chromaHeight;
  uint8_t* chroma = frame.data() + static_cast<size_t>(width) * height;
  for (int cy = 0; cy < chromaHeight; ++cy) {
    for (int cx = 0; cx < chromaWidth; ++cx) {
      const Ycc sample = pattern(2 * cx, 2 * cy, width, height);
      const size_t at = static_cast<size_t>(cy) * chromaWidth + cx;
      switch (format) {
        case FrameFormat::kI420:
          chroma[at] = sample.cb;
          chroma[planeSize + at] = sample.cr;
          break;
        case FrameFormat::kNv12:
          chroma[2 * at] = sample.cb;
          chroma[2 * at + 1] = sample.cr;
          break;
        case FrameFormat::kNv21:
          chroma[2 * at] = sample.cr;
          chroma[2 * at + 1] = sample.cb;
          break;
        case FrameFormat::kGray:
          break;
      }
    }
  }
  return frame;
}

}  // namespace

const char* patternNames() { return "bars, gradient"; }

std::optional<std::vector<uint8_t>> makePattern(const std::string& name, FrameFormat format,
                                                int width, int height) {
  if (name == "bars") return render(barsAt, format, width, height);
  if (name == "gradient") return render(gradientAt, format, width, height);
  return std::nullopt;
}

}  // namespace tamsel_encode
