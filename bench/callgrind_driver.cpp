// Encodes a synthetic frame by one method, for counting under valgrind:
//   tamsel_bench_driver METHOD WIDTH HEIGHT [grey|i420] [REPEATS]
// METHOD is setup (only builds the frame), L (one object, reused), L_fresh
// (a new object per encode), F, T or S (see methods.h), at q90. A method's
// instructions or allocations are its run's total minus the setup run's.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "bench_frames.h"
#include "methods.h"

int main(int argc, char** argv) {
  using namespace tamsel_bench;
  constexpr int kQuality = 90;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s METHOD WIDTH HEIGHT [grey|i420] [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string method = argv[1];
  const bool grey = argc > 4 && std::string(argv[4]) == "grey";
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 1;
  const BenchFrame frame = syntheticFrame(std::atoi(argv[2]), std::atoi(argv[3]));
  brennic::tamsel::JpegEncoderHelper encoder;
  Floor floor;
  TurboJpeg turbo;
  const std::map<std::string, std::function<size_t()>> methods = {
      {"setup", [] { return size_t{0}; }},
      {"L", [&] { return encodeLibrary(encoder, frame, kQuality, grey); }},
      {"L_fresh",
       [&] {
         brennic::tamsel::JpegEncoderHelper fresh;
         return encodeLibrary(fresh, frame, kQuality, grey);
       }},
      {"F", [&] { return floor.encode(frame, kQuality, grey); }},
      {"T", [&] { return turbo.encode(frame, kQuality, grey); }},
      {"S", [&] { return encodeScanlines(frame, kQuality, grey); }}};
  const auto found = methods.find(method);
  if (found == methods.end()) {
    std::fprintf(stderr, "unknown method %s\n", method.c_str());
    return 2;
  }
  size_t bytes = 0;
  for (int r = 0; r < repeats; ++r) bytes = found->second();
  std::printf("%s %zu bytes\n", method.c_str(), bytes);
  return 0;
}
