// --stats: how close the written JPEG is to the frame it was made from.
#ifndef TAMSEL_TOOLS_STATS_H_
#define TAMSEL_TOOLS_STATS_H_

#include <tamsel/frame.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_format.h"

namespace tamsel_encode {

// A plane's peak signal-to-noise ratio in dB; unset when the plane decoded
// to exactly its input, where the ratio has no finite value.
using Psnr = std::optional<double>;

struct FrameStats {
  size_t index;
  size_t bytes;
  double bitsPerPixel;
  std::vector<Psnr> psnr;  // Y, then Cb and Cr for colour JPEGs
  double encodeMilliseconds;
};

// Decodes `jpeg` (libjpeg, raw samples, no upsampling) and compares every
// sample of each component it holds with the frame as the encoder sampled
// it to `target`: limited-range samples converted to full range, RGB
// converted to YCbCr, and chroma averaged down as libjpeg averages it, so
// that a lossless encode is "exact". Nullopt when it does not decode.
std::optional<FrameStats> measureFrame(size_t index, const brennic::tamsel::Frame& frame,
                                       const brennic::tamsel::Sampling& target, const uint8_t* jpeg,
                                       size_t size, double encodeMilliseconds);

std::string formatStatsText(const FrameStats& stats);
std::string formatStatsJson(const FrameStats& stats);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_STATS_H_
