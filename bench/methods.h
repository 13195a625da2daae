// The ways of encoding one frame that the benchmarks compare. Each returns
// the size of the stream it made.
#ifndef TAMSEL_BENCH_METHODS_H_
#define TAMSEL_BENCH_METHODS_H_

#include <tamsel/jpeg_encoder_helper.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "bench_frames.h"

namespace tamsel_bench {

// How the floor brings the next call's rows in ahead of libjpeg.
enum class ReadAhead {
  kNone,
  kPrefetch,  // prefetch instructions into L2
  kTouch,     // one load per cache line
};

// F: the cheapest use of libjpeg for the library's settings: a bare
// jpeg_write_raw_data loop with rows straight from the planes into one
// preallocated output buffer (or, with freshOutput, a new buffer per frame).
size_t encodeFloor(const BenchFrame& frame, int quality, bool grey, bool freshOutput,
                   ReadAhead how = ReadAhead::kNone);

// F with each batch copied into a small scratch block first, as padded mode
// does: the other half of the direct-mode question.
size_t encodeFloorCopying(const BenchFrame& frame, int quality, bool grey);

// L: this library.
size_t encodeLibrary(brennic::tamsel::JpegEncoderHelper& encoder, const BenchFrame& frame,
                     int quality, bool grey);

// T: TurboJPEG's compress-from-YUV with the same quality, subsampling and
// fast DCT (or the accurate one), into a preallocated buffer.
class TurboJpeg {
 public:
  TurboJpeg();
  ~TurboJpeg();
  TurboJpeg(const TurboJpeg&) = delete;
  TurboJpeg& operator=(const TurboJpeg&) = delete;
  size_t encode(const BenchFrame& frame, int quality, bool grey, bool accurateDct = false);

 private:
  void* handle_;
  std::vector<unsigned char> output_;
};

// S: what a user without the raw path writes: interleaved YCbCr rows (chroma
// repeated per pixel) through jpeg_write_scanlines, letting libjpeg
// downsample; grey rows straight for grey.
size_t encodeScanlines(const BenchFrame& frame, int quality, bool grey);

}  // namespace tamsel_bench

#endif  // TAMSEL_BENCH_METHODS_H_
