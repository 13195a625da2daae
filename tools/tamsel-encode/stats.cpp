#include "stats.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "libjpeg_decoder.h"
#include "reference_encoder.h"

namespace tamsel_encode {
namespace {

using tamsel_support::RawPlanes;

// The full-range value the encoder makes of each limited-range sample.
struct FullRangeTable {
  uint8_t value[256];
  explicit FullRangeTable(bool chroma) {
    for (int sample = 0; sample < 256; ++sample) {
      value[sample] = tamsel_support::limitedToFull(static_cast<uint8_t>(sample), chroma);
    }
  }
};

Psnr planePsnr(const PlaneView& plane, const uint8_t* table, const RawPlanes& planes,
               int component) {
  double squared = 0;
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* input = plane.data + y * plane.rowStride;
    const uint8_t* decoded = planes.samples[component].data() + y * planes.stride[component];
    for (int x = 0; x < plane.width; ++x) {
      const uint8_t sample = input[static_cast<size_t>(x) * plane.pixelStride];
      const double difference =
          static_cast<double>(table != nullptr ? table[sample] : sample) - decoded[x];
      squared += difference * difference;
    }
  }
  if (squared == 0) return std::nullopt;
  const double samples = static_cast<double>(plane.width) * plane.height;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

std::string formatNumber(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string psnrText(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 2) + " dB" : "exact"; }

std::string psnrJson(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 3) : "\"exact\""; }

constexpr const char* kPlaneNames[] = {"Y", "Cb", "Cr"};
constexpr const char* kPlaneFields[] = {"psnr_y", "psnr_cb", "psnr_cr"};

}  // namespace

std::optional<FrameStats> measureFrame(size_t index, const FrameLayout& layout,
                                       const uint8_t* frame, const uint8_t* jpeg, size_t size,
                                       double encodeMilliseconds) {
  const std::optional<RawPlanes> raw = tamsel_support::decodeRawWithLibjpeg(jpeg, size);
  if (!raw) return std::nullopt;
  const RawPlanes& decoded = *raw;
  const std::vector<PlaneView> planes = framePlanes(layout, frame);
  if (decoded.components != static_cast<int>(planes.size())) return std::nullopt;
  static const FullRangeTable kLuma(false), kChroma(true);
  const bool limited = layout.range == brennic::tamsel::SampleRange::kLimited;
  FrameStats stats{
      index,
      size,
      8.0 * static_cast<double>(size) / (static_cast<double>(layout.width) * layout.height),
      {},
      encodeMilliseconds};
  for (size_t c = 0; c < planes.size(); ++c) {
    const uint8_t* table = !limited ? nullptr : c == 0 ? kLuma.value : kChroma.value;
    stats.psnr.push_back(planePsnr(planes[c], table, decoded, static_cast<int>(c)));
  }
  return stats;
}

std::string formatStatsText(const FrameStats& stats) {
  std::string text = "frame " + std::to_string(stats.index) + ": " + std::to_string(stats.bytes) +
                     " bytes, " + formatNumber(stats.bitsPerPixel, 3) + " bits/pixel, PSNR";
  for (size_t c = 0; c < stats.psnr.size(); ++c) {
    text += std::string(c == 0 ? " " : ", ") + kPlaneNames[c] + " " + psnrText(stats.psnr[c]);
  }
  return text + ", encode " + formatNumber(stats.encodeMilliseconds, 3) + " ms";
}

std::string formatStatsJson(const FrameStats& stats) {
  std::string json = "{\"frame\": " + std::to_string(stats.index) +
                     ", \"bytes\": " + std::to_string(stats.bytes) +
                     ", \"bits_per_pixel\": " + formatNumber(stats.bitsPerPixel, 4);
  for (size_t c = 0; c < 3; ++c) {
    json += std::string(", \"") + kPlaneFields[c] +
            "\": " + (c < stats.psnr.size() ? psnrJson(stats.psnr[c]) : "null");
  }
  return json + ", \"encode_ms\": " + formatNumber(stats.encodeMilliseconds, 3) + "}";
}

}  // namespace tamsel_encode
