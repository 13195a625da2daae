#include "frame_format.h"

#include <algorithm>

#include "frame_builders.h"

namespace tamsel_encode {
namespace {

using brennic::tamsel::Frame;

int chromaSize(int lumaSize) { return (lumaSize + 1) / 2; }

struct FormatName {
  FrameFormat format;
  const char* name;         // the tool's own, in messages
  const char* pixelFormat;  // ffmpeg's -pix_fmt for this layout
  const char* alias;        // another spelling; may be null
};
constexpr FormatName kFormatNames[] = {{FrameFormat::kI420, "i420", "yuv420p", nullptr},
                                       {FrameFormat::kNv12, "nv12", "nv12", nullptr},
                                       {FrameFormat::kNv21, "nv21", "nv21", nullptr},
                                       {FrameFormat::kGray, "gray", "gray", "grey"}};

// "a, b or c".
std::string listOf(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? " or " : ", ";
    list += items[i];
  }
  return list;
}

}  // namespace

std::optional<FrameFormat> parseFrameFormat(const std::string& name) {
  for (const FormatName& known : kFormatNames) {
    if (name == known.name || name == known.pixelFormat ||
        (known.alias != nullptr && name == known.alias)) {
      return known.format;
    }
  }
  return std::nullopt;
}

const char* frameFormatName(FrameFormat format) {
  for (const FormatName& known : kFormatNames) {
    if (known.format == format) return known.name;
  }
  return "?";
}

std::string frameFormatChoices(std::optional<FrameFormat> defaultFormat) {
  std::vector<std::string> choices;
  for (const FormatName& known : kFormatNames) {
    choices.push_back(std::string(known.name) +
                      (defaultFormat == known.format ? " (default)" : ""));
  }
  return listOf(choices);
}

std::string ffmpegPixelFormats(const std::vector<FrameFormat>& formats) {
  std::vector<std::string> names;
  for (const FormatName& known : kFormatNames) {
    if (formats.empty() ||
        std::find(formats.begin(), formats.end(), known.format) != formats.end()) {
      names.push_back(known.pixelFormat);
    }
  }
  return "ffmpeg -pix_fmt " + listOf(names);
}

size_t FrameLayout::frameSize() const {
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(chromaSize(width)) * chromaSize(height);
  return format == FrameFormat::kGray ? luma : luma + 2 * chroma;
}

std::string FrameLayout::describe() const {
  return tamsel_support::sizeName(width, height) + " " + frameFormatName(format) + " frame (" +
         std::to_string(frameSize()) + " bytes)";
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
