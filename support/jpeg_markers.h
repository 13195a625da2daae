// A JPEG stream's marker segments, walked independently of libjpeg.
#ifndef TAMSEL_SUPPORT_JPEG_MARKERS_H_
#define TAMSEL_SUPPORT_JPEG_MARKERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel_support {

struct Segment {
  uint8_t marker;  // the byte after 0xFF
  size_t offset;   // of the 0xFF
  size_t length;   // the segment's length field; 0 for SOI and EOI
  std::vector<uint8_t> payload;
};

// The marker segments from SOI to EOI, with the entropy-coded data skipped.
// Empty when the stream does not parse as SOI ... SOS ... EOI ending the stream.
std::vector<Segment> walkMarkers(const uint8_t* data, size_t size);
std::string markerNames(const std::vector<Segment>& segments);  // e.g. "SOI APP0 DQT ..."

struct FrameComponent {
  int id;
  int h;
  int v;
};
struct FrameHeader {
  int precision = 0;
  int width = 0;
  int height = 0;
  std::vector<FrameComponent> components;
};
// The SOF0 segment; precision 0 when there is none.
FrameHeader baselineFrameHeader(const std::vector<Segment>& segments);

}  // namespace tamsel_support

#endif  // TAMSEL_SUPPORT_JPEG_MARKERS_H_
