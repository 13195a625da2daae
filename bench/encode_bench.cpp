// Encode benchmarks: this library (L) against the floor (F), TurboJPEG (T)
// and the scanline path (S), over sizes, qualities, kinds and contents; and
// the library's thread scaling. Run with random interleaving of repetitions
// (bench/compare.py does) so that ratios come from runs side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_frames.h"
#include "methods.h"

namespace tamsel_bench {
namespace {

constexpr const char* kDefaultPhoto = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg";

struct FrameSize {
  int width;
  int height;
};

// 1366 is not a multiple of 16 (padded mode); 1001 x 751 is odd both ways.
const FrameSize kSizes[] = {{640, 480}, {1366, 768}, {1920, 1080}, {4032, 3024}, {1001, 751}};
const int kQualities[] = {75, 95};

std::string photoPath() {
  const char* path = std::getenv("TAMSEL_BENCH_PHOTO");
  return path != nullptr ? path : kDefaultPhoto;
}

// Frames are made once per content and size, outside any timed loop.
const BenchFrame& frameFor(bool photo, FrameSize size) {
  static std::mutex mutex;
  static std::map<std::tuple<bool, int, int>, BenchFrame> frames;
  std::lock_guard<std::mutex> lock(mutex);
  const auto key = std::make_tuple(photo, size.width, size.height);
  auto found = frames.find(key);
  if (found == frames.end()) {
    found = frames
                .emplace(key, photo ? photoFrame(photoPath(), size.width, size.height)
                                    : syntheticFrame(size.width, size.height))
                .first;
  }
  return found->second;
}

enum class Method {
  kFloor,
  kFloorFreshOutput,
  kFloorCopying,
  kFloorPrefetching,
  kFloorTouching,
  kLibrary,
  kLibraryFresh,
  kTurbo,
  kScanlines
};

const std::pair<Method, const char*> kMethods[] = {{Method::kFloor, "F"},
                                                   {Method::kFloorFreshOutput, "F_fresh"},
                                                   {Method::kFloorCopying, "F_copy"},
                                                   {Method::kFloorPrefetching, "F_prefetch"},
                                                   {Method::kFloorTouching, "F_touch"},
                                                   {Method::kLibrary, "L"},
                                                   {Method::kLibraryFresh, "L_fresh"},
                                                   {Method::kTurbo, "T"},
                                                   {Method::kScanlines, "S"}};

// The objects a method may keep between frames, as a user would.
struct Encoders {
  brennic::tamsel::JpegEncoderHelper reused;
  TurboJpeg turbo;
};

size_t encodeWith(Method method, const BenchFrame& frame, int quality, bool grey,
                  Encoders& encoders) {
  switch (method) {
    case Method::kFloor:
      return encodeFloor(frame, quality, grey, false);
    case Method::kFloorFreshOutput:
      return encodeFloor(frame, quality, grey, true);
    case Method::kFloorCopying:
      return encodeFloorCopying(frame, quality, grey);
    case Method::kFloorPrefetching:
      return encodeFloor(frame, quality, grey, false, ReadAhead::kPrefetch);
    case Method::kFloorTouching:
      return encodeFloor(frame, quality, grey, false, ReadAhead::kTouch);
    case Method::kLibrary:
      return encodeLibrary(encoders.reused, frame, quality, grey);
    case Method::kLibraryFresh: {
      brennic::tamsel::JpegEncoderHelper fresh;
      return encodeLibrary(fresh, frame, quality, grey);
    }
    case Method::kTurbo:
      return encoders.turbo.encode(frame, quality, grey);
    case Method::kScanlines:
      return encodeScanlines(frame, quality, grey);
  }
  return 0;
}

void runEncode(benchmark::State& state, bool photo, FrameSize size, int quality, bool grey,
               Method method) {
  const BenchFrame& frame = frameFor(photo, size);
  if (frame.width == 0) {
    state.SkipWithError("the photograph could not be read (set TAMSEL_BENCH_PHOTO)");
    return;
  }
  Encoders encoders;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = encodeWith(method, frame, quality, grey, encoders);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size.width) * size.height);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// --pairs=N: for every case, N rounds in each of which every method encodes
// the frame once, back to back in a shuffled order, so that the methods of one
// round share the machine's state of that moment. Prints one JSON line per
// case with every round's times in ms; ratios are taken within rounds.
int runRounds(int rounds) {
  std::mt19937 shuffle(7);
  std::vector<std::pair<Method, const char*>> methods(std::begin(kMethods), std::end(kMethods));
  for (const bool photo : {true, false}) {
    for (const FrameSize size : kSizes) {
      for (const int quality : kQualities) {
        for (const bool grey : {false, true}) {
          const BenchFrame& frame = frameFor(photo, size);
          if (frame.width == 0) continue;
          Encoders encoders;
          std::printf("{\"case\": \"%s/%dx%d/q%d/%s\", \"rounds\": [",
                      photo ? "photo" : "synthetic", size.width, size.height, quality,
                      grey ? "grey" : "i420");
          for (int round = -1; round < rounds; ++round) {  // round -1 warms up
            std::shuffle(methods.begin(), methods.end(), shuffle);
            std::map<std::string, double> times;
            for (const auto& [method, name] : methods) {
              const auto start = std::chrono::steady_clock::now();
              benchmark::DoNotOptimize(encodeWith(method, frame, quality, grey, encoders));
              times[name] = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            }
            if (round < 0) continue;
            std::printf("%s{", round > 0 ? ", " : "");
            bool first = true;
            for (const auto& [name, ms] : times) {
              std::printf("%s\"%s\": %.4f", first ? "" : ", ", name.c_str(), ms);
              first = false;
            }
            std::printf("}");
          }
          std::printf("]}\n");
          std::fflush(stdout);
        }
      }
    }
  }
  return 0;
}

// One object per thread, each encoding the same 1080p frame.
void runThreads(benchmark::State& state) {
  const BenchFrame& frame = frameFor(false, {1920, 1080});
  brennic::tamsel::JpegEncoderHelper encoder;
  for (auto _ : state) benchmark::DoNotOptimize(encodeLibrary(encoder, frame, 90, false));
  state.SetItemsProcessed(state.iterations());
}

void registerBenchmarks() {
  for (const bool photo : {true, false}) {
    for (const FrameSize size : kSizes) {
      for (const int quality : kQualities) {
        for (const bool grey : {false, true}) {
          for (const auto& [method, name] : kMethods) {
            const std::string label = std::string("encode/") + (photo ? "photo/" : "synthetic/") +
                                      std::to_string(size.width) + "x" +
                                      std::to_string(size.height) + "/q" + std::to_string(quality) +
                                      (grey ? "/grey/" : "/i420/") + name;
            benchmark::RegisterBenchmark(label.c_str(), runEncode, photo, size, quality, grey,
                                         method)
                ->Unit(benchmark::kMillisecond);
          }
        }
      }
    }
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  benchmark::RegisterBenchmark("threads", runThreads)
      ->ThreadRange(1, cores)
      ->Threads(cores)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace tamsel_bench

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--pairs=", 8) == 0) {
    return tamsel_bench::runRounds(std::atoi(argv[1] + 8));
  }
  tamsel_bench::frameFor(false, {1920, 1080});  // made before any thread asks for it
  tamsel_bench::registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The library's log lines are not part of what is measured: this host drops them.
extern "C" int __brennic_log_print(int, const char*, const char*, ...) { return 0; }
