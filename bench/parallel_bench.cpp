// Latency of one frame encoded in strips on many threads, against the same
// frame on one thread (compressFrame with threads 1) and against TurboJPEG,
// in paired rounds: every round encodes the frame once with each method, in
// a fresh random order, and the speed-up of a round is the ratio of its own
// one-thread time to its own time with N threads. Medians over rounds.
//
//   tamsel_parallel_bench [--rounds N] [--quick] [--tsv FILE]
//
// --quick runs the smallest size only. --tsv writes one line per size, kind
// and method (median milliseconds, median speed-up, stream size) for
// bench/plot_parallel.py.
#include <tamsel/jpeg_encoder_helper.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "methods.h"
#include "strip_layout.h"

// Discards each log line and returns 0, so logging puts nothing on the terminal between the
// results. A failed encode still shows up through lastError(), which encodeOnce() throws.
extern "C" int __brennic_log_print(int, const char*, const char*, ...) { return 0; }

namespace tamsel_bench {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;

constexpr const char* kPhoto = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg";
constexpr int kQuality = 95;
// Untimed encodes of each method before the first round, so that one-time work such as allocating
// TurboJpeg's output buffer stays out of the medians.
constexpr int kWarmUps = 3;

struct FrameSize {
  int width;
  int height;
};
const FrameSize kSizes[] = {{1920, 1080}, {4032, 3024}, {8160, 6144}};

// threads 0 is every core; -1 stands for TurboJPEG.
constexpr int kTurbo = -1;

// One row of the results. milliseconds gains one entry per round, so the same index in two methods
// is the same round; measure() relies on that when it divides them.
struct Method {
  std::string name;
  int threads;
  JpegEncoderHelper encoder;
  std::vector<double> milliseconds;
  size_t streamSize = 0;
};

// Takes a copy because sorting would break the pairing of rounds in the caller's vector. An even
// count averages the middle two: {4, 1, 3, 2} gives 2.5. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Both paths encode at kQuality, and TurboJPEG is asked for the accurate DCT. A failed library
// call throws, so its time never enters a median.
size_t encodeOnce(Method& method, TurboJpeg& turbo, const BenchFrame& frame, bool grey) {
  if (method.threads == kTurbo) return turbo.encode(frame, kQuality, grey, true);
  EncodeOptions options;
  options.quality = kQuality;
  options.threads = method.threads;
  const Frame described = grey ? Frame::grey(frame.y(), frame.width, frame.height)
                               : Frame::i420(frame.i420.data(), frame.width, frame.height);
  if (!method.encoder.compressFrame(described, options)) {
    throw std::runtime_error(method.encoder.lastError());
  }
  return method.encoder.getCompressedImageSize();
}

// Uses the steady clock, which adjustments of the system time do not move. The stream size is
// overwritten on each call, so the last round's is reported.
double timeOnce(Method& method, TurboJpeg& turbo, const BenchFrame& frame, bool grey) {
  const auto start = std::chrono::steady_clock::now();
  method.streamSize = encodeOnce(method, turbo, frame, grey);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The order is a contract: measure() takes the first entry as the one-thread baseline and the last
// as TurboJPEG.
std::vector<Method> makeMethods(size_t cores) {
  std::vector<Method> methods;
  methods.push_back({"threads 1", 1, {}, {}});
  for (const int threads : {2, 4, 8}) {
    // Strictly below the core count, since the entry for all cores covers equality: 8 cores give
    // 1, 2, 4 and all (8), while 6 cores give 1, 2, 4 and all (6).
    if (static_cast<size_t>(threads) < cores) {
      methods.push_back({"threads " + std::to_string(threads), threads, {}, {}});
    }
  }
  methods.push_back({"threads all (" + std::to_string(cores) + ")", 0, {}, {}});
  methods.push_back({"TurboJPEG", kTurbo, {}, {}});
  return methods;
}

// Encoder objects and the TurboJPEG buffer are made afresh for each frame and kind, then reused
// through all its rounds.
void measure(const BenchFrame& frame, bool grey, int rounds, std::mt19937& random, FILE* tsv) {
  TurboJpeg turbo;
  std::vector<Method> methods = makeMethods(brennic::tamsel::detail::availableCores());
  for (Method& method : methods) {
    for (int i = 0; i < kWarmUps; ++i) encodeOnce(method, turbo, frame, grey);
  }
  std::vector<size_t> order(methods.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < rounds; ++round) {
    // Shuffles indices rather than the methods themselves, so the baseline and TurboJPEG keep
    // their places at the front and back.
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t i : order)
      methods[i].milliseconds.push_back(timeOnce(methods[i], turbo, frame, grey));
  }
  const Method& serial = methods.front();
  std::printf("%dx%d %s, %d rounds\n", frame.width, frame.height, grey ? "grey" : "I420", rounds);
  std::printf("  %-18s %10s %12s %12s %12s\n", "method", "median ms", "speed-up", "vs TurboJPEG",
              "bytes");
  const Method& turboMethod = methods.back();
  for (const Method& method : methods) {
    std::vector<double> speedUps, againstTurbo;
    for (int round = 0; round < rounds; ++round) {
      // Both ratios put the other method's time on top, so above 1 means this method was faster:
      // 40 ms on one thread against 10 ms here is a speed-up of 4. The baseline's own row is
      // 1.00x.
      speedUps.push_back(serial.milliseconds[round] / method.milliseconds[round]);
      againstTurbo.push_back(turboMethod.milliseconds[round] / method.milliseconds[round]);
    }
    std::printf("  %-18s %10.2f %11.2fx %11.2fx %12zu\n", method.name.c_str(),
                median(method.milliseconds), median(speedUps), median(againstTurbo),
                method.streamSize);
    if (tsv != nullptr) {
      // The threads column holds the raw setting, so 0 marks all cores and -1 TurboJPEG.
      std::fprintf(tsv, "%dx%d\t%s\t%s\t%d\t%.3f\t%.3f\t%zu\n", frame.width, frame.height,
                   grey ? "grey" : "I420", method.name.c_str(), method.threads,
                   median(method.milliseconds), median(speedUps), method.streamSize);
    }
  }
}

}  // namespace
}  // namespace tamsel_bench

int main(int argc, char** argv) {
  using namespace tamsel_bench;
  int rounds = 21;
  bool quick = false;
  FILE* tsv = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the lower bound of 1 keeps median() from
      // getting an empty vector.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--tsv") == 0 && i + 1 < argc) {
      tsv = std::fopen(argv[++i], "w");
      // Opened while the arguments are parsed, so a path that cannot be written ends the run
      // before any measuring.
      if (tsv == nullptr) {
        std::perror(argv[i]);
        return 1;
      }
      std::fprintf(tsv, "size\tkind\tmethod\tthreads\tmedian_ms\tspeed_up\tbytes\n");
    } else {
      // Also reached when --rounds or --tsv comes last without its value.
      std::fprintf(stderr, "usage: %s [--rounds N] [--quick] [--tsv FILE]\n", argv[0]);
      return 2;
    }
  }
  // The fixed seed makes the shuffles repeat from run to run with the same arguments.
  std::mt19937 random(2024);
  for (const FrameSize size : kSizes) {
    BenchFrame frame = photoFrame(kPhoto, size.width, size.height);
    // A width of 0 means there is no photograph to use; the synthetic frame takes its place at the
    // same size.
    if (frame.width == 0) frame = syntheticFrame(size.width, size.height);
    for (const bool grey : {false, true}) measure(frame, grey, rounds, random, tsv);
    // kSizes starts with the smallest size, so stopping after one pass leaves just that one.
    if (quick) break;
  }
  if (tsv != nullptr) std::fclose(tsv);
  return 0;
}
