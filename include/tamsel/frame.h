// tamsel: how a raw frame lies in memory, and how to encode it.
//
// A Frame describes the caller's planes where they already are: one pointer
// per plane with its row and pixel strides, so that frames from cameras
// (padded rows, interleaved chroma) and from video decoders (data[] and
// linesize[]) are encoded without being repacked first. The description only
// points at the caller's memory; it owns nothing, and the memory must stay
// valid and unchanged for the whole encode call that reads it.
#ifndef TAMSEL_FRAME_H_
#define TAMSEL_FRAME_H_

#include <cstddef>

#define TAMSEL_JPEG_EXPORT __attribute__((visibility("default")))

namespace brennic {
namespace tamsel {

// One plane of samples, 8 bits each.
struct Plane {
  const void* data = nullptr;  // first sample of the top row
  ptrdiff_t rowStride =
      0;                // bytes from one row to the next; negative for bottom-up; 0: tightly packed
  int pixelStride = 1;  // bytes from one sample to the next within a row (2: interleaved chroma)
};

enum class FrameFormat {
  kGrey,    // one plane, y, encoded as one-component greyscale
  kYuv420,  // y at full size, cb and cr at half size, encoded as YCbCr sampled 2x2, 1x1, 1x1
};

enum class SampleRange {
  kFull,     // JPEG's own range: every sample value is used as it is
  kLimited,  // studio range (Y 16-235, C 16-240), as video decoders give; converted to full range
};

// A frame in the caller's memory. Only the described samples are read: in
// each plane `height` rows (ceil(height/2) for chroma) of `width` samples
// (ceil(width/2) for chroma) at pixelStride; nothing is ever written.
struct TAMSEL_JPEG_EXPORT Frame {
  FrameFormat format = FrameFormat::kYuv420;
  int width = 0, height = 0;  // 1 to 65500 pixels
  Plane y, cb, cr;            // kYuv420: cb and cr hold ceil(width/2) x ceil(height/2) samples
  SampleRange range = SampleRange::kFull;

  // One grey plane; rowStride 0 means rows of `width` bytes back to back.
  static Frame grey(const void* data, int width, int height, ptrdiff_t rowStride = 0);
  // One buffer holding Y, then U, then V, tightly packed, chroma rounded up
  // (ffmpeg's yuv420p).
  static Frame i420(const void* data, int width, int height);
  // As i420(), with V before U.
  static Frame yv12(const void* data, int width, int height);
  // Y plane and one plane of interleaved chroma pairs, U first (NV12) or V
  // first (NV21), each with its row stride (0: tightly packed).
  static Frame nv12(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                    int height);
  static Frame nv21(const void* y, ptrdiff_t yStride, const void* vu, ptrdiff_t vuStride, int width,
                    int height);
};

// How to encode a frame. The defaults give a baseline JPEG at quality 95
// with the accurate integer DCT and libjpeg's standard Huffman tables.
struct EncodeOptions {
  int quality = 95;         // libjpeg's 0..100 scale (clamped by libjpeg), baseline tables
  bool accurateDct = true;  // the accurate integer DCT (false: the fast one, as compressImage)
  // Huffman tables optimised for this frame. Such a stream is always
  // encoded on the calling thread, whatever `threads` says: its tables come
  // from the statistics of the whole frame, which strips do not share.
  bool optimizeHuffman = false;
  int restartRows = 0;               // a restart marker every N MCU rows; 0: none
  const void* iccProfile = nullptr;  // a bare ICC profile, written as ICC_PROFILE APP2 chunks
  size_t iccProfileSize = 0;         // at most 255 chunks of 65519 bytes
  const void* exif = nullptr;        // EXIF payload, with or without its leading "Exif\0\0"
  size_t exifSize = 0;               // it must fit one APP1 segment with that prefix
  const void* app2 = nullptr;        // a payload written unchanged as one APP2 segment after
  size_t app2Size = 0;               // the ICC chunks (at most 65533 bytes), for callers that
                                     // build that segment themselves, as compressImage writes it
  // 1: encode on the calling thread, the stream as restartRows says.
  // N > 1: up to N threads, never more than the cores this process may run
  // on; 0: one thread per such core. Any value but 1 puts a restart marker
  // every restartRows MCU rows (every MCU row when restartRows is 0), and the
  // stream is then byte for byte the one libjpeg writes with restart_in_rows
  // set to that interval, the same for every such value however many threads
  // actually ran. The frame is split into strips of whole intervals, encoded
  // at once on the calling thread and the object's own workers (started by
  // its first such call, kept for later ones, joined by its destructor); a
  // frame that threads cannot speed up (fewer than 2 intervals, fewer than
  // about 131,000 pixels, optimizeHuffman, or an interval that libjpeg caps
  // at 65535 MCUs) is encoded on the calling thread alone. Negative: refused.
  int threads = 1;
};

}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_FRAME_H_
