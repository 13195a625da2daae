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
// The ICC profile as libjpeg's own reader reassembles it from ICC_PROFILE
// chunks; empty when there is none.
std::vector<uint8_t> readIccProfile(const uint8_t* data, size_t size);
// stb_image's decode, in the stream's own component count (grey or RGB).
Picture decodeWithStb(const uint8_t* data, size_t size);

// A frame's planes at the sizes they cover: width x height for the first,
// ceil(width/2) x ceil(height/2) for chroma; rows back to back.
struct ReferencePlane {
  int width;
  int height;
  std::vector<uint8_t> samples;
};
struct ReferenceImage {
  int width;
  int height;
  std::vector<ReferencePlane> planes;  // one (grey) or three (Y, Cb, Cr)
};
// libjpeg's own settings, each named as the setting it is.
struct ReferenceSettings {
  int quality = 95;
  bool accurateDct = true;          // JDCT_ISLOW, else JDCT_IFAST
  bool optimizeHuffman = false;     // optimize_coding
  int restartRows = 0;              // restart_in_rows
  std::vector<uint8_t> exif;        // one APP1 payload, written as it is
  std::vector<uint8_t> iccProfile;  // jpeg_write_icc_profile
  std::vector<uint8_t> rawApp2;     // one APP2 payload, written as it is
};

// What the encoder must write: libjpeg driven directly through its raw-data
// path over planes padded here, independently of the library, by repeating
// each plane's last column and row up to whole MCUs.
std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     const ReferenceSettings& settings);
// A frame in compressImage()'s layout as the planes it covers: odd-sized
// chroma's missing last column and row repeat the one before, 128 where
// the frame holds no chroma at all.
ReferenceImage classicImage(const uint8_t* image, int width, int height, bool singleChannel);
// compressImage()'s stream for the same frame: the fast DCT, the profile as one raw APP2.
std::vector<uint8_t> referenceStream(const uint8_t* image, int width, int height, int quality,
                                     const std::vector<uint8_t>& icc, bool singleChannel);

// Peak signal-to-noise ratio in dB of two equal-sized sample arrays, where
// sample i of `a` is compared with sample i * strideB + offsetB of `b`.
double psnr(const uint8_t* a, size_t count, const uint8_t* b, size_t strideB = 1,
            size_t offsetB = 0);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_JPEG_TOOLS_H_
