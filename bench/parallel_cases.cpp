// parallel/WxH/KIND: the latency of one frame encoded in strips on many
// threads (EncodeOptions::threads) against the same frame on one thread and
// against TurboJPEG. The speed-up of a round is its own one-thread time over
// its own time with N threads. The photograph, q95, accurate DCT, one reused
// object per method.
#include <memory>
#include <stdexcept>

#include "cases.h"
#include "methods.h"
#include "strip_layout.h"

namespace tamsel_bench {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;

constexpr int kQuality = 95;

struct FrameSize {
  int width;
  int height;
};
const FrameSize kSizes[] = {{1920, 1080}, {4032, 3024}, {8160, 6144}};

// threads 0 is one thread per core.
std::function<size_t()> library(std::shared_ptr<const BenchFrame> frame, bool grey, int threads) {
  auto encoder = std::make_shared<JpegEncoderHelper>();
  return [encoder, frame, grey, threads] {
    EncodeOptions options;
    options.quality = kQuality;
    options.threads = threads;
    const Frame described = grey ? Frame::grey(frame->y(), frame->width, frame->height)
                                 : Frame::i420(frame->y(), frame->width, frame->height);
    if (!encoder->compressFrame(described, options)) throw std::runtime_error(encoder->lastError());
    return encoder->getCompressedImageSize();
  };
}

std::vector<Method> parallelMethods(FrameSize size, bool grey) {
  auto frame = std::make_shared<const BenchFrame>(photo(size.width, size.height));
  const size_t cores = brennic::tamsel::detail::availableCores();
  std::vector<Method> methods{{"threads 1", library(frame, grey, 1)}};
  for (const int threads : {2, 4, 8}) {
    if (static_cast<size_t>(threads) < cores)
      methods.push_back({"threads " + std::to_string(threads), library(frame, grey, threads)});
  }
  methods.push_back({"threads all (" + std::to_string(cores) + ")", library(frame, grey, 0)});
  auto turbo = std::make_shared<TurboJpeg>();
  methods.push_back(
      {"TurboJPEG", [turbo, frame, grey] { return turbo->encode(*frame, kQuality, grey, true); }});
  return methods;
}

}  // namespace

std::vector<Case> parallelCases(bool quick) {
  std::vector<Case> cases;
  for (const FrameSize size : kSizes) {
    for (const bool grey : {false, true}) {
      cases.push_back({"parallel/" + sizeName(size.width, size.height) + (grey ? "/grey" : "/i420"),
                       [=] { return parallelMethods(size, grey); }});
    }
    if (quick) break;
  }
  return cases;
}

}  // namespace tamsel_bench
