#include "av_frame.h"

#include <cstdint>
#include <string>

#include "arrays.h"

namespace tamsel_python {

using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::Plane;
using brennic::tamsel::SampleRange;

namespace {

enum class Chroma { kNone, kPlanar, kUvPairs, kVuPairs };

struct AvFormat {
  const char* name;
  Chroma chroma;
  SampleRange range;  // ffmpeg's reading of the format: the "j" formats and gray are full range
};

constexpr AvFormat kAvFormats[] = {
    {"yuv420p", Chroma::kPlanar, SampleRange::kLimited},
    {"yuvj420p", Chroma::kPlanar, SampleRange::kFull},
    {"nv12", Chroma::kUvPairs, SampleRange::kLimited},
    {"nv21", Chroma::kVuPairs, SampleRange::kLimited},
    {"gray", Chroma::kNone, SampleRange::kFull},
};

std::string planeName(size_t index) { return "frame.planes[" + std::to_string(index) + "]"; }

const AvFormat& formatNamed(const std::string& name) {
  for (const AvFormat& format : kAvFormats) {
    if (name == format.name) return format;
  }
  badArgument("frame", "format '" + name +
                           "' is not one of yuv420p, yuvj420p, nv12, nv21, gray; convert it "
                           "first, e.g. frame.reformat(format='yuv420p')");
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
  const size_t planesNeeded = format.chroma == Chroma::kNone     ? 1
                              : format.chroma == Chroma::kPlanar ? 3
                                                                 : 2;
  if (py::len(planes) < planesNeeded) {
    badArgument("frame",
                "a " + name + " frame with " + std::to_string(py::len(planes)) + " planes");
  }
  Frame& out = request.frame;
  out.width = dimensionOf(width);
  out.height = dimensionOf(height);
  out.range = format.range;
  ssize_t lineSize = 0;
  const uint8_t* y = holdAvPlane(request, planes, 0, height, width, &lineSize);
  out.y = describePlane(y, height, width, lineSize, 1, planeName(0));
  const ssize_t rows = (height + 1) / 2, samples = (width + 1) / 2;
  switch (format.chroma) {
    case Chroma::kNone:
      out.format = FrameFormat::kGrey;
      return;
    case Chroma::kPlanar: {
      out.format = FrameFormat::kYuv420;
      const uint8_t* u = holdAvPlane(request, planes, 1, rows, samples, &lineSize);
      out.cb = describePlane(u, rows, samples, lineSize, 1, planeName(1));
      const uint8_t* v = holdAvPlane(request, planes, 2, rows, samples, &lineSize);
      out.cr = describePlane(v, rows, samples, lineSize, 1, planeName(2));
      return;
    }
    case Chroma::kUvPairs:
    case Chroma::kVuPairs: {
      out.format = FrameFormat::kYuv420;
      const uint8_t* pairs = holdAvPlane(request, planes, 1, rows, 2 * samples, &lineSize);
      const Plane first = describePlane(pairs, rows, samples, lineSize, 2, planeName(1));
      const Plane second = describePlane(pairs + 1, rows, samples, lineSize, 2, planeName(1));
      const bool vuPairs = format.chroma == Chroma::kVuPairs;
      out.cb = vuPairs ? second : first;
      out.cr = vuPairs ? first : second;
      return;
    }
  }
}

}  // namespace tamsel_python
