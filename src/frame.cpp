// The common layouts as Frame descriptions.
#include "tamsel/frame.h"

#include <cstdint>

namespace brennic {
namespace tamsel {
namespace {

const uint8_t* bytesOf(const void* data) { return static_cast<const uint8_t*>(data); }

// Y, then two chroma planes of ceil(width/2) x ceil(height/2), in one buffer.
// A null buffer or a size that cannot be laid out leaves the planes null, for
// compressFrame() to refuse.
Frame packedPlanar(const void* data, int width, int height, bool crFirst) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  if (data == nullptr || width < 1 || height < 1) return frame;
  const size_t chromaWidth = (size_t(width) + 1) / 2;
  const size_t lumaSize = size_t(width) * size_t(height);
  const size_t chromaSize = chromaWidth * ((size_t(height) + 1) / 2);
  const uint8_t* first = bytesOf(data) + lumaSize;
  const uint8_t* second = first + chromaSize;
  frame.y = {data, width, 1};
  frame.cb = {crFirst ? second : first, static_cast<ptrdiff_t>(chromaWidth), 1};
  frame.cr = {crFirst ? first : second, static_cast<ptrdiff_t>(chromaWidth), 1};
  return frame;
}

Frame semiPlanar(const void* y, ptrdiff_t yStride, const void* chroma, ptrdiff_t chromaStride,
                 int width, int height, bool crFirst) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.y = {y, yStride, 1};
  if (chroma == nullptr) return frame;
  const Plane first{chroma, chromaStride, 2};
  const Plane second{bytesOf(chroma) + 1, chromaStride, 2};
  frame.cb = crFirst ? second : first;
  frame.cr = crFirst ? first : second;
  return frame;
}

}  // namespace

Frame Frame::grey(const void* data, int width, int height, ptrdiff_t rowStride) {
  Frame frame;
  frame.format = FrameFormat::kGrey;
  frame.width = width;
  frame.height = height;
  frame.y = {data, rowStride, 1};
  return frame;
}

Frame Frame::i420(const void* data, int width, int height) {
  return packedPlanar(data, width, height, false);
}

Frame Frame::yv12(const void* data, int width, int height) {
  return packedPlanar(data, width, height, true);
}

Frame Frame::nv12(const void* y, ptrdiff_t yStride, const void* uv, ptrdiff_t uvStride, int width,
                  int height) {
  return semiPlanar(y, yStride, uv, uvStride, width, height, false);
}

Frame Frame::nv21(const void* y, ptrdiff_t yStride, const void* vu, ptrdiff_t vuStride, int width,
                  int height) {
  return semiPlanar(y, yStride, vu, vuStride, width, height, true);
}

}  // namespace tamsel
}  // namespace brennic
