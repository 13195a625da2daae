#include "frame_format.h"

namespace tamsel_encode {
namespace {

using brennic::tamsel::Frame;

int chromaSize(int lumaSize) { return (lumaSize + 1) / 2; }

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

size_t FrameLayout::frameSize() const {
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(chromaSize(width)) * chromaSize(height);
  return format == FrameFormat::kGray ? luma : luma + 2 * chroma;
}

std::string FrameLayout::describe() const {
  return std::to_string(width) + "x" + std::to_string(height) + " " + frameFormatName(format) +
         " frame (" + std::to_string(frameSize()) + " bytes)";
}

Frame FrameLayout::libraryFrame(const uint8_t* data) const {
  const uint8_t* chroma = data + static_cast<size_t>(width) * height;
  Frame frame;
  switch (format) {
    case FrameFormat::kI420:
      frame = Frame::i420(data, width, height);
      break;
    case FrameFormat::kNv12:
      frame = Frame::nv12(data, 0, chroma, 0, width, height);
      break;
    case FrameFormat::kNv21:
      frame = Frame::nv21(data, 0, chroma, 0, width, height);
      break;
    case FrameFormat::kGray:
      frame = Frame::grey(data, width, height);
      break;
  }
  frame.range = range;
  return frame;
}

std::vector<PlaneView> framePlanes(const FrameLayout& layout, const uint8_t* data) {
  const int width = layout.width, height = layout.height;
  std::vector<PlaneView> planes{{data, width, height, 1, static_cast<size_t>(width)}};
  if (layout.format == FrameFormat::kGray) return planes;
  const int cw = chromaSize(width), ch = chromaSize(height);
  const uint8_t* chroma = data + static_cast<size_t>(width) * height;
  if (layout.format == FrameFormat::kI420) {
    const size_t plane = static_cast<size_t>(cw) * ch;
    planes.push_back({chroma, cw, ch, 1, static_cast<size_t>(cw)});
    planes.push_back({chroma + plane, cw, ch, 1, static_cast<size_t>(cw)});
    return planes;
  }
  const bool uFirst = layout.format == FrameFormat::kNv12;
  const size_t rowStride = 2 * static_cast<size_t>(cw);
  planes.push_back({chroma + (uFirst ? 0 : 1), cw, ch, 2, rowStride});
  planes.push_back({chroma + (uFirst ? 1 : 0), cw, ch, 2, rowStride});
  return planes;
}

}  // namespace tamsel_encode
