// Writes compressFrame's stream for one tightly packed raw frame, the bytes
// the Python module must give for the same planes and options.
//
//   tamsel_python_reference gray|i420|nv12|nv21 WIDTH HEIGHT IN.raw OUT.jpg [KEY=VALUE...]
//
// Keys: quality, accurate_dct, optimize, restart_rows, threads (numbers),
// range (full|limited), icc and exif (files holding the payload).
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

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Frame frameOf(const std::string& format, const char* raw, int width, int height) {
  const char* chroma = raw + static_cast<size_t>(width) * height;
  if (format == "gray") return Frame::grey(raw, width, height);
  if (format == "i420") return Frame::i420(raw, width, height);
  const ptrdiff_t pairsStride = 2 * ((width + 1) / 2);
  if (format == "nv12") return Frame::nv12(raw, width, chroma, pairsStride, width, height);
  if (format == "nv21") return Frame::nv21(raw, width, chroma, pairsStride, width, height);
  throw std::runtime_error("unknown format " + format);
}

// Applies one KEY=VALUE; payload files are read into `payloads`, which must outlive the encode.
void applyOption(const std::string& option, EncodeOptions* options, Frame* frame,
                 std::vector<std::vector<char>>* payloads) {
  const size_t equals = option.find('=');
  if (equals == std::string::npos) throw std::runtime_error("expected KEY=VALUE: " + option);
  const std::string key = option.substr(0, equals), value = option.substr(equals + 1);
  if (key == "icc" || key == "exif") {
    payloads->push_back(readFile(value));
    const std::vector<char>& bytes = payloads->back();
    (key == "icc" ? options->iccProfile : options->exif) = bytes.data();
    (key == "icc" ? options->iccProfileSize : options->exifSize) = bytes.size();
  } else if (key == "range") {
    frame->range = value == "limited" ? brennic::tamsel::SampleRange::kLimited
                                      : brennic::tamsel::SampleRange::kFull;
  } else {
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

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: " << argv[0] << " gray|i420|nv12|nv21 W H IN OUT [KEY=VALUE...]\n";
    return 2;
  }
  try {
    const std::vector<char> raw = readFile(argv[4]);
    Frame frame = frameOf(argv[1], raw.data(), std::atoi(argv[2]), std::atoi(argv[3]));
    EncodeOptions options;
    std::vector<std::vector<char>> payloads;
    payloads.reserve(argc);
    for (int i = 6; i < argc; ++i) applyOption(argv[i], &options, &frame, &payloads);
    brennic::tamsel::JpegEncoderHelper encoder;
    if (!encoder.compressFrame(frame, options)) {
      std::cerr << encoder.lastError() << "\n";
      return 1;
    }
    std::ofstream out(argv[5], std::ios::binary);
    out.write(static_cast<const char*>(encoder.getCompressedImagePtr()),
              static_cast<std::streamsize>(encoder.getCompressedImageSize()));
    return out ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
}
