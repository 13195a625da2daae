// The raw frame layouts that tamsel-encode reads, as ffmpeg writes them
// (-f rawvideo or -f yuv4mpegpipe), and their description for the library.
#ifndef TAMSEL_TOOLS_FRAME_FORMAT_H_
#define TAMSEL_TOOLS_FRAME_FORMAT_H_

#include <tamsel/frame.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel_encode {

enum class FrameFormat { kI420, kNv12, kNv21, kGray };

// A format by its name, ffmpeg's -pix_fmt name (yuv420p) or another
// spelling (grey); nullopt for others.
std::optional<FrameFormat> parseFrameFormat(const std::string& name);
const char* frameFormatName(FrameFormat format);
// "i420, nv12, nv21 or gray"; with a default: "i420 (default), nv12, ...".
std::string frameFormatChoices(std::optional<FrameFormat> defaultFormat = std::nullopt);
// What to ask ffmpeg for to get one of `formats` (every format when empty):
// "ffmpeg -pix_fmt yuv420p, nv12, nv21 or gray".
std::string ffmpegPixelFormats(const std::vector<FrameFormat>& formats = {});

// What one frame of the input is: its layout, size and sample range.
struct FrameLayout {
  FrameFormat format = FrameFormat::kI420;
  int width = 0;
  int height = 0;
  brennic::tamsel::SampleRange range = brennic::tamsel::SampleRange::kFull;

  // Bytes of one frame: luma, then chroma planes of ceil(width/2) x
  // ceil(height/2) samples (two planes, or one interleaved).
  size_t frameSize() const;
  // "1920x1080 i420 frame (3110400 bytes)", for messages.
  std::string describe() const;
  // The library's view of one frame at `data`, read where it lies.
  brennic::tamsel::Frame libraryFrame(const uint8_t* data) const;
};

// One plane of a frame in the file, as the samples the encoder reads.
struct PlaneView {
  const uint8_t* data;
  int width;
  int height;
  int pixelStride;  // 2 for interleaved chroma
  size_t rowStride;
};

// Y, then Cb and Cr (not for grey), each at its own full size.
std::vector<PlaneView> framePlanes(const FrameLayout& layout, const uint8_t* data);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FRAME_FORMAT_H_
