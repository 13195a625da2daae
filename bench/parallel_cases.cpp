// parallel/WxH/KIND[/LEAD]: the latency of one frame encoded in strips on
// many threads (EncodeOptions::threads) against the same frame on one thread,
// against the machine's ceiling measured in the same rounds (N one-thread
// encodes at once, each of its own copy on its own object) and against
// TurboJPEG. The speed-up of a round is its own one-thread time over its own
// time with N threads; its share of the ceiling is that speed-up over N
// times its one-thread time over its ceiling-N time. Without a LEAD each call
// follows a pause, as between video frames, so the workers are asleep; with
// "back-to-back" it follows an untimed call of the same method, so they are
// awake. The photograph, q95, accurate DCT, one reused object per method;
// KIND "i420/optimised" has optimised Huffman tables on every method.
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

struct Kind {
  const char* name;
  bool grey;
  bool optimizeHuffman;
};
const Kind kI420{"i420", false, false}, kGrey{"grey", true, false},
    kOptimised{"i420/optimised", false, true};

// threads 0 is one thread per core.
std::function<size_t()> library(std::shared_ptr<const BenchFrame> frame, Kind kind, int threads) {
  auto encoder = std::make_shared<JpegEncoderHelper>();
  return [encoder, frame, kind, threads] {
    EncodeOptions options;
    options.quality = kQuality;
    options.threads = threads;
    options.optimizeHuffman = kind.optimizeHuffman;
    const Frame described = kind.grey ? Frame::grey(frame->y(), frame->width, frame->height)
                                      : Frame::i420(frame->y(), frame->width, frame->height);
    if (!encoder->compressFrame(described, options)) throw std::runtime_error(encoder->lastError());
    return encoder->getCompressedImageSize();
  };
}

// `count` one-thread encodes at once, each of its own copy of `frame`.
std::function<size_t()> ceiling(std::shared_ptr<const BenchFrame> frame, Kind kind, size_t count) {
  std::vector<std::function<size_t()>> encodes{library(frame, kind, 1)};
  while (encodes.size() < count)
    encodes.push_back(library(std::make_shared<const BenchFrame>(*frame), kind, 1));
  return atOnce(std::move(encodes));
}

std::vector<Method> parallelMethods(FrameSize size, Kind kind) {
  auto frame = std::make_shared<const BenchFrame>(photo(size.width, size.height));
  const size_t cores = brennic::tamsel::detail::availableCores();
  std::vector<Method> methods{{"threads 1", library(frame, kind, 1)}};
  const auto add = [&](size_t threads, const std::string& name, int option) {
    methods.push_back({name, library(frame, kind, option)});
    methods.push_back({"ceiling " + std::to_string(threads), ceiling(frame, kind, threads)});
  };
  for (const int threads : {2, 4, 8}) {
    if (static_cast<size_t>(threads) < cores)
      add(threads, "threads " + std::to_string(threads), threads);
  }
  add(cores, "threads all (" + std::to_string(cores) + ")", 0);
  auto turbo = std::make_shared<TurboJpeg>();
  const bool grey = kind.grey;
  methods.push_back(
      {"TurboJPEG", [turbo, frame, grey] { return turbo->encode(*frame, kQuality, grey, true); }});
  return methods;
}

Case parallelCase(FrameSize size, Kind kind, Lead lead) {
  const std::string name = "parallel/" + sizeName(size.width, size.height) + "/" + kind.name +
                           (lead == Lead::kUntimedCall ? "/back-to-back" : "");
  return {name, [=] { return parallelMethods(size, kind); }, lead};
}

}  // namespace

std::vector<Case> parallelCases(bool quick) {
  std::vector<Case> cases;
  for (const FrameSize size : kSizes) {
    for (const Kind kind : {kI420, kGrey}) cases.push_back(parallelCase(size, kind, Lead::kPause));
    cases.push_back(parallelCase(size, kI420, Lead::kUntimedCall));
    if (quick) break;
  }
  cases.push_back(parallelCase(kSizes[1], kOptimised, Lead::kPause));
  return cases;
}

}  // namespace tamsel_bench
