// Encodes a synthetic frame by one method, for counting under valgrind:
//   tamsel_bench_driver METHOD WIDTH HEIGHT [grey|i420] [REPEATS]
// METHOD is setup (only builds the frame), L (one object, reused), L_fresh
// (a new object per encode), F, F_copy, T or S. A method's instructions or
// allocations are its run's total minus the setup run's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_frames.h"
#include "methods.h"

extern "C" int __brennic_log_print(int, const char*, const char*, ...) { return 0; }

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s METHOD WIDTH HEIGHT [grey|i420] [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string method = argv[1];
  const bool grey = argc > 4 && std::string(argv[4]) == "grey";
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 1;
  const tamsel_bench::BenchFrame frame =
      tamsel_bench::syntheticFrame(std::atoi(argv[2]), std::atoi(argv[3]));
  brennic::tamsel::JpegEncoderHelper encoder;
  tamsel_bench::TurboJpeg turbo;
  size_t bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    if (method == "L") bytes = tamsel_bench::encodeLibrary(encoder, frame, 90, grey);
    if (method == "L_fresh") {
      brennic::tamsel::JpegEncoderHelper fresh;
      bytes = tamsel_bench::encodeLibrary(fresh, frame, 90, grey);
    }
    if (method == "F") bytes = tamsel_bench::encodeFloor(frame, 90, grey, false);
    if (method == "F_copy") bytes = tamsel_bench::encodeFloorCopying(frame, 90, grey);
    if (method == "T") bytes = turbo.encode(frame, 90, grey);
    if (method == "S") bytes = tamsel_bench::encodeScanlines(frame, 90, grey);
  }
  std::printf("%s %zu bytes\n", method.c_str(), bytes);
  return 0;
}
