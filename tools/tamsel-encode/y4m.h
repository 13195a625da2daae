// YUV4MPEG2 (ffmpeg -f yuv4mpegpipe, .y4m): a text header line giving the
// frame size, chroma layout and sample range, then frames that each start
// with a "FRAME" line.
#ifndef TAMSEL_TOOLS_Y4M_H_
#define TAMSEL_TOOLS_Y4M_H_

#include <cstddef>
#include <optional>
#include <string>

#include "frame_format.h"

namespace tamsel_encode {

// The stream header starts with these bytes.
constexpr const char kY4mMagic[] = "YUV4MPEG2 ";
constexpr size_t kY4mMagicSize = sizeof kY4mMagic - 1;
// Longest header line accepted, stream or frame; real ones are far shorter.
constexpr size_t kY4mMaxLine = 4096;
// The frame header that carries no parameters, "FRAME\n", as ffmpeg writes it.
constexpr size_t kY4mPlainFrameHeader = 6;

// The layout a stream header line (without its newline) describes: W and H,
// C 420jpeg, 420mpeg2, 420paldv, 420, 422, 440, 444 or mono (420jpeg when absent), and
// XCOLORRANGE=LIMITED or FULL (limited when absent, as video is).
// Nullopt with `error` set for anything else.
std::optional<FrameLayout> parseY4mHeader(const std::string& line, std::string& error);

// Whether a line (without its newline) is a frame header.
bool isY4mFrameHeader(const char* line, size_t length);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_Y4M_H_
