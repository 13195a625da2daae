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

// Component `c` of a pixel: Y, Cb, Cr, or for RGB frames R, G, B by JFIF's
// inverse conversion.
uint8_t componentOf(const Ycc& pixel, bool rgb, int c) {
  if (!rgb) return c == 0 ? pixel.y : c == 1 ? pixel.cb : pixel.cr;
  const double cb = pixel.cb - 128.0, cr = pixel.cr - 128.0;
  const double value = c == 0   ? pixel.y + 1.402 * cr
                       : c == 1 ? pixel.y - 0.344136 * cb - 0.714136 * cr
                                : pixel.y + 1.772 * cb;
  return clampSample(value);
}

// Written through the library's own description of the layout, so that
// every format gets the same picture; each subsampled sample is taken at
// the top left pixel it covers.
std::vector<uint8_t> render(PatternFunction pattern, FrameFormat format, int width, int height) {
  FrameLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  std::vector<uint8_t> bytes(layout.frameSize());
  const brennic::tamsel::Frame frame = layout.libraryFrame(bytes.data());
  const brennic::tamsel::Sampling sampling = brennic::tamsel::samplingOf(frame.format);
  const bool rgb = frame.format == brennic::tamsel::FrameFormat::kRgb;
  for (int c = 0; c < sampling.components; ++c) {
    const brennic::tamsel::Plane& plane = planeOf(frame, c);
    const brennic::tamsel::PlaneSize size = brennic::tamsel::planeSize(sampling, c, width, height);
    const int xStep = sampling.maxHorizontal() / sampling.horizontal[c];
    const int yStep = sampling.maxVertical() / sampling.vertical[c];
    auto* first = static_cast<uint8_t*>(const_cast<void*>(plane.data));
    for (long long y = 0; y < size.height; ++y) {
      uint8_t* row = first + y * plane.rowStride;
      for (long long x = 0; x < size.width; ++x) {
        const Ycc pixel =
            pattern(static_cast<int>(x * xStep), static_cast<int>(y * yStep), width, height);
        row[x * plane.pixelStride] = componentOf(pixel, rgb, c);
      }
    }
  }
  return bytes;
}

struct NamedPattern {
  const char* name;
  const char* description;  // for the help
  PatternFunction function;
};
constexpr NamedPattern kPatterns[] = {
    {"bars", "colour bars", barsAt}, {"gradient", "smooth gradients with fine detail", gradientAt}};

}  // namespace

std::string patternNames() {
  std::string names;
  for (const NamedPattern& pattern : kPatterns) {
    names += std::string(names.empty() ? "" : ", ") + pattern.name;
  }
  return names;
}

std::string patternHelp(const std::string& indent) {
  std::string help;
  for (const NamedPattern& pattern : kPatterns) {
    help += indent + pattern.name + ": " + pattern.description + "\n";
  }
  return help;
}

std::optional<std::vector<uint8_t>> makePattern(const std::string& name, FrameFormat format,
                                                int width, int height) {
  for (const NamedPattern& pattern : kPatterns) {
    if (name == pattern.name) return render(pattern.function, format, width, height);
  }
  return std::nullopt;
}

}  // namespace tamsel_encode
