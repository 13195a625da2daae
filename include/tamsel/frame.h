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
  int pixelStride = 1;  // bytes from one sample to the next within a row (2: interleaved
                        // chroma or packed 4:2:2 luma; 4: packed 4:2:2 chroma; 3 or 4: RGB pixels)
};

enum class FrameFormat {
  kGrey,    // y
  kYuv420,  // y; cb, cr: ceil(w/2) x ceil(h/2)
  kYuv422,  // y; cb, cr: ceil(w/2) x h
  kYuv440,  // y; cb, cr: w x ceil(h/2)
  kYuv444,  // y; cb, cr: w x h
  kRgb,     // r, g, b: w x h each, usually interleaved in one buffer
};

// Byte order of packed pixels for Frame::rgb(); the X/A byte is skipped (JPEG has no alpha).
enum class PixelOrder { kRgb, kBgr, kRgba, kBgra, kArgb, kAbgr };

// The sampling of the JPEG written.
enum class Subsampling {
  kFrame,  // the frame's own: grey -> grey, YUV 4:x:x -> the same; RGB -> 4:2:0
  k444,
  k422,
  k440,
  k420,
  kGrey,  // luma only, one component (from RGB: libjpeg's RGB -> grey conversion)
};

// Each component's sampling factors, as libjpeg's h_samp_factor and
// v_samp_factor: the one source of every plane's size. A component covers
// ceil(width * horizontal / maxHorizontal) x ceil(height * vertical /
// maxVertical) samples (planeSize()), and an MCU is 8 * maxHorizontal x
// 8 * maxVertical pixels.
struct Sampling {
  int components = 0;  // 1 (grey) or 3
  int horizontal[3] = {};
  int vertical[3] = {};

  constexpr int maxHorizontal() const {
    return horizontal[0] > horizontal[1] ? horizontal[0] : horizontal[1];
  }
  constexpr int maxVertical() const {
    return vertical[0] > vertical[1] ? vertical[0] : vertical[1];
  }
};

// Equal samplings: the same components with the same factors.
constexpr bool operator==(const Sampling& a, const Sampling& b) {
  for (int c = 0; c < 3; ++c) {
    if (a.horizontal[c] != b.horizontal[c] || a.vertical[c] != b.vertical[c]) return false;
  }
  return a.components == b.components;
}
constexpr bool operator!=(const Sampling& a, const Sampling& b) { return !(a == b); }

constexpr Sampling kGreySampling{1, {1, 0, 0}, {1, 0, 0}};
constexpr Sampling k444Sampling{3, {1, 1, 1}, {1, 1, 1}};
constexpr Sampling k422Sampling{3, {2, 1, 1}, {1, 1, 1}};
constexpr Sampling k440Sampling{3, {1, 1, 1}, {2, 1, 1}};
constexpr Sampling k420Sampling{3, {2, 1, 1}, {2, 1, 1}};

// The sampling of a frame's planes: RGB's three planes are full size.
// An unknown format gives zero components.
constexpr Sampling samplingOf(FrameFormat format) {
  switch (format) {
    case FrameFormat::kGrey:
      return kGreySampling;
    case FrameFormat::kYuv420:
      return k420Sampling;
    case FrameFormat::kYuv422:
      return k422Sampling;
    case FrameFormat::kYuv440:
      return k440Sampling;
    case FrameFormat::kYuv444:
    case FrameFormat::kRgb:
      return k444Sampling;
  }
  return Sampling{};
}

// The sampling of the JPEG that `subsampling` asks of a frame of `format`,
// as compressFrame() writes it; zero components for a value outside the list.
constexpr Sampling samplingOf(FrameFormat format, Subsampling subsampling) {
  switch (subsampling) {
    case Subsampling::kFrame:
      return format == FrameFormat::kRgb ? k420Sampling : samplingOf(format);
    case Subsampling::k444:
      return k444Sampling;
    case Subsampling::k422:
      return k422Sampling;
    case Subsampling::k440:
      return k440Sampling;
    case Subsampling::k420:
      return k420Sampling;
    case Subsampling::kGrey:
      return kGreySampling;
  }
  return Sampling{};
}

// Whether `target` keeps more chroma than a frame sampled as `frame` holds,
// in either direction (any colour sampling from grey): the targets that
// compressFrame() refuses for YUV and grey frames.
constexpr bool isFinerThan(const Sampling& target, const Sampling& frame) {
  if (target.components != frame.components) return target.components > frame.components;
  if (target.components == 1) return false;
  // Pixels per chroma sample, across and down.
  return target.maxHorizontal() / target.horizontal[1] <
             frame.maxHorizontal() / frame.horizontal[1] ||
         target.maxVertical() / target.vertical[1] < frame.maxVertical() / frame.vertical[1];
}

// Samples per row and rows of one plane.
struct PlaneSize {
  long long width = 0;
  long long height = 0;
};

// The size of plane `component` (0: y or r; 1: cb or g; 2: cr or b) of a
// width x height image sampled as `sampling`; 0 x 0 for a component it does
// not have.
constexpr PlaneSize planeSize(const Sampling& sampling, int component, int width, int height) {
  if (component < 0 || component >= sampling.components) return PlaneSize{};
  const long long h = sampling.maxHorizontal(), v = sampling.maxVertical();
  return PlaneSize{(static_cast<long long>(width) * sampling.horizontal[component] + h - 1) / h,
                   (static_cast<long long>(height) * sampling.vertical[component] + v - 1) / v};
}

enum class SampleRange {
  kFull,     // JPEG's own range: every sample value is used as it is
  kLimited,  // studio range (Y 16-235, C 16-240), as video decoders give; converted to full range
};

// A frame in the caller's memory. Only the described samples are read: in
// each plane the rows and samples per row that planeSize() gives for the
// format, at pixelStride; nothing is ever written. The factories refuse a
// layout they cannot describe (a null buffer, a row stride shorter than the
// packed row) by leaving the planes null, which compressFrame() refuses.
struct TAMSEL_JPEG_EXPORT Frame {
  FrameFormat format = FrameFormat::kYuv420;
  int width = 0, height = 0;               // 1 to 65500 pixels
  Plane y, cb, cr;                         // YUV and grey formats; sizes as planeSize() gives
  SampleRange range = SampleRange::kFull;  // kRgb frames are always full range
  Plane r, g, b;  // the components of a kRgb frame (y, cb, cr are then ignored)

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
  // ffmpeg's yuv422p: Y, U, V back to back, chroma ceil(width/2) x height.
  static Frame i422(const void* data, int width, int height);
  // ffmpeg's yuv444p: Y, U, V back to back, each width x height.
  static Frame i444(const void* data, int width, int height);
  // Semi-planar 4:2:2 and 4:4:4, U first: chroma rows of 2 * ceil(width/2)
  // or 2 * width bytes (stride 0: tightly packed).
  static Frame nv16(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                    int height);
  static Frame nv24(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                    int height);
  // Packed 4:2:2, two pixels in four bytes: Y0 U Y1 V (yuyv), U Y0 V Y1
  // (uyvy), Y0 V Y1 U (yvyu). rowStride 0: 4 * ceil(width/2) bytes a row.
  static Frame yuyv(const void* data, int width, int height, ptrdiff_t rowStride = 0);
  static Frame uyvy(const void* data, int width, int height, ptrdiff_t rowStride = 0);
  static Frame yvyu(const void* data, int width, int height, ptrdiff_t rowStride = 0);
  // Packed pixels of 3 or 4 bytes in `order`; rowStride 0: packed rows;
  // negative: `data` is the top row, the rows below it at lower addresses.
  // The A/X byte of a 4-byte pixel is never read. Rows whose three planes
  // interleave as one of libjpeg's pixel orders are read in place; r, g and
  // b described any other way (three separate planes, say) encode as the
  // same pixels packed.
  static Frame rgb(const void* data, int width, int height, ptrdiff_t rowStride = 0,
                   PixelOrder order = PixelOrder::kRgb);
};

// How to encode a frame. The defaults give a baseline JPEG at quality 95
// with the accurate integer DCT and libjpeg's standard Huffman tables.
struct EncodeOptions {
  int quality = 95;         // libjpeg's 0..100 scale (clamped by libjpeg), baseline tables
  bool accurateDct = true;  // the accurate integer DCT (false: the fast one, as compressImage)
  // Huffman tables optimised for this frame: libjpeg's optimize_coding
  // stream. With `threads` other than 1 it is libjpeg's optimize_coding
  // stream with restart_in_rows, encoded in strips as well: every strip's
  // symbols are counted at once, libjpeg builds the tables from the whole
  // frame's counts, and the strips are then encoded with them, so the
  // frame's samples are read twice.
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
  // its first such call, kept for later ones, joined by its destructor;
  // started anew in a child the process forks, see JpegEncoderHelper). Each
  // worker is kept on a processor of its own from the affinity set that the
  // first such call ran with, the calling thread's processor last; the
  // calling thread itself is never moved. A frame that threads cannot speed
  // up (fewer than 2 intervals, fewer than about 131,000 pixels, or an
  // interval that libjpeg caps at 65535 MCUs) is encoded on the calling
  // thread alone. Negative: refused.
  int threads = 1;
  // The sampling of the JPEG: the frame's own, or a coarser one in both
  // directions (4:4:4 -> 4:2:2, 4:4:0 or 4:2:0; 4:2:2 or 4:4:0 -> 4:2:0); a
  // finer one than the frame has in either direction (a colour one from grey
  // included) is refused. A coarser one, and every sampling of an RGB frame,
  // is libjpeg's own downsampling (and colour conversion for RGB, which is
  // always full range); kGrey from YUV writes the luma plane alone.
  Subsampling subsampling = Subsampling::kFrame;
};

}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_FRAME_H_
