/*
 * Measures how far a JPEG's decoded samples lie from those its source frame yields, and formats
 * the result. measureFrame decodes to raw planes, then componentPsnr walks each component at the
 * target's sampling. For each decoded sample it rebuilds the expected one: sampled averages the
 * pixels it covers, and FullResolution converts each pixel's colour or range before that
 * averaging. The arithmetic has to follow libjpeg's rounding exactly, since one differing step
 * would turn an exact match into a finite ratio.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "libjpeg_decoder.h"
#include "reference_encoder.h"

namespace tamsel_encode {
namespace {

using brennic::tamsel::Frame;
using brennic::tamsel::Sampling;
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

// libjpeg's RGB to YCbCr conversion (jccolor.c), in its own fixed point.
constexpr int kScaleBits = 16;
// Adding 0.5 before the truncating cast rounds correctly only for values that are not negative,
// which is why the table negates the result of fix instead of passing a negative number.
constexpr long fix(double x) { return static_cast<long>(x * (1L << kScaleBits) + 0.5); }
constexpr long kHalf = 1L << (kScaleBits - 1);
constexpr long kChromaOffset = 128L << kScaleBits;
// The rounded luma weights 19595, 38470 and 7471 add up to 65536 and each chroma row adds up to 0,
// so a grey pixel keeps its value as Y and gives 128 for Cb and Cr.
constexpr long kToYcc[3][3] = {{fix(0.29900), fix(0.58700), fix(0.11400)},
                               {-fix(0.16874), -fix(0.33126), fix(0.50000)},
                               {fix(0.50000), -fix(0.41869), -fix(0.08131)}};

// The samples libjpeg is given of a frame, one component at full resolution.
class FullResolution {
 public:
  // Keeps a reference to the frame, which must outlive this object along with its sample data.
  FullResolution(const Frame& frame)
      : frame_(frame),
        sampling_(brennic::tamsel::samplingOf(frame.format)),
        rgb_(frame.format == brennic::tamsel::FrameFormat::kRgb),
        limited_(frame.range == brennic::tamsel::SampleRange::kLimited) {}

  // Component c at pixel (x, y), the edges repeated beyond the frame.
  int at(int c, long long x, long long y) const {
    // Only the far edges need clamping, as callers pass no negative coordinates. In a frame 5
    // pixels wide, x = 5 reads column 4 again.
    x = std::min<long long>(x, frame_.width - 1);
    y = std::min<long long>(y, frame_.height - 1);
    if (rgb_) {
      // Chroma rounds with one less than a half so that its maximum still fits a byte: pure blue
      // gives a Cb sum of 16777215, which shifts down to 255, while a full half would make it 256.
      long sum = c == 0 ? kHalf : kChromaOffset + kHalf - 1;
      for (int k = 0; k < 3; ++k) sum += kToYcc[c][k] * read(k, x, y);
      return static_cast<int>(sum >> kScaleBits);
    }
    // Maps the pixel to the plane's own grid. With a factor of 1 and a maximum of 2, x = 5 reads
    // column 2; the multiplication must come first, as 1 / 2 is 0 in integers.
    const int sample = read(c, x * sampling_.horizontal[c] / sampling_.maxHorizontal(),
                            y * sampling_.vertical[c] / sampling_.maxVertical());
    if (!limited_) return sample;
    // Built on the first limited-range sample and shared by all later frames.
    static const FullRangeTable kLuma(false), kChroma(true);
    return (c == 0 ? kLuma : kChroma).value[sample];
  }

 private:
  int read(int c, long long x, long long y) const {
    const brennic::tamsel::Plane& plane = planeOf(frame_, c);
    // Both strides are applied to a byte pointer, so planar and interleaved samples are read
    // alike.
    return static_cast<const uint8_t*>(plane.data)[y * plane.rowStride + x * plane.pixelStride];
  }

  const Frame& frame_;
  const Sampling sampling_;
  const bool rgb_;
  const bool limited_;
};

// Sample (x, y) of component c sampled as `target`: libjpeg's averages
// (jcsample.c), whose rounding bias alternates along a row for 2x1 and 2x2.
int sampled(const FullResolution& frame, const Sampling& target, int c, long long x, long long y) {
  // How many full-resolution pixels one target sample spans: 2 for a factor of 1 under a maximum
  // of 2, and 1 for the component with the largest factor.
  const int across = target.maxHorizontal() / target.horizontal[c];
  const int down = target.maxVertical() / target.vertical[c];
  const int count = across * down;
  int bias = count / 2;
  // The pair 10 and 11 sums to 21, giving 10 in even columns and 11 in odd ones. Chroma that was
  // already halved comes back unchanged, since two equal samples plus 0 or 1 divide to the same
  // value.
  if (across == 2 && down == 1) bias = static_cast<int>(x & 1);
  if (across == 2 && down == 2) bias = 1 + static_cast<int>(x & 1);
  int sum = bias;
  for (int dy = 0; dy < down; ++dy) {
    for (int dx = 0; dx < across; ++dx) sum += frame.at(c, x * across + dx, y * down + dy);
  }
  return sum / count;
}

Psnr componentPsnr(const FullResolution& frame, const Frame& described, const Sampling& target,
                   const RawPlanes& planes, int c) {
  const brennic::tamsel::PlaneSize size =
      brennic::tamsel::planeSize(target, c, described.width, described.height);
  double squared = 0;
  for (long long y = 0; y < size.height; ++y) {
    const uint8_t* decoded = planes.samples[c].data() + y * planes.stride[c];
    for (long long x = 0; x < size.width; ++x) {
      const double difference = sampled(frame, target, c, x, y) - decoded[x];
      squared += difference * difference;
    }
  }
  // The differences are whole numbers, so the sum is 0 only if all samples match; dividing by it
  // below would give infinity.
  if (squared == 0) return std::nullopt;
  const double samples = static_cast<double>(size.width) * static_cast<double>(size.height);
  // The squared peak over the mean squared error: if each sample is off by one, squared equals
  // samples and the result is about 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

std::string formatNumber(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string psnrText(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 2) + " dB" : "exact"; }

// Quoted because JSON has no infinity, so a reader has to accept a number or a string here.
std::string psnrJson(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 3) : "\"exact\""; }

constexpr const char* kPlaneNames[] = {"Y", "Cb", "Cr"};
constexpr const char* kPlaneFields[] = {"psnr_y", "psnr_cb", "psnr_cr"};

}  // namespace

std::optional<FrameStats> measureFrame(size_t index, const Frame& frame, const Sampling& target,
                                       const uint8_t* jpeg, size_t size,
                                       double encodeMilliseconds) {
  const std::optional<RawPlanes> raw = tamsel_support::decodeRawWithLibjpeg(jpeg, size);
  // A differing component count is refused as well, since the loop below indexes the decoded
  // planes by the target's components.
  if (!raw || raw->components != target.components) return std::nullopt;
  const FullResolution input(frame);
  // The width is made a double before multiplying, as 65500 x 65500 pixels would overflow an int.
  FrameStats stats{
      index,
      size,
      8.0 * static_cast<double>(size) / (static_cast<double>(frame.width) * frame.height),
      {},
      encodeMilliseconds};
  for (int c = 0; c < target.components; ++c) {
    stats.psnr.push_back(componentPsnr(input, frame, target, *raw, c));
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
  // The three fields are written for grey frames too, with null for Cb and Cr, so that each object
  // has the same keys.
  for (size_t c = 0; c < 3; ++c) {
    json += std::string(", \"") + kPlaneFields[c] +
            "\": " + (c < stats.psnr.size() ? psnrJson(stats.psnr[c]) : "null");
  }
  return json + ", \"encode_ms\": " + formatNumber(stats.encodeMilliseconds, 3) + "}";
}

}  // namespace tamsel_encode
