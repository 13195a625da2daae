#include "frame_format.h"

#include <cstring>

namespace tamsel_encode {
namespace {

size_t chromaSamples(int width, int height) {
  return static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
}

}  // namespace

std::optional<FrameFormat> parseFrameFormat(const std::string& name) {
  if (name == "i420" || name == "yuv420p") return FrameFormat::kI420;
  if (name == "nv12") return FrameFormat::kNv12;
  if (name == "nv21") return FrameFormat::kNv21;
  if (name == "gray" || name == "grey") return FrameFormat::kGray;
  return std::nullopt;
}

const char* frameFormatName(FrameFormat format) {
  switch (format) {
    case FrameFormat::kI420:
      return "i420";
    case FrameFormat::kNv12:
      return "nv12";
    case FrameFormat::kNv21:
      return "nv21";
    case FrameFormat::kGray:
      return "gray";
  }
  return "?";
}

size_t fileFrameSize(FrameFormat format, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  return format == FrameFormat::kGray ? luma : luma + 2 * chromaSamples(width, height);
}

LibraryFrame::LibraryFrame(FrameFormat format, int width, int height, const uint8_t* fileFrame)
    : width_(width),
      height_(height),
      singleChannel_(format == FrameFormat::kGray),
      data_(fileFrame) {
  const bool evenSize = width % 2 == 0 && height % 2 == 0;
  if (singleChannel_ || (format == FrameFormat::kI420 && evenSize)) return;  // same bytes

  // The library's chroma planes are (width/2) x (height/2), V starting
  // (width x height)/4 after U; the file's are rounded up and follow each
  // other (I420) or are interleaved (NV12, NV21).
  const size_t luma = static_cast<size_t>(width) * height;
  const int fileChromaWidth = (width + 1) / 2;
  const int chromaWidth = width / 2, chromaHeight = height / 2;
  repacked_.assign(luma + luma / 4 + static_cast<size_t>(chromaWidth) * chromaHeight, 0);
  std::memcpy(repacked_.data(), fileFrame, luma);
  uint8_t* u = repacked_.data() + luma;
  uint8_t* v = u + luma / 4;
  const uint8_t* fileChroma = fileFrame + luma;
  for (int row = 0; row < chromaHeight; ++row) {
    uint8_t* uRow = u + static_cast<size_t>(row) * chromaWidth;
    uint8_t* vRow = v + static_cast<size_t>(row) * chromaWidth;
    if (format == FrameFormat::kI420) {
      const size_t fileRow = static_cast<size_t>(row) * fileChromaWidth;
      std::memcpy(uRow, fileChroma + fileRow, chromaWidth);
      std::memcpy(vRow, fileChroma + chromaSamples(width, height) + fileRow, chromaWidth);
      continue;
    }
    const uint8_t* pairs = fileChroma + static_cast<size_t>(row) * fileChromaWidth * 2;
    uint8_t* first = format == FrameFormat::kNv12 ? uRow : vRow;
    uint8_t* second = format == FrameFormat::kNv12 ? vRow : uRow;
    for (int x = 0; x < chromaWidth; ++x) {
      first[x] = pairs[2 * x];
      second[x] = pairs[2 * x + 1];
    }
  }
  data_ = repacked_.data();
}

const uint8_t* LibraryFrame::cb() const { return data_ + static_cast<size_t>(width_) * height_; }

const uint8_t* LibraryFrame::cr() const { return cb() + static_cast<size_t>(width_) * height_ / 4; }

}  // namespace tamsel_encode
