// libFuzzer target: fuzzed sizes (small ones, and the bad values that matter:
// zero, negative, over libjpeg's limit, INT_MAX), quality, input kind, ICC
// payload and pixels through compressImage() and encode(). Every success must
// decode to the asked size and component count; every failure must return
// false, log at priority 6 and leave no stream.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <tamsel/jpeg_encoder_helper.h>

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int errorLines = 0;
int infoLines = 0;

// The library's lines, counted by priority instead of printed.
extern "C" int __brennic_log_print(int priority, const char*, const char*, ...) {
  ++(priority == 6 ? errorLines : infoLines);
  return 0;
}

constexpr int kMaxFuzzedSide = 300;  // keeps one input fast
const int kOddDimensions[] = {0, -1, -16, 65500, 65501, 70000, INT_MAX, INT_MIN};
const int kOddQualities[] = {INT_MIN, -1, 0, 101, INT_MAX};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  // The rest of the input, repeated to fill `bytes` (zeros if there is none).
  std::vector<uint8_t> fill(size_t bytes) {
    std::vector<uint8_t> out(bytes, 0);
    if (at_ < size_) {
      for (size_t i = 0; i < bytes; ++i) out[i] = data_[at_ + i % (size_ - at_)];
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct DecodeErrors {
  jpeg_error_mgr manager;
  std::jmp_buf recovery;
};

void decodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

// Header of the stream as libjpeg reads it; false when it does not parse.
bool readHeader(const uint8_t* data, size_t size, unsigned* width, unsigned* height,
                int* components) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = decodeErrorExit;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  *width = cinfo.output_width;
  *height = cinfo.output_height;
  *components = cinfo.num_components;
  std::vector<JSAMPLE> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brennic::tamsel::JpegEncoderHelper reused;
  Input input(data, size);
  const uint8_t flags = input.byte();
  const bool singleChannel = flags & 1;
  const bool direct = flags & 2;  // encode() instead of compressImage()
  const bool withIcc = flags & 4;
  const bool nullImage = (flags & 0x38) == 0x38;
  const bool fresh = flags & 0x40;
  const bool oddSize = flags & 0x80;

  int width = 1 + input.word() % kMaxFuzzedSide;
  int height = 1 + input.word() % kMaxFuzzedSide;
  if (oddSize) {
    const uint8_t pick = input.byte();
    // An odd value on one side; the other small, so a valid 65500 stays cheap.
    (pick & 1 ? width : height) = kOddDimensions[(pick >> 1) % 8];
    (pick & 1 ? height : width) = 1 + (pick >> 4) % 4;
  }
  const uint8_t qualityByte = input.byte();
  const int quality = qualityByte >= 0xF0 ? kOddQualities[qualityByte % 5] : qualityByte % 101;
  const unsigned iccSize = input.word();
  const std::vector<uint8_t> icc = input.fill(withIcc ? iccSize : 0);

  // Enough bytes for the layout, whichever kind: never more is read.
  const bool sane = width > 0 && height > 0 && width <= 65500 && height <= 65500;
  const size_t pixels = sane ? static_cast<size_t>(width) * height * 3 / 2 + 2 : 16;
  const std::vector<uint8_t> image = input.fill(pixels);

  std::unique_ptr<brennic::tamsel::JpegEncoderHelper> own;
  if (fresh) own = std::make_unique<brennic::tamsel::JpegEncoderHelper>();
  brennic::tamsel::JpegEncoderHelper& encoder = fresh ? *own : reused;
  errorLines = infoLines = 0;
  const void* profile = withIcc ? (icc.empty() ? data : icc.data()) : nullptr;
  const unsigned profileSize = withIcc ? iccSize : (flags & 0x20 ? iccSize : 0);
  const void* pixelsIn = nullImage ? nullptr : image.data();
  const bool ok =
      direct ? encoder.encode(pixelsIn, width, height, quality, profile, profileSize, singleChannel)
             : encoder.compressImage(pixelsIn, width, height, quality, profile, profileSize,
                                     singleChannel);

  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  const size_t streamSize = encoder.getCompressedImageSize();
  if (!ok) {
    if (streamSize != 0 || errorLines == 0 || infoLines != 0) std::abort();
    return 0;
  }
  if (!sane || nullImage || (profile != nullptr && profileSize > 65533)) std::abort();
  if (infoLines != (direct ? 0 : 1) || errorLines != 0) std::abort();
  unsigned decodedWidth = 0, decodedHeight = 0;
  int components = 0;
  if (!readHeader(stream, streamSize, &decodedWidth, &decodedHeight, &components)) std::abort();
  if (decodedWidth != static_cast<unsigned>(width) ||
      decodedHeight != static_cast<unsigned>(height) || components != (singleChannel ? 1 : 3)) {
    std::abort();
  }
  return 0;
}
