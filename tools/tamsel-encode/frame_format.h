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

enum class FrameFormat {
  kI420,
  kNv12,
  kNv21,
  kGray,
  kYuv422p,
  kYuv440p,
  kYuv444p,
  kNv16,
  kNv24,
  kYuyv,
  kUyvy,
  kYvyu,
  kRgb,
  kBgr,
  kRgba,
  kBgra,
  kArgb,
  kAbgr,
  kRgb0,
  kBgr0,
  k0rgb,
  k0bgr,
};

// A format by its name, ffmpeg's -pix_fmt name (yuv420p) or another
// spelling (grey); nullopt for others.
std::optional<FrameFormat> parseFrameFormat(const std::string& name);
// The tool's own name, in messages: "i420", "yuyv", "rgb0".
const char* frameFormatName(FrameFormat format);
// "i420, nv12, ... or 0bgr"; with a default: "i420 (default), nv12, ...".
std::string frameFormatChoices(std::optional<FrameFormat> defaultFormat = std::nullopt);
// The help's list of formats by sampling, each line after `indent`:
// "4:2:2: yuv422p, nv16, yuyv422 [yuyv], ...", wrapped, ending in a newline.
std::string frameFormatHelp(const std::string& indent);
// What to ask ffmpeg for to get one of `formats`: "ffmpeg -pix_fmt yuv420p or gray".
std::string ffmpegPixelFormats(const std::vector<FrameFormat>& formats);
// The ffmpeg -pix_fmt among ours nearest to a format this tool does not
// read (yuv420p10le: yuv420p; bgr565le: bgr24), for the message that refuses it.
std::string nearestPixelFormat(const std::string& unknown);
// How the library samples the format's planes (RGB: three full ones).
brennic::tamsel::FrameFormat libraryFormat(FrameFormat format);

// "4:2:0", "4:4:4", "grey": a sampling as the help and messages name it.
std::string samplingName(const brennic::tamsel::Sampling& sampling);

// What one frame of the input is: its layout, size and sample range.
struct FrameLayout {
  FrameFormat format = FrameFormat::kI420;
  int width = 0;
  int height = 0;
  brennic::tamsel::SampleRange range = brennic::tamsel::SampleRange::kFull;

  // Bytes of one frame as ffmpeg lays it out: planes back to back, each of
  // planeSize() samples (chroma pairs for NV formats), or packed rows.
  size_t frameSize() const;
  // "1920x1080 i420 frame (3110400 bytes)", for messages.
  std::string describe() const;
  // The library's view of one frame at `data`, read where it lies.
  brennic::tamsel::Frame libraryFrame(const uint8_t* data) const;
};

// Plane `component` of a library frame: y, cb, cr, or r, g, b for RGB.
const brennic::tamsel::Plane& planeOf(const brennic::tamsel::Frame& frame, int component);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FRAME_FORMAT_H_
