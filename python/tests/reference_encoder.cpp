// Writes compressFrame's stream for one tightly packed raw frame, the bytes
// the Python module must give for the same planes and options.
//
//   tamsel_python_reference FORMAT WIDTH HEIGHT IN.raw OUT.jpg [KEY=VALUE...]
//
// Formats: gray; i420, i422, i440, i444 (Y, U, V planes back to back); nv12,
// nv21, nv16, nv24 (Y, then the chroma pairs); yuyv, uyvy; rgb, bgr, rgba,
// bgra, argb, abgr (packed pixels). Keys: quality, accurate_dct, optimize,
// restart_rows, threads (numbers), range (full|limited), subsampling
// (frame|444|422|440|420|gray), icc and exif (files holding the payload).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tamsel/jpeg_encoder_helper.h"

namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;

// Binary mode keeps newline bytes in the samples as they are. An empty file gives an empty vector,
// while one that cannot be opened throws, which main() turns into exit status 2.
std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using brennic::tamsel::FrameFormat;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Subsampling;

// Y, U and V planes back to back, as planeSize() sizes them.
Frame planar(FrameFormat format, const char* raw, int width, int height) {
  // frameOf() comes here for i440 alone; the other planar formats go through a Frame factory.
  const brennic::tamsel::Sampling sampling = brennic::tamsel::samplingOf(format);
  const auto luma = brennic::tamsel::planeSize(sampling, 0, width, height);
  const auto chroma = brennic::tamsel::planeSize(sampling, 1, width, height);
  Frame frame;
  frame.format = format;
  frame.width = width;
  frame.height = height;
  // A plane is its first sample, the bytes from row to row and the bytes from sample to sample.
  // Tight packing makes the luma row stride the width itself.
  frame.y = {raw, width, 1};
  // Each chroma plane starts where the one before it ends. A 4x4 i440 frame has 16 luma bytes and
  // 4x2 chroma planes, so Cb starts at byte 16 and Cr at byte 24.
  frame.cb = {raw + luma.width * luma.height, static_cast<ptrdiff_t>(chroma.width), 1};
  frame.cr = {raw + luma.width * luma.height + chroma.width * chroma.height,
              static_cast<ptrdiff_t>(chroma.width), 1};
  return frame;
}

// Y, then tightly packed chroma pairs, through the factory for `format`.
Frame semiPlanar(FrameFormat format, const char* raw, int width, int height, bool crFirst) {
  const auto pairs =
      brennic::tamsel::planeSize(brennic::tamsel::samplingOf(format), 1, width, height);
  // Widening before the multiplication keeps the luma size of a very large frame from overflowing
  // int.
  const char* chroma = raw + static_cast<size_t>(width) * height;
  // A pair takes two bytes, so an 8 pixel wide nv12 row holds 4 pairs in 8 bytes, and an nv24 row
  // of that width 8 pairs in 16.
  const ptrdiff_t stride = 2 * pairs.width;
  // Only the 4:2:0 branch reads `crFirst`; the callers pass false for nv16 and nv24.
  switch (format) {
    case FrameFormat::kYuv422:
      return Frame::nv16(raw, width, chroma, stride, width, height);
    case FrameFormat::kYuv444:
      return Frame::nv24(raw, width, chroma, stride, width, height);
    default:
      return crFirst ? Frame::nv21(raw, width, chroma, stride, width, height)
                     : Frame::nv12(raw, width, chroma, stride, width, height);
  }
}

// Names match exactly, lower case included. The frame returned points into `raw` and copies no
// samples, so the buffer has to outlive it.
Frame frameOf(const std::string& format, const char* raw, int width, int height) {
  static const struct {
    const char* name;
    PixelOrder order;
  } kPixelOrders[] = {{"rgb", PixelOrder::kRgb},   {"bgr", PixelOrder::kBgr},
                      {"rgba", PixelOrder::kRgba}, {"bgra", PixelOrder::kBgra},
                      {"argb", PixelOrder::kArgb}, {"abgr", PixelOrder::kAbgr}};
  for (const auto& entry : kPixelOrders) {
    // A row stride of 0 stands for the packed row, here `width` times the 3 or 4 bytes of a pixel.
    if (format == entry.name) return Frame::rgb(raw, width, height, 0, entry.order);
  }
  if (format == "gray") return Frame::grey(raw, width, height);
  if (format == "i420") return Frame::i420(raw, width, height);
  if (format == "i422") return Frame::i422(raw, width, height);
  if (format == "i440") return planar(FrameFormat::kYuv440, raw, width, height);
  if (format == "i444") return Frame::i444(raw, width, height);
  if (format == "nv12") return semiPlanar(FrameFormat::kYuv420, raw, width, height, false);
  if (format == "nv21") return semiPlanar(FrameFormat::kYuv420, raw, width, height, true);
  if (format == "nv16") return semiPlanar(FrameFormat::kYuv422, raw, width, height, false);
  if (format == "nv24") return semiPlanar(FrameFormat::kYuv444, raw, width, height, false);
  if (format == "yuyv") return Frame::yuyv(raw, width, height);
  if (format == "uyvy") return Frame::uyvy(raw, width, height);
  throw std::runtime_error("unknown format " + format);
}

Subsampling subsamplingNamed(const std::string& name) {
  if (name == "frame") return Subsampling::kFrame;
  if (name == "444") return Subsampling::k444;
  if (name == "422") return Subsampling::k422;
  if (name == "440") return Subsampling::k440;
  if (name == "420") return Subsampling::k420;
  if (name == "gray") return Subsampling::kGrey;
  throw std::runtime_error("unknown subsampling " + name);
}

// Applies one KEY=VALUE; payload files are read into `payloads`, which must outlive the encode.
void applyOption(const std::string& option, EncodeOptions* options, Frame* frame,
                 std::vector<std::vector<char>>* payloads) {
  // The split is at the first '=', so a path may hold more of them: "icc=a=b.icc" gives the key
  // "icc" and the value "a=b.icc".
  const size_t equals = option.find('=');
  if (equals == std::string::npos) throw std::runtime_error("expected KEY=VALUE: " + option);
  const std::string key = option.substr(0, equals), value = option.substr(equals + 1);
  if (key == "icc" || key == "exif") {
    // The options take only a pointer and a size, so the bytes need an owner that stays. A key
    // given twice adds a second payload; the options then point at the later one.
    payloads->push_back(readFile(value));
    const std::vector<char>& bytes = payloads->back();
    (key == "icc" ? options->iccProfile : options->exif) = bytes.data();
    (key == "icc" ? options->iccProfileSize : options->exifSize) = bytes.size();
  } else if (key == "subsampling") {
    options->subsampling = subsamplingNamed(value);
  } else if (key == "range") {
    frame->range = value == "limited" ? brennic::tamsel::SampleRange::kLimited
                                      : brennic::tamsel::SampleRange::kFull;
  } else {
    // The number is parsed before the key is looked up, so an unknown key with a value that is no
    // number fails in std::stoi. Either way the exception reaches main().
    const int number = std::stoi(value);
    if (key == "quality")
      options->quality = number;
    else if (key == "accurate_dct")
      options->accurateDct = number != 0;
    else if (key == "optimize")
      options->optimizeHuffman = number != 0;
    else if (key == "restart_rows")
      options->restartRows = number;
    else if (key == "threads")
      options->threads = number;
    else
      throw std::runtime_error("unknown key " + key);
  }
}

}  // namespace

// Exit status 0 means the stream was written, 1 that the encode or the output failed, and 2 a bad
// command line, an unreadable input or an option that was refused.
int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: " << argv[0] << " FORMAT W H IN OUT [KEY=VALUE...]\n";
    return 2;
  }
  try {
    const std::vector<char> raw = readFile(argv[4]);
    // `raw` is declared outside the frame's use and left unchanged until the encode is over,
    // because the frame's planes point into it.
    Frame frame = frameOf(argv[1], raw.data(), std::atoi(argv[2]), std::atoi(argv[3]));
    EncodeOptions options;
    std::vector<std::vector<char>> payloads;
    // Fewer than `argc` payloads can be added, so the outer vector does not reallocate while the
    // options hold pointers into its elements.
    payloads.reserve(argc);
    // The frame goes along because the sample range belongs to it and not to the options.
    // Arguments apply from left to right, so the last of a repeated key wins.
    for (int i = 6; i < argc; ++i) applyOption(argv[i], &options, &frame, &payloads);
    brennic::tamsel::JpegEncoderHelper encoder;
    if (!encoder.compressFrame(frame, options)) {
      std::cerr << encoder.lastError() << "\n";
      return 1;
    }
    std::ofstream out(argv[5], std::ios::binary);
    out.write(static_cast<const char*>(encoder.getCompressedImagePtr()),
              static_cast<std::streamsize>(encoder.getCompressedImageSize()));
    // A file that could not be opened leaves `out` in a failed state, so that needs no check of
    // its own before the write.
    return out ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
}
