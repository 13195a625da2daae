// Encodes every sample case through an installed tamsel's C++ call and
// writes what came out into DIRECTORY, as c_consumer does through the C
// interface: NAME.jpg or NAME.failed, and NAME.log.
#include <tamsel/jpeg_encoder_helper.h>

#include <cstring>
#include <string>

#include "sample_cases.h"

namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::SampleRange;
using brennic::tamsel::Subsampling;

// The context is the std::string that main registers beside this function. Each call appends one
// line, so priority 4 with text "x" adds "4 x" and a newline.
void recordLine(void* context, int priority, const char* line) {
  *static_cast<std::string*>(context) += std::to_string(priority) + " " + line + "\n";
}

// The frame only points into `pixels`, so that buffer must outlive the encode. A stride of 0 goes
// to the factories unchanged, as their mark for packed rows.
Frame frameOf(const sample_case& c, const unsigned char* pixels) {
  const int w = c.width, h = c.height;
  const ptrdiff_t packed = c.stride != 0 ? c.stride : w;
  // Interleaved chroma follows the luma rows directly, padding included: nv12-padded, 35x21 with
  // stride 48, has it at byte 48 * 21 = 1008. This is why `packed` must replace a stride of 0
  // here.
  const unsigned char* chroma = pixels + packed * h;
  Frame frame;
  switch (c.layout) {
    case LAYOUT_GREY:
      frame = Frame::grey(pixels, w, h, c.stride);
      break;
    case LAYOUT_I420:
      frame = Frame::i420(pixels, w, h);
      break;
    case LAYOUT_YV12:
      frame = Frame::yv12(pixels, w, h);
      break;
    case LAYOUT_NV12:
      frame = Frame::nv12(pixels, c.stride, chroma, c.stride, w, h);
      break;
    case LAYOUT_NV21:
      frame = Frame::nv21(pixels, c.stride, chroma, c.stride, w, h);
      break;
    case LAYOUT_I422:
      frame = Frame::i422(pixels, w, h);
      break;
    case LAYOUT_I444:
      frame = Frame::i444(pixels, w, h);
      break;
    case LAYOUT_NV16:
      frame = Frame::nv16(pixels, c.stride, chroma, c.stride, w, h);
      break;
    case LAYOUT_NV24:
      frame = Frame::nv24(pixels, c.stride, chroma, c.stride, w, h);
      break;
    case LAYOUT_YUYV:
      frame = Frame::yuyv(pixels, w, h, c.stride);
      break;
    case LAYOUT_UYVY:
      frame = Frame::uyvy(pixels, w, h, c.stride);
      break;
    case LAYOUT_YVYU:
      frame = Frame::yvyu(pixels, w, h, c.stride);
      break;
    case LAYOUT_RGB:
      frame = Frame::rgb(pixels, w, h, c.stride, PixelOrder(c.order));
      break;
    case LAYOUT_BOTTOM_UP_420: {
      const ptrdiff_t pairs = 2 * ((w + 1) / 2);
      // Chroma sizes round up for odd frames. At 31x23 a chroma row takes 32 bytes and there are
      // 12 rows, so the last one starts at 713 + 32 * 11 = 1065.
      const unsigned char* lastPairs = pixels + w * h + pairs * ((h + 1) / 2 - 1);
      frame.format = FrameFormat::kYuv420;
      frame.width = w;
      frame.height = h;
      // Starting at the last row with a negative stride makes the encoder read the buffer's rows
      // from the end to the start.
      frame.y = {pixels + w * (h - 1), -w, 1};
      frame.cb = {lastPairs, -pairs, 2};
      frame.cr = {lastPairs + 1, -pairs, 2};
      break;
    }
    case LAYOUT_PLANES_440:
      frame.format = FrameFormat::kYuv440;
      frame.width = w;
      frame.height = h;
      frame.y = {pixels, w, 1};
      frame.cb = {pixels + w * h, w, 1};
      // 4:4:0 halves only the height, rounded up: at 37x29 Cb starts at 1073 and holds 15 rows of
      // 37, so Cr starts at 1628.
      frame.cr = {pixels + w * h + w * ((h + 1) / 2), w, 1};
      break;
  }
  // Set after the switch, because the factory cases assign the whole frame and would overwrite it.
  frame.range = c.limited_range ? SampleRange::kLimited : SampleRange::kFull;
  return frame;
}

EncodeOptions optionsOf(const sample_case& c, const unsigned char* exif, const unsigned char* icc,
                        const unsigned char* app2) {
  EncodeOptions options;
  options.quality = c.quality;
  options.accurateDct = c.accurate_dct != 0;
  options.optimizeHuffman = c.optimize_huffman != 0;
  options.restartRows = c.restart_rows;
  options.threads = c.threads;
  // The table's number is cast unchecked, so it must match the C++ enumerator's value.
  options.subsampling = Subsampling(c.subsampling);
  if (c.metadata) {
    options.exif = exif;
    options.exifSize = kExifBytes;
    options.iccProfile = icc;
    options.iccProfileSize = kIccBytes;
    options.app2 = app2;
    options.app2Size = kApp2Bytes;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned char* pixels = sample_buffer(kSampleBytes, 1);
  unsigned char* exif = sample_buffer(kExifBytes, 2);
  unsigned char* icc = sample_buffer(kIccBytes, 3);
  unsigned char* app2 = sample_buffer(kApp2Bytes, 4);
  // Exit code 2 means that nothing was encoded; 1 is kept for results that could not be written.
  if (argc != 2 || !pixels || !exif || !icc || !app2) return 2;
  brennic::tamsel::JpegEncoderHelper encoder;
  int failures = 0;
  for (const sample_case& c : kSampleCases) {
    std::string log;
    // The sink is set again for each case because it points at this iteration's string.
    encoder.setLogSink(recordLine, &log);
    if (encoder.compressFrame(frameOf(c, pixels), optionsOf(c, exif, icc, app2))) {
      failures += write_result(argv[1], c.name, ".jpg", encoder.getCompressedImagePtr(),
                               encoder.getCompressedImageSize());
    } else {
      // A refused frame is a result to record, not a failure: only a failed write raises the
      // count.
      failures += write_result(argv[1], c.name, ".failed", encoder.lastError(),
                               std::strlen(encoder.lastError()));
    }
    failures += write_result(argv[1], c.name, ".log", log.data(), log.size());
  }
  free(pixels);
  free(exif);
  free(icc);
  free(app2);
  return failures == 0 ? 0 : 1;
}
