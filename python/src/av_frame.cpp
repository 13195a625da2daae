#include "av_frame.h"

#include <cstdint>
#include <string>

#include "arrays.h"

namespace tamsel_python {

using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Plane;
using brennic::tamsel::PlaneSize;
using brennic::tamsel::SampleRange;

namespace {

// How a format lies in the frame's planes.
enum class Layout {
  kGrey,     // one plane
  kPlanar,   // Y, U, V planes
  kUvPairs,  // Y, then one plane of interleaved chroma pairs, U first
  kVuPairs,  // as kUvPairs, V first
  kYuyv,     // one plane of packed 4:2:2, Y0 U Y1 V
  kUyvy,     // as kYuyv, U Y0 V Y1
  kPixels,   // one plane of RGB pixels in `order`
};

struct AvFormat {
  const char* name;
  Layout layout;
  FrameFormat format;
  SampleRange
      range;  // ffmpeg's reading of the format: the "j" formats, gray and RGB are full range
  PixelOrder order = PixelOrder::kRgb;
};

constexpr SampleRange kFull = SampleRange::kFull;
constexpr SampleRange kLimited = SampleRange::kLimited;

constexpr AvFormat kAvFormats[] = {
    {"yuv420p", Layout::kPlanar, FrameFormat::kYuv420, kLimited},
    {"yuvj420p", Layout::kPlanar, FrameFormat::kYuv420, kFull},
    {"yuv422p", Layout::kPlanar, FrameFormat::kYuv422, kLimited},
    {"yuvj422p", Layout::kPlanar, FrameFormat::kYuv422, kFull},
    {"yuv440p", Layout::kPlanar, FrameFormat::kYuv440, kLimited},
    {"yuvj440p", Layout::kPlanar, FrameFormat::kYuv440, kFull},
    {"yuv444p", Layout::kPlanar, FrameFormat::kYuv444, kLimited},
    {"yuvj444p", Layout::kPlanar, FrameFormat::kYuv444, kFull},
    {"nv12", Layout::kUvPairs, FrameFormat::kYuv420, kLimited},
    {"nv21", Layout::kVuPairs, FrameFormat::kYuv420, kLimited},
    {"nv16", Layout::kUvPairs, FrameFormat::kYuv422, kLimited},
    {"nv24", Layout::kUvPairs, FrameFormat::kYuv444, kLimited},
    {"yuyv422", Layout::kYuyv, FrameFormat::kYuv422, kLimited},
    {"uyvy422", Layout::kUyvy, FrameFormat::kYuv422, kLimited},
    {"rgb24", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kRgb},
    {"bgr24", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kBgr},
    {"rgba", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kRgba},
    {"bgra", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kBgra},
    {"argb", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kArgb},
    {"abgr", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kAbgr},
    {"rgb0", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kRgba},
    {"bgr0", Layout::kPixels, FrameFormat::kRgb, kFull, PixelOrder::kBgra},
    {"gray", Layout::kGrey, FrameFormat::kGrey, kFull},
};

std::string planeName(size_t index) { return "frame.planes[" + std::to_string(index) + "]"; }

std::string formatList() {
  std::string list;
  for (const AvFormat& format : kAvFormats)
    list += (list.empty() ? "" : ", ") + std::string(format.name);
  return list;
}

const AvFormat& formatNamed(const std::string& name) {
  for (const AvFormat& format : kAvFormats) {
    if (name == format.name) return format;
  }
  badArgument("frame", "format '" + name + "' is not one of " + formatList() +
                           "; convert it first, e.g. frame.reformat(format='yuv420p')");
}

size_t planesOf(Layout layout) {
  switch (layout) {
    case Layout::kPlanar:
      return 3;
    case Layout::kUvPairs:
    case Layout::kVuPairs:
      return 2;
    default:
      return 1;
  }
}

// Bytes in a row of plane 0 of a one-plane layout.
ssize_t packedRowBytes(const AvFormat& format, ssize_t width) {
  switch (format.layout) {
    case Layout::kYuyv:
    case Layout::kUyvy:
      return 4 * planeSize(brennic::tamsel::k422Sampling, 1, dimensionOf(width), 1).width;
    case Layout::kPixels:
      // At most INT_MAX pixels (wider frames are refused), so that the product fits.
      return (format.order == PixelOrder::kRgb || format.order == PixelOrder::kBgr ? 3 : 4) *
             static_cast<ssize_t>(dimensionOf(width));
    default:
      return width;
  }
}
// Whether `length` bytes hold `rows` rows of `rowBytes` bytes, `lineSize`
// bytes apart, asked without a product that could overflow. An empty plane
// reads nothing (the library refuses its size).
bool holdsRows(ssize_t length, ssize_t rows, ssize_t rowBytes, ssize_t lineSize) {
  if (rows < 1 || rowBytes < 1) return true;
  if (lineSize < rowBytes || length < rowBytes) return false;
  return rows - 1 <= (length - rowBytes) / lineSize;
}

// Plane `index` of the frame, kept in request.held: its first byte and line
// size, checked to hold `rows` rows of `rowBytes` bytes within its buffer.
const uint8_t* holdAvPlane(Request& request, py::handle planes, size_t index, ssize_t rows,
                           ssize_t rowBytes, ssize_t* lineSize) {
  const std::string name = planeName(index);
  const py::handle plane = planes[py::int_(index)];
  *lineSize = static_cast<ssize_t>(
      integerArgument(name + ".line_size", plane.attr("line_size"), PTRDIFF_MIN, PTRDIFF_MAX));
  HeldBuffer held;
  if (!held.acquire(plane, PyBUF_SIMPLE)) badArgument(name, "has no readable buffer");
  // A bottom-up plane's buffer would start at its last row, so negative line
  // sizes cannot be checked against it.
  if (!holdsRows(held.view().len, rows, rowBytes, *lineSize)) {
    badArgument(name, "line size " + std::to_string(*lineSize) + " and buffer of " +
                          std::to_string(held.view().len) + " bytes do not hold " +
                          std::to_string(rows) + " rows of " + std::to_string(rowBytes) + " bytes");
  }
  const uint8_t* data = static_cast<const uint8_t*>(held.view().buf);
  request.held.push_back(std::move(held));
  return data;
}

// The Y plane at `y` and `yLineSize` of a planar or semi-planar layout, and
// its chroma planes.
void describeYuvPlanes(Request& request, py::handle planes, const AvFormat& format,
                       const uint8_t* y, ssize_t yLineSize) {
  Frame& out = request.frame;
  out.format = format.format;
  out.y = describePlane(y, out.height, out.width, yLineSize, 1, planeName(0));
  const PlaneSize chroma = planeSize(samplingOf(format.format), 1, out.width, out.height);
  ssize_t lineSize = 0;
  if (format.layout == Layout::kPlanar) {
    const uint8_t* u = holdAvPlane(request, planes, 1, chroma.height, chroma.width, &lineSize);
    out.cb = describePlane(u, chroma.height, chroma.width, lineSize, 1, planeName(1));
    const uint8_t* v = holdAvPlane(request, planes, 2, chroma.height, chroma.width, &lineSize);
    out.cr = describePlane(v, chroma.height, chroma.width, lineSize, 1, planeName(2));
  } else if (format.layout != Layout::kGrey) {
    const uint8_t* pairs =
        holdAvPlane(request, planes, 1, chroma.height, 2 * chroma.width, &lineSize);
    const Plane u = describePlane(pairs, chroma.height, chroma.width, lineSize, 2, planeName(1));
    const Plane v =
        describePlane(pairs + 1, chroma.height, chroma.width, lineSize, 2, planeName(1));
    const bool vuPairs = format.layout == Layout::kVuPairs;
    out.cb = vuPairs ? v : u;
    out.cr = vuPairs ? u : v;
  }
}

}  // namespace

void describeAvFrame(Request& request, py::handle frame) {
  std::string name;
  ssize_t width = 0, height = 0;
  py::object planes;
  try {
    name = frame.attr("format").attr("name").cast<std::string>();
    width = frame.attr("width").cast<ssize_t>();
    height = frame.attr("height").cast<ssize_t>();
    planes = frame.attr("planes");
  } catch (const py::error_already_set&) {
    badArgument("frame", "expected an av.VideoFrame, got " + typeName(frame));
  } catch (const py::cast_error&) {
    badArgument("frame", "expected an av.VideoFrame, got " + typeName(frame));
  }
  const AvFormat& format = formatNamed(name);
  if (py::len(planes) < planesOf(format.layout)) {
    badArgument("frame",
                "a " + name + " frame with " + std::to_string(py::len(planes)) + " planes");
  }
  Frame& out = request.frame;
  const int w = dimensionOf(width), h = dimensionOf(height);
  out.width = w;
  out.height = h;
  ssize_t lineSize = 0;
  const uint8_t* first =
      holdAvPlane(request, planes, 0, height, packedRowBytes(format, width), &lineSize);
  switch (format.layout) {
    case Layout::kYuyv:
      out = Frame::yuyv(first, w, h, lineSize);
      break;
    case Layout::kUyvy:
      out = Frame::uyvy(first, w, h, lineSize);
      break;
    case Layout::kPixels:
      out = Frame::rgb(first, w, h, lineSize, format.order);
      break;
    default:
      describeYuvPlanes(request, planes, format, first, lineSize);
  }
  out.range = format.range;
}

}  // namespace tamsel_python
