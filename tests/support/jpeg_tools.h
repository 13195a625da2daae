// Independent looks at a JPEG stream: its markers, two decoders, and a
// reference stream written by libjpeg directly with the encoder's settings.
#ifndef TAMSEL_TESTS_JPEG_TOOLS_H_
#define TAMSEL_TESTS_JPEG_TOOLS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel_test {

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

struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> samples;  // interleaved, rows back to back
};
// libjpeg's decode; colorSpace is a J_COLOR_SPACE (JCS_YCbCr keeps the
// stream's own samples, upsampled). Empty picture when libjpeg refuses the stream.
Picture decodeWithLibjpeg(const uint8_t* data, size_t size, int colorSpace);
// stb_image's decode, in the stream's own component count (grey or RGB).
Picture decodeWithStb(const uint8_t* data, size_t size);

// What the encoder must write for the same frame: libjpeg driven directly
// with the same settings over planes padded here, independently.
std::vector<uint8_t> referenceStream(const uint8_t* image, int width, int height, int quality,
                                     const std::vector<uint8_t>& icc, bool singleChannel);

// Peak signal-to-noise ratio in dB of two equal-sized sample arrays, where
// sample i of `a` is compared with sample i * strideB + offsetB of `b`.
double psnr(const uint8_t* a, size_t count, const uint8_t* b, size_t strideB = 1,
            size_t offsetB = 0);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_JPEG_TOOLS_H_
