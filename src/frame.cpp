// The common layouts as Frame descriptions.
#include "tamsel/frame.h"

#include <cstdint>
#include <cstdlib>

namespace brennic {
namespace tamsel {
namespace {

const uint8_t* bytesOf(const void* data) { return static_cast<const uint8_t*>(data); }

// The planes are left as a new Frame has them, so a factory that returns early hands back a frame
// with a size but no samples.
Frame sizedFrame(FrameFormat format, int width, int height) {
  Frame frame;
  frame.format = format;
  frame.width = width;
  frame.height = height;
  return frame;
}

// A row stride the caller gave (0: the packed row) that holds a packed row.
bool holdsRow(ptrdiff_t rowStride, long long packedRow) {
  // The absolute value admits negative strides, for images stored bottom row first. With a packed
  // row of 15 bytes, 0, 15 and -16 pass and 12 does not.
  return rowStride == 0 || std::llabs(static_cast<long long>(rowStride)) >= packedRow;
}

// Y, then the two chroma planes as planeSize() sizes them, in one buffer.
// A null buffer or a size that cannot be laid out leaves the planes null, for
// compressFrame() to refuse.
Frame packedPlanar(FrameFormat format, const void* data, int width, int height, bool crFirst) {
  Frame frame = sizedFrame(format, width, height);
  if (data == nullptr || width < 1 || height < 1) return frame;
  const Sampling sampling = samplingOf(format);
  const PlaneSize luma = planeSize(sampling, 0, width, height);
  const PlaneSize chroma = planeSize(sampling, 1, width, height);
  // For a 4x4 image in 4:2:0 the luma takes 16 bytes and each chroma plane 4, so `first` is at
  // byte 16 and `second` at byte 20. I420 reads Cb from byte 16, YV12 from byte 20.
  const uint8_t* first = bytesOf(data) + luma.width * luma.height;
  const uint8_t* second = first + chroma.width * chroma.height;
  frame.y = {data, width, 1};
  frame.cb = {crFirst ? second : first, static_cast<ptrdiff_t>(chroma.width), 1};
  frame.cr = {crFirst ? first : second, static_cast<ptrdiff_t>(chroma.width), 1};
  return frame;
}

// A Y plane and one plane of interleaved chroma pairs.
Frame semiPlanar(FrameFormat format, const void* y, ptrdiff_t yStride, const void* chroma,
                 ptrdiff_t chromaStride, int width, int height, bool crFirst) {
  Frame frame = sizedFrame(format, width, height);
  frame.y = {y, yStride, 1};
  // The chroma planes stay null here; the check also keeps the offset below from being applied to
  // a null pointer.
  if (chroma == nullptr) return frame;
  const PlaneSize size = planeSize(samplingOf(format), 1, width, height);
  if (!holdsRow(chromaStride, 2 * size.width)) {
    // Clearing Y as well leaves no plane set, so a stride that is too short cannot pass for a
    // usable frame.
    frame.y = {};
    return frame;
  }
  const Plane first{chroma, chromaStride, 2};
  // Both chroma planes are views of the same rows, one byte apart, each stepping over the other's
  // samples with a pixel stride of 2.
  const Plane second{bytesOf(chroma) + 1, chromaStride, 2};
  frame.cb = crFirst ? second : first;
  frame.cr = crFirst ? first : second;
  return frame;
}

// Packed 4:2:2: two pixels in four bytes, the offsets of Y0, U and V in them.
Frame packedYuv422(const void* data, int width, int height, ptrdiff_t rowStride, int yOffset,
                   int cbOffset, int crOffset) {
  Frame frame = sizedFrame(FrameFormat::kYuv422, width, height);
  if (data == nullptr || width < 1 || height < 1) return frame;
  // Four bytes for each chroma sample.
  const long long packedRow = 4 * planeSize(k422Sampling, 1, width, height).width;
  if (!holdsRow(rowStride, packedRow)) return frame;
  const ptrdiff_t stride = rowStride != 0 ? rowStride : static_cast<ptrdiff_t>(packedRow);
  // The three planes share each row and so its stride. In YUYV a 4 pixel row has 8 bytes: Y at 0,
  // 2, 4 and 6, Cb at 1 and 5, Cr at 3 and 7.
  frame.y = {bytesOf(data) + yOffset, stride, 2};
  frame.cb = {bytesOf(data) + cbOffset, stride, 4};
  frame.cr = {bytesOf(data) + crOffset, stride, 4};
  return frame;
}

// The colours are byte offsets within a pixel. In the four-byte orders the remaining byte has no
// field, so no plane refers to it.
struct PixelLayout {
  int bytes;  // per pixel
  int red, green, blue;
};

// Returns false, with `layout` untouched, for a value that is no enumerator; the C interface can
// pass one, as it casts a plain int.
bool layoutOf(PixelOrder order, PixelLayout& layout) {
  switch (order) {
    case PixelOrder::kRgb:
      layout = {3, 0, 1, 2};
      return true;
    case PixelOrder::kBgr:
      layout = {3, 2, 1, 0};
      return true;
    case PixelOrder::kRgba:
      layout = {4, 0, 1, 2};
      return true;
    case PixelOrder::kBgra:
      layout = {4, 2, 1, 0};
      return true;
    // Alpha comes first in memory, so the colours start at byte 1.
    case PixelOrder::kArgb:
      layout = {4, 1, 2, 3};
      return true;
    case PixelOrder::kAbgr:
      layout = {4, 3, 2, 1};
      return true;
  }
  return false;
}

}  // namespace

// No check is made here: null data or a stride of 0 goes into the frame as given.
Frame Frame::grey(const void* data, int width, int height, ptrdiff_t rowStride) {
  Frame frame = sizedFrame(FrameFormat::kGrey, width, height);
  frame.y = {data, rowStride, 1};
  return frame;
}

Frame Frame::i420(const void* data, int width, int height) {
  return packedPlanar(FrameFormat::kYuv420, data, width, height, false);
}

// The same three planes as I420, with Cr stored ahead of Cb.
Frame Frame::yv12(const void* data, int width, int height) {
  return packedPlanar(FrameFormat::kYuv420, data, width, height, true);
}

Frame Frame::i422(const void* data, int width, int height) {
  return packedPlanar(FrameFormat::kYuv422, data, width, height, false);
}

Frame Frame::i444(const void* data, int width, int height) {
  return packedPlanar(FrameFormat::kYuv444, data, width, height, false);
}

Frame Frame::nv12(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                  int height) {
  return semiPlanar(FrameFormat::kYuv420, y, yStride, uv, uvStride, width, height, false);
}

Frame Frame::nv21(const void* y, ptrdiff_t yStride, const void* vu, ptrdiff_t vuStride, int width,
                  int height) {
  return semiPlanar(FrameFormat::kYuv420, y, yStride, vu, vuStride, width, height, true);
}

Frame Frame::nv16(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                  int height) {
  return semiPlanar(FrameFormat::kYuv422, y, yStride, uv, uvStride, width, height, false);
}

Frame Frame::nv24(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                  int height) {
  return semiPlanar(FrameFormat::kYuv444, y, yStride, uv, uvStride, width, height, false);
}

// The offsets are those of the first Y, Cb and Cr in the bytes Y U Y V.
Frame Frame::yuyv(const void* data, int width, int height, ptrdiff_t rowStride) {
  return packedYuv422(data, width, height, rowStride, 0, 1, 3);
}

// The bytes run U Y V Y, so the first Y is at offset 1.
Frame Frame::uyvy(const void* data, int width, int height, ptrdiff_t rowStride) {
  return packedYuv422(data, width, height, rowStride, 1, 0, 2);
}

Frame Frame::yvyu(const void* data, int width, int height, ptrdiff_t rowStride) {
  return packedYuv422(data, width, height, rowStride, 0, 3, 1);
}

Frame Frame::rgb(const void* data, int width, int height, ptrdiff_t rowStride, PixelOrder order) {
  Frame frame = sizedFrame(FrameFormat::kRgb, width, height);
  PixelLayout layout;
  // layoutOf() both tests the order and fills `layout`, which is read only after this line.
  if (data == nullptr || width < 1 || height < 1 || !layoutOf(order, layout)) return frame;
  // Widened before multiplying: 4 bytes times 600,000,000 pixels is 2,400,000,000, more than a
  // 32-bit int holds.
  const long long packedRow = static_cast<long long>(layout.bytes) * width;
  if (!holdsRow(rowStride, packedRow)) return frame;
  const ptrdiff_t stride = rowStride != 0 ? rowStride : static_cast<ptrdiff_t>(packedRow);
  // For BGRA, red starts at byte 2 and steps by 4, so a row of two pixels has it at bytes 2 and 6.
  frame.r = {bytesOf(data) + layout.red, stride, layout.bytes};
  frame.g = {bytesOf(data) + layout.green, stride, layout.bytes};
  frame.b = {bytesOf(data) + layout.blue, stride, layout.bytes};
  return frame;
}

}  // namespace tamsel
}  // namespace brennic
