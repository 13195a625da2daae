// The ways of encoding one frame that the benchmarks compare. Each returns
// the size of the stream it made.
#ifndef TAMSEL_BENCH_METHODS_H_
#define TAMSEL_BENCH_METHODS_H_

#include <tamsel/frame.h>
#include <tamsel/jpeg_encoder_helper.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_frames.h"

namespace tamsel_bench {

// One plane as the floor reads it: `height` rows of `width` samples,
// `stride` bytes apart.
struct FloorPlane {
  const uint8_t* top = nullptr;
  ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
};

// F: the best hand-written use of libjpeg's raw-data path for the library's
// settings, with nothing around it: no error recovery, no metadata, one
// preallocated output buffer. It feeds rows as the library does, because
// that is what the fastest loop does: a row is read in place when libjpeg's
// whole-block reads stay within it, and the next batch's cache lines are
// touched ahead; otherwise the row is copied into a block and continued
// with its last sample, so that libjpeg reads nothing past the row. Rows
// below a plane repeat its last row by pointer.
class Floor {
 public:
  // `planes` holds 1 (grey) or 3 (Y, Cb, Cr at 4:2:0) planes, each at least
  // one sample.
  size_t encode(const FloorPlane* planes, int components, int width, int height, int quality,
                bool accurateDct);
  // The classic layout of compressImage (chroma rounded down), fast DCT.
  size_t encode(const BenchFrame& frame, int quality, bool grey);
  // A frame of the frame API with every pixel stride 1.
  size_t encode(const brennic::tamsel::Frame& frame, int quality, bool accurateDct);

 private:
  std::unique_ptr<unsigned char[]> output_;
  size_t outputSize_ = 0;
  std::vector<uint8_t> block_;  // rows that cannot be read in place
};

// L: this library's classic call.
size_t encodeLibrary(brennic::tamsel::JpegEncoderHelper& encoder, const BenchFrame& frame,
                     int quality, bool grey);

// T: TurboJPEG's compress-from-YUV with the same quality and subsampling,
// into a buffer of its worst-case size that is allocated (not zero-filled)
// on the first call and kept.
class TurboJpeg {
 public:
  TurboJpeg();
  ~TurboJpeg();
  TurboJpeg(const TurboJpeg&) = delete;
  TurboJpeg& operator=(const TurboJpeg&) = delete;
  // TurboJPEG's own layout: chroma of ceil(width/2) x ceil(height/2).
  size_t encode(const BenchFrame& frame, int quality, bool grey, bool accurateDct = false);
  // Packed I420 planes of ceil(width/2) chroma.
  size_t encodeI420(const uint8_t* const planes[3], int width, int height, int quality,
                    bool accurateDct);
  // YUV planes at TurboJPEG's `subsampling` (TJSAMP_*), each with its stride.
  size_t encodePlanes(const uint8_t* const planes[3], const int strides[3], int width, int height,
                      int subsampling, int quality, bool accurateDct);
  // tjCompress2 from packed pixels of `pixelFormat` (TJPF_*) to `subsampling`.
  size_t encodePixels(const uint8_t* pixels, int width, int pitch, int height, int pixelFormat,
                      int subsampling, int quality, bool accurateDct);

 private:
  unsigned char* outputFor(int width, int height, int subsampling);
  void* handle_;
  std::unique_ptr<unsigned char[]> output_;
  size_t outputSize_ = 0;
};

// S: what a user without the raw path writes: interleaved YCbCr rows (chroma
// repeated per pixel) through jpeg_write_scanlines, letting libjpeg
// downsample; grey rows straight for grey.
size_t encodeScanlines(const BenchFrame& frame, int quality, bool grey);

// The same scanline path from full-size Y, Cb and Cr planes (4:4:4) to a
// 4:2:0 JPEG, accurate DCT: interleaved rows built from the planes.
class Scanlines444 {
 public:
  size_t encode(const uint8_t* const planes[3], int width, int height, int quality);

 private:
  std::unique_ptr<unsigned char[]> output_;
  size_t outputSize_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace tamsel_bench

#endif  // TAMSEL_BENCH_METHODS_H_
