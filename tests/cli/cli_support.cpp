/*
 * Builds raw YUV frames for the tool's tests, wraps frames in a YUV4MPEG2 stream and reads numbers
 * back from the tool's JSON output. One set of planes from filePlanes goes into each layout a
 * FileFrame holds, so a JPEG made from any of its colour layouts can be compared with the
 * reference encoding of those same planes. The functions share no state.
 */
#include "cli_support.h"

#include <cstdlib>

#include "frames.h"

namespace tamsel_test {
namespace {

std::string bytesOf(const ReferencePlane& plane) {
  return std::string(plane.samples.begin(), plane.samples.end());
}

// Luma and the two chroma planes, each of its own content.
ReferenceImage filePlanes(int width, int height, unsigned seed) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  return {width,
          height,
          {{width, height, greyFrame(width, height, seed)},
           {cw, ch, greyFrame(cw, ch, seed + 1)},
           {cw, ch, greyFrame(cw, ch, seed + 2)}}};
}

std::string i420Of(const ReferenceImage& planes) {
  return bytesOf(planes.planes[0]) + bytesOf(planes.planes[1]) + bytesOf(planes.planes[2]);
}

}  // namespace

ReferenceSettings fastDct() {
  ReferenceSettings settings;
  settings.accurateDct = false;
  return settings;
}

FileFrame makeFileFrame(int width, int height, unsigned seed) {
  FileFrame frame;
  frame.planes = filePlanes(width, height, seed);
  frame.grey = {width, height, {frame.planes.planes[0]}};
  frame.gray = bytesOf(frame.planes.planes[0]);
  frame.i420 = i420Of(frame.planes);
  // Both start as the luma plane; the loop then appends one chroma pair per sample, U first for
  // NV12 and V first for NV21.
  frame.nv12 = frame.nv21 = frame.gray;
  const std::vector<uint8_t>& u = frame.planes.planes[1].samples;
  const std::vector<uint8_t>& v = frame.planes.planes[2].samples;
  for (size_t i = 0; i < u.size(); ++i) {
    frame.nv12 += {static_cast<char>(u[i]), static_cast<char>(v[i])};
    frame.nv21 += {static_cast<char>(v[i]), static_cast<char>(u[i])};
  }
  return frame;
}

std::string i420File(int width, int height, unsigned seed) {
  return i420Of(filePlanes(width, height, seed));
}

double jsonField(const std::string& json, const std::string& field) {
  const size_t at = json.find("\"" + field + "\": ");
  if (at == std::string::npos) return -1;
  // The 4 counts two quotes, the colon and the space, so strtod starts at the value; a quoted word
  // or null parses nothing and gives -1.
  const char* value = json.c_str() + at + field.size() + 4;
  char* end = nullptr;
  const double number = std::strtod(value, &end);
  return end == value ? -1 : number;
}

std::string y4mStream(const std::string& header, const std::vector<std::string>& frames) {
  std::string stream = "YUV4MPEG2 " + header + "\n";
  for (const std::string& frame : frames) stream += "FRAME\n" + frame;
  return stream;
}

}  // namespace tamsel_test
