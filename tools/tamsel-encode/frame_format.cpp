/*
 * Describes raw video frame layouts through one constant table, whose rows tie a format to its
 * names, its library sampling and the arrangement of its bytes. Name parsing, help text and
 * messages are built by scanning that table, while FrameLayout looks up its row and switches on
 * the arrangement to compute a frame's size or point a library Frame at the bytes. frameSize() and
 * libraryFrame() have to agree on the same layout, since one says how many bytes a frame takes and
 * the other where its planes lie in them. Nothing here changes shared state, and no sample is
 * copied.
 */
#include "frame_format.h"

#include <algorithm>

#include "frame_builders.h"

namespace tamsel_encode {
namespace {

using brennic::tamsel::Frame;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Plane;
using Library = brennic::tamsel::FrameFormat;

// How a format's samples lie in the file.
enum class Arrangement {
  kPlanes,     // one plane per component, back to back
  kUvPairs,    // luma, then chroma pairs U V
  kVuPairs,    // luma, then chroma pairs V U
  kPacked422,  // two pixels in four bytes
  kPixels,     // RGB pixels of 3 or 4 bytes
};

using PackedFactory = Frame (*)(const void*, int, int, ptrdiff_t);

// One row of the table. `packed` and `order` are read only for the arrangement named beside them;
// a kPacked422 row must set `packed`, because libraryFrame() calls it without a null check.
struct FormatInfo {
  FrameFormat format;
  const char* name;         // the tool's own, in messages
  const char* pixelFormat;  // ffmpeg's -pix_fmt for this layout
  const char* alias;        // another spelling; may be null
  Library sampling;
  Arrangement arrangement;
  PackedFactory packed = nullptr;       // kPacked422
  PixelOrder order = PixelOrder::kRgb;  // kPixels
};

// Row order matters: it is the order in which choices and help list the formats, the first row is
// what infoOf() falls back to, and parseFrameFormat() takes the first row that matches. A new
// enumerator needs a row here, or it is treated as i420.
constexpr FormatInfo kFormats[] = {
    {FrameFormat::kI420, "i420", "yuv420p", nullptr, Library::kYuv420, Arrangement::kPlanes},
    {FrameFormat::kNv12, "nv12", "nv12", nullptr, Library::kYuv420, Arrangement::kUvPairs},
    {FrameFormat::kNv21, "nv21", "nv21", nullptr, Library::kYuv420, Arrangement::kVuPairs},
    {FrameFormat::kGray, "gray", "gray", "grey", Library::kGrey, Arrangement::kPlanes},
    {FrameFormat::kYuv422p, "yuv422p", "yuv422p", nullptr, Library::kYuv422, Arrangement::kPlanes},
    {FrameFormat::kYuv440p, "yuv440p", "yuv440p", nullptr, Library::kYuv440, Arrangement::kPlanes},
    {FrameFormat::kYuv444p, "yuv444p", "yuv444p", nullptr, Library::kYuv444, Arrangement::kPlanes},
    {FrameFormat::kNv16, "nv16", "nv16", nullptr, Library::kYuv422, Arrangement::kUvPairs},
    {FrameFormat::kNv24, "nv24", "nv24", nullptr, Library::kYuv444, Arrangement::kUvPairs},
    {FrameFormat::kYuyv, "yuyv", "yuyv422", nullptr, Library::kYuv422, Arrangement::kPacked422,
     Frame::yuyv},
    {FrameFormat::kUyvy, "uyvy", "uyvy422", nullptr, Library::kYuv422, Arrangement::kPacked422,
     Frame::uyvy},
    {FrameFormat::kYvyu, "yvyu", "yvyu422", nullptr, Library::kYuv422, Arrangement::kPacked422,
     Frame::yvyu},
    {FrameFormat::kRgb, "rgb", "rgb24", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kRgb},
    {FrameFormat::kBgr, "bgr", "bgr24", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kBgr},
    {FrameFormat::kRgba, "rgba", "rgba", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kRgba},
    {FrameFormat::kBgra, "bgra", "bgra", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kBgra},
    {FrameFormat::kArgb, "argb", "argb", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kArgb},
    {FrameFormat::kAbgr, "abgr", "abgr", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kAbgr},
    // The 0 byte is skipped as alpha is.
    {FrameFormat::kRgb0, "rgb0", "rgb0", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kRgba},
    {FrameFormat::kBgr0, "bgr0", "bgr0", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kBgra},
    {FrameFormat::k0rgb, "0rgb", "0rgb", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kArgb},
    {FrameFormat::k0bgr, "0bgr", "0bgr", nullptr, Library::kRgb, Arrangement::kPixels, nullptr,
     PixelOrder::kAbgr},
};

const FormatInfo& infoOf(FrameFormat format) {
  for (const FormatInfo& known : kFormats) {
    if (known.format == format) return known;
  }
  // Reached only for a value without a row; the first row keeps the returned reference valid.
  return kFormats[0];
}

int pixelBytes(PixelOrder order) {
  return order == PixelOrder::kRgb || order == PixelOrder::kBgr ? 3 : 4;
}

// Samples of plane `component` of a frame.
size_t planeSamples(Library sampling, int component, int width, int height) {
  const brennic::tamsel::PlaneSize size =
      brennic::tamsel::planeSize(brennic::tamsel::samplingOf(sampling), component, width, height);
  // Widened before multiplying, so that a large frame's sample count is not computed in int.
  return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

// "a, b or c".
std::string listOf(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first: with three items, i = 1 adds ", " and i =
    // 2 adds " or ". One item stands alone, and no items give an empty string.
    if (i > 0) list += i + 1 == items.size() ? " or " : ", ";
    list += items[i];
  }
  return list;
}

// A part of ffmpeg's names of formats we do not read, and ours that keeps
// the most of them; the first that matches decides.
struct Nearest {
  const char* part;
  const char* pixelFormat;
};
// Longer parts must come before the shorter ones they contain: "rgba" before "rgb", and "nv20" and
// "nv42" before "nv", which would otherwise turn them into nv12.
constexpr Nearest kNearest[] = {
    {"gray", "gray"},    {"grey", "gray"},    {"ya", "gray"},      {"rgba", "rgba"},
    {"bgra", "bgra"},    {"argb", "argb"},    {"abgr", "abgr"},    {"gbr", "rgb24"},
    {"rgb", "rgb24"},    {"bgr", "bgr24"},    {"x2", "rgb24"},     {"yuyv", "yuyv422"},
    {"uyvy", "uyvy422"}, {"yvyu", "yvyu422"}, {"y210", "yuyv422"}, {"nv20", "nv16"},
    {"p210", "nv16"},    {"p216", "nv16"},    {"nv61", "nv16"},    {"nv42", "nv24"},
    {"p410", "nv24"},    {"p416", "nv24"},    {"nv", "nv12"},      {"p0", "nv12"},
    {"444", "yuv444p"},  {"422", "yuv422p"},  {"411", "yuv422p"},  {"440", "yuv440p"},
};

}  // namespace

std::optional<FrameFormat> parseFrameFormat(const std::string& name) {
  for (const FormatInfo& known : kFormats) {
    // The match is exact and case-sensitive, and `alias` is tested for null before it is compared.
    if (name == known.name || name == known.pixelFormat ||
        (known.alias != nullptr && name == known.alias)) {
      return known.format;
    }
  }
  return std::nullopt;
}

const char* frameFormatName(FrameFormat format) { return infoOf(format).name; }

std::string frameFormatChoices(std::optional<FrameFormat> defaultFormat) {
  std::vector<std::string> choices;
  for (const FormatInfo& known : kFormats) {
    // An empty `defaultFormat` equals no format, so nothing is then marked as the default.
    choices.push_back(std::string(known.name) +
                      (defaultFormat == known.format ? " (default)" : ""));
  }
  return listOf(choices);
}

std::string frameFormatHelp(const std::string& indent) {
  constexpr size_t kLineWidth = 79;
  const std::pair<Library, const char*> groups[] = {
      {Library::kGrey, "grey"},    {Library::kYuv420, "4:2:0"}, {Library::kYuv422, "4:2:2"},
      {Library::kYuv440, "4:4:0"}, {Library::kYuv444, "4:4:4"}, {Library::kRgb, "RGB"}};
  std::string help;
  for (const auto& [sampling, title] : groups) {
    std::string line = indent + title + ":";
    const char* separator = " ";
    for (const FormatInfo& known : kFormats) {
      if (known.sampling != sampling) continue;
      std::string item = known.pixelFormat;
      if (std::string(known.name) != known.pixelFormat)
        item += std::string(" [") + known.name + "]";
      // Counts two characters for the separator and one for the comma a wrapped line ends with: at
      // 70 characters a 6-character item just fits (79), and one of 7 wraps.
      if (line.size() + 2 + item.size() + 1 > kLineWidth) {
        help += line + ",\n";
        line = indent + "  ";
        // The new line already ends in its indent, so its first item takes no separator.
        separator = "";
      }
      line += separator + item;
      separator = ", ";
    }
    help += line + "\n";
  }
  return help;
}

std::string ffmpegPixelFormats(const std::vector<FrameFormat>& formats) {
  std::vector<std::string> names;
  // Scanning the table rather than `formats` gives names in table order, each once even if the
  // caller repeats a format.
  for (const FormatInfo& known : kFormats) {
    if (std::find(formats.begin(), formats.end(), known.format) != formats.end()) {
      names.push_back(known.pixelFormat);
    }
  }
  return "ffmpeg -pix_fmt " + listOf(names);
}

std::string nearestPixelFormat(const std::string& unknown) {
  for (const Nearest& nearest : kNearest) {
    // Matches anywhere in the name: "p010le" contains none of the earlier parts, reaches "p0" and
    // gives nv12. "yuv420p10le" matches nothing and falls through to yuv420p.
    if (unknown.find(nearest.part) != std::string::npos) return nearest.pixelFormat;
  }
  return infoOf(FrameFormat::kI420).pixelFormat;
}

Library libraryFormat(FrameFormat format) { return infoOf(format).sampling; }

std::string samplingName(const brennic::tamsel::Sampling& sampling) {
  const struct {
    brennic::tamsel::Sampling sampling;
    const char* name;
  } kNames[] = {{brennic::tamsel::kGreySampling, "grey"},
                {brennic::tamsel::k444Sampling, "4:4:4"},
                {brennic::tamsel::k422Sampling, "4:2:2"},
                {brennic::tamsel::k440Sampling, "4:4:0"},
                {brennic::tamsel::k420Sampling, "4:2:0"}};
  for (const auto& known : kNames) {
    if (known.sampling == sampling) return known.name;
  }
  return "?";
}

size_t FrameLayout::frameSize() const {
  const FormatInfo& info = infoOf(format);
  const size_t luma = planeSamples(info.sampling, 0, width, height);
  const size_t chroma = planeSamples(info.sampling, 1, width, height);
  switch (info.arrangement) {
    case Arrangement::kPlanes:
    case Arrangement::kUvPairs:
    case Arrangement::kVuPairs:
      // For 1920x1080 i420 this is 2073600 + 2 * 518400 = 3110400. Interleaving chroma moves its
      // samples but not their number, so the NV formats share the sum. Gray comes here too and
      // relies on planeSize() giving an empty plane 1.
      return luma + 2 * chroma;
    case Arrangement::kPacked422:
      // A 4x2 frame has 2x2 chroma samples, hence 16 bytes. Starting from chroma rather than luma
      // lets planeSize() decide how an odd width is rounded.
      return 4 * chroma;  // a chroma sample per pair of pixels, in four bytes
    case Arrangement::kPixels:
      return static_cast<size_t>(pixelBytes(info.order)) * luma;
  }
  return 0;
}

std::string FrameLayout::describe() const {
  return tamsel_support::sizeName(width, height) + " " + frameFormatName(format) + " frame (" +
         std::to_string(frameSize()) + " bytes)";
}

// The planes point into `data`, which must hold frameSize() bytes and outlive the returned frame.
Frame FrameLayout::libraryFrame(const uint8_t* data) const {
  const FormatInfo& info = infoOf(format);
  const brennic::tamsel::Sampling sampling = brennic::tamsel::samplingOf(info.sampling);
  const ptrdiff_t chromaWidth =
      static_cast<ptrdiff_t>(brennic::tamsel::planeSize(sampling, 1, width, height).width);
  const uint8_t* chroma = data + planeSamples(info.sampling, 0, width, height);
  const size_t chromaPlane = planeSamples(info.sampling, 1, width, height);
  Frame frame;
  frame.format = info.sampling;
  frame.width = width;
  frame.height = height;
  // Start, bytes from row to row, and bytes from sample to sample. The packed and RGB cases below
  // replace the whole frame, this plane included.
  frame.y = {data, width, 1};
  switch (info.arrangement) {
    case Arrangement::kPlanes:
      // Gray has one component, so its chroma planes stay as Frame initialises them.
      if (sampling.components == 3) {
        frame.cb = {chroma, chromaWidth, 1};
        // Cr follows the whole Cb plane: in 1920x1080 i420, Cb starts at byte 2073600 and Cr at
        // 2592000.
        frame.cr = {chroma + chromaPlane, chromaWidth, 1};
      }
      break;
    case Arrangement::kUvPairs:
    case Arrangement::kVuPairs: {
      const bool uFirst = info.arrangement == Arrangement::kUvPairs;
      // Both planes walk the same interleaved rows two bytes at a time, one byte apart. For nv12
      // Cb starts at offset 0 and Cr at 1; for nv21 they swap.
      frame.cb = {chroma + (uFirst ? 0 : 1), 2 * chromaWidth, 2};
      frame.cr = {chroma + (uFirst ? 1 : 0), 2 * chromaWidth, 2};
      break;
    }
    case Arrangement::kPacked422:
      frame = info.packed(data, width, height, 0);
      break;
    case Arrangement::kPixels:
      frame = Frame::rgb(data, width, height, 0, info.order);
      break;
  }
  // Set last, because the packed and RGB cases assign a new Frame and would discard a range stored
  // earlier.
  frame.range = range;
  return frame;
}

// `component` must be 0 to 2, as it indexes the array unchecked. The result refers into `frame`,
// so it must not be kept beyond that frame's life.
const Plane& planeOf(const Frame& frame, int component) {
  const Plane* const planes[2][3] = {{&frame.y, &frame.cb, &frame.cr},
                                     {&frame.r, &frame.g, &frame.b}};
  return *planes[frame.format == Library::kRgb ? 1 : 0][component];
}

}  // namespace tamsel_encode
