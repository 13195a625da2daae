// --stats: how close the written JPEG is to the frame it was made from.
#ifndef TAMSEL_TOOLS_STATS_H_
#define TAMSEL_TOOLS_STATS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "frame_format.h"

namespace tamsel_encode {

struct FrameStats {
  size_t index;
  size_t bytes;
  double bitsPerPixel;
  double psnrY;
  std::optional<double> psnrCb;  // none for grey frames
  std::optional<double> psnrCr;
  double encodeMilliseconds;
};

// Decodes `jpeg` (libjpeg, raw samples, no upsampling) and compares each
// plane with what the encoder was given. Nullopt when it does not decode.
std::optional<FrameStats> measureFrame(size_t index, const LibraryFrame& frame, int width,
                                       int height, const uint8_t* jpeg, size_t size,
                                       double encodeMilliseconds);

std::string formatStatsText(const FrameStats& stats);
std::string formatStatsJson(const FrameStats& stats);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_STATS_H_
