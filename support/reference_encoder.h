// The stream the encoder must write, made by libjpeg driven directly. It
// stays independent of the library's code on purpose: an oracle that shared
// the code under test would agree with its faults.
#ifndef TAMSEL_SUPPORT_REFERENCE_ENCODER_H_
#define TAMSEL_SUPPORT_REFERENCE_ENCODER_H_

#include <tamsel/frame.h>

#include <cstdint>
#include <vector>

namespace tamsel_support {

// A frame's planes at the sizes they cover, as planeSize() gives them for
// the image's format; rows back to back.
struct ReferencePlane {
  int width;
  int height;
  std::vector<uint8_t> samples;
};
struct ReferenceImage {
  int width;
  int height;
  std::vector<ReferencePlane> planes;  // one (grey) or three (Y, Cb, Cr, or R, G, B)
  // How three planes are sampled, or kRgb; an image of one plane is grey.
  brennic::tamsel::FrameFormat format = brennic::tamsel::FrameFormat::kYuv420;
};
// The image's format: kGrey for one plane.
brennic::tamsel::FrameFormat formatOf(const ReferenceImage& image);

// Interleaved scanlines, rows back to back.
struct ReferenceScanlines {
  int width;
  int height;
  int colorSpace;  // libjpeg's J_COLOR_SPACE of the pixels
  int pixelBytes;
  std::vector<uint8_t> bytes;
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

// Each stream below is empty when libjpeg itself refuses the image (a
// coefficient beyond baseline's range, say), which a frame that the encoder
// accepts can still meet.
//
// libjpeg's raw-data path over planes padded here by repeating each plane's
// last column and row up to whole MCUs, sampled as the image's format.
std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     const ReferenceSettings& settings);
// libjpeg's scanline path: the rows converted to YCbCr sampled as `target`
// (greyscale for one component) by libjpeg itself.
std::vector<uint8_t> referenceStream(const ReferenceScanlines& rows,
                                     const brennic::tamsel::Sampling& target,
                                     const ReferenceSettings& settings);
// An image's pixels as scanlines: R, G, B as JCS_EXT_RGB, or Y, Cb, Cr as
// JCS_YCbCr with each chroma sample repeated over the pixels it covers.
ReferenceScanlines scanlinesOf(const ReferenceImage& image);
// The stream the encoder must write for `image` asked for `subsampling`:
// the raw-data stream of the planes at the frame's own sampling (of the luma
// plane alone for grey from YUV), else the scanline stream of the image.
std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     brennic::tamsel::Subsampling subsampling,
                                     const ReferenceSettings& settings);
// A frame in compressImage()'s layout as the planes it covers: odd-sized
// chroma's missing last column and row repeat the one before, 128 where
// the frame holds no chroma at all.
ReferenceImage classicImage(const uint8_t* image, int width, int height, bool singleChannel);
// compressImage()'s stream for the same frame: the fast DCT, the profile as one raw APP2.
std::vector<uint8_t> referenceStream(const uint8_t* image, int width, int height, int quality,
                                     const std::vector<uint8_t>& icc, bool singleChannel);

// A studio-range sample in JPEG's full range, as the conversion is defined:
// Y' = (Y - 16) * 255 / 219 and C' = 128 + (C - 128) * 255 / 224, the
// quotients rounded half away from zero, clamped to 0..255.
uint8_t limitedToFull(uint8_t sample, bool chroma);
// Every sample of the image so converted (the first plane as luma).
ReferenceImage limitedToFull(ReferenceImage image);

}  // namespace tamsel_support

#endif  // TAMSEL_SUPPORT_REFERENCE_ENCODER_H_
