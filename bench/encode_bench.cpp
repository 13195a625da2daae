// Encode benchmarks: this library (L) against the floor (F), TurboJPEG (T)
// and the scanline path (S), over sizes, qualities, kinds and contents; and
// the library's thread scaling. Run with random interleaving of repetitions
// (bench/compare.py does) so that ratios come from runs side by side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

void runEncode(benchmark::State& state, bool photo, FrameSize size, int quality, bool grey,
               Method method) {
  const BenchFrame& frame = frameFor(photo, size);
  if (frame.width == 0) {
    state.SkipWithError("the photograph could not be read (set TAMSEL_BENCH_PHOTO)");
    return;
  }
  brennic::tamsel::JpegEncoderHelper reused;
  TurboJpeg turbo;
  size_t bytes = 0;
  for (auto _ : state) {
    switch (method) {
      case Method::kFloor:
        bytes = encodeFloor(frame, quality, grey, false);
        break;
      case Method::kFloorFreshOutput:
        bytes = encodeFloor(frame, quality, grey, true);
        break;
      case Method::kFloorCopying:
        bytes = encodeFloorCopying(frame, quality, grey);
        break;
      case Method::kFloorPrefetching:
        bytes = encodeFloor(frame, quality, grey, false, ReadAhead::kPrefetch);
        break;
      case Method::kFloorTouching:
        bytes = encodeFloor(frame, quality, grey, false, ReadAhead::kTouch);
        break;
      case Method::kLibrary:
        bytes = encodeLibrary(reused, frame, quality, grey);
        break;
      case Method::kLibraryFresh: {
        brennic::tamsel::JpegEncoderHelper fresh;
        bytes = encodeLibrary(fresh, frame, quality, grey);
        break;
      }
      case Method::kTurbo:
        bytes = turbo.encode(frame, quality, grey);
        break;
      case Method::kScanlines:
        bytes = encodeScanlines(frame, quality, grey);
        break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size.width) * size.height);
  state.counters["bytes"] = static_cast<double>(bytes);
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
