// The raw frame layouts that tamsel-encode reads, as ffmpeg writes them, and
// their repacking into the library's input layout.
#ifndef TAMSEL_TOOLS_FRAME_FORMAT_H_
#define TAMSEL_TOOLS_FRAME_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel_encode {

enum class FrameFormat { kI420, kNv12, kNv21, kGray };

std::optional<FrameFormat> parseFrameFormat(const std::string& name);
const char* frameFormatName(FrameFormat format);

// Bytes of one frame in the file: luma, then chroma planes of
// ceil(width/2) x ceil(height/2) samples (two planes, or one interleaved).
size_t fileFrameSize(FrameFormat format, int width, int height);

// One frame ready for JpegEncoderHelper::compressImage(): either a view of
// the file's own bytes (grey, and I420 of even size) or a repacked copy.
class LibraryFrame {
 public:
  LibraryFrame(FrameFormat format, int width, int height, const uint8_t* fileFrame);
  const uint8_t* data() const { return data_; }
  bool singleChannel() const { return singleChannel_; }
  // The library layout's chroma planes: (width/2) x (height/2) each.
  const uint8_t* cb() const;
  const uint8_t* cr() const;

 private:
  int width_;
  int height_;
  bool singleChannel_;
  std::vector<uint8_t> repacked_;
  const uint8_t* data_;
};

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FRAME_FORMAT_H_
